// Where content lives: the same layout packaged with the application (read only) and in the
// persistent data directory (device copy, filled by extraction and updates), device copy first.
#pragma once

#include "shell/boot/Singleton.h"

#include <cstdint>
#include <string>

namespace nacre {

// Where a bundle is read from.
enum class AssetPathType : int32_t {
    Type_StreamingAssets = 0,
    Type_StreamingAssetsBundle = 1,
    Type_Local = 2,
    Type_LocalBundle = 3,
    Type_Server = 4,
    // Chosen per file: the device bundle folder if the device holds the file, else the packaged one.
    Type_RunAssets = 5,
    Type_LocalNoWWW = 6,
};

class AssetPath : public Singleton<AssetPath> {
public:
    // Each location is built once, on first use: the application's two base paths do not change
    // while the process runs.
    const std::string& streamingAssetsPath();       // packaged content + "/"
    const std::string& streamingAssetsBundlePath(); // streamingAssetsPath + "data/"
    const std::string& localPath();                 // "file://" + persistent data + "/", a URL
    const std::string& localBundlePath();           // localPath + "data/"
    const std::string& serverPath();                // always empty
    const std::string& localNoWWWPath();            // persistent data + "/", a plain path

    // The location of a path type; empty for Type_RunAssets, Type_Server and unknown values.
    std::string GetBasePath(AssetPathType pathType);
    // The device copy of a top-level content file when there is one, else the packaged copy.
    std::string getVersionAndFileListPath(const std::string& filePath);

    // Existence tests on the file system, afresh on every call (never through the caches);
    // false for a missing file and for a path that cannot be tested.
    bool LocalFileExistEx(const std::string& filePath) const; // persistent data + "/" + filePath
    bool LocalFileExist(const std::string& filePath) const;   // persistent data + "/data/" + filePath

    // The caches, empty until first asked for.
    std::string mStreamingAssetsPath;
    std::string mStreamingAssetsBundlePath;
    std::string mLocalPath;
    std::string mLocalBundlePath;
    std::string mServerPath; // never assigned
    std::string mLocalNoWWWPath;
};

} // namespace nacre
