/*
 * Opens asset bundles, keeps a process-wide registry of the loaded ones by name, and decodes their
 * entries into assets on demand. Opening parses the index and may run on a worker; markLoaded then
 * makes the bundle findable, which the asynchronous loads do on the main thread. Lookups end in
 * decode, which caches each asset and follows references by calling itself, in this bundle or
 * through the registry in another. The stored bytes are released once every entry is settled or
 * the bundle is unloaded.
 */
#include "engine/bundle/AssetBundle.h"

#include "engine/anim/AnimatorController.h"
#include "engine/audio/AudioClip.h"
#include "engine/bundle/BundleData.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/BriefLock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Template.h"
#include "engine/core/WorkerPool.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace nacre {

namespace {

// With is_transparent here and equal_to<> in the map, byName can be searched by string_view
// without building a std::string.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The loaded set, by bundle name: registering, leaving and finding cost the same with ten
// bundles loaded or ten thousand. Never destroyed: bundles held by long-lived statics may die
// after it otherwise.
struct Registry {
    struct Entry {
        // Used for identity alone: leaveLoaded also runs from the destructor, when the weak
        // pointer can no longer be locked.
        AssetBundle* bundle;
        std::weak_ptr<AssetBundle> weak; // a bundle being destroyed no longer locks
        uint64_t order;                  // when it was loaded
    };
    std::mutex mutex;
    // Each name's bundles in the order they were loaded; several share a name only briefly.
    std::unordered_map<std::string, std::vector<Entry>, NameHash, std::equal_to<>> byName;
    // Source of Entry::order. It counts up across all names, which lets allLoaded restore the load
    // order from an unordered map.
    uint64_t loads = 0;
};
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// Folds just the ASCII letters A to Z, whatever the locale; other bytes, such as those of UTF-8
// letters, must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

void runInBackground(std::function<void()> work)
{
    WorkerPool::run(std::move(work));
}

// Numbers lists of a sprite's stored form: [x, y, w, h] and the like.
template <size_t N>
std::array<float, N> numbers(const nlohmann::json& json, const char* key, std::array<float, N> fallback)
{
    // A missing key is fine and takes the fallback, but a present one of the wrong shape throws: a
    // "rect" of [0, 0, 16] has three numbers instead of four. decode catches that and marks the
    // entry as failed.
    if (!json.contains(key))
        return fallback;
    const auto& v = json[key];
    if (!v.is_array() || v.size() != N)
        throw std::runtime_error(std::string("\"") + key + "\" must be a list of " + std::to_string(N) + " numbers");
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) {
        if (!v[i].is_number())
            throw std::runtime_error(std::string("\"") + key + "\" must be a list of " + std::to_string(N) + " numbers");
        out[i] = v[i].get<float>();
    }
    return out;
}

} // namespace

// Reads the header and index; the bundle is not yet known as loaded. Any thread.
AssetBundlePtr AssetBundle::open(std::unique_ptr<BundleData> data, const std::string& source, std::string* error)
{
    std::shared_ptr<AssetBundle> bundle(new AssetBundle());
    bundle->m_source = source;
    try {
        bundle->m_file = BundleFile::parse(*data, source);
    } catch (const BundleError& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
    bundle->m_data = std::move(data);
    // Cache and state run parallel to entries(), so one index addresses all three. m_state keeps
    // this size from here on, which decode relies on when it holds a reference into it.
    bundle->m_cache.resize(bundle->entries().size());
    bundle->m_state.resize(bundle->entries().size(), Untaken);
    // With no entries settle never runs, so the data is let go here instead.
    if (bundle->entries().empty())
        bundle->m_data->release();
    return bundle;
}

AssetBundlePtr AssetBundle::openFile(const std::string& path, std::string* error)
{
    std::string reason;
    auto data = BundleData::openFile(path, &reason);
    if (!data) {
        if (error)
            *error = "Failed to load bundle '" + path + "': " + reason + ".";
        return nullptr;
    }
    return open(std::move(data), path, error);
}

AssetBundlePtr AssetBundle::loadFromMemory(std::string bytes, const std::string& source, std::string* error)
{
    auto bundle = open(BundleData::fromMemory(std::move(bytes)), source, error);
    // Opening alone does not register the bundle; without this step findLoaded would not see it
    // and loadAsset would refuse.
    if (bundle)
        bundle->markLoaded();
    return bundle;
}

AssetBundlePtr AssetBundle::loadFromFile(const std::string& path, std::string* error)
{
    auto bundle = openFile(path, error);
    if (bundle)
        bundle->markLoaded();
    return bundle;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::loadFromFileAsync(std::string path)
{
    auto request = std::make_shared<AssetBundleRequest>();
    // Copied before the capture below moves path away.
    request->m_source = path;
    // The worker does the reading and parsing, while finish is posted to the main thread, so the
    // bundle is registered and the request completed there. The captured shared pointer keeps the
    // request alive until then, even if the caller drops it.
    runInBackground([request, path = std::move(path)] {
        std::string error;
        AssetBundlePtr bundle = openAnswered(path, error, [&] { return openFile(path, &error); });
        MainThread::post([request, bundle, error] { request->finish(bundle, error); });
    });
    return request;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::loadFromMemoryAsync(std::string bytes, std::string source)
{
    auto request = std::make_shared<AssetBundleRequest>();
    request->m_source = source;
    // mutable because the bytes are moved out of the capture into the bundle's data rather than
    // copied.
    runInBackground([request, bytes = std::move(bytes), source = std::move(source)]() mutable {
        std::string error;
        AssetBundlePtr bundle =
            openAnswered(source, error, [&] { return open(BundleData::fromMemory(std::move(bytes)), source, &error); });
        MainThread::post([request, bundle, error] { request->finish(bundle, error); });
    });
    return request;
}

void AssetBundleRequest::finish(AssetBundlePtr bundle, std::string error)
{
    // Loaded first and done last: whoever sees the request done finds its result filled in and the
    // bundle ready to give assets. On failure m_bundle stays null and m_error tells why.
    if (bundle)
        bundle->markLoaded();
    m_bundle = std::move(bundle);
    m_error = std::move(error);
    markDone();
}

AssetBundle::~AssetBundle() { leaveLoaded(); }

void AssetBundle::markLoaded()
{
    m_loaded = true;
    auto& r = registry();
    BriefLock lock(r.mutex);
    // A second call must not add a second entry. The flag is read and written under the registry's
    // lock, as in leaveLoaded.
    if (m_registered)
        return;
    m_registered = true;
    auto it = r.byName.find(name());
    if (it == r.byName.end())
        it = r.byName.emplace(name(), std::vector<Registry::Entry>{}).first;
    // Appending keeps each name's list oldest first, which findLoaded depends on when it reads
    // from the back.
    it->second.push_back({this, weak_from_this(), ++r.loads});
}

void AssetBundle::leaveLoaded()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Both unload and the destructor come here; whichever is second finds the flag cleared and
    // leaves.
    if (!m_registered)
        return;
    m_registered = false;
    auto it = r.byName.find(name());
    if (it == r.byName.end())
        return;
    std::erase_if(it->second, [this](const Registry::Entry& e) { return e.bundle == this; });
    // Dropping the emptied name keeps the map from growing with names that are no longer loaded.
    if (it->second.empty())
        r.byName.erase(it);
}

AssetBundlePtr AssetBundle::findLoaded(std::string_view name)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    if (it == r.byName.end())
        return nullptr;
    // Newest first: if two bundles named "ui" are registered, the one loaded last wins. One that
    // is being destroyed fails to lock and is passed over, as is one no longer marked loaded.
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (auto b = e->weak.lock(); b && b->m_loaded)
            return b;
    return nullptr;
}

std::vector<AssetBundlePtr> AssetBundle::allLoaded()
{
    // Strong references are gathered under the lock, and the sorting happens after it is released,
    // on this local list.
    std::vector<std::pair<uint64_t, AssetBundlePtr>> found;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [name, entries] : r.byName)
            for (const auto& e : entries)
                if (auto b = e.weak.lock(); b && b->m_loaded)
                    found.emplace_back(e.order, std::move(b));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AssetBundlePtr> out;
    out.reserve(found.size());
    for (auto& [order, b] : found)
        out.push_back(std::move(b));
    return out;
}

std::vector<std::string> AssetBundle::getAllAssetNames() const
{
    std::vector<std::string> names;
    if (!m_loaded)
        return names;
    // Entries of different kinds may share a name, which is then listed once, at its first place
    // in the index.
    for (const auto& e : entries())
        if (std::find(names.begin(), names.end(), e.name) == names.end())
            names.push_back(e.name);
    return names;
}

int AssetBundle::find(std::string_view name, std::string_view kind) const
{
    // An exact match anywhere beats one that differs in case. With "Icon" stored before "icon",
    // asking for "icon" gives the second, while "ICON" matches neither exactly and gives the
    // first. An empty kind accepts every kind; a given one must match exactly in both passes.
    const auto& list = entries();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name && (kind.empty() || list[i].kind == kind))
            return int(i);
    for (size_t i = 0; i < list.size(); ++i)
        if (equalsIgnoreCase(list[i].name, name) && (kind.empty() || list[i].kind == kind))
            return int(i);
    return -1;
}

bool AssetBundle::contains(std::string_view name, std::string_view kind) const
{
    return m_loaded && find(name, kind) >= 0;
}

AssetPtr AssetBundle::loadAsset(std::string_view name, std::string_view kind)
{
    auto problem = [&](const std::string& why) {
        Log::error("Failed to load asset '" + std::string(name) + "' from bundle '" + m_source + "': " + why + ".");
        return nullptr;
    };
    if (!m_loaded)
        return problem("the bundle has been unloaded");
    int index = find(name, kind);
    if (index < 0)
        return problem(kind.empty() ? std::string("no such object")
                                    : "no object of kind '" + std::string(kind) + "' by that name");
    // No message is added for a null result: decode logs a failure itself, and stays silent for an
    // entry that had already failed.
    return decode(size_t(index));
}

AssetPtr AssetBundle::mainAsset()
{
    if (!m_loaded || entries().empty())
        return nullptr;
    // The main asset is simply the first entry of the index.
    return decode(0);
}

std::vector<AssetPtr> AssetBundle::loadAllAssets()
{
    std::vector<AssetPtr> all;
    if (!m_loaded)
        return all;
    // Entries that fail to decode are left out, so positions in the result need not match those in
    // the index.
    for (size_t i = 0; i < entries().size(); ++i)
        if (auto a = decode(i))
            all.push_back(std::move(a));
    return all;
}

void AssetBundle::unload(bool destroyTaken)
{
    if (!m_loaded)
        return;
    // Cleared before anything is torn down, so decode refuses from here on.
    m_loaded = false;
    leaveLoaded();
    // Taken out of the bundle first, so destroy works on a local list. Without destroyTaken the
    // bundle just gives up its own references, and assets held elsewhere live on. With it they are
    // marked destroyed even for their holders, which is how AudioSource::sync comes to silence a
    // playing clip.
    auto cache = std::move(m_cache);
    m_cache.clear();
    m_data->release();
    if (destroyTaken)
        for (auto& a : cache)
            if (a)
                a->destroy();
}

AssetPtr AssetBundle::resolveReference(std::string_view bundle, std::string_view name, std::string_view kind,
                                       std::string* why)
{
    // An empty bundle name means this one. The bundle's own name is also answered here without the
    // registry, so a reference stays inside it even if another bundle of the same name was loaded
    // later.
    if (bundle.empty() || bundle == this->name()) {
        if (int i = find(name, kind); i >= 0)
            return decode(size_t(i));
        if (why)
            *why = "bundle '" + this->name() + "' holds no " + (kind.empty() ? "object" : std::string(kind)) + " '" +
                   std::string(name) + "'";
        return nullptr;
    }
    return resolve(bundle, name, kind, why);
}

AssetPtr AssetBundle::resolve(std::string_view bundle, std::string_view name, std::string_view kind, std::string* why)
{
    // The strong reference keeps the target bundle alive until its decode returns.
    auto target = findLoaded(bundle);
    if (!target) {
        if (why)
            *why = "bundle '" + std::string(bundle) + "' is not loaded";
        return nullptr;
    }
    int i = target->find(name, kind);
    if (i < 0) {
        if (why)
            *why = "bundle '" + std::string(bundle) + "' holds no " + (kind.empty() ? "object" : std::string(kind)) +
                   " '" + std::string(name) + "'";
        return nullptr;
    }
    // why covers a missing bundle or object; when the decode itself fails it is left untouched, as
    // decode does its own logging.
    return target->decode(size_t(i));
}

// Each entry moves from Untaken to Decoding and then to Taken or Failed, both final. A failure
// that may pass, such as a sprite whose texture sits in a bundle not loaded yet, puts the entry
// back to Untaken, so a take after that bundle is loaded can succeed.
AssetPtr AssetBundle::decode(size_t index)
{
    if (!m_loaded || index >= m_cache.size())
        return nullptr;
    // Repeated takes share one object as long as the bundle is loaded.
    if (m_state[index] == Taken)
        return m_cache[index];
    if (m_state[index] == Failed)
        return nullptr; // said once, when it failed; trying again would fail the same way
    const BundleEntry& e = entries()[index];
    auto report = [&](const std::string& why) -> AssetPtr {
        Log::error("Failed to load asset '" + e.name + "' from bundle '" + m_source + "': " + why + ".");
        return nullptr;
    };
    // Reached through the recursion in resolveReference: if template A refers to B and B back to
    // A, the second call for A ends here instead of recursing without end. The state is left
    // alone, since the outer call is still working on A.
    if (m_state[index] == Decoding)
        return report("it refers to itself");
    // The entry's own bytes are damaged or unreadable: the same bytes fail the same way next time.
    auto fail = [&](const std::string& why) -> AssetPtr {
        settle(index, Failed);
        return report(why);
    };
    m_state[index] = Decoding;
    // Runs on every way out, exceptions included. Taken and Failed are set before returning and
    // stay; an entry still at Decoding becomes Untaken, as it would otherwise be reported as
    // referring to itself at the next take.
    struct Reset {
        uint8_t& state;
        ~Reset()
        {
            if (state == Decoding)
                state = Untaken;
        }
    } reset{m_state[index]};

    std::string bytes;
    try {
        bytes = m_file.payload(*m_data, e);
    } catch (const BundleError& err) {
        // Settled by hand because the BundleError's text is logged as it stands, without the
        // prefix that fail would add.
        settle(index, Failed);
        Log::error(err.what());
        return nullptr;
    }

    AssetPtr asset;
    std::string error;
    try {
        if (e.kind == Texture2D::kKind) {
            asset = Texture2D::decode(bytes, &error);
        } else if (e.kind == Sprite::kKind) {
            // With exceptions turned off the parser returns a discarded value for malformed text,
            // which the next check turns into a plain message.
            auto json = nlohmann::json::parse(bytes, nullptr, false);
            if (json.is_discarded() || !json.is_object() || !json.contains("texture") || !json["texture"].is_string())
                return fail("the sprite description is not an object naming its \"texture\"");
            std::string bundle = json.value("bundle", std::string());
            std::string why;
            // This may decode the texture first, which then settles as an entry of its own. The
            // cast gives null for a missing texture, so one check covers both.
            auto texture = std::dynamic_pointer_cast<Texture2D>(
                resolveReference(bundle, json["texture"].get<std::string>(), Texture2D::kKind, &why));
            if (!texture)
                return report("its texture is missing: " + why); // it may be loaded by the next take
            // Without a "rect" the sprite covers its whole texture: one of 64 by 32 gives {0, 0,
            // 64, 32}.
            auto r = numbers<4>(json, "rect", {0, 0, float(texture->width()), float(texture->height())});
            auto p = numbers<2>(json, "pivot", {0.5f, 0.5f});
            auto b = numbers<4>(json, "border", {0, 0, 0, 0});
            // Unlike the lists above, a value that is not a number falls back to the default
            // instead of failing the sprite.
            float ppu = json.contains("pixelsPerUnit") && json["pixelsPerUnit"].is_number()
                            ? json["pixelsPerUnit"].get<float>()
                            : Sprite::kDefaultPixelsPerUnit;
            asset = Sprite::create(texture, {r[0], r[1], r[2], r[3]}, {p[0], p[1]}, ppu, {b[0], b[1], b[2], b[3]});
        } else if (e.kind == Template::kKind) {
            // Unresolved references leave their field empty; the template parser says which.
            LoadContext context{m_source + " (" + e.name + ")", name(),
                                [this](const AssetReference& r) { return resolveReference(r.bundle, r.name, r.kind, nullptr); }};
            asset = Template::parse(bytes, context, &error);
        } else if (e.kind == AnimationClip::kKind || e.kind == AnimatorController::kKind) {
            // A reference that does not resolve reaches the parser as null, and the reason is not
            // passed along.
            AssetResolver resolver = [this](const AssetReference& r) {
                return resolveReference(r.bundle, r.name, r.kind, nullptr);
            };
            std::string source = m_source + " (" + e.name + ")";
            if (e.kind == AnimationClip::kKind)
                asset = AnimationClip::parse(bytes, source, resolver, nullptr, &error);
            else
                asset = AnimatorController::parse(bytes, source, resolver, nullptr, &error);
        } else if (e.kind == AudioClip::kKind) {
            // The bytes are not needed after this, so they are moved instead of copied.
            asset = AudioClip::fromEncoded(std::move(bytes), &error);
        } else if (e.kind == TextAsset::kKind) {
            asset = std::make_shared<TextAsset>(std::move(bytes));
        } else if (e.kind == BundleManifest::kKind) {
            asset = BundleManifest::parse(bytes);
        } else {
            return fail("unknown kind '" + e.kind + "'");
        }
    } catch (const std::exception& err) {
        // Covers the lists rejected by numbers as well as exceptions out of the parsers; the entry
        // is then failed for good.
        return fail(err.what());
    }
    // Some branches, such as the manifest's, pass no error string, hence the general wording when
    // it is empty.
    if (!asset)
        return fail(error.empty() ? "it does not decode" : error);
    asset->setName(e.name);
    // Stored before the state changes, so Taken always goes with a filled cache slot.
    m_cache[index] = asset;
    settle(index, Taken);
    return asset;
}

void AssetBundle::settle(size_t index, EntryState state)
{
    // Each entry gets here at most once, because decode returns early for Taken and Failed, so the
    // count cannot run ahead. With three entries the third settle releases the data. An entry put
    // back to Untaken is not counted, which keeps the bytes available for its next try.
    m_state[index] = state;
    // Every entry taken or failed: nothing will be read again.
    if (++m_settled == m_state.size())
        m_data->release();
}

} // namespace nacre
