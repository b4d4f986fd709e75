// The local update server of `nacre serve`: a folder of packed content over HTTP/1.1, answered as a
// CDN answers (validators, short caching of bundles, none of the manifests, ranges, conditional
// requests). Only files inside the folder are served; every request is bounded in size and time.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nacre::tools {

class StaticServer {
public:
    struct Options {
        std::string root;     // the folder served
        std::string basePath; // the URL path it is served under, with its final "/"
        std::string host = "127.0.0.1";
        int port = 8080;      // 0: any free port
        std::function<void(const std::string&)> log; // one line per request
    };

    explicit StaticServer(Options options);
    ~StaticServer();

    // Binds the port; false with the reason in *error.
    bool open(std::string* error);
    int port() const;
    // Answers requests until stop(), each connection on a thread of its own.
    void run();
    // Any thread (and a signal handler's flag poller): run() returns soon after.
    void stop();

    struct Impl; // the server's state, shared with its connections

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace nacre::tools
