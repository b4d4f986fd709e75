// An asynchronous web request: an HTTP(S) URL, a file:// URL or a plain absolute file path, fetched
// on the network thread and marked done on the main thread at the next frame, so routines can wait
// for it.
#pragma once

#include "engine/core/AsyncOperation.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nacre {

struct WebTransfer;
class WebBodySink;
class WebRequest;
using WebRequestPtr = std::shared_ptr<WebRequest>;

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
    struct Key {};

public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Runs on the network thread for every piece of the body as it arrives (a file's too), before the
    // request is done; returning false ends the request with an error.
    using ChunkHandler = std::function<bool(std::string_view chunk)>;

    // A request to configure, then send().
    static WebRequestPtr create(std::string method, std::string url);
    // Sent at once. Any HTTP reply counts as success; only a transport failure sets error().
    static WebRequestPtr get(std::string url);
    static WebRequestPtr post(std::string url, std::string body, Headers headers = {});
    // The simple fetch: a GET whose error() is also set, to "<code> <reason phrase>", for an HTTP
    // status of 400 or more.
    static WebRequestPtr fetch(std::string url);

    WebRequest(Key, std::string method, std::string url);
    // A request dropped while in flight is cancelled; nothing of it reaches the main thread.
    ~WebRequest() override;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Before send() only.
    void setBody(std::string body);
    void setHeader(std::string name, std::string value);
    void setStatusIsError(bool enabled);
    void setChunkHandler(ChunkHandler handler);
    // The body goes to this file (missing folders are created) instead of bytes(). It fills
    // partialFilePath(path) and is renamed into place once complete, so the file at `path` is
    // never half-written; the partial file is removed if the request ends with an error.
    void setOutputFile(std::string path);
    // Makes an output file resumable: a request that fails part-way keeps what it received in the
    // partial file, and a later request for the same output file asks only for the rest, if the
    // server's copy still matches `validator` (the validator() an earlier reply gave; empty when
    // none is known yet). The server decides: a range reply continues the partial file, a full
    // reply (the file changed, or the server ignores ranges) replaces it, so two versions are
    // never spliced. The chunk handler sees the kept bytes first, so it always sees the whole file.
    void setResumable(std::string validator);
    // The body goes to this sink, on the network thread, instead of bytes() or a file.
    void setBodySink(std::shared_ptr<WebBodySink> sink);
    // Asks for the resource from byte `from` on, if the server's copy still matches `validator`
    // (If-Range), for a body that the caller continues itself (a sink): a 206 must start at
    // `from` or the request fails; a 200 is the whole resource, which the sink learns through its
    // begin(). Without a validator the whole resource is asked for. Not for resumable files, whose
    // partial file gives the byte.
    void setRange(uint64_t from, std::string validator);
    // Override the transport's settings for this request.
    void setConnectTimeout(std::chrono::milliseconds timeout);
    void setStallTimeout(std::chrono::milliseconds timeout);
    // The largest body accepted, in memory or in the output file; 0: no limit.
    void setMaxBodyBytes(uint64_t bytes);
    // Slower than `bytesPerSecond` over `window` ends the request; 0 turns the check off.
    void setMinimumRate(uint32_t bytesPerSecond, std::chrono::seconds window);

    // Before send(): whether a headless run's clock holds game time still while it is in flight
    // (the default, so start-up's downloads and bundle loads finish "instantly" in game time). A
    // script's own requests pass false: a game that polls a server sees its time go on.
    void setHoldsTime(bool holds);

    // Main thread. A request is sent once; later calls do nothing.
    void send();
    // Main thread. Ends a request in flight with the error "Request aborted"; it is done at the next
    // frame like any other.
    void abort();

    const std::string& method() const { return m_method; }
    const std::string& url() const { return m_url; }
    bool isSent() const { return m_sent; }
    // Body bytes received so far; any thread, any time.
    uint64_t bytesReceived() const;

    // Results: empty or zero until isDone().
    // The HTTP status; 0 for files and when no reply came.
    long responseCode() const;
    // Empty on success.
    const std::string& error() const;
    // The request got no complete reply (or the file could not be read).
    bool isNetworkError() const;
    bool isHttpError() const { return responseCode() >= 400; }
    const Headers& responseHeaders() const;
    // The value of the last header of that name, compared without regard to case; empty if none.
    std::string responseHeader(std::string_view name) const;
    // What identifies this version of the resource for a later resumed request: the reply's
    // strong ETag, else its Last-Modified; empty when it gave neither. Set after failures too.
    std::string validator() const;
    // The same from a list of reply headers (a body sink's).
    static std::string validatorOf(const Headers& headers);
    // The last value of a header in a list, its name compared without regard to case.
    static std::string headerOf(const Headers& headers, std::string_view name);
    // How many bytes of the output file an earlier request had left and this one continued.
    uint64_t resumedFrom() const;
    const std::string& bytes() const;
    // The body as UTF-8 text, decoded from the charset of the reply's Content-Type (UTF-8 when none
    // is named or it is unknown).
    const std::string& text() const;

    // The standard reason phrase of an HTTP status; empty for a code without one.
    static std::string reasonPhrase(long code);

private:
    void finish();

    std::string m_method;
    std::string m_url;
    bool m_sent = false;
    bool m_holdsTime = true;
    std::shared_ptr<WebTransfer> m_transfer;
    mutable bool m_textReady = false;
    mutable std::string m_text;
};

} // namespace nacre
