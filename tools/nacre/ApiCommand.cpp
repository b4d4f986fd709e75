// `nacre api`: the script API reference (Markdown) and the Lua language server's stubs, made from
// the registrations of this very build, so they always match the shell that runs the game.
#include "tools/nacre/Commands.h"

#include "engine/core/AtomicFile.h"
#include "engine/lua/LuaApiWriter.h"
#include "shell/script/ScriptApi.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

struct ApiOptions {
    std::string markdownDir;
    std::string lualsFile;
};

// Looks for the generator's mark in the first line only. A file that cannot be opened yields an
// empty line, so it counts as hand-written and is kept.
bool generatedBefore(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    return first.find(kLuaApiGeneratedMark) != std::string::npos;
}

bool writeOut(const std::string& path, const std::string& text)
{
    std::string error;
    if (AtomicFile::write(path, text, &error, false))
        return true;
    std::cerr << "nacre api: Failed to write '" << path << "': " << error << "\n";
    return false;
}

int runApi(const ApiOptions& o)
{
    if (o.markdownDir.empty() && o.lualsFile.empty()) {
        std::cerr << "nacre api: give --markdown DIR, --luals FILE or both\n";
        return 1;
    }
    LuaApi api;
    // Problems found in the registrations are only warnings; the output is still written and the
    // exit status stays 0.
    for (auto& p : describeScriptApi(api))
        std::cerr << "nacre api: warning: " << p << "\n";

    if (!o.markdownDir.empty()) {
        namespace fs = std::filesystem;
        // Pages are keyed by file name, which the clean-up below relies on to tell current pages
        // from stale ones.
        auto pages = luaApiMarkdown(api);
        for (auto& [name, text] : pages)
            if (!writeOut((fs::path(o.markdownDir) / name).string(), text))
                return 1;
        // Pages of classes that are gone; only the generator's own files are touched.
        std::error_code ec;
        // A page left from a removed class is deleted, while a hand-written notes.md without the
        // mark stays. The mark is tested last, so only .md files outside the new set are opened.
        // The loop runs after the pages are written, so a failed write returns before anything is
        // deleted.
        for (auto& e : fs::directory_iterator(o.markdownDir, ec))
            if (e.path().extension() == ".md" && !pages.count(e.path().filename().string()) && generatedBefore(e.path()))
                fs::remove(e.path(), ec);
        std::cout << "nacre api: " << pages.size() << " pages -> " << o.markdownDir << "\n";
    }
    if (!o.lualsFile.empty()) {
        if (!writeOut(o.lualsFile, luaApiStubs(api)))
            return 1;
        std::cout << "nacre api: language server stubs -> " << o.lualsFile << "\n";
    }
    return 0;
}

} // namespace

void addApiCommand(CLI::App& app, int* status)
{
    // The callback runs while the command line is parsed, after this function has returned, so the
    // options live in shared storage that the callback's copy of the pointer keeps alive.
    auto opts = std::make_shared<ApiOptions>();
    auto* cmd = app.add_subcommand("api", "Write the script API reference and the Lua language server's stubs");
    cmd->add_option("--markdown", opts->markdownDir, "Write the reference as Markdown pages into DIR");
    cmd->add_option("--luals", opts->lualsFile, "Write stubs for the Lua language server (---@class...) to FILE");
    cmd->callback([opts, status] { *status = runApi(*opts); });
}

} // namespace nacre::tools
