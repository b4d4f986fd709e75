/*
 * Turns folders and scripts into bundle files in two stages. The add calls plan: they list
 * sources, name the objects and refuse clashes, and asset bundles get their main object moved to
 * the front. build then checks references across all planned bundles, prepares the payloads in
 * parallel, writes the manifests from the dependencies found, and assembles each file. Plans refer
 * to each other and to their sources by index, so entries and sources must keep their places once
 * build has begun. Problems found in a source are thrown as PackError naming the file.
 */
#include "engine/bundle/Packer.h"

#include "engine/Engine.h"
#include "engine/anim/AnimatorController.h"
#include "engine/audio/AudioClip.h"
#include "engine/bundle/BundleFile.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/core/Files.h"
#include "engine/core/Strings.h"
#include "engine/core/Template.h"
#include "engine/core/WorkerPool.h"
#include "engine/render/Texture2D.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace nacre {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The full stop is added here, so a problem text is passed without one.
PackError::PackError(const std::string& file, const std::string& problem)
    : std::runtime_error("Failed to pack '" + file + "': " + problem + ".")
{
}

namespace {

// classify yields each of these but Script, which addScript sets itself.
enum class SourceKind { Image, Template, Clip, Controller, Audio, Text, Script };

// Sources whose JSON is parsed while planning and whose references are checked.
bool isDescribed(SourceKind k)
{
    return k == SourceKind::Template || k == SourceKind::Clip || k == SourceKind::Controller;
}

// One object of a bundle as it will be stored.
struct PlannedEntry {
    std::string name;
    std::string kind;
    // A manifest bundle has no sources; its single entry carries 0 here and build supplies the
    // payload directly.
    size_t source = 0;      // index into the bundle's sources
    int spriteIndex = -1;   // for sprites: which sprite of the image's sidecar (-1: the whole image)
};

struct Source {
    fs::path path;
    std::string shown; // the path as the user gave it, for messages
    std::string rel;   // relative to the bundle folder, "/"-separated: sorts the entries
    SourceKind kind = SourceKind::Text;
    std::string name;  // object name
    // False for formats that are compressed already, such as PNG, JPEG, OGG and FLAC, where
    // another pass is wasted work.
    bool compressible = true;
    Json sidecar;      // images: pivot, border, pixels per unit, sprites
    // Kept because build parses it for references and prepareSource then stores the same text
    // without reading the file twice.
    std::string text;  // templates, clips and controllers: read while planning
    std::string chunk; // scripts: the name the script loader gives the chunk ("@ui/main/Login.lua")
};

struct Prepared {
    size_t entry = 0;
    BundleWriter::Prepared data;
};

struct BundlePlan {
    std::string name;
    std::string shown;  // the source folder, for messages
    bool script = false;
    bool manifest = false;
    // Indices into Impl::bundles, resolved in build.
    std::vector<size_t> listed; // a manifest: the bundles it lists
    std::vector<Source> sources;
    std::vector<PlannedEntry> entries;
    // A set, so several references to one bundle count once and the manifest gets the names
    // sorted.
    std::set<std::string> dependencies;
    // One slot for each source, so parallel jobs write to separate elements and need no lock.
    std::vector<std::vector<Prepared>> prepared; // per source
    std::string bytes;
};

bool endsWith(const std::string& s, const std::string& suffix)
{
    // The length test comes first, as the subtraction would wrap around for a string shorter than
    // the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string readSource(const fs::path& path, const std::string& shown)
{
    std::string bytes, reason;
    if (!readFile(path.string(), bytes, &reason))
        throw PackError(shown, "cannot read the file (" + reason + ")");
    return bytes;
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
            // Skipping the entry alone would still descend into a hidden folder, so recursion is
            // switched off for it as well.
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files.emplace_back(fs::relative(it->path(), folder).generic_string(), it->path());
    }
    if (ec)
        throw PackError(folder.string(), "cannot list the folder (" + ec.message() + ")");
    // Directory iteration has no defined order; sorting keeps the entry order, and with it the
    // choice of the first object, the same on every file system.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

// The keys allowed for the image as a whole. A rect belongs to a single sprite and is refused at
// this level; any key outside the set is an error, so a misspelt setting does not pass unnoticed.
const std::set<std::string> kSidecarKeys = {"pivot", "border", "pixelsPerUnit", "sprites"};
const std::set<std::string> kSpriteKeys = {"name", "rect", "pivot", "border", "pixelsPerUnit"};

// A missing key passes, since the settings are optional at this point. With n = 2, [0.5, 1] passes
// while [0.5] and [0.5, "a"] are refused.
void checkNumbers(const Json& j, const char* key, size_t n, const std::string& shown)
{
    if (!j.contains(key))
        return;
    const Json& v = j[key];
    bool ok = v.is_array() && v.size() == n;
    for (size_t i = 0; ok && i < n; ++i)
        ok = v[i].is_number();
    if (!ok)
        throw PackError(shown, std::string("\"") + key + "\" must be a list of " + std::to_string(n) + " numbers");
}

void checkSpriteSettings(const Json& j, const std::set<std::string>& allowed, const std::string& shown)
{
    if (!j.is_object())
        throw PackError(shown, "sprite settings must be a JSON object");
    for (auto& [key, value] : j.items())
        if (!allowed.count(key))
            throw PackError(shown, "unknown sprite setting \"" + key + "\"");
    checkNumbers(j, "pivot", 2, shown);
    checkNumbers(j, "border", 4, shown);
    checkNumbers(j, "rect", 4, shown);
    if (j.contains("pixelsPerUnit") && !(j["pixelsPerUnit"].is_number() && j["pixelsPerUnit"].get<double>() > 0))
        throw PackError(shown, "\"pixelsPerUnit\" must be a number above zero");
}

SourceKind classify(const std::string& leaf, std::string& name, bool& compressible)
{
    const std::string l = toLower(leaf);
    auto stem = [&](size_t suffix) { return leaf.substr(0, leaf.size() - suffix); };
    compressible = true;
    if (endsWith(l, ".prefab.json")) {
        name = stem(12);
        return SourceKind::Template;
    }
    if (endsWith(l, ".clip.json")) {
        name = stem(10);
        return SourceKind::Clip;
    }
    if (endsWith(l, ".controller.json")) {
        name = stem(16);
        return SourceKind::Controller;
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
            // WAV is the one sound format here that is worth compressing again.
            compressible = std::string(ext) == ".wav";
            return SourceKind::Audio;
        }
    // A text object keeps its extension: "notes.txt" is stored under that whole name.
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
        if (endsWith(toLower(rel), ".json") && present.count(rel.substr(0, rel.size() - 5))) {
            std::string name;
            bool c;
            // Only an image makes the neighbour a sidecar. "data.txt.json" beside "data.txt" stays
            // a text object of its own. The 5 cut off above is the length of ".json".
            if (classify(fs::path(rel.substr(0, rel.size() - 5)).filename().string(), name, c) == SourceKind::Image)
                continue;
        }
        Source s;
        s.path = path;
        s.shown = path.string();
        s.rel = rel;
        s.kind = classify(path.filename().string(), s.name, s.compressible);
        if (s.name.empty())
            throw PackError(s.shown, "the file gives an empty object name");
        if (s.kind == SourceKind::Image) {
            fs::path side = path;
            side += ".json";
            if (present.count(rel + ".json")) {
                std::string shown = side.string();
                s.sidecar = Json::parse(readSource(side, shown), nullptr, false);
                if (s.sidecar.is_discarded())
                    throw PackError(shown, "not valid JSON");
                // Checked while planning, so the later steps can index sprites, names and rects
                // without testing for them again.
                checkSpriteSettings(s.sidecar, kSidecarKeys, shown);
                if (s.sidecar.contains("sprites")) {
                    if (!s.sidecar["sprites"].is_array() || s.sidecar["sprites"].empty())
                        throw PackError(shown, "\"sprites\" must be a non-empty list");
                    for (auto& sp : s.sidecar["sprites"]) {
                        checkSpriteSettings(sp, kSpriteKeys, shown);
                        if (!sp.contains("name") || !sp["name"].is_string() || sp["name"].get<std::string>().empty())
                            throw PackError(shown, "every sprite needs a \"name\"");
                        if (!sp.contains("rect"))
                            throw PackError(shown, "sprite '" + sp["name"].get<std::string>() + "' needs a \"rect\"");
                    }
                }
            }
        }
        if (isDescribed(s.kind))
            s.text = readSource(path, s.shown);
        plan.sources.push_back(std::move(s));
    }

    // Objects, checked for names that clash once lower-cased. An image's texture and its
    // whole-image sprite share the image's name on purpose.
    std::map<std::string, std::string> owners; // lower-cased name -> source that owns it
    // Names must be unique without regard to case within the bundle. "Icon.png" and "icon.wav"
    // both claim "icon", and the second is refused with the first one's path. A repeated claim by
    // the same source can come only from its sprites, which is why the two messages differ.
    auto claim = [&](const std::string& name, const Source& s) {
        auto [it, fresh] = owners.emplace(toLower(name), s.shown);
        if (!fresh && it->second != s.shown)
            throw PackError(s.shown, "object '" + name + "' clashes with the object of '" + it->second + "' once lower-cased");
        if (!fresh)
            throw PackError(s.shown, "two sprites are named '" + name + "'");
    };
    for (size_t i = 0; i < plan.sources.size(); ++i) {
        const Source& s = plan.sources[i];
        switch (s.kind) {
        case SourceKind::Image:
            // An image without a sidecar has a null value here, for which contains is false, so it
            // gets one sprite covering the whole picture.
            if (s.sidecar.contains("sprites")) {
                for (size_t k = 0; k < s.sidecar["sprites"].size(); ++k) {
                    std::string name = s.sidecar["sprites"][k]["name"].get<std::string>();
                    // The image claims its own name after the loop; a sprite sharing it must not
                    // claim it first, or that later claim would throw.
                    if (!equalsIgnoreCase(name, s.name))
                        claim(name, s);
                    plan.entries.push_back({name, "sprite", i, int(k)});
                }
            } else {
                plan.entries.push_back({s.name, "sprite", i, -1});
            }
            // The texture entry follows the sprites, so in a bundle led by an image the first
            // object is a sprite and not the texture.
            claim(s.name, s);
            plan.entries.push_back({s.name, "texture", i, -1});
            break;
        case SourceKind::Template:
            claim(s.name, s);
            plan.entries.push_back({s.name, "template", i, -1});
            break;
        case SourceKind::Clip:
            claim(s.name, s);
            plan.entries.push_back({s.name, AnimationClip::kKind, i, -1});
            break;
        case SourceKind::Controller:
            claim(s.name, s);
            plan.entries.push_back({s.name, AnimatorController::kKind, i, -1});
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
    // The bundle name is compared as given, so it has to be lower case for a template to match it.
    auto main = std::find_if(plan.entries.begin(), plan.entries.end(),
                             [&](const PlannedEntry& e) { return isTemplate(e) && toLower(e.name) == plan.name; });
    if (main == plan.entries.end() && std::count_if(plan.entries.begin(), plan.entries.end(), isTemplate) == 1)
        main = std::find_if(plan.entries.begin(), plan.entries.end(), isTemplate);
    // Rotating moves the main object to the front and keeps the rest in order: a, b, M, c becomes
    // M, a, b, c. The writer treats the first entry added as the main object.
    if (main != plan.entries.end())
        std::rotate(plan.entries.begin(), main, main + 1);
}

Json spriteJson(const Source& s, int index, int width, int height)
{
    const Json& side = s.sidecar.is_object() ? s.sidecar : Json::object();
    Json settings = index >= 0 ? side["sprites"][size_t(index)] : Json::object();
    // Looks in the sprite's own settings, then in the image's, then takes the default. With
    // pixelsPerUnit 50 for the image, a sprite that sets 200 gets 200 and one that sets nothing
    // gets 50; without either it is 100.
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
    // A rect may touch the edges but not cross them. In a 64 x 64 image, [32, 0, 32, 64] ends at
    // 64 and passes, while [32, 0, 40, 64] ends at 72 and is refused.
    if (!(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= width && y + h <= height))
        throw PackError(s.shown + ".json", "sprite '" + settings.value("name", s.name) + "' does not lie inside the image of " +
                                    std::to_string(width) + " x " + std::to_string(height) + " pixels");
    Json out = Json::object();
    // Refers to the texture by name alone; planAssetBundle puts an entry of that name in the same
    // bundle.
    out["texture"] = s.name;
    out["rect"] = rect;
    out["pivot"] = pick("pivot", Json::array({0.5, 0.5}));
    out["pixelsPerUnit"] = pick("pixelsPerUnit", 100);
    out["border"] = pick("border", Json::array({0, 0, 0, 0}));
    return out;
}

// Lua hands over the compiled chunk in pieces, so each is appended; returning 0 tells it to go on.
int appendChunk(lua_State*, const void* p, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
    return 0;
}

// Compiles a script under the name the loader will give it, so that a syntax error fails the build
// with its line; with bytecode, the compiled chunk (debug information kept, for line numbers in
// errors) replaces the source.
std::string compileScript(const Source& s, std::string source, bool bytecode)
{
    // Each call makes its own state, so scripts can compile on several threads at once, and the
    // deleter closes it on the throwing paths too. The script is loaded but not run.
    std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
    if (!L)
        throw PackError(s.shown, "out of memory compiling the script");
    if (luaL_loadbuffer(L.get(), source.data(), source.size(), s.chunk.c_str()) != 0) {
        std::string message = lua_tostring(L.get(), -1);
        std::string prefix = s.chunk.substr(1) + ":"; // messages begin with the chunk's name
        if (message.rfind(prefix, 0) == 0)
            message = "line " + message.substr(prefix.size());
        throw PackError(s.shown, message);
    }
    if (!bytecode)
        return source;
    std::string compiled;
    // The loaded function is still on top of the stack, which is what lua_dump writes out.
    lua_dump(L.get(), appendChunk, &compiled);
    return compiled;
}

// Reads, checks and compresses one source into its entries' stored form. Runs on any thread.
std::vector<Prepared> prepareSource(const BundlePlan& plan, size_t index, bool compress, uint64_t pixelBudget, bool bytecode)
{
    const Source& s = plan.sources[index];
    // Described sources were read while planning; the others are read here, inside the parallel
    // job, so their bytes are not all held from the planning stage on.
    std::string bytes = isDescribed(s.kind) ? s.text : readSource(s.path, s.shown);
    if (s.kind == SourceKind::Script)
        bytes = compileScript(s, std::move(bytes), bytecode);
    std::vector<Prepared> out;
    int width = 0, height = 0;
    if (s.kind == SourceKind::Image) {
        // Refused before decoding: on a device the picture would cost width x height x 4 bytes.
        if (Texture2D::probe(bytes, width, height) && uint64_t(width) * uint64_t(height) > pixelBudget)
            throw PackError(s.shown, "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels, over the texture budget of " + std::to_string(pixelBudget) +
                              " pixels (maxTexturePixels in app.json)");
        // Decoded to prove that it can be and to learn its size for the sprite rects. What gets
        // stored is the encoded file, not the pixels. If the probe above could not read the
        // header, loadImage reports the reason.
        Texture2D texture;
        std::string error;
        if (!texture.loadImage(bytes, &error, pixelBudget))
            throw PackError(s.shown, "the image does not decode: " + error);
        width = texture.width();
        height = texture.height();
    } else if (s.kind == SourceKind::Audio) {
        std::string error;
        if (!AudioClip::fromEncoded(bytes, &error))
            throw PackError(s.shown, "the sound does not decode: " + error);
    }
    // One source can feed several entries: an image with two sprites gives three. Each result
    // carries its entry index, since the order of entries need not follow the order of sources.
    for (size_t e = 0; e < plan.entries.size(); ++e) {
        const PlannedEntry& entry = plan.entries[e];
        if (entry.source != index)
            continue;
        // Sprite settings are small JSON texts, so they may be compressed even though the image
        // itself is marked as not compressible.
        if (entry.kind == "sprite")
            out.push_back({e, BundleWriter::prepare(spriteJson(s, entry.spriteIndex, width, height).dump(), compress)});
        else
            out.push_back({e, BundleWriter::prepare(bytes, compress && s.compressible)});
    }
    return out;
}

} // namespace


struct Packer::Impl {
    Options options;
    std::vector<BundlePlan> bundles;
};

Packer::Packer(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = options;
    registerEngineTypes(); // templates are checked against the registered component types
}

Packer::~Packer() = default;

size_t Packer::addAssetBundle(std::string name, const std::string& folder)
{
    BundlePlan plan;
    plan.name = std::move(name);
    plan.shown = folder;
    // Planned before it is added to the list, so a folder that fails leaves the packer as it was.
    // The index returned stays valid because bundles are only appended.
    planAssetBundle(plan, folder);
    m_impl->bundles.push_back(std::move(plan));
    return m_impl->bundles.size() - 1;
}

size_t Packer::addScriptBundle(std::string name, std::string shown)
{
    BundlePlan plan;
    plan.name = std::move(name);
    plan.shown = std::move(shown);
    // Marks the bundle as no target for asset references; its entries come from addScript.
    plan.script = true;
    m_impl->bundles.push_back(std::move(plan));
    return m_impl->bundles.size() - 1;
}

// Takes the index addScriptBundle returned; at throws std::out_of_range for one that does not
// exist. The clash test comes before anything is appended, so a refused script leaves the bundle
// unchanged.
void Packer::addScript(size_t bundle, const std::string& path, std::string entryName, std::string chunkName)
{
    BundlePlan& plan = m_impl->bundles.at(bundle);
    Source s;
    s.path = path;
    s.shown = path;
    s.kind = SourceKind::Script;
    s.name = std::move(entryName);
    // A chunk name given by the caller must begin with a mark such as "@", since compileScript
    // drops its first character to recognise Lua's messages.
    s.chunk = chunkName.empty() ? "@" + s.path.filename().string() : std::move(chunkName);
    for (const Source& other : plan.sources)
        if (equalsIgnoreCase(other.name, s.name))
            throw PackError(s.shown, "script '" + s.path.filename().string() + "' clashes with '" + other.shown + "' once lower-cased");
    // The entry goes in first, so the size read here is the index the source is about to take.
    plan.entries.push_back({s.name, "text", plan.sources.size(), -1});
    plan.sources.push_back(std::move(s));
}

// The listed indices are looked up only in build, when the names and dependencies are read, so
// each must be that of a bundle added by then.
size_t Packer::addManifestBundle(std::string name, std::vector<size_t> listed)
{
    BundlePlan plan;
    plan.name = std::move(name);
    plan.manifest = true;
    plan.listed = std::move(listed);
    plan.entries.push_back({BundleManifest::kEntryName, BundleManifest::kKind, 0, -1});
    m_impl->bundles.push_back(std::move(plan));
    return m_impl->bundles.size() - 1;
}

std::vector<std::pair<std::string, std::string>> Packer::sourceFiles(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [rel, path] : listFiles(folder))
        out.emplace_back(rel, path.string());
    return out;
}

// Needs every bundle to be added beforehand, as references are checked against the whole set. The
// order of the steps matters: dependencies come from the references, and manifests from the
// dependencies. done is called from the parallel loop at the end, so it must cope with concurrent
// calls in no fixed order; Built::index says which bundle it has.
void Packer::build(const std::function<void(Built&)>& done)
{
    std::vector<BundlePlan>& bundles = m_impl->bundles;
    const bool compress = m_impl->options.compress;
    const unsigned threads = m_impl->options.threads; // 0: one per core
    const uint64_t pixelBudget =
        m_impl->options.maxTexturePixels ? m_impl->options.maxTexturePixels : Texture2D::kDefaultPixelBudget;

    // Templates, clips and controllers: parsed (templates against the component types), their
    // references checked and turned into dependencies.
    std::map<std::string, const BundlePlan*> byName;
    // Script and manifest bundles are left out, so a reference to one fails as a bundle that does
    // not exist. The pointers hold because the list does not grow during build.
    for (auto& b : bundles)
        if (!b.script && !b.manifest)
            byName[b.name] = &b;
    for (auto& plan : bundles) {
        for (auto& s : plan.sources) {
            if (!isDescribed(s.kind))
                continue;
            std::string error;
            std::vector<AssetReference> refs;
            bool parsed = false;
            if (s.kind == SourceKind::Template) {
                auto tpl = Template::parse(s.text, LoadContext{s.shown, plan.name, {}}, &error);
                if ((parsed = bool(tpl)))
                    refs = tpl->references();
            } else if (s.kind == SourceKind::Clip) {
                parsed = bool(AnimationClip::parse(s.text, s.shown, {}, &refs, &error));
            } else {
                parsed = bool(AnimatorController::parse(s.text, s.shown, {}, &refs, &error));
            }
            if (!parsed)
                throw PackError(error);
            for (const auto& ref : refs) {
                // A reference without a bundle name means the bundle the source is in.
                const std::string target = ref.bundle.empty() ? plan.name : ref.bundle;
                auto it = byName.find(target);
                if (it == byName.end())
                    throw PackError(s.shown, "it refers to '" + ref.name + "' in bundle '" + target + "', which does not exist");
                // A reference that names no kind is met by any object of that name. One asking for
                // a "sprite" called icon is not met by a texture icon, which matters because an
                // image yields both.
                bool found = std::any_of(it->second->entries.begin(), it->second->entries.end(), [&](const PlannedEntry& e) {
                    return equalsIgnoreCase(e.name, ref.name) && (ref.kind.empty() || e.kind == ref.kind);
                });
                if (!found)
                    throw PackError(s.shown, "it refers to " + (ref.kind.empty() ? std::string("object") : ref.kind) + " '" +
                                      ref.name + "' in bundle '" + target + "', which holds none by that name");
                // References within the bundle need nothing else loaded, so they add no
                // dependency.
                if (target != plan.name)
                    plan.dependencies.insert(target);
            }
        }
    }

    // Payloads: read, checked and compressed on every core.
    std::vector<std::pair<size_t, size_t>> jobs;
    // One job for each source and not for each bundle, so a large bundle spreads over the threads.
    // Two bundles with 2 and 1 sources give the jobs (0,0), (0,1) and (1,0). The slots are sized
    // here, before the jobs start, so none moves while another thread fills it.
    for (size_t b = 0; b < bundles.size(); ++b) {
        bundles[b].prepared.resize(bundles[b].sources.size());
        for (size_t s = 0; s < bundles[b].sources.size(); ++s)
            jobs.emplace_back(b, s);
    }
    WorkerPool::parallelFor(jobs.size(), threads, [&](size_t j) {
        auto [b, s] = jobs[j];
        bundles[b].prepared[s] = prepareSource(bundles[b], s, compress, pixelBudget, m_impl->options.bytecode);
    });

    // The manifests, now that every dependency is known.
    for (auto& plan : bundles) {
        if (!plan.manifest)
            continue;
        std::vector<BundleManifest::Bundle> list;
        for (size_t i : plan.listed)
            list.push_back({bundles[i].name, {bundles[i].dependencies.begin(), bundles[i].dependencies.end()}});
        // Sorted by name, so the manifest does not depend on the order in which the bundles were
        // listed.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        // Shaped like the result of a source, one list holding entry 0, so the assembly below
        // treats manifests like the other bundles.
        plan.prepared.push_back({{0, BundleWriter::prepare(BundleManifest(list).toJson(), compress)}});
    }

    // Assemble each bundle and hand it over.
    WorkerPool::parallelFor(bundles.size(), threads, [&](size_t b) {
        BundlePlan& plan = bundles[b];
        // Payloads lie grouped by source, while the main object may have been moved to the front,
        // so each is put at its entry's index first. A template that is the fourth source but
        // entry 0 is thus written first.
        std::vector<BundleWriter::Prepared> byEntry(plan.entries.size());
        for (auto& list : plan.prepared)
            for (auto& p : list)
                byEntry[p.entry] = std::move(p.data);
        plan.prepared.clear();
        BundleWriter writer(plan.name);
        for (size_t e = 0; e < plan.entries.size(); ++e)
            writer.add(plan.entries[e].name, plan.entries[e].kind, std::move(byEntry[e]));
        Built built;
        built.index = b;
        built.name = plan.name;
        built.objects = plan.entries.size();
        try {
            built.bytes = writer.finish();
        } catch (const BundleError& err) {
            // A name or kind too long for the index comes to light only in finish; it is rethrown
            // as PackError with the source folder, like the other packing errors.
            throw PackError(plan.shown, err.what());
        }
        // Passed as a non-const reference, so the receiver can move the bytes out instead of
        // copying the file.
        done(built);
    });
}

} // namespace nacre
