#include "engine/bundle/Packer.h"

#include "engine/Engine.h"
#include "engine/audio/AudioClip.h"
#include "engine/bundle/BundleFile.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Template.h"
#include "engine/render/Texture2D.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace nacre {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

enum class SourceKind { Image, Template, Audio, Text, Script };

// One object of a bundle as it will be stored.
struct PlannedEntry {
    std::string name;
    std::string kind;
    size_t source = 0;      // index into the bundle's sources
    int spriteIndex = -1;   // for sprites: which sprite of the image's sidecar (-1: the whole image)
};

struct Source {
    fs::path path;
    std::string shown; // the path as the user gave it, for messages
    std::string rel;   // relative to the bundle folder, "/"-separated: sorts the entries
    SourceKind kind = SourceKind::Text;
    std::string name;  // object name
    bool compressible = true;
    Json sidecar;      // images: pivot, border, pixels per unit, sprites
    std::string text;  // templates: read while planning
};

struct Prepared {
    size_t entry = 0;
    BundleWriter::Prepared data;
};

struct BundlePlan {
    std::string name;
    std::string shown;  // the source folder, for messages
    std::string outRel; // "data/common"
    bool script = false;
    std::vector<Source> sources;
    std::vector<PlannedEntry> entries;
    std::set<std::string> dependencies;
    std::vector<std::vector<Prepared>> prepared; // per source
    std::string bytes;
    std::string digest;
};

[[noreturn]] void fail(const std::string& file, const std::string& problem)
{
    throw PackError("Failed to pack '" + file + "': " + problem + ".");
}

std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool plainName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

std::string readFile(const fs::path& path, const std::string& shown)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(shown, "cannot open the file");
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string bytes(size > 0 ? size_t(size) : 0, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (!in)
        fail(shown, "cannot read the file");
    return bytes;
}

std::string md5Hex(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr))
        throw PackError("Failed to pack: the MD5 digest is not available.");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

std::string sizeText(uint64_t bytes)
{
    char buf[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    return buf;
}

// Runs work(i) for every i on up to `threads` threads. The error of the lowest index wins, so
// a broken tree reports the same problem on every run.
void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work)
{
    std::vector<std::exception_ptr> errors(count);
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    unsigned n = unsigned(std::min<size_t>(threads, count));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t)
        pool.emplace_back(run);
    run();
    for (auto& t : pool)
        t.join();
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Files below a folder, sorted by their "/"-separated relative path; hidden files are skipped.
std::vector<std::pair<std::string, fs::path>> listFiles(const fs::path& folder)
{
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == '.') {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files.emplace_back(fs::relative(it->path(), folder).generic_string(), it->path());
    }
    if (ec)
        fail(folder.string(), "cannot list the folder (" + ec.message() + ")");
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

const std::set<std::string> kSidecarKeys = {"pivot", "border", "pixelsPerUnit", "sprites"};
const std::set<std::string> kSpriteKeys = {"name", "rect", "pivot", "border", "pixelsPerUnit"};

void checkNumbers(const Json& j, const char* key, size_t n, const std::string& shown)
{
    if (!j.contains(key))
        return;
    const Json& v = j[key];
    bool ok = v.is_array() && v.size() == n;
    for (size_t i = 0; ok && i < n; ++i)
        ok = v[i].is_number();
    if (!ok)
        fail(shown, std::string("\"") + key + "\" must be a list of " + std::to_string(n) + " numbers");
}

void checkSpriteSettings(const Json& j, const std::set<std::string>& allowed, const std::string& shown)
{
    if (!j.is_object())
        fail(shown, "sprite settings must be a JSON object");
    for (auto& [key, value] : j.items())
        if (!allowed.count(key))
            fail(shown, "unknown sprite setting \"" + key + "\"");
    checkNumbers(j, "pivot", 2, shown);
    checkNumbers(j, "border", 4, shown);
    checkNumbers(j, "rect", 4, shown);
    if (j.contains("pixelsPerUnit") && !(j["pixelsPerUnit"].is_number() && j["pixelsPerUnit"].get<double>() > 0))
        fail(shown, "\"pixelsPerUnit\" must be a number above zero");
}

SourceKind classify(const std::string& leaf, std::string& name, bool& compressible)
{
    const std::string l = lower(leaf);
    auto stem = [&](size_t suffix) { return leaf.substr(0, leaf.size() - suffix); };
    compressible = true;
    if (endsWith(l, ".prefab.json")) {
        name = stem(12);
        return SourceKind::Template;
    }
    for (const char* ext : {".png", ".jpg", ".jpeg"})
        if (endsWith(l, ext)) {
            name = stem(std::strlen(ext));
            compressible = false;
            return SourceKind::Image;
        }
    for (const char* ext : {".wav", ".ogg", ".flac"})
        if (endsWith(l, ext)) {
            name = stem(std::strlen(ext));
            compressible = std::string(ext) == ".wav";
            return SourceKind::Audio;
        }
    name = leaf;
    return SourceKind::Text;
}

// Reads the folder of one asset bundle into its list of sources and objects, the main object first.
void planAssetBundle(BundlePlan& plan, const fs::path& folder)
{
    auto files = listFiles(folder);
    std::set<std::string> present;
    for (auto& f : files)
        present.insert(f.first);

    for (auto& [rel, path] : files) {
        // "icon.png.json" beside "icon.png" holds the image's sprite settings.
        if (endsWith(lower(rel), ".json") && present.count(rel.substr(0, rel.size() - 5))) {
            std::string name;
            bool c;
            if (classify(fs::path(rel.substr(0, rel.size() - 5)).filename().string(), name, c) == SourceKind::Image)
                continue;
        }
        Source s;
        s.path = path;
        s.shown = path.string();
        s.rel = rel;
        s.kind = classify(path.filename().string(), s.name, s.compressible);
        if (s.name.empty())
            fail(s.shown, "the file gives an empty object name");
        if (s.kind == SourceKind::Image) {
            fs::path side = path;
            side += ".json";
            if (present.count(rel + ".json")) {
                std::string shown = side.string();
                s.sidecar = Json::parse(readFile(side, shown), nullptr, false);
                if (s.sidecar.is_discarded())
                    fail(shown, "not valid JSON");
                checkSpriteSettings(s.sidecar, kSidecarKeys, shown);
                if (s.sidecar.contains("sprites")) {
                    if (!s.sidecar["sprites"].is_array() || s.sidecar["sprites"].empty())
                        fail(shown, "\"sprites\" must be a non-empty list");
                    for (auto& sp : s.sidecar["sprites"]) {
                        checkSpriteSettings(sp, kSpriteKeys, shown);
                        if (!sp.contains("name") || !sp["name"].is_string() || sp["name"].get<std::string>().empty())
                            fail(shown, "every sprite needs a \"name\"");
                        if (!sp.contains("rect"))
                            fail(shown, "sprite '" + sp["name"].get<std::string>() + "' needs a \"rect\"");
                    }
                }
            }
        }
        if (s.kind == SourceKind::Template)
            s.text = readFile(path, s.shown);
        plan.sources.push_back(std::move(s));
    }

    // Objects, checked for names that clash once lower-cased. An image's texture and its
    // whole-image sprite share the image's name on purpose.
    std::map<std::string, std::string> owners; // lower-cased name -> source that owns it
    auto claim = [&](const std::string& name, const Source& s) {
        auto [it, fresh] = owners.emplace(lower(name), s.shown);
        if (!fresh && it->second != s.shown)
            fail(s.shown, "object '" + name + "' clashes with the object of '" + it->second + "' once lower-cased");
        if (!fresh)
            fail(s.shown, "two sprites are named '" + name + "'");
    };
    for (size_t i = 0; i < plan.sources.size(); ++i) {
        const Source& s = plan.sources[i];
        switch (s.kind) {
        case SourceKind::Image:
            if (s.sidecar.contains("sprites")) {
                for (size_t k = 0; k < s.sidecar["sprites"].size(); ++k) {
                    std::string name = s.sidecar["sprites"][k]["name"].get<std::string>();
                    if (lower(name) != lower(s.name))
                        claim(name, s);
                    plan.entries.push_back({name, "sprite", i, int(k)});
                }
            } else {
                plan.entries.push_back({s.name, "sprite", i, -1});
            }
            claim(s.name, s);
            plan.entries.push_back({s.name, "texture", i, -1});
            break;
        case SourceKind::Template:
            claim(s.name, s);
            plan.entries.push_back({s.name, "template", i, -1});
            break;
        case SourceKind::Audio:
            claim(s.name, s);
            plan.entries.push_back({s.name, "audio", i, -1});
            break;
        default:
            claim(s.name, s);
            plan.entries.push_back({s.name, "text", i, -1});
        }
    }

    // The main object: the template named after the bundle, else the only template, else the
    // first object.
    auto isTemplate = [](const PlannedEntry& e) { return e.kind == "template"; };
    auto main = std::find_if(plan.entries.begin(), plan.entries.end(),
                             [&](const PlannedEntry& e) { return isTemplate(e) && lower(e.name) == plan.name; });
    if (main == plan.entries.end() && std::count_if(plan.entries.begin(), plan.entries.end(), isTemplate) == 1)
        main = std::find_if(plan.entries.begin(), plan.entries.end(), isTemplate);
    if (main != plan.entries.end())
        std::rotate(plan.entries.begin(), main, main + 1);
}

Json spriteJson(const Source& s, int index, int width, int height)
{
    const Json& side = s.sidecar.is_object() ? s.sidecar : Json::object();
    Json settings = index >= 0 ? side["sprites"][size_t(index)] : Json::object();
    auto pick = [&](const char* key, Json fallback) {
        if (settings.contains(key))
            return settings[key];
        if (side.contains(key))
            return side[key];
        return fallback;
    };
    Json rect = index >= 0 ? settings["rect"] : Json::array({0, 0, width, height});
    const double x = rect[0].get<double>(), y = rect[1].get<double>(), w = rect[2].get<double>(),
                 h = rect[3].get<double>();
    if (!(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= width && y + h <= height))
        fail(s.shown + ".json", "sprite '" + settings.value("name", s.name) + "' does not lie inside the image of " +
                                    std::to_string(width) + " x " + std::to_string(height) + " pixels");
    Json out = Json::object();
    out["texture"] = s.name;
    out["rect"] = rect;
    out["pivot"] = pick("pivot", Json::array({0.5, 0.5}));
    out["pixelsPerUnit"] = pick("pixelsPerUnit", 100);
    out["border"] = pick("border", Json::array({0, 0, 0, 0}));
    return out;
}

// Reads, checks and compresses one source into its entries' stored form. Runs on any thread.
std::vector<Prepared> prepareSource(const BundlePlan& plan, size_t index, bool compress)
{
    const Source& s = plan.sources[index];
    std::string bytes = s.kind == SourceKind::Template ? s.text : readFile(s.path, s.shown);
    std::vector<Prepared> out;
    int width = 0, height = 0;
    if (s.kind == SourceKind::Image) {
        Texture2D texture;
        std::string error;
        if (!texture.loadImage(bytes, &error))
            fail(s.shown, "the image does not decode: " + error);
        width = texture.width();
        height = texture.height();
    } else if (s.kind == SourceKind::Audio) {
        std::string error;
        if (!AudioClip::fromEncoded(bytes, &error))
            fail(s.shown, "the sound does not decode: " + error);
    }
    for (size_t e = 0; e < plan.entries.size(); ++e) {
        const PlannedEntry& entry = plan.entries[e];
        if (entry.source != index)
            continue;
        if (entry.kind == "sprite")
            out.push_back({e, BundleWriter::prepare(spriteJson(s, entry.spriteIndex, width, height).dump(), compress)});
        else
            out.push_back({e, BundleWriter::prepare(bytes, compress && s.compressible)});
    }
    return out;
}

} // namespace

bool Packer::isValidVersion(const std::string& version)
{
    auto dot = version.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == version.size() || dot > 9 || version.size() - dot - 1 > 4)
        return false;
    for (size_t i = 0; i < version.size(); ++i)
        if (i != dot && !(version[i] >= '0' && version[i] <= '9'))
            return false;
    return true;
}

PackResult Packer::pack(const PackOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    registerEngineTypes(); // templates are checked against the registered component types
    auto say = [&](const std::string& line) {
        if (options.progress)
            options.progress(line);
    };
    const fs::path src(options.source), out(options.output);
    std::error_code ec;
    if (!fs::is_directory(src, ec))
        fail(options.source, "the source folder does not exist");
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());

    PackResult result;
    result.version = options.version;
    if (result.version.empty()) {
        fs::path versionFile = src / "version.txt";
        result.version = fs::exists(versionFile, ec) ? readFile(versionFile, versionFile.string()) : "1.0";
        while (!result.version.empty() && std::isspace(static_cast<unsigned char>(result.version.back())))
            result.version.pop_back();
        if (!isValidVersion(result.version))
            fail(versionFile.string(), "the version '" + result.version + "' is not of the form major.minor");
    } else if (!isValidVersion(result.version)) {
        throw PackError("Failed to pack: the version '" + result.version +
                        "' is not of the form major.minor (decimal numbers, minor below 10000).");
    }

    // Plan: every bundle with its objects, named and checked before any payload is read.
    std::vector<BundlePlan> bundles;
    std::map<std::string, std::string> bundleOwners; // lower-cased name -> folder
    auto claimBundle = [&](const std::string& name, const std::string& shown) {
        auto [it, fresh] = bundleOwners.emplace(name, shown);
        if (!fresh)
            fail(shown, "its bundle name '" + name + "' clashes with '" + it->second + "' once lower-cased");
    };
    const fs::path bundlesDir = src / "bundles";
    if (fs::is_directory(bundlesDir, ec)) {
        std::vector<fs::directory_entry> folders;
        for (auto& e : fs::directory_iterator(bundlesDir, ec)) {
            const std::string leaf = e.path().filename().string();
            if (leaf.empty() || leaf[0] == '.')
                continue;
            if (!e.is_directory())
                fail(e.path().string(), "files under bundles/ belong in a bundle folder");
            folders.push_back(e);
        }
        std::sort(folders.begin(), folders.end());
        for (auto& f : folders) {
            BundlePlan plan;
            plan.name = lower(f.path().filename().string());
            plan.shown = f.path().string();
            if (!plainName(plan.name))
                fail(plan.shown, "the bundle name '" + plan.name + "' is not a plain file name (letters, digits, '_', '-', '.')");
            if (plan.name == "data")
                fail(plan.shown, "the name 'data' is the asset manifest's");
            claimBundle(plan.name, plan.shown);
            plan.outRel = "data/" + plan.name;
            planAssetBundle(plan, f.path());
            bundles.push_back(std::move(plan));
        }
    }
    const size_t assetCount = bundles.size();

    // Script bundles: lua/ui/main/Login.lua becomes lua_ui_main, entry Login.lua.bytes.
    const fs::path luaDir = src / "lua";
    if (fs::is_directory(luaDir, ec)) {
        std::map<std::string, size_t> byFolder;
        std::map<std::string, std::string> scriptOwners;
        for (auto& [rel, path] : listFiles(luaDir)) {
            const std::string leaf = path.filename().string();
            if (!endsWith(leaf, ".lua")) {
                say("skipped " + path.string() + ": not a .lua script");
                continue;
            }
            const auto slash = rel.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
            std::string name = "lua";
            if (!folder.empty()) {
                std::string flat = folder;
                std::replace(flat.begin(), flat.end(), '/', '_');
                name += "_" + lower(flat);
            }
            auto it = byFolder.find(folder);
            if (it == byFolder.end()) {
                if (!plainName(name))
                    fail((luaDir / folder).string(), "the script bundle name '" + name + "' is not a plain file name");
                claimBundle("Android/" + name, (luaDir / folder).string());
                BundlePlan plan;
                plan.name = name;
                plan.shown = (luaDir / folder).string();
                plan.outRel = "Android/" + name;
                plan.script = true;
                bundles.push_back(std::move(plan));
                it = byFolder.emplace(folder, bundles.size() - 1).first;
            }
            BundlePlan& plan = bundles[it->second];
            Source s;
            s.path = path;
            s.shown = path.string();
            s.rel = rel;
            s.kind = SourceKind::Script;
            s.name = leaf + ".bytes";
            auto [owner, fresh] = scriptOwners.emplace(plan.name + "/" + lower(s.name), s.shown);
            if (!fresh)
                fail(s.shown, "script '" + leaf + "' clashes with '" + owner->second + "' once lower-cased");
            plan.entries.push_back({s.name, "text", plan.sources.size(), -1});
            plan.sources.push_back(std::move(s));
        }
    }

    // Templates: parsed against the component types, their references checked and turned into
    // dependencies.
    std::map<std::string, const BundlePlan*> byName;
    for (auto& b : bundles)
        if (!b.script)
            byName[b.name] = &b;
    for (auto& plan : bundles) {
        for (auto& s : plan.sources) {
            if (s.kind != SourceKind::Template)
                continue;
            std::string error;
            auto tpl = Template::parse(s.text, LoadContext{s.shown, plan.name, {}}, &error);
            if (!tpl)
                throw PackError(error);
            for (const auto& ref : tpl->references()) {
                const std::string target = ref.bundle.empty() ? plan.name : ref.bundle;
                auto it = byName.find(target);
                if (it == byName.end())
                    fail(s.shown, "it refers to '" + ref.name + "' in bundle '" + target + "', which does not exist");
                bool found = std::any_of(it->second->entries.begin(), it->second->entries.end(), [&](const PlannedEntry& e) {
                    return lower(e.name) == lower(ref.name) && (ref.kind.empty() || e.kind == ref.kind);
                });
                if (!found)
                    fail(s.shown, "it refers to " + (ref.kind.empty() ? std::string("object") : ref.kind) + " '" +
                                      ref.name + "' in bundle '" + target + "', which holds none by that name");
                if (target != plan.name)
                    plan.dependencies.insert(target);
            }
        }
    }

    // Payloads: read, checked and compressed on every core.
    std::vector<std::pair<size_t, size_t>> jobs;
    for (size_t b = 0; b < bundles.size(); ++b) {
        bundles[b].prepared.resize(bundles[b].sources.size());
        for (size_t s = 0; s < bundles[b].sources.size(); ++s)
            jobs.emplace_back(b, s);
    }
    parallelFor(jobs.size(), threads, [&](size_t j) {
        auto [b, s] = jobs[j];
        bundles[b].prepared[s] = prepareSource(bundles[b], s, options.compress);
    });

    // The manifests.
    auto addManifest = [&](const std::string& name, size_t from, size_t to) {
        std::vector<BundleManifest::Bundle> list;
        for (size_t i = from; i < to; ++i)
            list.push_back({bundles[i].name, {bundles[i].dependencies.begin(), bundles[i].dependencies.end()}});
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        BundlePlan plan;
        plan.name = name;
        plan.outRel = name == "data" ? "data/data" : "Android/Android";
        plan.entries.push_back({BundleManifest::kEntryName, BundleManifest::kKind, 0, -1});
        plan.prepared.push_back({{0, BundleWriter::prepare(BundleManifest(list).toJson(), options.compress)}});
        bundles.push_back(std::move(plan));
    };
    const size_t total = bundles.size();
    addManifest("data", 0, assetCount);
    addManifest("Android", assetCount, total);

    // Assemble, digest and write each bundle.
    std::mutex sayMutex;
    std::atomic<size_t> written{0};
    parallelFor(bundles.size(), threads, [&](size_t b) {
        BundlePlan& plan = bundles[b];
        std::vector<BundleWriter::Prepared> byEntry(plan.entries.size());
        for (auto& list : plan.prepared)
            for (auto& p : list)
                byEntry[p.entry] = std::move(p.data);
        plan.prepared.clear();
        BundleWriter writer(plan.name);
        for (size_t e = 0; e < plan.entries.size(); ++e)
            writer.add(plan.entries[e].name, plan.entries[e].kind, std::move(byEntry[e]));
        try {
            plan.bytes = writer.finish();
        } catch (const BundleError& err) {
            fail(plan.shown, err.what());
        }
        plan.digest = md5Hex(plan.bytes);
        std::string error;
        const fs::path target = out / plan.outRel;
        if (!AtomicFile::write(target.string(), plan.bytes, &error, false))
            fail(target.string(), error);
        std::lock_guard lock(sayMutex);
        say("[" + std::to_string(++written) + "/" + std::to_string(bundles.size()) + "] " + plan.outRel + ": " +
            std::to_string(plan.entries.size()) + (plan.entries.size() == 1 ? " object, " : " objects, ") +
            sizeText(plan.bytes.size()));
        plan.bytes.clear();
        plan.bytes.shrink_to_fit();
    });

    // Files of earlier builds that this one did not make would be listed and shipped: remove them.
    std::set<std::string> made;
    for (auto& b : bundles)
        made.insert(b.outRel);
    for (const char* folder : {"data", "Android"}) {
        if (!fs::is_directory(out / folder, ec))
            continue;
        for (auto& [rel, path] : listFiles(out / folder)) {
            const std::string name = std::string(folder) + "/" + rel;
            if (made.count(name))
                continue;
            fs::remove(path, ec);
            result.removed.push_back(name);
            say("removed " + name + ": not made by this build");
        }
    }

    // The file list, then the version: a reader that sees the new version finds the new list.
    std::vector<const BundlePlan*> listed;
    for (auto& b : bundles)
        listed.push_back(&b);
    std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->outRel < b->outRel; });
    std::string files;
    for (auto* b : listed) {
        files += b->outRel + "|" + b->digest + "\n";
        result.bytes += fs::file_size(out / b->outRel, ec);
        result.objects += b->entries.size();
    }
    std::string error;
    if (!AtomicFile::write((out / "files.txt").string(), files, &error))
        fail((out / "files.txt").string(), error);
    if (!AtomicFile::write((out / "version.txt").string(), result.version, &error))
        fail((out / "version.txt").string(), error);

    result.assetBundles = assetCount;
    result.scriptBundles = total - assetCount;
    result.files = listed.size();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace nacre
