// `nacre pack SRC OUT`: builds the packaged content of an application from its source tree.
#include "tools/nacre/Commands.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Value.h"
#include "shell/boot/ContentPacker.h"
#include "shell/Shell.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

struct PackCommandOptions {
    PackOptions pack;
    bool quiet = false;
};

// The application's texture budget: the one given, else the application's own, since a source
// tree sits in its application folder (SRC/../app.json), else the default.
bool resolvePixelBudget(PackCommandOptions& o)
{
    // Zero stands for not given. The option accepts only positive numbers, so a user cannot enter
    // it by hand.
    if (o.pack.maxTexturePixels)
        return true;
    // The path is made absolute first because a bare "src" has no parent to step up to. Run from
    // /games/demo, "src" becomes /games/demo/src and leads to /games/demo/app.json.
    const std::string appJson = (std::filesystem::absolute(o.pack.source).parent_path() / "app.json").string();
    std::error_code ec;
    if (!std::filesystem::exists(appJson, ec))
        return true;
    std::string error;
    // The load has to come first: readTextureBudget looks the key up in the loaded settings and
    // uses the path only for its message. A missing app.json is accepted, but one that fails to
    // load stops the pack.
    if (!AppConfig::load(appJson, &error) || !readTextureBudget(appJson, o.pack.maxTexturePixels, &error)) {
        std::cerr << "nacre pack: " << error << "\n";
        return false;
    }
    return true;
}

int runPack(PackCommandOptions& o)
{
    registerShellTypes(); // templates may hold shell components
    if (!resolvePixelBudget(o))
        return 1;
    // The flush shows each step as it happens, even when the output is piped. With --quiet the
    // callback is left unset.
    if (!o.quiet)
        o.pack.progress = [](const std::string& line) { std::cout << "nacre pack: " << line << std::endl; };
    if (!o.pack.signingKey.empty()) {
        struct stat st {};
        // The mask 077 keeps the permission bits of group and others: mode 0640 leaves 040 and
        // warns, mode 0600 leaves nothing. A key that cannot be examined gets no warning here, and
        // an open one does not stop the pack.
        if (::stat(o.pack.signingKey.c_str(), &st) == 0 && (st.st_mode & 077))
            std::cerr << "nacre pack: warning: the signing key '" << o.pack.signingKey
                      << "' is open to other users (group or others may read or change it); chmod 600 it\n";
    }
    try {
        PackResult r = ContentPacker::pack(o.pack);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", r.seconds);
        std::cout << "nacre pack: version " << r.version << ", " << r.assetBundles << " asset bundles and "
                  << r.scriptBundles << " script bundles (" << r.objects << " objects), " << r.files
                  << " files listed, " << r.bytes << " bytes in " << seconds << " s -> " << o.pack.output << "\n";
        if (r.isSigned)
            std::cout << "nacre pack: signed for public key " << r.publicKey << "\n";
        return 0;
    } catch (const PackError& e) {
        std::cerr << "nacre pack: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

// Shared by pack and run. The result is written only on success, so a caller can put its default
// in beforehand.
bool readTextureBudget(const std::string& appJson, uint64_t& pixels, std::string* error)
{
    const Value* v = AppConfig::find("maxTexturePixels");
    if (!v)
        return true;
    // A value of another type becomes 0 and fails the same test as a real zero.
    const double n = v->isNumber() ? v->asNumber() : 0;
    // Stated as a negated condition so that NaN is refused as well. The upper bound lies below
    // 2^53, where a double still holds whole numbers exactly, so the conversion loses nothing.
    // 16777216 passes; 2.5 fails because its floor is 2.
    if (!(n >= 1 && n <= 1e15 && std::floor(n) == n)) {
        if (error)
            *error = "Failed to read '" + appJson + "': \"maxTexturePixels\" must be a whole number of pixels above zero.";
        return false;
    }
    pixels = uint64_t(n);
    return true;
}

void addPackCommand(CLI::App& app, int* status)
{
    auto opts = std::make_shared<PackCommandOptions>();
    auto* cmd = app.add_subcommand("pack", "Build packaged content: bundles/ and lua/ of SRC into OUT");
    cmd->add_option("SRC", opts->pack.source, "Content source folder (bundles/, lua/, optional version.txt)")
        ->required()
        ->check(CLI::ExistingDirectory);
    cmd->add_option("OUT", opts->pack.output, "Output folder (data/, Android/, files.txt, version.txt)")->required();
    cmd->add_option("--version", opts->pack.version, "Content version major.minor (default: SRC/version.txt, else 1.0)");
    // This flag switches a setting off, so it needs a callback where the other flags bind straight
    // to their field.
    cmd->add_flag("--no-compress", [opts](int64_t) { opts->pack.compress = false; }, "Store every entry uncompressed");
    cmd->add_option("--jobs,-j", opts->pack.threads, "Threads to use (default: one per core)");
    cmd->add_option("--sign", opts->pack.signingKey, "Sign the manifests with this private key (from nacre keygen)");
    cmd->add_option("--max-texture-pixels", opts->pack.maxTexturePixels,
                    "Most pixels a picture may have (default: maxTexturePixels of SRC/../app.json, else 4096 x 4096)")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--bytecode", opts->pack.bytecode, "Ship the scripts as LuaJIT bytecode instead of source");
    cmd->add_flag("--quiet,-q", opts->quiet, "Print only the summary and errors");
    cmd->callback([opts, status] { *status = runPack(*opts); });
}

} // namespace nacre::tools
