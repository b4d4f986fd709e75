// `nacre new DIR [--name NAME]`: a complete, minimal game that `nacre run DIR` runs at once: the
// settings, the start-up scene, a window with a button and a click sound, its packed content, and
// the script API's stubs for an editor.
#include "tools/nacre/Commands.h"

#include "engine/core/AtomicFile.h"
#include "engine/lua/LuaApiWriter.h"
#include "shell/Shell.h"
#include "shell/boot/ContentPacker.h"
#include "shell/script/ScriptApi.h"
#include "tools/nacre/EmbeddedFiles.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

namespace fs = std::filesystem;

struct NewOptions {
    std::string dir;
    std::string name;
};

// The name goes into JSON and Lua strings as it is, so it must need no escaping there.
bool plainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '"' || c == '\\' || c == 0x7f)
            return false;
    return true;
}

// The application id names the game's data folder: lower-case letters, digits, '.', '_' and '-'.
std::string idOf(const std::string& name)
{
    std::string id;
    for (unsigned char c : name) {
        if (std::isalnum(c))
            id += char(std::tolower(c));
        else if ((c == '.' || c == '_' || c == '-') && !id.empty())
            id += char(c);
        else if (!id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && !std::isalnum(static_cast<unsigned char>(id.back())))
        id.pop_back();
    return id.empty() ? "game" : id;
}

std::string substituted(std::string text, const std::string& name, const std::string& id)
{
    for (auto [key, value] : {std::pair<std::string, std::string>{"@NAME@", name}, {"@ID@", id}})
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

bool isText(const std::string& path)
{
    for (const char* ext : {".json", ".lua", ".md", ".txt"})
        if (fs::path(path).extension() == ext)
            return true;
    return path == ".gitignore";
}

int runNew(const NewOptions& o)
{
    const fs::path dir = fs::absolute(o.dir).lexically_normal();
    std::error_code ec;
    if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
        std::cerr << "nacre new: '" << o.dir << "' already exists and is not an empty folder; give a new one\n";
        return 1;
    }
    std::string name = o.name.empty() ? dir.filename().string() : o.name;
    if (!plainName(name)) {
        std::cerr << "nacre new: the name '" << name << "' may not hold quotes, backslashes or control characters\n";
        return 1;
    }
    const std::string id = idOf(name);

    // Everything is made in a folder beside the target and moved in whole, so an interrupted
    // `nacre new` leaves no half-made game behind.
    const fs::path staging = dir.parent_path() / ("." + dir.filename().string() + ".new-" + std::to_string(getpid()));
    fs::remove_all(staging, ec);
    auto cleanup = [&] { fs::remove_all(staging, ec); };
    std::string error;
    for (const EmbeddedFile& f : newGameFiles()) {
        std::string bytes(reinterpret_cast<const char*>(f.bytes), f.size);
        if (isText(f.path))
            bytes = substituted(std::move(bytes), name, id);
        if (!AtomicFile::write((staging / f.path).string(), bytes, &error, false)) {
            std::cerr << "nacre new: " << error << "\n";
            cleanup();
            return 1;
        }
    }
    // The editor's view of the script API, from this very build.
    LuaApi api;
    describeScriptApi(api);
    if (!AtomicFile::write((staging / "types" / "nacre.lua").string(), luaApiStubs(api), &error, false)) {
        std::cerr << "nacre new: " << error << "\n";
        cleanup();
        return 1;
    }
    try {
        registerShellTypes();
        PackOptions pack;
        pack.source = (staging / "src").string();
        pack.output = (staging / "content").string();
        ContentPacker::pack(pack);
    } catch (const std::exception& e) {
        std::cerr << "nacre new: " << e.what() << "\n";
        cleanup();
        return 1;
    }
    if (fs::exists(dir, ec))
        fs::remove(dir, ec); // empty, as checked
    fs::rename(staging, dir, ec);
    if (ec) {
        std::cerr << "nacre new: Failed to create '" << dir.string() << "': " << ec.message() << "\n";
        cleanup();
        return 1;
    }
    std::cout << "nacre new: made '" << name << "' in " << dir.string() << "\n"
              << "  nacre run " << o.dir << "                 # play it (--headless --seconds 3 to check it)\n"
              << "  nacre pack " << (fs::path(o.dir) / "src").string() << " " << (fs::path(o.dir) / "content").string()
              << "   # after changing src/\n";
    return 0;
}

} // namespace

void addNewCommand(CLI::App& app, int* status)
{
    auto opts = std::make_shared<NewOptions>();
    auto* cmd = app.add_subcommand("new", "Make a new game that `nacre run DIR` runs at once");
    cmd->add_option("DIR", opts->dir, "Folder to make (must not exist, or be empty)")->required();
    cmd->add_option("--name", opts->name, "The game's name (default: the folder's name)");
    cmd->callback([opts, status] { *status = runNew(*opts); });
}

} // namespace nacre::tools
