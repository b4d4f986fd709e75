/*
 * Joins the application's two base directories with fixed endings, caches the results and hands
 * them out by path type. A bundle path is built from its parent, so asking for it fills both
 * caches. The existence tests build plain paths of their own, since localPath and localBundlePath
 * are URLs.
 */
#include "shell/boot/AssetPath.h"

#include "engine/core/Application.h"
#include "engine/core/Files.h"

namespace nacre {

// Each location is built once: the two base paths do not change while the process runs.
const std::string& AssetPath::streamingAssetsPath()
{
    // Empty means not built yet; a built path holds at least the closing slash, so the test cannot
    // mistake one.
    if (mStreamingAssetsPath.empty())
        mStreamingAssetsPath = Application::packagedContentPath() + "/";
    return mStreamingAssetsPath;
}

const std::string& AssetPath::streamingAssetsBundlePath()
{
    if (mStreamingAssetsBundlePath.empty())
        mStreamingAssetsBundlePath = streamingAssetsPath() + "data" + "/";
    return mStreamingAssetsBundlePath;
}

const std::string& AssetPath::localPath()
{
    if (mLocalPath.empty())
        mLocalPath = "file://" + Application::persistentDataPath() + "/";
    return mLocalPath;
}

const std::string& AssetPath::localBundlePath()
{
    if (mLocalBundlePath.empty())
        mLocalBundlePath = localPath() + "data" + "/";
    return mLocalBundlePath;
}

const std::string& AssetPath::serverPath()
{
    return mServerPath;
}

const std::string& AssetPath::localNoWWWPath()
{
    if (mLocalNoWWWPath.empty())
        mLocalNoWWWPath = Application::persistentDataPath() + "/";
    return mLocalNoWWWPath;
}

std::string AssetPath::GetBasePath(AssetPathType pathType)
{
    switch (pathType) {
    case AssetPathType::Type_StreamingAssets: return streamingAssetsPath();
    case AssetPathType::Type_StreamingAssetsBundle: return streamingAssetsBundlePath();
    case AssetPathType::Type_Local: return localPath();
    case AssetPathType::Type_LocalBundle: return localBundlePath();
    case AssetPathType::Type_Server: return serverPath();
    case AssetPathType::Type_LocalNoWWW: return localNoWWWPath();
    // The location depends on the file here, so no single base fits and the empty string below is
    // returned.
    case AssetPathType::Type_RunAssets: break;
    }
    return {};
}

std::string AssetPath::getVersionAndFileListPath(const std::string& filePath)
{
    if (LocalFileExistEx(filePath))
        return localPath() + filePath;
    return streamingAssetsPath() + filePath;
}

bool AssetPath::LocalFileExistEx(const std::string& filePath) const
{
    return isRegularFile(Application::persistentDataPath() + "/" + filePath);
}

bool AssetPath::LocalFileExist(const std::string& filePath) const
{
    return isRegularFile(Application::persistentDataPath() + "/data/" + filePath);
}

} // namespace nacre
