/*
 * Requests a set of bundles through the asset manager and reports once when all of them are done.
 * CreateBatch puts the same check on every handle; the one that completes last finds the batch
 * done, runs the listeners and gives back the counts unless someone holds the batch. For a named
 * bundle the order is CreateBundleBatch, a wait until the batch is done, then LoadMainObject,
 * which relies on the named bundle standing at index 0.
 */
#include "shell/assets/BatchAsset.h"

#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Strings.h"
#include "shell/assets/AssetManager.h"

#include <algorithm>
#include <exception>

namespace nacre {

namespace {

// Only the address matters: paired with the batch pointer, it makes the checks of one batch equal
// and those of two batches different.
const char kCheckCompleteKey = 0;

} // namespace

BatchAssetPtr BatchAsset::CreateBatch(const std::vector<std::string>& paths, AssetPathType pathType,
                                      BatchComplete completeFun, AssetType assetType)
{
    auto batch = std::make_shared<BatchAsset>(Key{});
    // The handle's listener holds the batch until the handle completes, so a batch nobody keeps
    // still gives back its counts.
    AssetComplete check([batch](const KelAssetPtr& asset) { batch->CheckComplete(asset); }, batch.get(),
                        &kCheckCompleteKey);
    AssetManager* manager = AssetManager::instance();
    batch->mAssetList.reserve(paths.size());
    // LoadAsset runs the check at once for a handle that is done already. Without this flag, a
    // done first name of three would find the list still empty, which counts as done, and complete
    // the batch before the other two were requested.
    batch->m_creating = true;
    for (const auto& path : paths) {
        KelAssetPtr asset = manager->LoadAsset(path, pathType, check, assetType);
        if (!asset)
            continue;
        batch->AddAsset(asset);
        asset->setRefCount(asset->RefCount() + 1);
    }
    batch->m_creating = false;
    if (completeFun)
        batch->completeHandler.push_back(std::move(completeFun));
    // Checks that ran during the loop were ignored, so perhaps no handle is left to report; an
    // empty batch completes here too.
    if (batch->isDone())
        batch->CheckComplete(nullptr);
    return batch;
}

BatchAssetPtr BatchAsset::CreateBundleBatch(const std::string& name)
{
    std::vector<std::string> names = AssetManager::instance()->GetAllDependencies(toLower(name));
    return CreateBatch(names, AssetPathType::Type_RunAssets, nullptr, AssetType::Default);
}

AssetPtr BatchAsset::LoadMainObject()
{
    LoadAll();
    KelAssetPtr first = GetAsset(0);
    AssetBundlePtr bundle = first ? first->AssetBundle() : nullptr;
    if (!bundle)
        return nullptr;
    std::vector<std::string> names = bundle->getAllAssetNames();
    if (names.empty())
        return nullptr;
    return bundle->loadAsset(names.front());
}

void BatchAsset::AddAsset(const KelAssetPtr& asset)
{
    if (asset && std::find(mAssetList.begin(), mAssetList.end(), asset) == mAssetList.end())
        mAssetList.push_back(asset);
}

bool BatchAsset::isDone() const
{
    return std::all_of(mAssetList.begin(), mAssetList.end(), [](const KelAssetPtr& a) { return a->IsDone(); });
}

bool BatchAsset::isError() const
{
    return std::any_of(mAssetList.begin(), mAssetList.end(), [](const KelAssetPtr& a) {
        auto error = a->Error();
        return error && !error->empty();
    });
}

void BatchAsset::setRefCount(int32_t value)
{
    if (value == mRefCount)
        return;
    mRefCount = value;
    if (value <= 0)
        CutAssetRefCount();
}

Routine BatchAsset::Wating()
{
    // Keeps the batch alive while the routine is suspended between frames.
    BatchAssetPtr self = shared_from_this();
    while (!isDone())
        co_await NextFrame{};
}

KelAssetPtr BatchAsset::GetAsset(int32_t index) const
{
    if (index < 0 || index >= assetCount())
        return nullptr;
    return mAssetList[size_t(index)];
}

void BatchAsset::LoadAll()
{
    for (auto it = mAssetList.rbegin(); it != mAssetList.rend(); ++it)
        if ((*it)->IsDone())
            (*it)->LoadAll();
}

void BatchAsset::CheckComplete(const KelAssetPtr&)
{
    // A name requested twice puts this check on its handle twice; the batch still completes once.
    if (m_creating || m_completed || !isDone())
        return;
    m_completed = true;
    BatchAssetPtr self = shared_from_this();
    for (const auto& listener : completeHandler) {
        // A throwing listener must not stop the later ones or the release of the counts below.
        try {
            listener(self);
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to run the completion listener of a bundle batch: ") + e.what());
        }
    }
    // Comes after the listeners so that one of them can keep the bundles: setRefCount(1) there
    // makes this call return early, and a later setRefCount(0) gives the counts back.
    CutAssetRefCount();
}

void BatchAsset::CutAssetRefCount()
{
    // A claim dropped before the batch is done stops here; CheckComplete calls again at
    // completion.
    if (!isDone() || mRefCount > 0)
        return;
    for (const auto& asset : mAssetList)
        asset->setRefCount(asset->RefCount() - 1);
}

void BatchAsset::Reset()
{
    for (const auto& asset : mAssetList)
        asset->setRefCount(asset->RefCount() - 1);
}

} // namespace nacre
