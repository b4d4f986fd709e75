/*
 * Finds Lua scripts by name for require, first in plain folders and then in asset bundles.
 * install() adds a searcher that hands the requested name to find(), which normalizes it, tries
 * the folders in the order they were added, and then derives a bundle key and an asset name from
 * it. Bundles are added one by one or from a manifest by addScriptBundles(). The Lua state holds a
 * bare pointer to the loader, so the loader must stay at its address while scripts can call
 * require.
 */
#include "engine/lua/LuaLoader.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaState.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace nacre {

namespace {

std::optional<std::string> readFile(const std::string& path)
{
    std::string bytes;
    if (!nacre::readFile(path, bytes))
        return std::nullopt;
    return bytes;
}

// package.loaders entry: the loader travels as a light userdata upvalue.
int searcher(lua_State* L)
{
    auto* loader = static_cast<LuaLoader*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t len = 0;
    const char* name = luaL_checklstring(L, 1, &len);
    {
        std::optional<LuaLoader::Script> script;
        std::string looked;
        try {
            script = loader->find(std::string_view(name, len), &looked);
        } catch (const std::exception& e) {
            // A C++ exception must not pass through Lua's C frames, so it becomes part of the text
            // that require reports.
            looked = std::string("\n\t") + e.what();
        }
        if (!script) {
            lua_pushlstring(L, looked.data(), looked.size());
            // Returning a string makes require try the next searcher. The error raised below, for
            // a script that does not compile, ends the search instead.
            return 1;
        }
        if (luaL_loadbuffer(L, script->source.data(), script->source.size(), script->chunkName.c_str()) == 0)
            return 1;
        std::string text = "Failed to load script '" + std::string(name, len) + "': " + lua_tostring(L, -1);
        lua_pop(L, 1);
        lua_pushlstring(L, text.data(), text.size());
    }
    return lua_error(L); // after the scope, so no C++ object is skipped
}

} // namespace

void LuaLoader::addFolder(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    m_folders.push_back(std::move(dir));
}

// Keys stay unique: a second bundle with the same key replaces the reader in place. An empty
// reader is allowed and stands for a bundle that is known but yields no scripts.
void LuaLoader::addBundle(std::string key, BundleReader reader)
{
    for (auto& b : m_bundles)
        if (b.key == key) {
            b.reader = std::move(reader);
            return;
        }
    m_bundles.push_back({std::move(key), std::move(reader)});
}

bool LuaLoader::hasBundle(std::string_view key) const
{
    return std::any_of(m_bundles.begin(), m_bundles.end(), [&](const Bundle& b) { return b.key == key; });
}

std::vector<std::string> LuaLoader::bundleKeys() const
{
    std::vector<std::string> keys;
    for (const Bundle& b : m_bundles)
        keys.push_back(b.key);
    return keys;
}

// Gives the form find() works with, or an empty string for a refused name. "UI\Main.lua" and
// "UI.Main" both become "UI/Main". "a/../b" turns into "a////b" and is refused for its empty
// segments, so ".." cannot lead out of a folder.
std::string LuaLoader::normalize(std::string_view name)
{
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    // Must come before the dots are replaced, or "UI/Main.lua" would become "UI/Main/lua".
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".lua") == 0)
        n.resize(n.size() - 4);
    // Module names use dots between folders; content names use slashes. Both reach the same file.
    std::replace(n.begin(), n.end(), '.', '/');
    if (n.empty() || n.front() == '/')
        return {};
    size_t start = 0;
    while (start <= n.size()) {
        size_t end = n.find('/', start);
        if (end == std::string::npos)
            end = n.size();
        if (end == start) // empty segment, from "a//b" or a former ".." written as dots
            return {};
        start = end + 1;
    }
    return n;
}

// "UI/Shop/Main" gives "lua_ui_shop", and a name without a folder gives "lua". Only the folder
// part is lowered; assetName() keeps the case of the file name.
std::string LuaLoader::bundleKey(std::string_view normalized)
{
    size_t slash = normalized.rfind('/');
    if (slash == std::string_view::npos)
        return "lua";
    std::string key = "lua_";
    for (char c : normalized.substr(0, slash))
        key += c == '/' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string LuaLoader::assetName(std::string_view normalized)
{
    size_t slash = normalized.rfind('/');
    std::string file(slash == std::string_view::npos ? normalized : normalized.substr(slash + 1));
    return file + ".lua.bytes";
}

// When looked is given, it gains one line per place that had no script, each starting with a
// newline and a tab as in require's own messages.
std::optional<LuaLoader::Script> LuaLoader::find(std::string_view name, std::string* looked) const
{
    std::string n = normalize(name);
    if (n.empty()) {
        if (looked)
            *looked += "\n\tno script '" + std::string(name) + "': not a content name";
        return std::nullopt;
    }
    // The @ makes Lua show the chunk as a file name. It is built from the content name, so error
    // messages read the same whether a folder or a bundle supplied the script.
    std::string chunk = "@" + n + ".lua";
    for (const auto& dir : m_folders) {
        std::string path = dir + "/" + n + ".lua";
        if (auto source = readFile(path))
            return Script{std::move(*source), chunk, path};
        if (looked)
            *looked += "\n\tno file '" + path + "'";
    }
    if (!m_bundles.empty()) {
        std::string key = bundleKey(n);
        std::string asset = assetName(n);
        auto it = std::find_if(m_bundles.begin(), m_bundles.end(), [&](const Bundle& b) { return b.key == key; });
        if (it == m_bundles.end()) {
            if (looked)
                *looked += "\n\tno script bundle '" + key + "'";
        } else {
            if (it->reader)
                if (auto source = it->reader(asset))
                    return Script{std::move(*source), chunk, key + "/" + asset};
            if (looked)
                *looked += "\n\tno asset '" + asset + "' in script bundle '" + key + "'";
        }
    }
    return std::nullopt;
}

void LuaLoader::addScriptBundles(const ScriptBundlePlaces& places)
{
    auto onDevice = places.onDevice ? places.onDevice : [&](const std::string& rel) {
        std::error_code ec;
        return std::filesystem::is_regular_file(places.deviceRoot + "/" + rel, ec);
    };
    // The device copy and the packaged one are chosen per file, as for asset bundles.
    auto pathOf = [&](const std::string& name) {
        std::string rel = places.osDir + "/" + name;
        return (onDevice(rel) ? places.deviceRoot : places.packageRoot) + "/" + rel;
    };
    // A damaged device copy gives way to the packaged one when that is the same file.
    auto load = [&](const std::string& name, std::string* path, std::string* error) {
        *path = pathOf(name);
        AssetBundlePtr bundle = AssetBundle::loadFromFile(*path, error);
        std::string rel = places.osDir + "/" + name;
        // The retry needs all three: the file that failed was the device copy, a handler is set,
        // and the handler agrees. path then names the packaged file, so later messages report the
        // one last tried.
        if (!bundle && *path == places.deviceRoot + "/" + rel && places.deviceCopyFailed &&
            places.deviceCopyFailed(rel)) {
            Log::warning("Failed to load script bundle '" + *path + "': " + *error + "; using the packaged copy");
            *path = places.packageRoot + "/" + rel;
            bundle = AssetBundle::loadFromFile(*path, error);
        }
        return bundle;
    };

    std::string manifestPath;
    std::string error;
    // The manifest's bundle is named like its folder, so osDir "Android" leads to
    // "Android/Android". Without it no bundle can be listed, so failure throws, while a single bad
    // bundle below is only logged.
    AssetBundlePtr manifestBundle = load(places.osDir, &manifestPath, &error);
    if (!manifestBundle)
        throw LuaError("Failed to load the script bundle manifest '" + manifestPath + "': " + error);
    std::shared_ptr<BundleManifest> manifest;
    if (manifestBundle->contains(BundleManifest::kEntryName, BundleManifest::kKind))
        manifest = manifestBundle->loadAsset<BundleManifest>(BundleManifest::kEntryName);
    if (!manifest)
        throw LuaError("Failed to load the script bundle manifest '" + manifestPath + "': it holds no manifest");

    for (const std::string& name : manifest->getAllAssetBundles()) {
        std::string path;
        // "lua_ui.bundle" gives "lua_ui". The key must equal what bundleKey() builds, which has
        // its folder part in lower case.
        std::string key = std::filesystem::path(name).stem().string();
        AssetBundlePtr bundle = load(name, &path, &error);
        if (!bundle) {
            Log::error("Failed to load script bundle '" + path + "': " + error);
            // The key is added anyway, so find() reports a missing asset in a known bundle and not
            // an unknown bundle.
            addBundle(key, nullptr);
            continue;
        }
        addBundle(key, [bundle](const std::string& asset) -> std::optional<std::string> {
            if (!bundle->contains(asset, TextAsset::kKind))
                return std::nullopt;
            auto text = bundle->loadAsset<TextAsset>(asset);
            if (!text)
                return std::nullopt;
            return text->bytes();
        });
    }
}

void LuaLoader::install(lua_State* L)
{
    LuaStackGuard guard(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    if (!lua_istable(L, -1))
        return;
    // Shift every searcher after preload up by one and put ours in second place.
    int n = int(lua_objlen(L, -1));
    // Runs from the top so that no entry is overwritten before it has moved: with 4 loaders, 4
    // goes to 5, 3 to 4 and 2 to 3, which frees place 2. Modules in package.preload still come
    // before ours.
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, searcher, 1);
    lua_rawseti(L, -2, 2);
}

} // namespace nacre
