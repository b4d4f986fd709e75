// The body of one content download, written to its staging file and digested on the worker pool:
// the network thread only hands the bytes on. A resumed download continues the file it left and
// digests it from its first byte, so the check covers the whole file.
#pragma once

#include "engine/core/AsyncOperation.h"
#include "engine/web/WebBodySink.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace nacre {

class Md5;

class DownloadSink : public WebBodySink, public std::enable_shared_from_this<DownloadSink> {
public:
    // A reply that continues a range (WebRequest::setRange) continues the file an earlier try
    // left; any other starts it over.
    explicit DownloadSink(std::string path);
    ~DownloadSink() override;

    // Worker thread, before the file is opened: makes its folders; false with the reason.
    std::function<bool(std::string* error)> prepare;
    // Worker thread, once, when a reply of at least `resumableSize` bytes that names a
    // validator starts the file from its beginning: what a later resume needs.
    std::function<void(const std::string& validator, uint64_t size)> onResumable;
    uint64_t resumableSize = 1 << 20;

    bool begin(long status, uint64_t from, const Headers& headers) override;
    bool write(std::string_view chunk) override;
    std::string error() const override;
    // A request that succeeded makes its file even without a body; one that failed before any
    // body leaves an earlier try's file as it was, for a resume.
    void end(bool complete) override;

    // Done when the request has ended and every byte is written and the file closed.
    std::shared_ptr<AsyncOperation> written() const;

    // After written() is done.
    const std::string& digest() const { return m_digest; } // of the whole file; empty on failure
    uint64_t size() const { return m_written; }             // bytes in the file
    bool diskFailed() const { return m_diskFailed; }        // the device failed, not the network
    bool touched() const { return m_md5 != nullptr; }       // the file was opened (an earlier try's may be gone)
    const std::string& validator() const { return m_validator; }
    uint64_t expectedSize() const { return m_expected; }

private:
    struct Done;
    void push(std::string piece);
    void drain();
    bool open(std::string* error, bool* disk);
    void fail(std::string text, bool disk);

    const std::string m_path;

    // Network thread.
    std::string m_buffer;
    bool m_begun = false;
    bool m_discard = false;

    // Shared, under m_mutex.
    mutable std::mutex m_mutex;
    std::deque<std::string> m_queue;
    bool m_scheduled = false;
    bool m_closing = false;
    std::string m_error;
    std::atomic<bool> m_failed{false};

    // Set by begin() before any piece is queued, read by the worker after.
    uint64_t m_start = 0;
    std::string m_validator;
    uint64_t m_expected = 0;

    // Worker side (one drain at a time).
    int m_fd = -1;
    std::unique_ptr<Md5> m_md5;
    uint64_t m_written = 0;
    bool m_diskFailed = false;
    std::string m_digest;
    std::shared_ptr<Done> m_done;
};

} // namespace nacre
