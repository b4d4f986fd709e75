// `nacre pack SRC OUT`: builds the packaged content of an application from its source tree.
#include "tools/nacre/Commands.h"

#include "shell/boot/ContentPacker.h"
#include "shell/Shell.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

struct PackCommandOptions {
    PackOptions pack;
    bool quiet = false;
};

int runPack(PackCommandOptions& o)
{
    registerShellTypes(); // templates may hold shell components
    if (!o.quiet)
        o.pack.progress = [](const std::string& line) { std::cout << "nacre pack: " << line << std::endl; };
    if (!o.pack.signingKey.empty()) {
        struct stat st {};
        if (::stat(o.pack.signingKey.c_str(), &st) == 0 && (st.st_mode & 077))
            std::cerr << "nacre pack: warning: the signing key '" << o.pack.signingKey
                      << "' can be read by other users; chmod 600 it\n";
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

void addPackCommand(CLI::App& app, int* status)
{
    auto opts = std::make_shared<PackCommandOptions>();
    auto* cmd = app.add_subcommand("pack", "Build packaged content: bundles/ and lua/ of SRC into OUT");
    cmd->add_option("SRC", opts->pack.source, "Content source folder (bundles/, lua/, optional version.txt)")
        ->required()
        ->check(CLI::ExistingDirectory);
    cmd->add_option("OUT", opts->pack.output, "Output folder (data/, Android/, files.txt, version.txt)")->required();
    cmd->add_option("--version", opts->pack.version, "Content version major.minor (default: SRC/version.txt, else 1.0)");
    cmd->add_flag("--no-compress", [opts](int64_t) { opts->pack.compress = false; }, "Store every entry uncompressed");
    cmd->add_option("--jobs,-j", opts->pack.threads, "Threads to use (default: one per core)");
    cmd->add_option("--sign", opts->pack.signingKey, "Sign the manifests with this private key (from nacre keygen)");
    cmd->add_flag("--quiet,-q", opts->quiet, "Print only the summary and errors");
    cmd->callback([opts, status] { *status = runPack(*opts); });
}

} // namespace nacre::tools
