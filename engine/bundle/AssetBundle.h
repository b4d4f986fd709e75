// A loaded asset bundle: its header and index are read at load, each object is read, inflated
// and decoded when first taken and then shared, so a bundle costs its index plus what was taken. Loaded bundles are known process-wide, so references from one bundle's objects
// to another's resolve against whatever is loaded at that moment.
#pragma once

#include "engine/bundle/BundleFile.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Asset.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class AssetBundle;
class AssetBundleRequest;
class BundleData;
using AssetBundlePtr = std::shared_ptr<AssetBundle>;

// For a background job: the bundle `open` returns, or null with whatever it threw as the error,
// so the job's request is always answered (one left unanswered holds its batch, its window and
// headless time for good).
template <class Open>
AssetBundlePtr openAnswered(const std::string& source, std::string& error, Open&& open)
{
    try {
        return open();
    } catch (const std::exception& e) {
        error = "Failed to load bundle '" + source + "': " + e.what() + ".";
    } catch (...) {
        error = "Failed to load bundle '" + source + "': an unknown error.";
    }
    return nullptr;
}

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
public:
    // Read the header and index only (a file stays open for the entries not yet taken). Null with
    // the reason in *error (a message naming `source` and the problem) when the bytes are no
    // intact bundle. Any thread.
    static AssetBundlePtr loadFromMemory(std::string bytes, const std::string& source, std::string* error = nullptr);
    static AssetBundlePtr loadFromFile(const std::string& path, std::string* error = nullptr);
    // The same off the main thread: reading and checking run on a worker, and the request is
    // marked done on the main thread (the bundle is registered as loaded just before).
    static std::shared_ptr<AssetBundleRequest> loadFromFileAsync(std::string path);
    static std::shared_ptr<AssetBundleRequest> loadFromMemoryAsync(std::string bytes, std::string source);

    // The name the packer gave it ("common", "data", "lua_ui_main").
    const std::string& name() const { return m_file.bundleName(); }
    // Where it came from (file path or URL), for messages.
    const std::string& source() const { return m_source; }
    bool isLoaded() const { return m_loaded; }
    const std::vector<BundleEntry>& entries() const { return m_file.entries(); }

    // Every object name, the main object first, each name once. Empty once unloaded.
    std::vector<std::string> getAllAssetNames() const;
    bool contains(std::string_view name, std::string_view kind = {}) const;

    // Everything below is main-thread only. Names match exactly first, then ignoring letter case;
    // an empty kind takes the first entry of that name. A missing or undecodable object gives
    // null and a logged error; asking again gives the same shared object.
    AssetPtr loadAsset(std::string_view name, std::string_view kind = {});
    template <class T>
    std::shared_ptr<T> loadAsset(std::string_view name)
    {
        return std::dynamic_pointer_cast<T>(loadAsset(name, T::kKind));
    }
    AssetPtr mainAsset();
    // Every object that decodes, in index order.
    std::vector<AssetPtr> loadAllAssets();
    // Forgets the bytes and the decoded objects and leaves the loaded set. With destroyTaken the
    // objects already handed out are destroyed too; otherwise they stay valid with their holders.
    void unload(bool destroyTaken);

    // The loaded bundle of that name (the most recently loaded one if several share it).
    static AssetBundlePtr findLoaded(std::string_view name);
    static std::vector<AssetBundlePtr> allLoaded();
    // How templates and sprites find objects of other bundles: null, with the reason in *why,
    // when the bundle is not loaded or lacks the object. Logs nothing; the caller says what the
    // reference was for.
    static AssetPtr resolve(std::string_view bundle, std::string_view name, std::string_view kind,
                            std::string* why = nullptr);

    ~AssetBundle();

private:
    enum EntryState : uint8_t { Untaken, Decoding, Taken, Failed };

    AssetBundle() = default;
    static AssetBundlePtr open(std::unique_ptr<BundleData> data, const std::string& source, std::string* error);
    static AssetBundlePtr openFile(const std::string& path, std::string* error);
    int find(std::string_view name, std::string_view kind) const;
    AssetPtr decode(size_t index);
    void settle(size_t index, EntryState state);
    AssetPtr resolveReference(std::string_view bundle, std::string_view name, std::string_view kind, std::string* why);
    void markLoaded();
    void leaveLoaded();

    friend class AssetBundleRequest;
    std::string m_source;
    std::unique_ptr<BundleData> m_data;
    BundleFile m_file;
    std::vector<AssetPtr> m_cache;
    // Decoding guards against an object that refers to itself; Failed remembers damage, so a
    // broken picture or clip is decoded once per load, not at every take.
    std::vector<uint8_t> m_state;
    size_t m_settled = 0;
    bool m_loaded = false;
    bool m_registered = false; // in the loaded set; guarded by its lock
};

// A bundle load in progress; done (on the main thread) with either a bundle or an error text.
class AssetBundleRequest : public AsyncOperation, public std::enable_shared_from_this<AssetBundleRequest> {
public:
    const AssetBundlePtr& bundle() const { return m_bundle; }
    // Empty on success.
    const std::string& error() const { return m_error; }
    const std::string& source() const { return m_source; }

private:
    friend class AssetBundle;
    void finish(AssetBundlePtr bundle, std::string error);
    std::string m_source;
    AssetBundlePtr m_bundle;
    std::string m_error;
};

} // namespace nacre
