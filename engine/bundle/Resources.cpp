/*
 * Turns paths below the resources folder into shared objects, at once or through a worker, and
 * caches them by file. A load resolves path and kind to a file, reads and decodes its bytes,
 * builds the file's objects and picks the one of the wanted kind. The maps behind state() have no
 * lock, so what touches them belongs on the main thread; readRaw stays clear of them and can run
 * on a worker. Templates, clips and controllers resolve their references through the same loader,
 * so a build can start further builds before it ends.
 */
#include "engine/bundle/Resources.h"

#include "engine/anim/AnimationClip.h"
#include "engine/anim/AnimatorController.h"
#include "engine/audio/AudioClip.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Strings.h"
#include "engine/core/Template.h"
#include "engine/core/WorkerPool.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace nacre {

namespace fs = std::filesystem;

namespace {

enum class FileKind { Template, Image, Audio, Clip, Controller, Text };

// The kinds in the order a path without one is taken: a template before the picture or text of
// the same name.
constexpr std::array<const char*, 7> kKinds = {Template::kKind, Sprite::kKind,         Texture2D::kKind,
                                               AudioClip::kKind, AnimationClip::kKind, AnimatorController::kKind,
                                               TextAsset::kKind};

// The size test comes first because the subtraction would wrap around for a name shorter than the
// suffix.
bool endsWithIgnoreCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && equalsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// What a file holds, by its name as the packer reads bundle folders; `stem` is its name without
// the extension that says so.
FileKind classify(const std::string& leaf, std::string& stem)
{
    struct Suffix {
        const char* text;
        FileKind kind;
    };
    // No entry is the ending of another, so their order does not matter; a new one that breaks
    // this has to stand before the shorter one. The double extensions must be tried before the
    // last-dot rule below, which would leave "Button.prefab" as the stem of "Button.prefab.json"
    // instead of "Button".
    static const Suffix kSuffixes[] = {
        {".prefab.json", FileKind::Template}, {".clip.json", FileKind::Clip}, {".controller.json", FileKind::Controller},
        {".png", FileKind::Image},            {".jpg", FileKind::Image},      {".jpeg", FileKind::Image},
        {".wav", FileKind::Audio},            {".ogg", FileKind::Audio},      {".flac", FileKind::Audio},
    };
    for (const Suffix& s : kSuffixes)
        if (endsWithIgnoreCase(leaf, s.text)) {
            stem = leaf.substr(0, leaf.size() - std::strlen(s.text));
            return s.kind;
        }
    // Whatever no suffix claims is text and loses only its last extension: "Main.lua.bytes" has
    // the stem "Main.lua", and "data.json" has "data". A name without a dot, or with its only dot
    // in front, is its own stem.
    size_t dot = leaf.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
    return FileKind::Text;
}

// Whether a file can supply an object of the kind. A picture is the one sort of file that answers
// to two kinds, its sprites and its texture.
bool gives(FileKind file, std::string_view kind)
{
    switch (file) {
    case FileKind::Template: return kind == Template::kKind;
    case FileKind::Image: return kind == Sprite::kKind || kind == Texture2D::kKind;
    case FileKind::Audio: return kind == AudioClip::kKind;
    case FileKind::Clip: return kind == AnimationClip::kKind;
    case FileKind::Controller: return kind == AnimatorController::kKind;
    case FileKind::Text: return kind == TextAsset::kKind;
    }
    return false;
}

// A file found for a path.
struct Located {
    fs::path file;
    // Has to be spelled alike wherever it is made ("/" between names, the letter case found on
    // disk), or one file would be built and cached twice.
    std::string rel; // from the folder, extension included: the cache's key
    FileKind kind = FileKind::Text;
    std::string stem;
};

// The bytes of a file, and for a picture its decoded texture: what a worker can do.
struct Raw {
    // Emptied for a picture once it is decoded, since the texture is what build uses.
    std::string bytes;
    std::string sidecar; // "<picture>.json": the sprites' settings, when present
    Texture2DPtr texture;
    // Empty when the read worked; otherwise build reports it, so a worker has nothing to log or
    // throw.
    std::string error;
};

struct State {
    std::string folder;
    // An entry with an empty list is a file that failed to build, which differs from no entry at
    // all: it stops further attempts until the entry is dropped.
    std::map<std::string, std::vector<AssetPtr>, std::less<>> files; // by rel: every object of the file
    // Holds hits only. A path that found nothing is searched again at the next load, so a file
    // added later can still be found.
    std::map<std::string, Located, std::less<>> found;                // path + "\n" + kind -> its file
    // By rel. An entry lives exactly as long as the build call that put it there.
    std::set<std::string, std::less<>> building;                      // files being decoded now
};

State& state()
{
    static State s;
    return s;
}

// Takes one closing full stop off the reason, so a message that already ends in one does not end
// in two.
std::string failed(std::string_view path, std::string_view why)
{
    if (!why.empty() && why.back() == '.')
        why.remove_suffix(1);
    return "Failed to load resource '" + std::string(path) + "': " + std::string(why) + ".";
}

std::string missing(std::string_view path, const std::string& kind)
{
    return failed(path, "there is no such " + (kind.empty() ? std::string("file") : kind) + " in '" +
                            Resources::folder() + "'");
}

// The path checked by its text: relative, "/" between names, no "." or ".." or empty names.
void checkPath(std::string_view path, bool folderPath)
{
    // Throws each time it is called, so the checks below can rely on those above having passed.
    auto refuse = [&](const char* why) { throw ResourcePathError(failed(path, why)); };
    if (path.empty() && !folderPath)
        refuse("the path is empty");
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        refuse("the path holds a backslash or a zero byte");
    if (!path.empty() && path.front() == '/')
        refuse("the path is absolute; resource paths are relative to the resources folder");
    size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "ui/" start becomes 3, the path's
    // size, and the part there is empty and refused. An empty folder path, meaning the top folder,
    // skips the loop.
    while (start <= path.size() && !path.empty()) {
        size_t slash = path.find('/', start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..")
            refuse("the path leaves the resources folder");
        if (part.empty() || part == ".")
            refuse("the path has an empty or \".\" name in it");
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
}

// A link among the folders or the file itself may point anywhere: the real file must lie inside.
void checkInside(const fs::path& file, std::string_view path)
{
    std::error_code ec;
    fs::path root = fs::canonical(Resources::folder(), ec);
    fs::path real = ec ? fs::path() : fs::weakly_canonical(file, ec);
    // Compares whole path components, not characters, so "/app/resources-old/a.png" does not count
    // as inside "/app/resources". A path that cannot be resolved is refused as well.
    if (ec || std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first != root.end())
        throw ResourcePathError(failed(path, "the file lies outside the resources folder"));
}

// A settings file is a picture's full name plus ".json": "hero.png.json" beside "hero.png".
// "hero.json" stays a text of its own, and so does "hero.png.json" when the picture is not there.
bool isSidecar(const std::string& leaf, const std::set<std::string>& leaves)
{
    if (!endsWithIgnoreCase(leaf, ".json"))
        return false;
    std::string base = leaf.substr(0, leaf.size() - 5), stem;
    return leaves.count(base) && classify(base, stem) == FileKind::Image;
}

// The files of one folder (not below it), sidecars and hidden files left out, sorted.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> leaves;
    std::error_code ec;
    // A folder that is missing or cannot be listed ends the loop through ec and gives an empty
    // list, which callers treat as nothing found.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] != '.' && it->is_regular_file(ec))
            leaves.push_back(std::move(leaf));
    }
    std::set<std::string> all(leaves.begin(), leaves.end());
    // The set is a copy of all names because the list it is asked about is shrinking during the
    // erase.
    std::erase_if(leaves, [&](const std::string& l) { return isSidecar(l, all); });
    // Directory order is unspecified; sorting makes the choice between equally good matches in
    // locate the same on every run.
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

// The file a path names for a kind: its whole name first, then its name without the extension,
// exactly, then in any letter case. Nothing when the folder has none.
std::optional<Located> locate(std::string_view path, std::string_view kind)
{
    checkPath(path, false);
    size_t slash = path.rfind('/');
    std::string dirPart = slash == std::string_view::npos ? "" : std::string(path.substr(0, slash));
    std::string leaf(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
    fs::path dir = fs::path(Resources::folder()) / dirPart;
    std::vector<std::string> leaves = filesIn(dir);

    std::optional<Located> best;
    int bestRank = 1 << 30;
    for (const std::string& l : leaves) {
        Located c;
        c.kind = classify(l, c.stem);
        // An exact full name beats an exact stem, which beats a stem in other letter case. A path
        // that includes the extension must match exactly: "ICON.PNG" does not find "icon.png",
        // while "ICON" does.
        int match = l == leaf ? 0 : c.stem == leaf ? 1 : equalsIgnoreCase(c.stem, leaf) ? 2 : -1;
        if (match < 0)
            continue;
        // The file's place in kKinds, or -1 when it cannot give the wanted kind. With a kind
        // given, every candidate left has the same order and the match alone decides.
        int order = -1;
        for (size_t k = 0; k < kKinds.size(); ++k)
            if (gives(c.kind, kKinds[k]) && (kind.empty() || kind == kKinds[k])) {
                order = int(k);
                break;
            }
        if (order < 0)
            continue;
        // The factor keeps the match ahead of any order, which is at most 6. For "ui/icon" without
        // a kind, "icon.prefab.json" ranks 100, "icon.png" 101 and "Icon.prefab.json" 200. On a
        // tie the first in sorted order stays, so "icon.jpg" wins over "icon.png".
        int rank = match * 100 + order;
        if (rank < bestRank) {
            bestRank = rank;
            c.file = dir / l;
            c.rel = dirPart.empty() ? l : dirPart + "/" + l;
            best = std::move(c);
        }
    }
    // Only the winner is checked, and one outside the folder throws; the next best file is not
    // tried in its place.
    if (best)
        checkInside(best->file, path);
    return best;
}

// Any thread.
Raw readRaw(const Located& at)
{
    Raw raw;
    std::string reason;
    if (!readFile(at.file.string(), raw.bytes, &reason)) {
        raw.error = "cannot read '" + at.file.string() + "' (" + reason + ")";
        return raw;
    }
    if (at.kind == FileKind::Image) {
        fs::path side = at.file;
        side += ".json";
        std::error_code ec;
        // A missing settings file is normal and goes on to the decoding; one that exists but
        // cannot be read fails the picture, as its sprites would otherwise be cut with default
        // settings.
        if (fs::is_regular_file(side, ec) && !readFile(side.string(), raw.sidecar, &reason))
            raw.error = "cannot read '" + side.string() + "' (" + reason + ")";
        else if (!(raw.texture = Texture2D::decode(raw.bytes, &reason)))
            raw.error = reason;
        raw.bytes.clear();
    }
    return raw;
}

// A missing key gives the fallback, but a value of the wrong type or length throws, which build
// turns into a failure of the whole file.
template <size_t N>
std::array<float, N> numbers(const nlohmann::json& j, const char* key, std::array<float, N> fallback)
{
    if (!j.contains(key))
        return fallback;
    const auto& v = j[key];
    if (!v.is_array() || v.size() != N || !std::all_of(v.begin(), v.end(), [](auto& x) { return x.is_number(); }))
        throw std::invalid_argument(std::string("\"") + key + "\" must be a list of " + std::to_string(N) + " numbers");
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = v[i].template get<float>();
    return out;
}

// The sprites of a picture: the whole picture under its name, or those its settings list.
std::vector<AssetPtr> spritesOf(const Texture2DPtr& texture, const std::string& stem, const std::string& sidecar,
                                const std::string& sidecarName)
{
    nlohmann::json side = nlohmann::json::object();
    if (!sidecar.empty()) {
        side = nlohmann::json::parse(sidecar, nullptr, false);
        if (side.is_discarded() || !side.is_object())
            throw std::invalid_argument("'" + sidecarName + "' is not a JSON object");
    }
    // Makes one sprite from its entry s, with the file's top-level settings as defaults. The
    // rectangle is read from s alone, so a "rect" at the top level has no effect.
    auto make = [&](const nlohmann::json& s, const std::string& name, Rect whole) {
        // Yields the object to read the key from: the sprite's own entry if it has the key, else
        // the top level. It returns a copy, which the ppu reference below keeps alive.
        auto pick = [&](const char* key) { return s.contains(key) ? s : side; };
        auto r = numbers<4>(s, "rect", {whole.x, whole.y, whole.width, whole.height});
        auto p = numbers<2>(pick("pivot"), "pivot", {0.5f, 0.5f});
        auto b = numbers<4>(pick("border"), "border", {0, 0, 0, 0});
        const nlohmann::json& ppu = pick("pixelsPerUnit");
        // Unlike the lists above, a value that is not a number does not throw here: the default is
        // used.
        float perUnit = ppu.contains("pixelsPerUnit") && ppu["pixelsPerUnit"].is_number()
                            ? ppu["pixelsPerUnit"].get<float>()
                            : Sprite::kDefaultPixelsPerUnit;
        SpritePtr sprite;
        try {
            sprite = Sprite::create(texture, {r[0], r[1], r[2], r[3]}, {p[0], p[1]}, perUnit, {b[0], b[1], b[2], b[3]});
        } catch (const std::invalid_argument& e) {
            // Rethrown with the sprite's name, since a sheet may list many and the original
            // message need not say which one is at fault.
            throw std::invalid_argument("sprite '" + name + "' of '" + sidecarName + "': " + e.what());
        }
        sprite->setName(name);
        return AssetPtr(sprite);
    };
    std::vector<AssetPtr> sprites;
    const Rect whole{0, 0, float(texture->width()), float(texture->height())};
    // An empty list gives no sprites, leaving the file with its texture only. Without a list there
    // is one sprite of the whole picture, which still takes pivot, border and scale from the top
    // level.
    if (side.contains("sprites") && side["sprites"].is_array()) {
        for (auto& s : side["sprites"]) {
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("rect"))
                throw std::invalid_argument("every sprite of '" + sidecarName + "' needs a \"name\" and a \"rect\"");
            sprites.push_back(make(s, s["name"].get<std::string>(), whole));
        }
    } else {
        sprites.push_back(make(nlohmann::json::object(), stem, whole));
    }
    return sprites;
}

// Declared ahead because the two need each other: resolverFor calls it, and it reaches resolverFor
// through build.
AssetPtr loadFrom(std::string_view path, const std::string& kind, bool logMiss);

// References of a file's objects: with a bundle, to a loaded bundle's object; without, to a
// resource, first beside the file, then from the folder's top.
AssetResolver resolverFor(const std::string& rel)
{
    size_t slash = rel.rfind('/');
    // Keeps the trailing slash, so "ui/Shop.prefab.json" gives "ui/" and a reference to "icon" is
    // tried as "ui/icon", then as "icon". The resolver copies this string and does not depend on
    // rel staying alive.
    std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
    return [dir](const AssetReference& r) -> AssetPtr {
        if (!r.bundle.empty())
            return AssetBundle::resolve(r.bundle, r.name, r.kind);
        try {
            const std::string kind = r.kind.empty() ? std::string() : Resources::kindNamed(r.kind);
            // A miss beside the file is expected and not logged; only the second try, from the
            // top, warns.
            if (!dir.empty())
                if (AssetPtr beside = loadFrom(dir + r.name, kind, false))
                    return beside;
            return loadFrom(r.name, kind, true);
        } catch (const std::invalid_argument& e) {
            // A malformed reference becomes a logged error and a null object here, so the
            // exception does not travel up through the parser that asked.
            Log::error(e.what());
            return nullptr;
        }
    };
}

// Main thread: every object of the file, or none with the problem logged (and in *why).
std::vector<AssetPtr> build(const Located& at, Raw& raw, std::string* why = nullptr)
{
    auto fail = [&](std::string_view problem) -> std::vector<AssetPtr> {
        std::string message = failed(at.rel, problem);
        Log::error(message);
        if (why)
            *why = std::move(message);
        return {};
    };
    const std::string shown = at.file.string();
    if (!raw.error.empty())
        return fail(raw.error);
    // A template that refers to itself, or two that refer to each other, would never end.
    auto& building = state().building;
    // Must come before the guard below is made: a refused inner call that owned a guard would
    // erase the mark of the outer build still running.
    if (building.count(at.rel))
        return fail("it refers to itself");
    building.insert(at.rel);
    // Takes the mark away on every way out, exceptions included; a mark left behind would make
    // each later build of the file fail as referring to itself.
    struct Done {
        std::string rel;
        ~Done() { state().building.erase(rel); }
    } done{at.rel};

    std::vector<AssetPtr> assets;
    std::string error;
    try {
        switch (at.kind) {
        case FileKind::Image:
            raw.texture->setName(at.stem);
            assets = spritesOf(raw.texture, at.stem, raw.sidecar, shown + ".json");
            // The texture goes in after its sprites, so loadAll without a kind lists the sprites
            // first. The cache holds it in its own right, which unloadUnused counts on.
            assets.push_back(raw.texture);
            break;
        case FileKind::Template:
            // The parsers report through error and a null result, and may throw as well; both ways
            // end in the same failure below.
            if (auto t = Template::parse(raw.bytes, LoadContext{shown, "", resolverFor(at.rel)}, &error))
                assets.push_back(t);
            break;
        case FileKind::Clip:
            if (auto c = AnimationClip::parse(raw.bytes, shown, resolverFor(at.rel), nullptr, &error))
                assets.push_back(c);
            break;
        case FileKind::Controller:
            if (auto c = AnimatorController::parse(raw.bytes, shown, resolverFor(at.rel), nullptr, &error))
                assets.push_back(c);
            break;
        case FileKind::Audio:
            if (auto a = AudioClip::fromEncoded(std::move(raw.bytes), &error))
                assets.push_back(a);
            break;
        case FileKind::Text: assets.push_back(std::make_shared<TextAsset>(std::move(raw.bytes))); break;
        }
    } catch (const std::exception& e) {
        error = e.what();
        assets.clear();
    }
    // An empty text file does not count as a failure, since its TextAsset is still in the list.
    if (assets.empty())
        return fail(error.empty() ? "it does not decode" : error);
    // A picture's sprites and texture have their names by now, and a sprite's may differ from the
    // stem; every other file has exactly one object, named here.
    if (at.kind != FileKind::Image)
        assets.front()->setName(at.stem);
    return assets;
}

// The object of the kind among a file's: for sprites the one named after the file, else the first.
AssetPtr pick(const std::vector<AssetPtr>& assets, std::string_view kind, const std::string& stem)
{
    AssetPtr first;
    for (const AssetPtr& a : assets) {
        if (kind != a->kind())
            continue;
        if (a->name() == stem)
            return a;
        if (!first)
            first = a;
    }
    return first;
}

// The file's objects from the cache, unless one of them was destroyed since.
const std::vector<AssetPtr>* cached(const std::string& rel)
{
    auto it = state().files.find(rel);
    if (it == state().files.end())
        return nullptr;
    // One destroyed object drops the whole entry, so sprites and texture are rebuilt together. An
    // empty list has none destroyed and is returned as it is, which keeps a broken file from being
    // read again.
    if (std::any_of(it->second.begin(), it->second.end(), [](const AssetPtr& a) { return a->isDestroyed(); })) {
        state().files.erase(it);
        return nullptr;
    }
    return &it->second;
}

// Empty stays empty and means no preference; a name nobody knows throws, so a misspelt kind is not
// mistaken for a missing file.
std::string kindOf(std::string_view kind)
{
    if (kind.empty())
        return {};
    std::string k = Resources::kindNamed(kind);
    if (k.empty())
        throw std::invalid_argument("no resource kind is called '" + std::string(kind) + "'");
    return k;
}

// What a load without a kind returns from a file. For a picture that is its sprite, because Sprite
// stands before Texture2D in kKinds.
std::string firstKind(FileKind file)
{
    for (const char* k : kKinds)
        if (gives(file, k))
            return k;
    return {};
}

} // namespace

std::string Resources::folder()
{
    State& s = state();
    if (!s.folder.empty())
        return s.folder;
    // Worked out at each call and not stored, so an empty s.folder goes on meaning the default.
    return (fs::path(Application::applicationPath()) / "resources").string();
}

void Resources::setFolder(std::string folder)
{
    state().folder = std::move(folder);
    // Both maps hold names relative to the folder; kept, they would answer for the new folder with
    // objects of the old one.
    clear();
}

// Accepts a kind's own string or its class name, in exact letter case, and returns the kind's
// string. Empty means unknown; the caller decides whether that is an error.
std::string Resources::kindNamed(std::string_view name)
{
    static const std::pair<const char*, const char*> kClassNames[] = {
        {"Template", Template::kKind},    {"Sprite", Sprite::kKind},
        {"Texture2D", Texture2D::kKind},  {"AudioClip", AudioClip::kKind},
        {"TextAsset", TextAsset::kKind},  {"AnimationClip", AnimationClip::kKind},
        {"AnimatorController", AnimatorController::kKind},
    };
    for (const char* k : kKinds)
        if (name == k)
            return k;
    for (auto& [cls, k] : kClassNames)
        if (name == cls)
            return k;
    return {};
}

namespace {

AssetPtr loadFrom(std::string_view path, const std::string& kind, bool logMiss)
{
    State& s = state();
    // The kind is part of the key because one path can lead to different files: "ui/icon" may be a
    // template for one kind and a picture for another.
    std::string key = std::string(path) + "\n" + kind;
    auto found = s.found.find(key);
    if (found == s.found.end()) {
        std::optional<Located> at = locate(path, kind);
        if (!at) {
            if (logMiss)
                Log::warning(missing(path, kind));
            return nullptr;
        }
        found = s.found.emplace(std::move(key), std::move(*at)).first;
    }
    // Stays valid while build loads other files into the same maps, as inserting into a std::map
    // does not move its elements.
    const Located& at = found->second;
    const std::vector<AssetPtr>* assets = cached(at.rel);
    if (!assets) {
        Raw raw = readRaw(at);
        // A broken file is kept as one without objects: said once, not at every load.
        assets = &(s.files[at.rel] = build(at, raw));
    }
    return pick(*assets, kind.empty() ? firstKind(at.kind) : kind, at.stem);
}

} // namespace

AssetPtr Resources::load(std::string_view path, std::string_view kind)
{
    return loadFrom(path, kindOf(kind), true);
}

std::vector<AssetPtr> Resources::loadAll(std::string_view folderPath, std::string_view kindName)
{
    const std::string kind = kindOf(kindName);
    // An empty path is accepted here and stands for the resources folder itself.
    checkPath(folderPath, true);
    fs::path dir = fs::path(folder()) / folderPath;
    std::vector<std::string> rels;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == '.') {
            // Skipping the entry alone would still walk into a hidden folder, so its recursion is
            // switched off too.
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // Files are gathered folder by folder through filesIn, which needs all names of a folder
        // at once to tell settings files from texts. The starting folder is not among the
        // iterator's entries and is added after the loop.
        if (it->is_directory(ec))
            for (const std::string& l : filesIn(it->path()))
                rels.push_back((it->path() / l).lexically_relative(folder()).generic_string());
    }
    for (const std::string& l : filesIn(dir))
        rels.push_back(folderPath.empty() ? l : std::string(folderPath) + "/" + l);
    // Results come in path order, whichever order the folders were walked in.
    std::sort(rels.begin(), rels.end());

    std::vector<AssetPtr> out;
    for (const std::string& rel : rels) {
        Located at;
        at.file = fs::path(folder()) / rel;
        at.rel = rel;
        at.kind = classify(at.file.filename().string(), at.stem);
        if (!kind.empty() && !gives(at.kind, kind))
            continue;
        // Throws for a file that really lies elsewhere, which ends the whole call and not just
        // this entry.
        checkInside(at.file, rel);
        const std::vector<AssetPtr>* assets = cached(rel);
        // The same cache as single loads, so an object got here and one got by path are the same.
        // The found map is neither used nor filled.
        if (!assets) {
            Raw raw = readRaw(at);
            assets = &(state().files[rel] = build(at, raw));
        }
        for (const AssetPtr& a : *assets)
            if (kind.empty() || kind == a->kind())
                out.push_back(a);
    }
    return out;
}

std::shared_ptr<ResourceRequest> Resources::loadAsync(std::string_view path, std::string_view kindName)
{
    const std::string kind = kindOf(kindName);
    auto request = std::make_shared<ResourceRequest>();
    request->m_path = std::string(path);
    // Runs before the request is returned: a bad kind or path throws to the caller and is not
    // reported through the request.
    std::optional<Located> at = locate(path, kind);
    if (!at) {
        MainThread::post([request, why = missing(path, kind)] { // done at the next frame, as a found one would be
            Log::warning(why);
            request->finish(nullptr, why);
        });
        return request;
    }
    // Main thread: the file's objects from the cache, else built from what was read (read now
    // when nothing was: the cache let go of it meanwhile).
    auto complete = [request, at = *at, kind, key = std::string(path) + "\n" + kind](std::shared_ptr<Raw> raw) {
        std::string why;
        // Asked again because another load may have built the file while the worker was reading.
        // What was read is then dropped, and both callers share one set of objects.
        const std::vector<AssetPtr>* assets = cached(at.rel);
        if (!assets) {
            if (!raw)
                raw = std::make_shared<Raw>(readRaw(at));
            assets = &(state().files[at.rel] = build(at, *raw, &why));
        }
        if (assets->empty()) {
            // The reason is known only to the call that ran the build; a file cached as broken
            // gives this general message instead.
            request->finish(nullptr, why.empty() ? failed(at.rel, "it does not decode (logged at its first load)") : why);
            return;
        }
        state().found[key] = at;
        request->finish(pick(*assets, kind.empty() ? firstKind(at.kind) : kind, at.stem), {});
    };
    // The result is posted even when it is at hand, so a caller never sees the request finish
    // inside this call.
    if (cached(at->rel)) {
        MainThread::post([complete] { complete(nullptr); });
        return request;
    }
    // Shared by the job, which fills it, and the callback, which reads it after the job is done;
    // whichever lets go last frees it.
    auto raw = std::make_shared<Raw>();
    WorkerPool::run([raw, at = *at] { *raw = readRaw(at); })->onDone([raw, complete] { complete(raw); });
    return request;
}

// Drops a file only when none of its objects is in use, so a sheet stays whole while one sprite is
// held. It is a single pass in rel order: an object held only by a file dropped later in the pass
// remains until the next call. Returns the number of objects, not files.
int Resources::unloadUnused()
{
    // An object is held elsewhere when more than the cache and its own file's sprites hold it.
    auto heldElsewhere = [](const std::vector<AssetPtr>& assets) {
        for (const AssetPtr& a : assets) {
            // One for the cache's own list, plus one for each sprite of the file that uses this
            // texture. A texture with three sprites may have four owners; a fifth is somebody
            // outside.
            long inside = 1;
            for (const AssetPtr& other : assets)
                if (auto* sprite = dynamic_cast<const Sprite*>(other.get()); sprite && sprite->texture() == a)
                    ++inside;
            if (a.use_count() > inside)
                return true;
        }
        return false;
    };
    int n = 0;
    auto& files = state().files;
    for (auto it = files.begin(); it != files.end();) {
        if (heldElsewhere(it->second)) {
            ++it;
            continue;
        }
        n += int(it->second.size());
        // Broken files have nothing to be held and go too, adding 0 to the count, so their next
        // load tries them again.
        it = files.erase(it);
    }
    return n;
}

// Objects still held elsewhere live on, but the next load of their path builds new ones beside
// them. The building marks are left alone, as running builds take away their own.
void Resources::clear()
{
    state().files.clear();
    state().found.clear();
}

void ResourceRequest::finish(AssetPtr asset, std::string error)
{
    m_asset = std::move(asset);
    m_error = std::move(error);
    // Comes last, so whoever is told of the end finds the asset and the error already in place.
    markDone();
}

} // namespace nacre
