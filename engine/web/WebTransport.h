// The network thread: one libcurl multi handle that runs every HTTP(S) transfer side by side, and
// the reads of file requests. Requests are never refused for being too many: past the per-host
// connection cap they wait their turn.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace nacre {

struct WebTransfer;

// The local file a plain absolute path or a file:// URL names (escapes decoded), or empty for
// anything else. Bundles read from local locations resolve names the same way.
std::string localFilePath(std::string_view url);

class WebTransport {
public:
    struct Settings {
        // Reaching the server, name lookup and TLS included.
        std::chrono::milliseconds connectTimeout{15000};
        // A transfer that moves no byte for this long ends with an error; there is no deadline
        // for the whole transfer, so a slow but steady download completes.
        std::chrono::milliseconds stallTimeout{30000};
        // Transfers to one scheme, host and port that run at once; the rest queue.
        int maxConnectionsPerHost = 64;
    };

    static WebTransport& instance();
    // False before first use and once the process has begun tearing it down.
    static bool isAlive();

    // Applies to transfers started afterwards.
    void configure(const Settings& settings);
    Settings settings() const;

    // Any thread. The transfer's onFinished runs on the network thread when it ends.
    void start(std::shared_ptr<WebTransfer> transfer);
    // Any thread. A transfer not yet finished ends with the error "Request aborted".
    void cancel(const std::shared_ptr<WebTransfer>& transfer);

    ~WebTransport();
    WebTransport(const WebTransport&) = delete;
    WebTransport& operator=(const WebTransport&) = delete;

private:
    WebTransport();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nacre
