// One transfer as the network thread sees it: what to fetch, and the results it fills in. The
// request object that owns it reads the results only after the network thread has finished it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nacre {

class WebBodySink;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebTransfer {
    // Set before the transfer starts; read-only afterwards.
    std::string method = "GET";
    std::string url;
    std::string body;
    HeaderList headers;
    bool statusIsError = false;   // an HTTP status of 400 or more fills `error`
    std::string outputPath;       // when set, the body goes to this file instead of `data`
    // With an output file: a failed transfer keeps what arrived in the partial file, and when that
    // file holds bytes and `resumeValidator` is usable, only the rest is asked for.
    bool resumable = false;
    std::string resumeValidator;  // guards every range request, the file's or rangeFrom
    uint64_t rangeFrom = 0;       // without a resumable file: the byte to ask from
    // Network thread, per body chunk as it arrives; returning false ends the transfer with an error.
    std::function<bool(std::string_view)> onChunk;
    // When set, the body goes here (after onChunk) instead of `data` or an output file.
    std::shared_ptr<WebBodySink> sink;
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> stallTimeout;
    std::optional<uint64_t> maxBodyBytes;     // 0: no limit
    std::optional<uint32_t> minimumRate;      // bytes per second; 0: no limit
    std::optional<std::chrono::seconds> minimumRateWindow;
    size_t receiveBufferBytes = 0;            // 0: libcurl's own
    // Network thread, exactly once, after every result below is written.
    std::function<void()> onFinished;

    // Results, written by the network thread before onFinished.
    long responseCode = 0;
    std::string reasonPhrase;     // as the server sent it
    HeaderList responseHeaders;   // of the final response, in order
    std::string error;            // empty on success
    bool transportError = false;  // no complete HTTP reply (or the file could not be read)
    std::string data;
    uint64_t resumedFrom = 0;     // the body continued a partial file of this many bytes

    std::atomic<uint64_t> received{0};
};

} // namespace nacre
