// The one place where asset bundles are requested: one live handle per bundle name, at most four
// loads at once, waiting loads started newest request first; the dependency manifest; the
// typed loaders and file helpers that scripts and the update steps use.
#pragma once

#include "engine/bundle/BundleManifest.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "shell/assets/BatchAsset.h"
#include "shell/assets/KelAsset.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nacre {

class Image;
class Object;
class Routine;
class SceneObject;

// What the loaders call back with the result: a script function as the script bridge hands it
// over (empty for none; the bridge refuses calls through a released reference).
using GameObjectLoaded = std::function<void(SceneObject*)>;
using SpriteLoaded = std::function<void(const std::vector<AssetPtr>&)>;

class AssetManager : public Behaviour {
public:
    // The single manager, made on first use on an object of its own that survives scene changes.
    static AssetManager* instance();
    ~AssetManager() override;

    // Clears init; the manifest stays.
    void Init() { init = false; }
    // Reads the dependency manifest from the bundle "data"; waits at most one frame for it.
    Routine loadAssetBundles();
    // The name, then every bundle it depends on, directly or indirectly, in the manifest's order.
    // Without a manifest: the name alone.
    std::vector<std::string> GetAllDependencies(const std::string& name) const;

    // The handle for the name, stamped as the latest request; none for an empty name. The
    // listener runs before this returns when the handle is done already.
    KelAssetPtr LoadAsset(const std::string& path, AssetPathType pathType, AssetComplete completeFun = nullptr,
                          AssetType assetType = AssetType::Default);
    BatchAssetPtr LoadBatchAsset(const std::vector<std::string>& paths, AssetPathType pathType,
                                 BatchComplete completeFun = nullptr, AssetType assetType = AssetType::Default);
    // The live handle for the name, or a new one whose load starts now or waits its turn.
    KelAssetPtr FindAsset(const std::string& path, AssetPathType pathType);
    // The first listener of every handle: moves it to the loaded list and starts the next load.
    void LoadNext(const KelAssetPtr& asset);
    void DestroyLoadedAsset(const KelAssetPtr& asset);

    // Loads an object of an atlas bundle (with its dependencies) and hands func a one-element
    // array: a sprite as stored, a new whole-texture sprite for a texture (with the pixels per
    // unit and border of the sprite `img` shows) or for an image file kept as text, or none.
    // The image is only read, never changed. Answers before returning when all is loaded already.
    void LoadAssetSpriteSync(Image* img, const std::string& altasName, const std::string& spriteName, SpriteLoaded func);
    Routine LoadSpriteSprite(Image* img, std::string altasName, std::string spriteName, SpriteLoaded func);
    // Sizes an image to its sprite's pixels; anything else is left alone.
    static void SetNativeSize(Object* obj);

    // Loads the bundle of that name with its dependencies and hands a copy of its main object to
    // func (none when the main object is no scene-object template). `type` has no effect.
    void LoadGameObjectAsync(const std::string& name, GameObjectLoaded func, const std::string& type = "ui");
    void LoadBattleEffect(const std::string& name, GameObjectLoaded func);
    Routine LoadGameObject(std::string name, GameObjectLoaded func);

    // Writes the bytes in the background; the folders and the file are made before it returns.
    // Throws std::runtime_error when they cannot be.
    static void WriteFile(const std::string& path, std::string_view bytes);
    // Copies through one 5 MiB buffer. Throws std::runtime_error naming the file and the problem.
    static void FileCopy(const std::string& source, const std::string& target);

    std::string versionInfo; // the content version in use; written by the update steps

    const std::vector<KelAssetPtr>& waitingList() const { return mAssetsWating; }
    const std::vector<KelAssetPtr>& loadingList() const { return mAssetsLoading; }
    const std::vector<KelAssetPtr>& loadedList() const
    {
        compactLoaded();
        return mAssetsLoaded;
    }
    const BundleManifestPtr& manifest() const { return mainfest; }
    bool isInit() const { return init; }
    int64_t requestCounter() const { return mPRI; }
    int32_t maxCount() const { return mMaxCount; }

private:
    void onManifestLoaded(const KelAssetPtr& asset);
    void startLoad(const KelAssetPtr& asset);
    KelAssetPtr findOrMake(const std::string& path, AssetPathType pathType, bool& made);
    void queueWaiting(const KelAssetPtr& asset);
    KelAssetPtr takeNextWaiting();
    void reorderWaiting();
    void compactLoaded() const;

    static inline Handle<AssetManager> mInst;
    BundleManifestPtr mainfest;
    std::vector<KelAssetPtr> mAssetsWating;
    std::vector<KelAssetPtr> mAssetsLoading;
    // A released handle leaves a hole, closed up (in order) once holes are half the list or the
    // list is read: a thousand handles released in one frame cost no thousand shifts of the list.
    mutable std::vector<KelAssetPtr> mAssetsLoaded;
    mutable size_t m_loadedHoles = 0;
    int32_t mMaxCount = 4;
    int64_t mPRI = 0;
    bool init = false;
    // Every live handle by name: the three lists hold each exactly once, so a lookup here finds
    // what a search of the lists would, without walking a thousand names per request.
    std::unordered_map<std::string, KelAssetPtr> m_live;
    // The manifest's bundles by name, built once when it is read: a window opening asks for its
    // dependencies every time, and a scan of a thousand-bundle manifest per question adds up.
    std::unordered_map<std::string, size_t> m_manifestIndex;
    // The walk's lists, kept between calls: every named-bundle load asks for its dependencies.
    mutable std::vector<size_t> m_reached, m_pending;
    // The waiting handles kept in the order they start in, the next one last, so that a
    // completion picks it without reading every waiting handle. A restamped handle is added
    // again (at the end, as a request is newer than all before it); the entry whose key no
    // longer matches its handle is dropped when it comes up.
    struct WaitKey {
        AssetType type;
        int64_t pri;
        uint64_t seq; // when pushed
        KelAssetPtr asset;
    };
    std::vector<WaitKey> m_waitOrder;
    AssetComplete m_loadNext; // the first listener of every handle
    uint64_t m_waitSeq = 0;
};

} // namespace nacre
