// `nacre serve DIR [--port N]`: a local update server for trying updates: the output of
// `nacre pack` under the URL layout games expect, answered as a CDN would. In production any
// static host or CDN in front of the same files does this job.
#include "tools/nacre/Commands.h"

#include "engine/core/Files.h"
#include "tools/nacre/StaticServer.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

// Where games look for their update: the base URL's path ends in this (docs/application.md).
constexpr const char* kBasePath = "/update_tvqm/android/";

struct ServeOptions {
    std::string dir;
    std::string host = "127.0.0.1";
    int port = 8080;
    bool quiet = false;
};

int runServe(const ServeOptions& o)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::absolute(o.dir).lexically_normal();
    std::string version, reason;
    if (!readFile((root / "version.txt").string(), version, &reason)) {
        std::cerr << "nacre serve: '" << o.dir << "' is no output of nacre pack: no version.txt (" << reason
                  << "); pack first: nacre pack SRC " << o.dir << "\n";
        return 1;
    }
    if (!fs::is_regular_file(root / "files.txt")) {
        std::cerr << "nacre serve: '" << o.dir << "' is no output of nacre pack: no files.txt\n";
        return 1;
    }
    while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back())))
        version.pop_back();

    StaticServer::Options options;
    options.root = root.string();
    options.basePath = kBasePath;
    options.host = o.host;
    options.port = o.port;
    if (!o.quiet)
        options.log = [](const std::string& line) { std::cout << "nacre serve: " << line << std::endl; };
    StaticServer server(options);
    std::string error;
    if (!server.open(&error)) {
        std::cerr << "nacre serve: " << error << (o.port ? "; pick another port with --port" : "") << "\n";
        return 1;
    }
    std::string host = o.host == "0.0.0.0" ? "127.0.0.1" : o.host;
    std::cout << "nacre serve: serving version " << version << " of '" << root.string() << "'\n"
              << "nacre serve: updateServer http://" << host << ":" << server.port() << kBasePath << "\n"
              << "nacre serve: put that URL in app.json as \"updateServer\"; Ctrl-C stops" << std::endl;
    server.run();
    std::cout << "nacre serve: stopped" << std::endl;
    return 0;
}

} // namespace

void addServeCommand(CLI::App& app, int* status)
{
    auto opts = std::make_shared<ServeOptions>();
    auto* cmd = app.add_subcommand("serve", "Serve packed content as a local update server");
    cmd->add_option("DIR", opts->dir, "Output of nacre pack (version.txt, files.txt, data/, Android/)")->required();
    cmd->add_option("--port", opts->port, "Port to listen on (0: any free port; default 8080)")->check(CLI::Range(0, 65535));
    cmd->add_option("--host", opts->host, "Address to listen on (default 127.0.0.1; 0.0.0.0 for other machines)");
    cmd->add_flag("--quiet,-q", opts->quiet, "No line per request");
    cmd->callback([opts, status] { *status = runServe(*opts); });
}

} // namespace nacre::tools
