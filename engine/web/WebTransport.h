// The network thread: one libcurl multi handle that runs every HTTP(S) transfer side by side, and
// the reads of file requests. Requests are never refused for being too many: past the per-host
// connection cap they wait their turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nacre {

struct WebTransfer;

// The local file a plain absolute path or a file:// URL names (escapes decoded), or empty for
// anything else. Bundles read from local locations resolve names the same way.
std::string localFilePath(std::string_view url);

// Where a request writing to `outputPath` keeps the body until it is complete, and a resumable one
// keeps what arrived when it fails.
std::string partialFilePath(const std::string& outputPath);

class WebTransport {
public:
    struct Settings {
        // Reaching the server, name lookup and TLS included.
        std::chrono::milliseconds connectTimeout{15000};
        // A transfer that moves no byte for this long ends with an error; there is no deadline
        // for the whole transfer, so a slow but steady download completes.
        std::chrono::milliseconds stallTimeout{30000};
        // A transfer slower than this many bytes a second over the whole window ends with an error:
        // a server trickling a byte now and then never trips the stall limit, and must not hold a
        // transfer open for ever. 0 turns the check off.
        uint32_t minimumRate = 300;
        std::chrono::seconds minimumRateWindow{15};
        // The largest body kept in memory; a reply announcing or sending more ends with an error
        // before it can exhaust memory. Bodies written to a file have no limit unless the request
        // sets one. 0: no limit.
        uint64_t maxBodyBytes = uint64_t(256) << 20;
        // Bytes libcurl receives at a time per transfer (its own default is 16 KiB).
        size_t receiveBufferBytes = 256 * 1024;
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
