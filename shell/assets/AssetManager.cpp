#include "shell/assets/AssetManager.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/WorkerPool.h"
#include "engine/bundle/TextAsset.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

namespace nacre {

namespace {

const char kLoadNextKey = 0;
const char kManifestKey = 0;

// The order of the waiting list: the higher kind first, then the more recent request; between
// equal stamps (handles made by FindAsset alone) the one that waited longer.
template <class Key>
bool startsBefore(const Key& a, const Key& b)
{
    if (a.type != b.type)
        return int32_t(a.type) > int32_t(b.type);
    if (a.pri != b.pri)
        return a.pri > b.pri;
    return a.seq < b.seq;
}

// The order the waiting entries are kept in: the one that starts first last.
template <class Key>
bool keptBefore(const Key& a, const Key& b)
{
    return startsBefore(b, a);
}

} // namespace

AssetManager* AssetManager::instance()
{
    if (!mInst)
        mInst = SceneObject::createManager<AssetManager>("AssetManager");
    return mInst.get();
}

AssetManager::~AssetManager()
{
    // The loads still waiting or running never complete now. Their listeners hold the batches
    // that hold the handles, so they go here, or handle and batch would keep each other for ever.
    for (auto& [name, asset] : m_live)
        asset->completeHandler.clear();
}

Routine AssetManager::loadAssetBundles()
{
    Handle<AssetManager> self(this);
    LoadAsset(
        "data", AssetPathType::Type_RunAssets,
        AssetComplete([self](const KelAssetPtr& asset) {
            if (self)
                self->onManifestLoaded(asset);
        }, this, &kManifestKey),
        AssetType::Default);
    if (init)
        co_return;
    // The boot sequence waits a little longer itself; the manifest is not waited for here.
    co_await NextFrame{};
}

void AssetManager::onManifestLoaded(const KelAssetPtr& asset)
{
    AssetBundlePtr bundle = asset ? asset->AssetBundle() : nullptr;
    if (!bundle)
        return;
    auto manifest = bundle->loadAsset<BundleManifest>(BundleManifest::kEntryName);
    if (!manifest) {
        Log::error("Failed to read the bundle manifest from '" + bundle->source() + "': it holds no manifest \"" +
                   BundleManifest::kEntryName + "\".");
        return;
    }
    mainfest = std::move(manifest);
    m_manifestIndex.clear();
    const auto& bundles = mainfest->bundles();
    for (size_t i = 0; i < bundles.size(); ++i)
        m_manifestIndex.emplace(bundles[i].name, i);
    init = true;
}

std::vector<std::string> AssetManager::GetAllDependencies(const std::string& name) const
{
    std::vector<std::string> out;
    auto start = m_manifestIndex.find(name);
    if (!mainfest || start == m_manifestIndex.end() || mainfest->bundles()[start->second].dependencies.empty()) {
        out.push_back(name);
        return out;
    }
    const auto& bundles = mainfest->bundles();
    // Every bundle reached from the name, in manifest order; names the manifest does not list
    // itself come last, in the order they were met.
    std::vector<size_t>& reached = m_reached;
    std::vector<size_t>& pending = m_pending;
    reached.clear();
    pending.assign(1, start->second);
    std::vector<std::string_view> unknown;
    while (!pending.empty()) {
        size_t current = pending.back();
        pending.pop_back();
        for (const auto& dep : bundles[current].dependencies) {
            auto it = m_manifestIndex.find(dep);
            if (it == m_manifestIndex.end()) {
                if (dep != name && std::find(unknown.begin(), unknown.end(), dep) == unknown.end())
                    unknown.push_back(dep);
            } else if (std::find(reached.begin(), reached.end(), it->second) == reached.end()) {
                reached.push_back(it->second);
                pending.push_back(it->second);
            }
        }
    }
    std::sort(reached.begin(), reached.end());
    out.reserve(1 + reached.size() + unknown.size());
    out.push_back(name);
    for (size_t i : reached)
        if (bundles[i].name != name)
            out.push_back(bundles[i].name);
    out.insert(out.end(), unknown.begin(), unknown.end());
    return out;
}

KelAssetPtr AssetManager::LoadAsset(const std::string& path, AssetPathType pathType, AssetComplete completeFun,
                                    AssetType assetType)
{
    if (path.empty())
        return nullptr;
    bool made = false; // a new waiting handle is queued once, with its stamp
    KelAssetPtr asset = findOrMake(path, pathType, made);
    if (!asset)
        return nullptr;
    // Restamped whatever its state: the latest request decides its place in the queue.
    asset->PRI = mPRI++;
    asset->assetType = assetType;
    if (asset->m_list == KelAsset::List::Waiting)
        queueWaiting(asset);
    if (asset->IsDone()) {
        if (completeFun) {
            try {
                completeFun(asset);
            } catch (const std::exception& e) {
                Log::error("Failed to run the completion listener of bundle '" + path + "': " + e.what());
            }
        }
    } else {
        asset->addCompleteHandler(std::move(completeFun));
    }
    return asset;
}

BatchAssetPtr AssetManager::LoadBatchAsset(const std::vector<std::string>& paths, AssetPathType pathType,
                                           BatchComplete completeFun, AssetType assetType)
{
    return BatchAsset::CreateBatch(paths, pathType, std::move(completeFun), assetType);
}

KelAssetPtr AssetManager::FindAsset(const std::string& path, AssetPathType pathType)
{
    bool made = false;
    KelAssetPtr asset = findOrMake(path, pathType, made);
    if (made && asset->m_list == KelAsset::List::Waiting)
        queueWaiting(asset);
    return asset;
}

KelAssetPtr AssetManager::findOrMake(const std::string& path, AssetPathType pathType, bool& made)
{
    if (path.empty())
        return nullptr;
    if (auto it = m_live.find(path); it != m_live.end()) {
        const KelAssetPtr& asset = it->second;
        // Only a loaded handle loses its permission to be released; see KelAsset's release steps.
        if (asset->m_list == KelAsset::List::Loaded)
            asset->allowDelete = false;
        return asset;
    }
    auto asset = std::make_shared<KelAsset>();
    asset->assetUrl = path;
    asset->pathType = pathType;
    // One delegate for every handle: a copy shares its function, so a handle costs no new one.
    if (!m_loadNext) {
        Handle<AssetManager> self(this);
        m_loadNext = AssetComplete([self](const KelAssetPtr& done) {
            if (self)
                self->LoadNext(done);
        }, this, &kLoadNextKey);
    }
    asset->completeHandler.reserve(2); // the manager's listener and the requester's
    asset->addCompleteHandler(m_loadNext);
    m_live.emplace(path, asset);
    if (int32_t(mAssetsLoading.size()) < mMaxCount) {
        startLoad(asset);
    } else {
        asset->m_list = KelAsset::List::Waiting;
        mAssetsWating.push_back(asset);
    }
    made = true;
    return asset;
}

void AssetManager::queueWaiting(const KelAssetPtr& asset)
{
    // Entries left behind by restamps are dropped once they outnumber the waiting handles, so a
    // name requested every frame while it waits costs no growing memory.
    if (m_waitOrder.size() >= 2 * mAssetsWating.size() + 16) {
        reorderWaiting();
        return;
    }
    WaitKey key{asset->assetType, asset->PRI, m_waitSeq++, asset};
    // A request is stamped after every earlier one, so it usually goes on the end.
    if (m_waitOrder.empty() || startsBefore(key, m_waitOrder.back()))
        m_waitOrder.push_back(std::move(key));
    else
        m_waitOrder.insert(std::upper_bound(m_waitOrder.begin(), m_waitOrder.end(), key, keptBefore<WaitKey>),
                           std::move(key));
}

KelAssetPtr AssetManager::takeNextWaiting()
{
    for (int pass = 0; pass < 2; ++pass) {
        while (!m_waitOrder.empty()) {
            WaitKey top = std::move(m_waitOrder.back());
            m_waitOrder.pop_back();
            KelAsset& a = *top.asset;
            if (a.m_list == KelAsset::List::Waiting && a.PRI == top.pri && a.assetType == top.type)
                return std::move(top.asset);
        }
        // Every waiting handle has an entry with its current key unless its stamp was written
        // from outside the manager; ordering the list afresh keeps such a handle from being lost.
        reorderWaiting();
    }
    return nullptr;
}

void AssetManager::reorderWaiting()
{
    m_waitOrder.clear();
    for (const auto& waiting : mAssetsWating)
        m_waitOrder.push_back({waiting->assetType, waiting->PRI, m_waitSeq++, waiting});
    std::sort(m_waitOrder.begin(), m_waitOrder.end(), keptBefore<WaitKey>);
}

void AssetManager::startLoad(const KelAssetPtr& asset)
{
    asset->m_list = KelAsset::List::Loading;
    mAssetsLoading.push_back(asset);
    startRoutine(asset->BeginLoad());
}

void AssetManager::LoadNext(const KelAssetPtr& asset)
{
    if (!asset)
        return;
    if (auto it = std::find(mAssetsLoading.begin(), mAssetsLoading.end(), asset); it != mAssetsLoading.end())
        mAssetsLoading.erase(it);
    if (asset->m_list != KelAsset::List::Loaded) {
        asset->m_list = KelAsset::List::Loaded;
        asset->m_loadedAt = mAssetsLoaded.size();
        mAssetsLoaded.push_back(asset);
    }
    if (mAssetsWating.empty())
        return;
    // The first of the ordered list: the order is total, so it is the handle a sort would put
    // first, and the rest would be ordered afresh before the next take anyway.
    KelAssetPtr chosen = takeNextWaiting();
    if (!chosen)
        return;
    // Usually the newest request, so near the end of the list.
    auto it = std::find(mAssetsWating.rbegin(), mAssetsWating.rend(), chosen);
    mAssetsWating.erase(std::next(it).base());
    if (mAssetsWating.empty())
        m_waitOrder.clear(); // what is left are entries of restamps; they hold their handles
    startLoad(chosen);
}

void AssetManager::DestroyLoadedAsset(const KelAssetPtr& asset)
{
    if (!asset || asset->m_list != KelAsset::List::Loaded || asset->m_loadedAt >= mAssetsLoaded.size() ||
        mAssetsLoaded[asset->m_loadedAt] != asset)
        return;
    mAssetsLoaded[asset->m_loadedAt].reset();
    asset->m_list = KelAsset::List::None;
    if (auto live = m_live.find(asset->assetUrl); live != m_live.end() && live->second == asset)
        m_live.erase(live);
    if (++m_loadedHoles * 2 > mAssetsLoaded.size())
        compactLoaded();
}

void AssetManager::compactLoaded() const
{
    if (m_loadedHoles == 0)
        return;
    std::erase(mAssetsLoaded, nullptr);
    for (size_t i = 0; i < mAssetsLoaded.size(); ++i)
        mAssetsLoaded[i]->m_loadedAt = i;
    m_loadedHoles = 0;
}

void AssetManager::LoadAssetSpriteSync(Image* img, const std::string& altasName, const std::string& spriteName,
                                       SpriteLoaded func)
{
    startRoutine(LoadSpriteSprite(img, altasName, spriteName, std::move(func)));
}

Routine AssetManager::LoadSpriteSprite(Image* img, std::string altasName, std::string spriteName, SpriteLoaded func)
{
    Handle<Image> image(img); // the image may go while the atlas loads
    BatchAssetPtr batch = BatchAsset::CreateBundleBatch(altasName);
    while (!batch->isDone())
        co_await NextFrame{};
    batch->LoadAll();
    KelAssetPtr atlas = batch->GetAsset(0);
    AssetBundlePtr bundle = atlas ? atlas->AssetBundle() : nullptr;
    if (!bundle)
        co_return;
    AssetPtr result = bundle->contains(spriteName) ? bundle->loadAsset(spriteName) : nullptr;
    try {
        if (result && typeid(*result) == typeid(Texture2D)) {
            auto texture = std::static_pointer_cast<Texture2D>(result);
            SpritePtr shown = image ? image->sprite() : nullptr;
            if (!shown) {
                Log::warning("Failed to make a sprite of texture '" + spriteName + "' from '" + altasName +
                             "': the image shows no sprite to take pixels per unit and border from.");
                co_return;
            }
            SpritePtr sprite = Sprite::create(texture, {0, 0, float(texture->width()), float(texture->height())}, {0, 0},
                                              shown->pixelsPerUnit(), shown->border());
            sprite->setName(texture->name());
            result = sprite;
        } else if (result && typeid(*result) == typeid(TextAsset)) {
            // The decoder's verdict is not consulted: bytes that are no image give an empty sprite.
            auto texture = std::make_shared<Texture2D>();
            texture->loadImage(std::static_pointer_cast<TextAsset>(result)->bytes());
            SpritePtr sprite = Sprite::create(texture, {0, 0, float(texture->width()), float(texture->height())}, {0, 0});
            sprite->setName(texture->name());
            result = sprite;
        }
    } catch (const std::exception& e) {
        Log::error("Failed to make a sprite of '" + spriteName + "' from '" + altasName + "': " + e.what() + ".");
        co_return;
    }
    if (func)
        func(std::vector<AssetPtr>{result});
}

void AssetManager::SetNativeSize(Object* obj)
{
    if (auto* image = dynamic_cast<Image*>(obj))
        image->setNativeSize();
}

void AssetManager::LoadGameObjectAsync(const std::string& name, GameObjectLoaded func, const std::string&)
{
    startRoutine(LoadGameObject(name, std::move(func)));
}

void AssetManager::LoadBattleEffect(const std::string& name, GameObjectLoaded func)
{
    LoadGameObjectAsync(name, std::move(func), "effect");
}

Routine AssetManager::LoadGameObject(std::string name, GameObjectLoaded func)
{
    BatchAssetPtr batch = BatchAsset::CreateBundleBatch(name);
    co_await batch->Wating();
    AssetPtr main = batch->LoadMainObject();
    if (!main)
        co_return;
    SceneObject* copy = nullptr;
    if (auto scene = std::dynamic_pointer_cast<Template>(main))
        copy = scene->instantiate();
    if (func)
        func(copy);
}

namespace {

// Writes to one path finish in the order they were asked for: a background write renames its
// file into place only while no later write to the same path has begun.
struct WriteOrder {
    std::mutex mutex;
    std::unordered_map<std::string, uint64_t> latest;
    uint64_t next = 0;
};
WriteOrder& writeOrder()
{
    static WriteOrder* order = new WriteOrder;
    return *order;
}

std::string systemError(int err) { return std::strerror(err); }

} // namespace

void AssetManager::WriteFile(const std::string& path, std::string_view bytes)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    fs::path folder = target.parent_path();
    std::error_code ec;
    // The rename at the end would fail in the background, where nobody hears of it.
    if (!target.has_filename() || fs::is_directory(target, ec))
        throw std::runtime_error("Failed to write '" + path + "': it is a folder.");
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw std::runtime_error("Failed to write '" + path + "': cannot create the folder '" + folder.string() +
                                     "': " + ec.message() + ".");
    }
    uint64_t generation;
    {
        auto& order = writeOrder();
        std::lock_guard lock(order.mutex);
        generation = ++order.next;
        order.latest[path] = generation;
    }
    // The bytes go to a file beside the target that replaces it once complete, so neither a crash
    // nor a reader ever sees half a file.
    auto writer = std::make_shared<AtomicFile::Writer>();
    if (!writer->open(path))
        throw std::runtime_error("Failed to write '" + path + "': " + systemError(errno) + ".");
    WorkerPool::run([writer, path, generation, data = std::string(bytes)] {
        bool ok = writer->write(data);
        auto& order = writeOrder();
        std::lock_guard lock(order.mutex);
        auto it = order.latest.find(path);
        bool latest = it != order.latest.end() && it->second == generation;
        if (ok && latest)
            ok = writer->commit(false);
        writer->discard();
        if (latest)
            order.latest.erase(it);
        if (!ok)
            Log::warning("Failed to write '" + path + "': the background write did not complete.");
    });
}

void AssetManager::FileCopy(const std::string& source, const std::string& target)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    using File = std::unique_ptr<std::FILE, Closer>;
    // The source is declared first so that it closes last, after the target.
    File in(std::fopen(source.c_str(), "rb"));
    if (!in)
        throw std::runtime_error("Failed to copy '" + source + "': " + systemError(errno) + ".");
    // Creating the target would empty the source before the first chunk is written.
    std::error_code ec;
    if (std::filesystem::equivalent(source, target, ec))
        throw std::runtime_error("Failed to copy '" + source + "' to '" + target + "': they are the same file.");
    constexpr size_t kBufferSize = 5 * 1024 * 1024;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    size_t got = std::fread(buffer.get(), 1, kBufferSize, in.get());
    if (std::ferror(in.get()))
        throw std::runtime_error("Failed to copy '" + source + "': the file cannot be read.");
    File out(std::fopen(target.c_str(), "wb"));
    if (!out)
        throw std::runtime_error("Failed to copy '" + source + "' to '" + target + "': " + systemError(errno) + ".");
    while (got > 0) {
        if (std::fwrite(buffer.get(), 1, got, out.get()) != got)
            throw std::runtime_error("Failed to copy '" + source + "' to '" + target + "': " + systemError(errno) +
                                     ".");
        got = std::fread(buffer.get(), 1, kBufferSize, in.get());
        if (std::ferror(in.get()))
            throw std::runtime_error("Failed to copy '" + source + "': the file cannot be read.");
    }
    std::FILE* raw = out.release();
    if (std::fclose(raw) != 0)
        throw std::runtime_error("Failed to copy '" + source + "' to '" + target + "': " + systemError(errno) + ".");
}

} // namespace nacre
