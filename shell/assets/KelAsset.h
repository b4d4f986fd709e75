// The handle of one asset bundle: loads it with one request, tells its listeners, counts the
// batches that hold it and lets the bundle go a short while after nobody needs it.
#pragma once

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleRequest.h"
#include "engine/core/Asset.h"
#include "shell/assets/Delegate.h"
#include "shell/boot/AssetPath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nacre {

class Routine;
class KelAsset;
using KelAssetPtr = std::shared_ptr<KelAsset>;

// The kind of a request; orders the waiting loads.
enum class AssetType : int32_t {
    Default = 1,
    UI = 2,
};

// The outcome of a load; 0 (no member) until it completes.
enum class AssetResult : int32_t {
    SUCCESS = 1,
    FAILED = 2,
};

using AssetComplete = Delegate<const KelAssetPtr&>;
using LoadedObjects = std::shared_ptr<const std::vector<AssetPtr>>;

class KelAsset : public std::enable_shared_from_this<KelAsset> {
public:
    KelAsset() = default;
    KelAsset(const KelAsset&) = delete;
    KelAsset& operator=(const KelAsset&) = delete;
    ~KelAsset();

    // Read-write properties kept as plain fields.
    std::string assetUrl; // the name relative to the location; the identity in the asset manager
    AssetResult assetResult{};
    int64_t PRI = 0; // stamp of the latest request; higher is more recent
    AssetPathType pathType{};
    AssetType assetType{};

    bool AllowDelete() const { return allowDelete; }
    void setAllowDelete(bool v) { allowDelete = v; }
    int32_t RefCount() const { return refCount; }
    void setRefCount(int32_t v) { refCount = v; }
    bool IsDone() const { return isDone; }
    void setIsDone(bool v) { isDone = v; }
    // The request's error text; none while there is no request. Empty means no error.
    std::optional<std::string> Error() const;
    // The bundle once the request has completed without error; null otherwise.
    AssetBundlePtr AssetBundle() const;
    const BundleRequestPtr& request() const { return www; }
    bool isDestroying() const { return destroying; }
    bool isLoaded() const { return loaded; }

    // Listeners run in the order added; adding none changes nothing.
    void addCompleteHandler(AssetComplete listener);
    // Removes the most recently added equal listener.
    void removeCompleteHandler(const AssetComplete& listener);
    size_t completeHandlerCount() const { return completeHandler.size(); }

    // The load routine; the asset manager starts it on its own component.
    Routine BeginLoad();
    // Every object of the bundle, loaded once and cached; null while there is no bundle.
    LoadedObjects LoadAll();
    void UnLoad(bool unloadAllLoadedObjects);
    // Starts the release routine when no batch holds the handle and it may be released.
    void DestoryAssets();
    Routine DelayDestoryAssets();
    // Lets go of the bundle and the request and resets the counters.
    void Clear();
    void Dispose();

private:
    friend class AssetManager;
    void callListeners();

    std::vector<AssetComplete> completeHandler;
    BundleRequestPtr www;
    bool isDone = false;
    bool allowDelete = false;
    int32_t refCount = 0;
    bool loaded = false;
    LoadedObjects loadedObjs;
    bool destroying = false;

    // Which of the asset manager's lists holds the handle; the manager's own bookkeeping.
    enum class List : uint8_t { None, Waiting, Loading, Loaded };
    List m_list = List::None;
    size_t m_loadedAt = 0; // its place in the loaded list while there
};

} // namespace nacre
