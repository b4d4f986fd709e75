// Builds the packaged content of an application from its source tree: one asset bundle per folder
// of bundles/ under data/, script bundles from lua/ under Android/ (named as the script loader
// finds them), both dependency manifests, files.txt and version.txt. The output is byte-for-byte
// deterministic, so an unchanged file keeps its digest across builds; with a signing key it also
// writes the manifests' signature.
#pragma once

#include "engine/bundle/Packer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nacre {

struct PackOptions {
    std::string source;
    std::string output;
    // "major.minor"; empty: the text of source/version.txt when there is one, else "1.0".
    std::string version;
    bool compress = true;
    unsigned threads = 0; // 0: one per core
    // Scripts stored as LuaJIT bytecode: no source in the bundles, nothing compiled at load. It
    // loads only in a LuaJIT of the same version and word size as the one that packed it.
    bool bytecode = false;
    // A private key file from `nacre keygen`: content.sig is written beside the manifests. Empty:
    // unsigned, and a content.sig of an earlier build goes.
    std::string signingKey;
    // The most pixels a picture may have (the application's texture budget); 0: 4096 x 4096.
    uint64_t maxTexturePixels = 0;
    // One line per finished step, for the terminal.
    std::function<void(const std::string&)> progress;
};

struct PackResult {
    size_t assetBundles = 0;
    size_t scriptBundles = 0;
    size_t objects = 0;
    size_t files = 0;        // listed in files.txt
    uint64_t bytes = 0;      // of the listed files
    double seconds = 0;
    std::string version;
    bool isSigned = false;   // content.sig was written
    std::string publicKey;   // of the signing key, as app.json holds it
    std::vector<std::string> removed; // stale files of earlier builds, content-relative
};

class ContentPacker {
public:
    // Throws PackError naming the file and the problem: a broken template, an image or sound that
    // does not decode, a reference to a missing bundle or object, names that clash once
    // lower-cased, a bad version. Nothing of the output is half-written: each file is replaced whole.
    static PackResult pack(const PackOptions& options);
};

} // namespace nacre
