// Builds bundles from source files: asset bundles from a folder each (templates, images with their
// sprites, sounds, texts), script bundles from a list of scripts, and dependency manifests of
// other bundles. Every object is checked and the payloads are compressed on every core; the same
// input gives the same bytes. What the bundles are called and where they go is the caller's.
//
//     Packer packer({.threads = 4});
//     size_t common = packer.addAssetBundle("common", "src/bundles/common");
//     size_t lua = packer.addScriptBundle("lua", "src/lua");
//     packer.addScript(lua, "src/lua/Main.lua", "Main.lua.bytes");
//     packer.addManifestBundle("data", {common});
//     packer.build([](const Packer::Built& b) { save(b.name, b.bytes); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nacre {

class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "Failed to pack '<file>': <problem>."
    PackError(const std::string& file, const std::string& problem);
};

class Packer {
public:
    struct Options {
        bool compress = true;
        unsigned threads = 0; // 0: one per core
        // The most pixels a picture may have (the application's texture budget); 0: 4096 x 4096.
        uint64_t maxTexturePixels = 0;
        bool bytecode = false; // scripts stored as LuaJIT bytecode instead of source
    };

    struct Built {
        size_t index = 0;      // as returned by the add call
        std::string name;
        std::string bytes;     // the whole bundle file
        size_t objects = 0;
    };

    explicit Packer(Options options);
    ~Packer();
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    // Each returns the bundle's index. `name` is the bundle's own name (lower case); `shown` names
    // its source in messages. Throws PackError for a folder whose files clash or cannot be read.
    size_t addAssetBundle(std::string name, const std::string& folder);
    size_t addScriptBundle(std::string name, std::string shown);
    // One script of a script bundle, stored as a text entry; names that clash once lower-cased
    // are refused. It is compiled under chunkName ("@ui/main/Login.lua", as the script loader
    // names it; default "@" and the file name): a syntax error fails the build with its line.
    void addScript(size_t bundle, const std::string& path, std::string entryName, std::string chunkName = {});
    // A bundle whose one object is the dependency manifest of the listed bundles, sorted by name.
    size_t addManifestBundle(std::string name, std::vector<size_t> listed);

    // Checks templates against the component types and the bundles they refer to, then builds
    // every bundle. `done` runs once per bundle, on any of the packer's threads, in no set order.
    // Throws PackError naming the file and the problem; the error of the lowest-numbered source
    // wins, so a broken tree reports the same problem on every run.
    void build(const std::function<void(Built&)>& done);

    // Files below a folder by their "/"-separated relative path, sorted; hidden files and folders
    // are skipped. Throws PackError when the folder cannot be listed.
    static std::vector<std::pair<std::string, std::string>> sourceFiles(const std::string& folder);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nacre
