/*
 * Tests how a script name becomes a file or a bundle asset, and which copy is loaded when there
 * are several. The name rules are checked directly on LuaLoader's functions; the rest runs scripts
 * through a state whose loader the fixtures prepare. LuaLoaderTest supplies the packing helper,
 * and its two subclasses set up plain folders or a pair of package and device directories. Bundle
 * tests arrange the device directory first and register the bundles afterwards, because the choice
 * between copies is made from what is on disk.
 */
#include "LuaTestState.h"

#include "engine/bundle/Packer.h"

#include <filesystem>
#include <map>
#include <mutex>

using namespace nacre;
namespace fs = std::filesystem;

TEST(LuaLoaderKeyTest, NamesMapToBundleKeysAndAssets)
{
    // The .lua ending is dropped, and dots and backslashes become slashes. The bundle key
    // lower-cases the folders and joins them with underscores after lua, so ui/main/Login gives
    // lua_ui_main, while the asset keeps the case of the file name.
    struct Case {
        const char* name;
        const char* normalized;
        const char* key;
        const char* asset;
    } cases[] = {
        {"Main.lua", "Main", "lua", "Main.lua.bytes"},
        {"Main", "Main", "lua", "Main.lua.bytes"},
        {"ui/main/Login", "ui/main/Login", "lua_ui_main", "Login.lua.bytes"},
        {"ui.main.Login", "ui/main/Login", "lua_ui_main", "Login.lua.bytes"},
        {"UI/Main/Login.lua", "UI/Main/Login", "lua_ui_main", "Login.lua.bytes"},
        {"ui\\main\\Login", "ui/main/Login", "lua_ui_main", "Login.lua.bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // bundleKey and assetName are given the normalized name, not the raw one.
        std::string n = LuaLoader::normalize(c.name);
        EXPECT_EQ(n, c.normalized);
        EXPECT_EQ(LuaLoader::bundleKey(n), c.key);
        EXPECT_EQ(LuaLoader::assetName(n), c.asset);
    }
    // Nothing reaches outside the content root.
    for (const char* bad : {"../secret", "a/../../b", "/etc/passwd", "", "a//b"})
        EXPECT_EQ(LuaLoader::normalize(bad), "") << bad;
}

// Gives the state a real loader and lets subclasses fill it or write files through prepare.
class LuaLoaderTest : public test::LuaTestState {
protected:
    // SetUp of the base class calls this while constructing the state, so prepare runs before the
    // state exists and must not touch it. The temporary directory is already there by then.
    std::unique_ptr<LuaLoader> makeLoader() override
    {
        auto loader = std::make_unique<LuaLoader>();
        prepare(*loader);
        return loader;
    }
    virtual void prepare(LuaLoader&) {}

    // Packs scripts with the real packer into <name>/out/Android: one bundle per folder, named
    // by the loader's own rule, and their manifest.
    std::string pack(const std::string& name, const std::map<std::string, std::string>& scripts)
    {
        Packer packer({});
        std::map<std::string, size_t> bundles;
        for (auto& [rel, text] : scripts) {
            temp->write(name + "/src/" + rel, text);
            // Key and asset name both come from the normalized path, the same route a require
            // takes, so packed names match looked-up ones.
            std::string stem = LuaLoader::normalize(rel);
            auto key = LuaLoader::bundleKey(stem);
            // A folder's first script creates its bundle; later scripts of that folder reuse the
            // stored index.
            if (!bundles.count(key))
                bundles[key] = packer.addScriptBundle(key, key);
            packer.addScript(bundles[key], (temp->path() / name / "src" / rel).string(), LuaLoader::assetName(stem));
        }
        std::vector<size_t> listed;
        for (auto& [key, index] : bundles)
            listed.push_back(index);
        // The manifest carries the platform name, so it ends up as out/Android/Android.
        packer.addManifestBundle("Android", listed);
        const std::string out = (temp->path() / name / "out").string();
        // Keeps the file writes one at a time should the packer hand over bundles from several
        // threads.
        std::mutex m;
        packer.build([&](Packer::Built& b) {
            std::lock_guard lock(m);
            temp->write(name + "/out/Android/" + b.name, b.bytes);
        });
        // Returns the directory above Android, because addScriptBundles takes the platform name as
        // a separate argument.
        return out;
    }
};

class LuaFolderLoaderTest : public LuaLoaderTest {
protected:
    void prepare(LuaLoader& loader) override
    {
        temp->write("Lua/Main.lua", "main = 'ran'\nfunction Main() return 1 end");
        temp->write("Lua/ui/main/Login.lua", "return {name = 'login'}");
        temp->write("Lua/broken.lua", "this is not lua");
        // The folder is given with a trailing slash, and the path expected for ui/none further
        // down has only one slash at that point.
        loader.addFolder(temp->str() + "/Lua/");
    }
};

TEST_F(LuaFolderLoaderTest, RequireAndTheEntryScriptReadPlainFolders)
{
    state->doFile("Main.lua");
    EXPECT_EQ(eval<std::string>("main"), "ran");
    EXPECT_EQ(eval<std::string>("require('ui/main/Login').name"), "login");
    EXPECT_EQ(eval<std::string>("require('ui.main.Login').name"), "login");
    EXPECT_NE(errorOf("require 'broken'").find("Failed to load script 'broken': broken.lua:1:"), std::string::npos);
    // The message has to name both the path that was tried and the module, so that a wrong folder
    // can be told from a wrong name.
    std::string missing = errorOf("require 'ui/none'");
    EXPECT_NE(missing.find("no file '" + temp->str() + "/Lua/ui/none.lua'"), std::string::npos) << missing;
    EXPECT_NE(missing.find("module 'ui/none' not found"), std::string::npos) << missing;
    EXPECT_THROW(state->doFile("Absent.lua"), LuaError);
}

// Starts with a complete package and an empty device directory; each test then adds the device
// files it needs.
class LuaBundleLoaderTest : public LuaLoaderTest {
protected:
    void prepare(LuaLoader&) override
    {
        package = pack("pkg", {{"Main.lua", "from = 'package'"}, {"ui/main/Login.lua", "return 'package login'"}});
        device = (temp->path() / "device").string();
        fs::create_directories(device + "/Android");
    }
    // Kept apart from prepare so that a test can change the device directory before the bundles
    // are registered.
    void useBundles()
    {
        state->loader().addScriptBundles({device, package, "Android", {}, {}});
    }
    std::string package, device;
};

TEST_F(LuaBundleLoaderTest, ScriptsComeFromTheirBundlesPackagedCopyWhenTheDeviceLacksIt)
{
    useBundles();
    EXPECT_TRUE(state->loader().hasBundle("lua"));
    EXPECT_TRUE(state->loader().hasBundle("lua_ui_main"));
    state->doFile("Main.lua");
    EXPECT_EQ(eval<std::string>("from"), "package");
    EXPECT_EQ(eval<std::string>("require 'ui/main/Login'"), "package login");
    // Two different misses: the folder's bundle exists but lacks the asset, whereas shop has no
    // bundle at all.
    std::string missing = errorOf("require 'ui/main/Other'");
    EXPECT_NE(missing.find("no asset 'Other.lua.bytes' in script bundle 'lua_ui_main'"), std::string::npos) << missing;
    EXPECT_NE(errorOf("require 'shop/Cart'").find("no script bundle 'lua_shop'"), std::string::npos);
}

TEST_F(LuaBundleLoaderTest, TheDeviceCopyWinsPerBundle)
{
    // An update brought a new Main and the manifest, but not the ui/main bundle.
    std::string updated = pack("upd", {{"Main.lua", "from = 'device'"}, {"ui/main/Login.lua", "return 'device login'"}});
    // Only the manifest and the lua bundle are copied. The update also holds a login script that
    // returns 'device login', so the 'package login' below shows the choice is made bundle by
    // bundle.
    fs::copy_file(updated + "/Android/Android", device + "/Android/Android");
    fs::copy_file(updated + "/Android/lua", device + "/Android/lua");
    useBundles();
    state->doFile("Main.lua");
    EXPECT_EQ(eval<std::string>("from"), "device");
    EXPECT_EQ(eval<std::string>("require 'ui/main/Login'"), "package login");
}

TEST_F(LuaBundleLoaderTest, ADamagedDeviceBundleGivesWayToThePackagedCopyWhenItIsTheSame)
{
    temp->write("device/Android/lua_ui_main", "truncated");
    fs::copy_file(package + "/Android/Android", device + "/Android/Android");
    std::vector<std::string> asked;
    // The callback is asked about a bundle by its relative path, and true lets the packaged copy
    // stand in. Only the damaged bundle is asked about; lua is simply absent from the device and
    // comes from the package without a question.
    state->loader().addScriptBundles({device, package, "Android", {}, [&](const std::string& rel) {
                                          asked.push_back(rel);
                                          return true;
                                      }});
    EXPECT_EQ(asked, std::vector<std::string>{"Android/lua_ui_main"});
    EXPECT_EQ(eval<std::string>("require 'ui/main/Login'"), "package login");
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "using the packaged copy"));
}

TEST_F(LuaBundleLoaderTest, AMissingManifestFailsAndABrokenBundleIsRegisteredEmpty)
{
    // The device directory is passed for both places and holds no manifest, so there is nothing to
    // fall back on.
    EXPECT_THROW(state->loader().addScriptBundles({device, device, "Android", {}, {}}), LuaError);
    // useBundles passes no callback, so the packaged copy does not replace this one. The bundle
    // stays registered without assets, and a require reports a missing asset rather than a missing
    // bundle.
    temp->write("device/Android/lua_ui_main", "not a bundle");
    useBundles();
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to load script bundle '" + device + "/Android/lua_ui_main'"));
    EXPECT_TRUE(state->loader().hasBundle("lua_ui_main"));
    EXPECT_NE(errorOf("require 'ui/main/Login'").find("no asset 'Login.lua.bytes' in script bundle 'lua_ui_main'"),
              std::string::npos);
    state->doFile("Main.lua"); // the other bundles work
}
