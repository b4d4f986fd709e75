// The script face of content locations: LuaConst, AssetPath and its singleton base.
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

namespace {

// Setting is the address of a LuaConst accessor, passed as a template argument so that one
// template makes a separate getter function for every property. The plain auto return type drops
// the reference the accessor gives, so the binder receives a copy and not the stored setting.
template <auto Setting>
auto get()
{
    return Setting();
}

// Calling the accessor yields the stored setting itself, which is why the call can stand on the
// left of an assignment. V has nothing to be deduced from when only the address of set is taken,
// so a registration has to name it, as in set<&LuaConst::zip, bool>.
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
    // The empty struct only gives LuaClass a type to register the table under; no constructor is
    // added. LuaClient::startSequence reads zip, luaResDir, osDir and openLuaSocket before it runs
    // the entry script. A script that writes them changes the stored value, but the loader and
    // libraries already chosen for its own state stay as they were.
    LuaClass<LuaConstLib>(state, "LuaConst", "The script runtime's paths and switches, computed from the application's paths.")
        .staticProperty<&get<&LuaConst::luaDir>, &set<&LuaConst::luaDir, std::string>>(
            "luaDir", "Development builds: the scripts' folder in the application directory.")
        .staticProperty<&get<&LuaConst::protoFileDir>, &set<&LuaConst::protoFileDir, std::string>>(
            "protoFileDir", "Where protocol definitions are read from: the packaged content.")
        .staticProperty<&get<&LuaConst::zip>, &set<&LuaConst::zip, bool>>(
            "zip", "True when scripts come from script bundles; false: from luaResDir.")
        .staticProperty<&get<&LuaConst::osDir>, &set<&LuaConst::osDir, std::string>>(
            "osDir", "The script bundles' folder and manifest name (\"Android\").")
        .staticProperty<&get<&LuaConst::luaResDir>, &set<&LuaConst::luaResDir, std::string>>(
            "luaResDir", "The folder scripts are read from when zip is false.")
        .staticProperty<&get<&LuaConst::zbsDir>, &set<&LuaConst::zbsDir, std::string>>(
            "zbsDir", "The remote debugger's folder.")
        .staticProperty<&get<&LuaConst::openLuaSocket>, &set<&LuaConst::openLuaSocket, bool>>(
            "openLuaSocket", "Whether the script state offers LuaSocket (\"socket.core\", \"mime.core\").")
        .staticProperty<&get<&LuaConst::openLuaDebugger>, &set<&LuaConst::openLuaDebugger, bool>>(
            "openLuaDebugger", "Whether a remote debugger attaches (never in this build).")
        .staticProperty<&get<&LuaConst::bridgeDir>, &set<&LuaConst::bridgeDir, std::string>>(
            "bridgeDir", "Development builds: the folder of the bridge's own scripts.");

    // Each script name is written out beside its enumerator and nothing ties the two together.
    // Renaming an enumerator leaves scripts working, while changing the quoted name breaks the
    // scripts that use it.
    LuaEnum<AssetPathType>(state, "AssetPathType", "Where a bundle or content file is read from.")
        .value("Type_StreamingAssets", AssetPathType::Type_StreamingAssets, "The packaged content.")
        .value("Type_StreamingAssetsBundle", AssetPathType::Type_StreamingAssetsBundle, "The packaged bundles (data/).")
        .value("Type_Local", AssetPathType::Type_Local, "The device copy, as a file URL.")
        .value("Type_LocalBundle", AssetPathType::Type_LocalBundle, "The device copy's bundles (data/), as a file URL.")
        .value("Type_Server", AssetPathType::Type_Server, "The update server (no base path).")
        .value("Type_RunAssets", AssetPathType::Type_RunAssets,
               "Per file: the device copy when it holds the file, else the package.")
        .value("Type_LocalNoWWW", AssetPathType::Type_LocalNoWWW, "The device copy, as a plain path.");

    // The path members are registered read-only, so scripts can read the locations but cannot
    // redirect them. The two existence tests differ in what their argument is relative to: going
    // by the texts here, a bundle "ui" is asked for as "data/ui" with LocalFileExistEx and as "ui"
    // with LocalFileExist.
    LuaClass<AssetPath>(state, "AssetPath", "The content locations: the packaged content and the device copy.")
        .constructor<AssetPath()>("A locations object apart from the shared instance.")
        .method<&AssetPath::GetBasePath>("GetBasePath", "pathType", "The folder of a path type; empty for server and per-file types.")
        .method<&AssetPath::getVersionAndFileListPath>(
            "getVersionAndFileListPath", "filePath", "The device copy of a top-level content file if there is one, else the packaged one.")
        .method<&AssetPath::LocalFileExistEx>("LocalFileExistEx", "filePath",
                                              "Whether the device copy holds filePath (relative to its root).")
        .method<&AssetPath::LocalFileExist>("LocalFileExist", "filePath",
                                            "Whether the device copy holds the bundle filePath (relative to data/).")
        .readonly<&AssetPath::streamingAssetsPath>("streamingAssetsPath", "The packaged content, with a final \"/\".")
        .readonly<&AssetPath::streamingAssetsBundlePath>("streamingAssetsBundlePath", "The packaged bundles (\"data/\").")
        .readonly<&AssetPath::localBundlePath>("localBundlePath", "The device copy's bundles, as a file URL.")
        .readonly<&AssetPath::localPath>("localPath", "The device copy, as a file URL with a final \"/\".")
        .readonly<&AssetPath::serverPath>("serverPath", "Always empty: server files are fetched by the update.")
        .readonly<&AssetPath::localNoWWWPath>("localNoWWWPath", "The device copy, as a plain path with a final \"/\".");

    using SingletonAssetPath = Singleton<AssetPath>;
    // A second empty type, so that the singleton's functions get a table of their own beside the
    // AssetPath class registered above.
    struct SingletonLib {};
    // Instance has a getter and no setter, so scripts cannot assign the shared object as they can
    // with HttpUtil or NetworkManager. DestroyInstance also matters outside scripts: the loader
    // made in LuaClient asks AssetPath::GetInstance() on every device-copy test, and so works with
    // whichever instance is current at that moment.
    LuaClass<SingletonLib>(state, "Singleton_AssetPath", "The lazily made shared instance of AssetPath.")
        // The base has no objects of its own: a new one is a content-locations object apart from
        // the shared instance.
        .function<[] { return std::make_shared<AssetPath>(); }>("New", "A locations object apart from the shared instance.")
        .function<&SingletonAssetPath::GetInstance>("GetInstance", "The shared instance, made on first use.")
        .function<&SingletonAssetPath::CreateInstance>("CreateInstance", "Makes the shared instance unless there is one.")
        .function<&SingletonAssetPath::DestroyInstance>(
            "DestroyInstance", "Forgets the shared instance; the next access makes a new one.")
        .staticProperty<&SingletonAssetPath::Instance>("Instance", "The shared instance, made on first use.");
}

} // namespace nacre
