// Finds game scripts by content name for `require` and the entry script: in script bundles
// registered by key ("lua" for top-level scripts, "lua_<folder>" for a folder) or, for
// development, in plain folders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace nacre {

class LuaLoader {
public:
    // Reads one asset of a script bundle by its entry name; nullopt when the bundle lacks it.
    using BundleReader = std::function<std::optional<std::string>(const std::string& asset)>;

    struct Script {
        std::string source;
        std::string chunkName; // "@ui/main/Login.lua": how messages and tracebacks name it
        std::string origin;    // where it came from: the file, or the script bundle and its entry
    };

    // A plain folder: "ui/main/Login" is read from dir/ui/main/Login.lua.
    void addFolder(std::string dir);
    // A script bundle under its key; a null reader registers the key without content.
    void addBundle(std::string key, BundleReader reader);
    bool hasBundle(std::string_view key) const;
    const std::vector<std::string>& folders() const { return m_folders; }
    // The script bundles' keys, in the order they were registered.
    std::vector<std::string> bundleKeys() const;

    // The script for a content name ("Main.lua", "ui/main/Login", "ui.main.Login"); nullopt when
    // no source holds it, with the places looked at appended to `looked` ("\n\tno ..." lines).
    std::optional<Script> find(std::string_view name, std::string* looked = nullptr) const;

    // Where script bundles come from: the same layout on the device and in the package.
    struct ScriptBundlePlaces {
        std::string deviceRoot;  // the persistent data directory
        std::string packageRoot; // the packaged content
        std::string osDir;       // the bundles' folder and the name of their manifest bundle
        // Whether the device holds a content-relative file; by default a file-system test.
        std::function<bool(const std::string& relative)> onDevice;
        // Called when the device copy of a file fails to load: true loads the packaged copy
        // instead (it is the same file). None: a failed device copy stays failed.
        std::function<bool(const std::string& relative)> deviceCopyFailed;
    };
    // Loads the script bundle manifest (folder/folder), device copy first, and registers every
    // bundle it lists under its file name, each from the device if it holds it, else from the
    // package. Throws LuaError when the manifest cannot be loaded; a listed bundle that cannot be
    // is registered without content and logged.
    void addScriptBundles(const ScriptBundlePlaces& places);

    // "ui.main.Login.lua" -> "ui/main/Login": no extension, "/" between folders. Empty for a
    // name that would leave the content root ("..", absolute paths).
    static std::string normalize(std::string_view name);
    // The bundle key of a normalised name: "lua", or "lua_" + the folder in lower case with "/" as "_".
    static std::string bundleKey(std::string_view normalized);
    // The asset of a normalised name inside its bundle: "Login.lua.bytes".
    static std::string assetName(std::string_view normalized);

    // Makes `require` search this loader, right after package.preload.
    void install(lua_State* L);

private:
    struct Bundle {
        std::string key;
        BundleReader reader;
    };
    std::vector<std::string> m_folders;
    std::vector<Bundle> m_bundles;
};

} // namespace nacre
