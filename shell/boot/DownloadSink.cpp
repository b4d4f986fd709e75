#include "shell/boot/DownloadSink.h"

#include "engine/core/Files.h"
#include "engine/core/MainThread.h"
#include "engine/core/WorkerPool.h"
#include "engine/web/WebRequest.h"
#include "shell/boot/DeviceContent.h"
#include "shell/boot/Md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>

namespace nacre {

namespace {

// Pieces handed to a worker at once: few enough hand-overs, small enough to keep the disk busy.
constexpr size_t kPiece = 1 << 20;
// Bytes queued for the workers by every download together; past it the network thread waits,
// so a network faster than the disk cannot fill the memory.
constexpr size_t kQueuedLimit = 64 << 20;

std::mutex g_queuedMutex;
std::condition_variable g_queuedFell;
size_t g_queued = 0;

void addQueued(size_t n)
{
    std::unique_lock lock(g_queuedMutex);
    g_queuedFell.wait(lock, [] { return g_queued < kQueuedLimit; });
    g_queued += n;
}

void subQueued(size_t n)
{
    {
        std::lock_guard lock(g_queuedMutex);
        g_queued -= std::min(n, g_queued);
    }
    g_queuedFell.notify_all();
}

bool parseNumber(std::string_view s, uint64_t* out)
{
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

} // namespace

struct DownloadSink::Done : AsyncOperation {
    void complete() { markDone(); }
};

DownloadSink::DownloadSink(std::string path) : m_path(std::move(path)), m_done(std::make_shared<Done>()) {}

std::shared_ptr<AsyncOperation> DownloadSink::written() const { return m_done; }

DownloadSink::~DownloadSink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DownloadSink::begin(long status, uint64_t from, const Headers& headers)
{
    m_begun = true;
    if (status >= 300) {
        m_discard = true; // an error page is no content; the request reports the status
        return true;
    }
    std::string encoding = WebRequest::headerOf(headers, "Content-Encoding");
    bool identity = encoding.empty() || encoding == "identity";
    uint64_t length = 0;
    bool known = parseNumber(WebRequest::headerOf(headers, "Content-Length"), &length) && identity;
    // The transport asked for the range and checked that a 206 continues there: `from` is where
    // this body starts (0: the whole file, also when a 200 answered the range).
    m_start = from;
    m_expected = known ? from + length : 0;
    // A weak validator may name a different byte sequence, and a range of an encoded body
    // counts other bytes than the file's.
    m_validator = identity ? WebRequest::validatorOf(headers) : std::string();
    return true;
}

bool DownloadSink::write(std::string_view chunk)
{
    if (m_discard)
        return true;
    if (m_failed.load(std::memory_order_relaxed))
        return false;
    if (m_buffer.capacity() < kPiece)
        m_buffer.reserve(kPiece);
    m_buffer.append(chunk);
    if (m_buffer.size() >= kPiece) {
        push(std::move(m_buffer));
        m_buffer = std::string();
    }
    return true;
}

std::string DownloadSink::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void DownloadSink::fail(std::string text, bool disk)
{
    std::lock_guard lock(m_mutex);
    if (m_error.empty())
        m_error = std::move(text);
    if (disk)
        m_diskFailed = true;
    m_failed = true;
}

void DownloadSink::push(std::string piece)
{
    addQueued(piece.size());
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(piece));
        if (!m_scheduled)
            schedule = m_scheduled = true;
    }
    if (schedule)
        WorkerPool::post([self = shared_from_this()] { self->drain(); });
}

void DownloadSink::end(bool complete)
{
    MainThread::beginWork();
    // Nothing of the file came (no reply, or an error page), so nothing of an earlier try is
    // touched: a partial file stays for a resume.
    if ((!m_begun || m_discard) && !complete) {
        MainThread::post([self = shared_from_this()] {
            MainThread::endWork();
            self->m_done->complete();
        });
        return;
    }
    std::string rest = std::move(m_buffer);
    addQueued(rest.size());
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(rest));
        m_closing = true;
        if (!m_scheduled)
            schedule = m_scheduled = true;
    }
    if (schedule)
        WorkerPool::post([self = shared_from_this()] { self->drain(); });
}

bool DownloadSink::open(std::string* error, bool* disk)
{
    *disk = true;
    if (prepare && !prepare(error))
        return false;
    m_md5 = std::make_unique<Md5>();
    if (m_start == 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno == ELOOP && ::unlink(m_path.c_str()) == 0)
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            *error = "Failed to write '" + m_path + "': " + std::strerror(errno);
            return false;
        }
        if (onResumable && !m_validator.empty() && m_expected >= resumableSize)
            onResumable(m_validator, m_expected);
        return true;
    }
    // Continuing: the bytes already there are digested first, and anything past the resume point
    // (a piece written after the request failed) goes. Failing that is the network's retry to
    // make, from the start.
    *disk = false;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || uint64_t(st.st_size) < m_start || ::ftruncate(m_fd, off_t(m_start)) != 0) {
        *error = "Failed to continue '" + m_path + "': " +
                 (m_fd >= 0 && uint64_t(st.st_size) < m_start ? std::string("it is shorter than before") : std::strerror(errno));
        return false;
    }
    std::string buffer(kPiece, '\0');
    for (uint64_t at = 0; at < m_start;) {
        ssize_t n = ::pread(m_fd, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), m_start - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = "Failed to continue '" + m_path + "': " + (n < 0 ? std::strerror(errno) : "it is shorter than before");
            return false;
        }
        m_md5->update(std::string_view(buffer.data(), size_t(n)));
        at += uint64_t(n);
    }
    m_written = m_start;
    return true;
}

void DownloadSink::drain()
{
    for (;;) {
        std::string piece;
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                m_scheduled = false;
                return;
            }
            piece = std::move(m_queue.front());
            m_queue.pop_front();
            last = m_closing && m_queue.empty();
        }
        subQueued(piece.size());
        if (!m_failed) {
            std::string why;
            bool disk = false;
            if (!m_md5 && !open(&why, &disk)) {
                fail(why, disk);
            } else if (!piece.empty()) {
                if (writeAll(m_fd, piece, int64_t(m_written))) {
                    m_md5->update(piece);
                    m_written += piece.size();
                    DeviceContent::step("download");
                } else {
                    fail("Failed to write '" + m_path + "': " + std::strerror(errno ? errno : EIO), true);
                }
            }
        }
        if (last) {
            // The disk starts on the bytes now, so the commit's one sync has little left to wait for.
            if (m_fd >= 0 && !m_failed)
                ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            if (m_fd >= 0 && ::close(m_fd) != 0 && !m_failed)
                fail("Failed to write '" + m_path + "': " + std::strerror(errno), true);
            m_fd = -1;
            if (!m_failed && m_md5)
                m_digest = m_md5->hex();
            {
                std::lock_guard lock(m_mutex);
                m_scheduled = false;
            }
            MainThread::post([self = shared_from_this()] {
                MainThread::endWork();
                self->m_done->complete();
            });
            return;
        }
    }
}

} // namespace nacre
