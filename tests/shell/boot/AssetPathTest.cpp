// Content locations: the formed paths, the device-first choice and the instance's life.
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"

#include "engine/core/Application.h"
#include "support/EngineFixture.h"

using namespace nacre;

namespace {

// Points the device, package and application paths at places below the temp directory, so that
// each expected path can be built from the two strings kept here. Nothing is created on disk; a
// test writes the files it needs.
struct AssetPathTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        device = temp->str() + "/device";
        package = temp->str() + "/app/content";
        Application::setPersistentDataPath(device);
        Application::setPackagedContentPath(package);
        Application::setApplicationPath(temp->str() + "/app");
        // The instance keeps the paths it has once formed, so one left from earlier would go on
        // answering with old directories. It is dropped after the new paths are set.
        AssetPath::DestroyInstance();
    }
    void TearDown() override
    {
        AssetPath::DestroyInstance();
        // LuaConst values can be assigned through their accessors, so changes made by a test are
        // undone here.
        LuaConst::reset();
        EngineFixture::TearDown();
    }
    std::string device, package;
};

} // namespace

TEST_F(AssetPathTest, LocationsFollowTheirFormats)
{
    auto p = AssetPath::GetInstance();
    const std::string fileUrl = "file://" + device + "/";
    // The casts of -1 and 7 show that a type outside the named ones yields an empty path, as the
    // server and run-assets types do.
    struct Case {
        AssetPathType type;
        std::string expected;
    } cases[] = {
        {AssetPathType::Type_StreamingAssets, package + "/"},
        {AssetPathType::Type_StreamingAssetsBundle, package + "/data/"},
        {AssetPathType::Type_Local, fileUrl},
        {AssetPathType::Type_LocalBundle, fileUrl + "data/"},
        {AssetPathType::Type_Server, ""},
        {AssetPathType::Type_RunAssets, ""},
        {AssetPathType::Type_LocalNoWWW, device + "/"},
        {AssetPathType(-1), ""},
        {AssetPathType(7), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p->GetBasePath(c.type), c.expected) << int(c.type);
    EXPECT_EQ(p->streamingAssetsBundlePath(), package + "/data/");
    EXPECT_EQ(p->localBundlePath(), fileUrl + "data/");
    EXPECT_EQ(p->serverPath(), "");
    EXPECT_EQ(p->mServerPath, "");
}

TEST_F(AssetPathTest, DeviceCopyWinsOnceItExists)
{
    auto p = AssetPath::GetInstance();
    EXPECT_FALSE(p->LocalFileExistEx("version.txt"));
    EXPECT_EQ(p->getVersionAndFileListPath("version.txt"), package + "/version.txt");

    temp->write("device/version.txt", "1.2");
    temp->write("device/data/common", "bundle");
    temp->write("device/Android/Android", "manifest");
    std::filesystem::create_directories(device + "/data/folder");
    EXPECT_TRUE(p->LocalFileExistEx("version.txt"));
    EXPECT_EQ(p->getVersionAndFileListPath("version.txt"), "file://" + device + "/version.txt");
    // LocalFileExist looks below the device's data folder, so "common" means data/common;
    // LocalFileExistEx takes a path relative to the device directory itself.
    EXPECT_TRUE(p->LocalFileExist("common"));
    EXPECT_FALSE(p->LocalFileExist("data"));   // the manifest is not on the device yet
    EXPECT_FALSE(p->LocalFileExist("folder")); // a directory is no file
    EXPECT_TRUE(p->LocalFileExistEx(LuaConst::osDir() + "/" + LuaConst::osDir()));
}

TEST_F(AssetPathTest, CachesFillOnceWhileExistenceTestsReadAfresh)
{
    auto p = AssetPath::GetInstance();
    // The cache member is empty until the accessor is first called, which forms the path and
    // stores it.
    EXPECT_EQ(p->mLocalNoWWWPath, "");
    EXPECT_EQ(p->localNoWWWPath(), device + "/");
    EXPECT_EQ(p->mLocalNoWWWPath, device + "/");

    // The caches keep the first answer; the existence tests follow the directory of the moment.
    temp->write("other/files.txt", "");
    Application::setPersistentDataPath(temp->str() + "/other");
    EXPECT_EQ(p->localNoWWWPath(), device + "/");
    EXPECT_TRUE(p->LocalFileExistEx("files.txt"));
    // Restored so that the new instance below rebuilds the same values instead of picking up the
    // other directory.
    Application::setPersistentDataPath(device);

    // A new instance starts with empty caches and rebuilds the same values.
    AssetPath::DestroyInstance();
    auto fresh = AssetPath::Instance();
    EXPECT_NE(fresh, p);
    EXPECT_EQ(fresh->mLocalNoWWWPath, "");
    EXPECT_EQ(fresh->mStreamingAssetsPath, "");
    EXPECT_EQ(fresh->localNoWWWPath(), device + "/");
    EXPECT_EQ(fresh->streamingAssetsPath(), package + "/");
    // CreateInstance keeps an existing instance.
    AssetPath::CreateInstance();
    EXPECT_EQ(AssetPath::GetInstance(), fresh);
}

TEST_F(AssetPathTest, LuaConstSettings)
{
    // Starts from the defaults, several of which are formed from the paths set in SetUp.
    LuaConst::reset();
    EXPECT_EQ(LuaConst::protoFileDir(), package);
    EXPECT_TRUE(LuaConst::zip());
    EXPECT_EQ(LuaConst::osDir(), "Android");
    EXPECT_EQ(LuaConst::luaResDir(), device + "/Android/Lua");
    EXPECT_EQ(LuaConst::zbsDir(), device + "/Android/Lua/mobdebug/");
    EXPECT_TRUE(LuaConst::openLuaSocket());
    EXPECT_FALSE(LuaConst::openLuaDebugger());
    // Derived from the application path, not from the packaged content folder below it.
    EXPECT_EQ(LuaConst::luaDir(), temp->str() + "/app/Lua");
    // The accessor returns a reference, so the assignment changes the shared setting that later
    // calls read.
    LuaConst::zip() = false;
    EXPECT_FALSE(LuaConst::zip());
}
