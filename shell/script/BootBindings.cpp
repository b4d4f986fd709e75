// The script face of content locations: LuaConst, AssetPath and its singleton base.
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

namespace {

template <auto Setting>
auto get()
{
    return Setting();
}

template <auto Setting, class V>
void set(V v)
{
    Setting() = std::move(v);
}

} // namespace

void bindBootTypes(LuaState& state)
{
    // Settings of the script bridge, readable and writable by scripts.
    struct LuaConstLib {};
    LuaClass<LuaConstLib>(state, "LuaConst")
        .staticProperty<&get<&LuaConst::luaDir>, &set<&LuaConst::luaDir, std::string>>("luaDir")
        .staticProperty<&get<&LuaConst::protoFileDir>, &set<&LuaConst::protoFileDir, std::string>>("protoFileDir")
        .staticProperty<&get<&LuaConst::zip>, &set<&LuaConst::zip, bool>>("zip")
        .staticProperty<&get<&LuaConst::osDir>, &set<&LuaConst::osDir, std::string>>("osDir")
        .staticProperty<&get<&LuaConst::luaResDir>, &set<&LuaConst::luaResDir, std::string>>("luaResDir")
        .staticProperty<&get<&LuaConst::zbsDir>, &set<&LuaConst::zbsDir, std::string>>("zbsDir")
        .staticProperty<&get<&LuaConst::openLuaSocket>, &set<&LuaConst::openLuaSocket, bool>>("openLuaSocket")
        .staticProperty<&get<&LuaConst::openLuaDebugger>, &set<&LuaConst::openLuaDebugger, bool>>("openLuaDebugger")
        .staticProperty<&get<&LuaConst::bridgeDir>, &set<&LuaConst::bridgeDir, std::string>>("bridgeDir");

    LuaEnum<AssetPathType>(state, "AssetPathType")
        .value("Type_StreamingAssets", AssetPathType::Type_StreamingAssets)
        .value("Type_StreamingAssetsBundle", AssetPathType::Type_StreamingAssetsBundle)
        .value("Type_Local", AssetPathType::Type_Local)
        .value("Type_LocalBundle", AssetPathType::Type_LocalBundle)
        .value("Type_Server", AssetPathType::Type_Server)
        .value("Type_RunAssets", AssetPathType::Type_RunAssets)
        .value("Type_LocalNoWWW", AssetPathType::Type_LocalNoWWW);

    LuaClass<AssetPath>(state, "AssetPath")
        .constructor<AssetPath()>()
        .method<&AssetPath::GetBasePath>("GetBasePath")
        .method<&AssetPath::getVersionAndFileListPath>("getVersionAndFileListPath")
        .method<&AssetPath::LocalFileExistEx>("LocalFileExistEx")
        .method<&AssetPath::LocalFileExist>("LocalFileExist")
        .readonly<&AssetPath::streamingAssetsPath>("streamingAssetsPath")
        .readonly<&AssetPath::streamingAssetsBundlePath>("streamingAssetsBundlePath")
        .readonly<&AssetPath::localBundlePath>("localBundlePath")
        .readonly<&AssetPath::localPath>("localPath")
        .readonly<&AssetPath::serverPath>("serverPath")
        .readonly<&AssetPath::localNoWWWPath>("localNoWWWPath");

    using SingletonAssetPath = Singleton<AssetPath>;
    struct SingletonLib {};
    LuaClass<SingletonLib>(state, "Singleton_AssetPath")
        // The base has no objects of its own: a new one is a content-locations object apart from
        // the shared instance.
        .function<[] { return std::make_shared<AssetPath>(); }>("New")
        .function<&SingletonAssetPath::GetInstance>("GetInstance")
        .function<&SingletonAssetPath::CreateInstance>("CreateInstance")
        .function<&SingletonAssetPath::DestroyInstance>("DestroyInstance")
        .staticProperty<&SingletonAssetPath::Instance>("Instance");
}

} // namespace nacre
