/*
 * Turns a source folder into bundle files and the manifests that describe them. The work runs in a
 * fixed order: the version and signing key are settled, the bundles are claimed and planned, the
 * packer builds them while a callback writes and digests each one, leftovers are swept out, and
 * the manifests come last. A vector of output names, parallel to the packer's bundle indices, ties
 * planning to building. A PackError ends the run where it is thrown, so a failed build does not
 * get as far as new manifests.
 */
#include "shell/boot/ContentPacker.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Strings.h"
#include "engine/lua/LuaLoader.h"
#include "shell/boot/ContentManifest.h"
#include "shell/boot/ManifestSignature.h"
#include "shell/boot/Md5.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace nacre {

namespace fs = std::filesystem;

namespace {

// The folders of the layout: asset bundles where AssetPath looks for them, script bundles in the
// folder LuaConst::osDir names. Each folder's manifest bundle is named after it.
const char* const kAssetFolder = "data";
const char* const kScriptFolder = "Android";

// Expects a name that is already lower-cased: an upper-case letter is refused just like a space or
// a slash. A leading dot is refused too, so "." and ".." do not pass, while "ui-main_2" does.
bool plainName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// The unit changes at exact powers of 1024: 1023 gives "1023 bytes", 1536 gives "1.5 KB" and
// 1048576 gives "1.0 MB".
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

// An explicit option wins over the file, and the file over the default. A version that is present
// but malformed stops the build instead of falling back to 1.0.
std::string versionOf(const PackOptions& options, const fs::path& src)
{
    if (!options.version.empty()) {
        if (!ContentManifest::isWritableVersion(options.version))
            throw PackError("Failed to pack: the version '" + options.version +
                            "' is not of the form major.minor (decimal numbers, minor below 10000).");
        return options.version;
    }
    const fs::path file = src / ContentManifest::kVersionFile;
    std::error_code ec;
    if (!fs::exists(file, ec))
        return "1.0";
    std::string version, reason;
    if (!readFile(file.string(), version, &reason))
        throw PackError(file.string(), "cannot read the file (" + reason + ")");
    // A final newline is common in text files: "1.4" and a newline become "1.4". Only the end is
    // trimmed. The cast is needed because isspace is undefined for negative char values.
    while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back())))
        version.pop_back();
    if (!ContentManifest::isWritableVersion(version))
        throw PackError(file.string(), "the version '" + version + "' is not of the form major.minor");
    return version;
}

} // namespace

PackResult ContentPacker::pack(const PackOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    // The callback is optional, and calling an empty std::function would throw.
    auto say = [&](const std::string& line) {
        if (options.progress)
            options.progress(line);
    };
    const fs::path src(options.source), out(options.output);
    std::error_code ec;
    if (!fs::is_directory(src, ec))
        throw PackError(options.source, "the source folder does not exist");
    // An application directory, or any other folder, would pack to nothing and look like success.
    if (!fs::is_directory(src / "bundles", ec) && !fs::is_directory(src / "lua", ec))
        throw PackError(options.source, fs::exists(src / "app.json", ec)
                                 ? "it is an application directory; its content source is the folder with bundles/ and "
                                   "lua/ (" + (src / "src").string() + " in a new game)"
                                 : "it holds neither bundles/ nor lua/");

    PackResult result;
    result.version = versionOf(options, src);
    // The key is read first, so a bad one fails the build before any work. The secret stays in
    // this function and is wiped when it returns, however it returns.
    struct Secret {
        std::string pem;
        ~Secret() { ManifestSignature::forget(pem); }
    } key;
    if (!options.signingKey.empty()) {
        std::string reason;
        if (!readFile(options.signingKey, key.pem, &reason))
            throw PackError(options.signingKey, "cannot read the signing key (" + reason + ")");
        try {
            // Deriving the public key also shows that the private key can be used, long before
            // sign() needs it.
            result.publicKey = ManifestSignature::publicKeyOf(key.pem);
        } catch (const SignatureError& e) {
            throw PackError(options.signingKey, std::string("the signing key is unusable: ") + e.what());
        }
    }
    Packer packer({options.compress, options.threads, options.maxTexturePixels, options.bytecode});
    // Must stay parallel to the packer's bundle indices: each add...Bundle call is followed by one
    // push here, in the same order, because the build callback finds a bundle's output name
    // through its index.
    std::vector<std::string> outRel; // by bundle index: "data/common"
    std::map<std::string, std::string> owners; // output name -> source, for clashes once lower-cased
    // Names are claimed with their output folder in front, so data/ui and Android/ui do not clash.
    // emplace leaves an existing entry alone: when bundles/UI and bundles/ui both claim data/ui,
    // the second throws and the message names the first.
    auto claim = [&](const std::string& name, const std::string& shown) {
        auto [it, fresh] = owners.emplace(name, shown);
        if (!fresh)
            throw PackError(shown, "its bundle name '" + fs::path(name).filename().string() + "' clashes with '" + it->second +
                            "' once lower-cased");
    };

    // One asset bundle per folder of bundles/, checked and planned before any payload is read.
    std::vector<size_t> assets;
    const fs::path bundlesDir = src / "bundles";
    if (fs::is_directory(bundlesDir, ec)) {
        std::vector<fs::directory_entry> folders;
        for (auto& e : fs::directory_iterator(bundlesDir, ec)) {
            const std::string leaf = e.path().filename().string();
            if (leaf.empty() || leaf[0] == '.')
                continue;
            if (!e.is_directory())
                throw PackError(e.path().string(), "files under bundles/ belong in a bundle folder");
            folders.push_back(e);
        }
        // Directory iteration has no defined order. Sorting fixes the bundle indices, and with
        // them which of two clashing folders gets reported.
        std::sort(folders.begin(), folders.end());
        for (auto& f : folders) {
            const std::string name = toLower(f.path().filename().string());
            const std::string shown = f.path().string();
            if (!plainName(name))
                throw PackError(shown, "the bundle name '" + name + "' is not a plain file name (letters, digits, '_', '-', '.')");
            // The manifest bundle is written to data/data, the very path such a folder would take.
            if (name == kAssetFolder)
                throw PackError(shown, "the name 'data' is the asset manifest's");
            claim(std::string(kAssetFolder) + "/" + name, shown);
            assets.push_back(packer.addAssetBundle(name, shown));
            outRel.push_back(std::string(kAssetFolder) + "/" + name);
        }
    }

    // Script bundles, named as the script loader looks for them: lua/ui/main/Login.lua becomes
    // bundle lua_ui_main, entry Login.lua.bytes.
    std::vector<size_t> scripts;
    const fs::path luaDir = src / "lua";
    if (fs::is_directory(luaDir, ec)) {
        std::map<std::string, size_t> byFolder;
        for (auto& [rel, path] : Packer::sourceFiles(luaDir.string())) {
            const std::string leaf = fs::path(path).filename().string();
            // The length is tested first so that size() - 4 cannot wrap around.
            if (leaf.size() < 4 || leaf.compare(leaf.size() - 4, 4, ".lua") != 0) {
                say("skipped " + path + ": not a .lua script");
                continue;
            }
            // For ui/main/Login.lua the stem is ui/main/Login and the folder is ui/main. A script
            // directly under lua/ has the empty folder.
            const std::string stem = rel.substr(0, rel.size() - 4);
            const auto slash = rel.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
            auto it = byFolder.find(folder);
            // The first script met in a folder creates its bundle; later ones find the index in
            // byFolder.
            if (it == byFolder.end()) {
                const std::string name = LuaLoader::bundleKey(stem);
                const std::string shown = (luaDir / folder).string();
                if (!plainName(name))
                    throw PackError(shown, "the script bundle name '" + name + "' is not a plain file name");
                claim(std::string(kScriptFolder) + "/" + name, shown);
                scripts.push_back(packer.addScriptBundle(name, shown));
                outRel.push_back(std::string(kScriptFolder) + "/" + name);
                it = byFolder.emplace(folder, scripts.back()).first;
            }
            // A leading @ tells Lua that the chunk name is a file name, so error messages and
            // tracebacks show the script's path.
            packer.addScript(it->second, path, LuaLoader::assetName(stem), "@" + stem + ".lua");
        }
    }

    // The manifest bundles come after the bundles whose indices they take, and are added even when
    // that list is empty.
    packer.addManifestBundle(kAssetFolder, assets);
    outRel.push_back(std::string(kAssetFolder) + "/" + kAssetFolder);
    packer.addManifestBundle(kScriptFolder, scripts);
    outRel.push_back(std::string(kScriptFolder) + "/" + kScriptFolder);

    // Build, digest and write each bundle as it is finished.
    std::vector<FileEntry> listed(outRel.size());
    // Sized up front like listed: each call of the build callback writes only the slots of its own
    // index, so neither vector needs a lock, and neither may grow meanwhile.
    std::vector<size_t> objects(outRel.size());
    std::mutex sayMutex;
    std::atomic<size_t> written{0};
    packer.build([&](Packer::Built& b) {
        const std::string& rel = outRel[b.index];
        listed[b.index] = {rel, Md5::of(b.bytes)};
        objects[b.index] = b.objects;
        std::string error;
        const fs::path target = out / rel;
        if (!AtomicFile::write(target.string(), b.bytes, &error, false))
            throw PackError(target.string(), error);
        // Counting under the same lock as the output keeps the numbers rising in the order the
        // lines appear.
        std::lock_guard lock(sayMutex);
        say("[" + std::to_string(++written) + "/" + std::to_string(outRel.size()) + "] " + rel + ": " +
            std::to_string(b.objects) + (b.objects == 1 ? " object, " : " objects, ") + sizeText(b.bytes.size()));
    });

    // Files of earlier builds that this one did not make would be listed and shipped: remove them.
    const std::set<std::string> made(outRel.begin(), outRel.end());
    // Runs only after build() has returned, so a build that throws leaves the leftovers where they
    // are. Only the two bundle folders are swept.
    for (const char* folder : {kAssetFolder, kScriptFolder}) {
        if (!fs::is_directory(out / folder, ec))
            continue;
        for (auto& [rel, path] : Packer::sourceFiles((out / folder).string())) {
            const std::string name = std::string(folder) + "/" + rel;
            if (made.count(name))
                continue;
            fs::remove(path, ec);
            result.removed.push_back(name);
            say("removed " + name + ": not made by this build");
        }
    }

    // Indices are sorted rather than entries, because objects is parallel to listed. Names compare
    // by bytes, so Android/lua_ui_main comes before data/common.
    std::vector<size_t> order(listed.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return listed[a].name < listed[b].name; });
    std::vector<FileEntry> sorted;
    for (size_t i : order) {
        sorted.push_back(listed[i]);
        result.bytes += fs::file_size(out / listed[i].name, ec);
        result.objects += objects[i];
    }
    const std::string fileList = ContentManifest::formatFileList(sorted);
    std::string signature;
    if (!key.pem.empty()) {
        // The signature covers the version and the exact text of the file list, so both must be
        // final here; writeManifests gets the same strings.
        signature = ManifestSignature::sign(key.pem, result.version, fileList);
        result.isSigned = true;
    } else if (fs::remove(out / ContentManifest::kSignatureFile, ec)) {
        // A signature of an earlier build would be served with these manifests and refused.
        result.removed.push_back(ContentManifest::kSignatureFile);
        say(std::string("removed ") + ContentManifest::kSignatureFile + ": this build is not signed");
    }
    std::string error;
    // Comes after the bundles, so that new manifests do not name a file that has yet to be
    // written.
    if (!ContentManifest::writeManifests(out.string(), fileList, result.version, signature, &error))
        throw PackError(out.string(), error);

    result.assetBundles = assets.size();
    result.scriptBundles = scripts.size();
    result.files = sorted.size();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace nacre
