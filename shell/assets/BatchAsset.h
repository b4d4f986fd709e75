// Bundles requested and completed together (in practice a bundle and all its dependencies): tells
// when all are done and holds one count per requested name on their handles while in use.
#pragma once

#include "engine/core/Asset.h"
#include "shell/assets/Delegate.h"
#include "shell/assets/KelAsset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nacre {

class Routine;
class BatchAsset;
using BatchAssetPtr = std::shared_ptr<BatchAsset>;
using BatchComplete = Delegate<const BatchAssetPtr&>;

class BatchAsset : public std::enable_shared_from_this<BatchAsset> {
    struct Key {};

public:
    explicit BatchAsset(Key) {}
    BatchAsset(const BatchAsset&) = delete;
    BatchAsset& operator=(const BatchAsset&) = delete;

    // Requests every name; a batch whose handles are all done already completes before this returns.
    static BatchAssetPtr CreateBatch(const std::vector<std::string>& paths, AssetPathType pathType,
                                     BatchComplete completeFun, AssetType assetType = AssetType::Default);

    // The named-bundle load, in two halves around the wait: the lower-cased name with all its
    // dependencies as one batch from the run-time location; then, once the batch is done, every
    // object of its bundles and the main object of the named one (null when that bundle failed
    // or holds no objects).
    static BatchAssetPtr CreateBundleBatch(const std::string& name);
    AssetPtr LoadMainObject();

    // Appends the handle unless the batch holds it already.
    void AddAsset(const KelAssetPtr& asset);
    // Every handle is done; true for an empty batch.
    bool isDone() const;
    // Some handle has an error text; false for an empty batch.
    bool isError() const;
    int32_t assetCount() const { return int32_t(mAssetList.size()); }
    int32_t refCount() const { return mRefCount; }
    // Writing a new value of 0 or less gives back the claim on the handles.
    void setRefCount(int32_t value);
    // Ends once the batch is done (in its first step when it already is).
    Routine Wating();
    // None outside 0 .. assetCount - 1.
    KelAssetPtr GetAsset(int32_t index) const;
    // Loads every object of each done handle, last first, so dependencies are in memory before
    // the main object is taken.
    void LoadAll();
    // The listener given to every handle of the batch.
    void CheckComplete(const KelAssetPtr& asset);
    // Lowers each handle's count once, when the batch is done and nobody holds the batch.
    void CutAssetRefCount();
    // Lowers each handle's count once, unconditionally.
    void Reset();

    std::vector<BatchComplete> completeHandler;

private:
    std::vector<KelAssetPtr> mAssetList;
    int32_t mRefCount = 0;
    bool m_creating = false;  // completions reported while the names are requested wait for the end
    bool m_completed = false; // the listeners have been called
};

} // namespace nacre
