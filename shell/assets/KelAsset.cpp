#include "shell/assets/KelAsset.h"

#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "shell/assets/AssetManager.h"
#include "shell/boot/ContentRepair.h"
#include "shell/boot/DeviceContent.h"

#include <algorithm>
#include <exception>

namespace nacre {

KelAsset::~KelAsset() = default;

std::optional<std::string> KelAsset::Error() const
{
    if (!www)
        return std::nullopt;
    return www->error();
}

AssetBundlePtr KelAsset::AssetBundle() const
{
    if (!www || !www->isDone() || !www->error().empty())
        return nullptr;
    return www->assetBundle();
}

void KelAsset::addCompleteHandler(AssetComplete listener)
{
    if (listener)
        completeHandler.push_back(std::move(listener));
}

void KelAsset::removeCompleteHandler(const AssetComplete& listener)
{
    auto it = std::find(completeHandler.rbegin(), completeHandler.rend(), listener);
    if (it != completeHandler.rend())
        completeHandler.erase(std::next(it).base());
}

void KelAsset::callListeners()
{
    // A handle completes once, so its listeners are not needed afterwards; letting them go here
    // also ends the cycle between a batch and the handles whose listener it is.
    auto listeners = std::move(completeHandler);
    completeHandler.clear();
    KelAssetPtr self = shared_from_this();
    for (const auto& listener : listeners) {
        try {
            listener(self);
        } catch (const std::exception& e) {
            Log::error("Failed to run the completion listener of bundle '" + assetUrl + "': " + e.what());
        }
    }
}

Routine KelAsset::BeginLoad()
{
    KelAssetPtr self = shared_from_this(); // the routine may outlive the manager's lists
    if (www) {
        UnLoad(false);
        www.reset();
    }
    // Kept here: the handle may let go of its request while the routine waits.
    BundleRequestPtr request;
    AssetPath& paths = *AssetPath::GetInstance();
    AssetPathType type = pathType;
    // The device copy when there is one, else the packaged one: the request looks for it with the
    // read, so that a load costs the main thread no file system call.
    bool either = type == AssetPathType::Type_RunAssets;
    std::string other;
    const std::string& base = either ? paths.localBundlePath() : (other = paths.GetBasePath(type));
    // A name below a folder must stay there: "../version.txt" must not read beside it. (Without a
    // base the name is the whole location, a URL for instance.)
    if (std::string why = base.empty() ? std::string() : DeviceContent::refusal(assetUrl); !why.empty()) {
        www = request = BundleRequest::refused(assetUrl, "Failed to load bundle '" + assetUrl + "': " + why + ".");
    } else {
        www = request = either ? BundleRequest::getFirstPresent(base + assetUrl, paths.streamingAssetsBundlePath() + assetUrl)
                               : BundleRequest::get(base + assetUrl);
        co_await request;
        if (either)
            type = request->tookFallback() ? AssetPathType::Type_StreamingAssetsBundle : AssetPathType::Type_LocalBundle;
        // A damaged device copy gives way to the packaged one when both lists give it one digest;
        // the next start's check then repairs the device copy.
        if (!request->error().empty() && type == AssetPathType::Type_LocalBundle &&
            ContentRepair::packagedCopyMatches("data/" + assetUrl)) {
            Log::warning(request->error() + "; using the packaged copy of '" + assetUrl +
                         "' until the device copy is repaired");
            ContentRepair::reportDamaged("data/" + assetUrl);
            www = request = BundleRequest::get(paths.GetBasePath(AssetPathType::Type_StreamingAssetsBundle) + assetUrl);
            co_await request;
        }
    }

    assetResult = request->error().empty() ? AssetResult::SUCCESS : AssetResult::FAILED;
    if (assetResult == AssetResult::FAILED)
        Log::error(request->error());
    isDone = true;
    callListeners();

    co_await WaitSeconds{1.0f};
    allowDelete = true;
    DestoryAssets();
}

LoadedObjects KelAsset::LoadAll()
{
    if (loaded)
        return loadedObjs;
    AssetBundlePtr bundle = AssetBundle();
    if (!bundle)
        return nullptr;
    loadedObjs = std::make_shared<const std::vector<AssetPtr>>(bundle->loadAllAssets());
    loaded = true;
    return loadedObjs;
}

void KelAsset::UnLoad(bool unloadAllLoadedObjects)
{
    if (AssetBundlePtr bundle = AssetBundle())
        bundle->unload(unloadAllLoadedObjects);
}

void KelAsset::DestoryAssets()
{
    if (refCount <= 0 && allowDelete && !destroying)
        AssetManager::instance()->startRoutine(DelayDestoryAssets());
}

Routine KelAsset::DelayDestoryAssets()
{
    KelAssetPtr self = shared_from_this();
    destroying = true;
    co_await WaitSeconds{1.0f};
    if (refCount <= 0 && allowDelete) {
        AssetManager::instance()->DestroyLoadedAsset(self);
        Clear();
        co_return;
    }
    destroying = false;
}

void KelAsset::Clear()
{
    UnLoad(false);
    if (www)
        www->dispose();
    isDone = false;
    allowDelete = false;
    refCount = 0;
}

void KelAsset::Dispose()
{
    if (www)
        www->dispose();
}

} // namespace nacre
