/*
 * Runs HTTP(S) transfers side by side on one network thread over a libcurl multi handle, and reads
 * local files on that same thread. start() and cancel() append to lists under a mutex and wake the
 * thread; run() takes the lists, queues HTTP transfers by origin, starts as many as the cap allows
 * and drives libcurl. Received bytes go from the libcurl callbacks through Running to its
 * BodySink, which feeds the chunk handler and then a body sink, a file or memory. When the loop
 * ends a transfer, finish() comes last, after the results are written, because its onFinished call
 * lets the owner read them.
 */
#include "engine/web/WebTransport.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Strings.h"
#include "engine/web/CurlCommon.h"
#include "engine/web/Url.h"
#include "engine/web/WebBodySink.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace nacre {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kAborted = "Request aborted";

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool isHttpUrl(std::string_view url) { return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"); }

// Decodes %XX pairs and copies anything else unchanged, so a stray or cut-off '%' survives:
// "a%2Fb" gives "a/b" (2 * 16 + 15 = 47), while "50%" and "%zz" stay as they are.
std::string percentDecode(std::string_view s)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = char(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The local path of a file request, or empty when the URL is neither a plain absolute path nor a
// local file:// URL.
std::string localPathOf(std::string_view url)
{
    if (!url.empty() && url.front() == '/')
        return std::string(url);
    if (!startsWithNoCase(url, "file://"))
        return {};
    std::string_view rest = url.substr(7);
    // Nine characters are dropped, not ten, so the slash stays and the path remains absolute:
    // "localhost/tmp/a" becomes "/tmp/a". Any other host name fails the check for a leading slash
    // below.
    if (startsWithNoCase(rest, "localhost/"))
        rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/')
        return {};
    // Paths here are formed by joining a folder and a name, so they are usually not escaped; an
    // escaped URL from elsewhere still finds its file.
    std::string raw(rest);
    // The name is tried as written first, so a file really called "a%20b" is found; only if it
    // does not exist is "a b" returned. Plain absolute paths returned above are never decoded.
    if (raw.find('%') != std::string::npos && access(raw.c_str(), F_OK) != 0)
        return percentDecode(raw);
    return raw;
}

std::string systemError(int err) { return std::strerror(err); }

// Where the body goes: the chunk handler first, then the output file or memory. The output file is
// filled under a temporary name (AtomicFile's) and renamed once complete, so a crash never leaves
// half a file at the final name; a resumable one fills its one partial file, kept across failures.
class BodySink {
public:
    // The limit is copied here, so maxBodyBytes must be settled before construction; start() does
    // that. An unset limit counts as 0, which means none.
    explicit BodySink(WebTransfer& t) : m_t(t), m_limit(t.maxBodyBytes.value_or(0)) {}
    ~BodySink() { close(false); }

    uint64_t limit() const { return m_limit; }

    // Before the transfer. *offset gets the byte to continue from: the size of a resumable
    // partial file when its validator can guard the range, else 0.
    bool open(std::string& error, uint64_t* offset)
    {
        *offset = 0;
        if (m_t.outputPath.empty())
            return true;
        std::error_code ec;
        auto parent = std::filesystem::path(m_t.outputPath).parent_path();
        // A failure here is not reported on its own: the open that follows fails too and supplies
        // the error.
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
        if (!m_t.resumable) {
            std::string why;
            if (!m_writer.open(m_t.outputPath, &why)) {
                error = "Cannot create file '" + m_t.outputPath + "': " + systemError(errno);
                return false;
            }
            // Borrowed from the writer, which stays in charge of closing it; close() therefore
            // goes through commit() or discard() for a plain file and never closes this descriptor
            // itself.
            m_fd = m_writer.fd();
            return true;
        }
        m_partPath = partialFilePath(m_t.outputPath);
        // Opened without O_TRUNC, since the reply decides whether the old bytes are still good.
        // begin() later cuts the file to the agreed offset, which is 0 when the body starts
        // afresh.
        m_fd = ::open(m_partPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            error = "Cannot create file '" + m_t.outputPath + "': " + systemError(errno);
            return false;
        }
        struct stat st {};
        if (!m_t.resumeValidator.empty() && ::fstat(m_fd, &st) == 0 && st.st_size > 0)
            *offset = uint64_t(st.st_size);
        return true;
    }

    // Once the final reply's headers are in. `status` 0 is a file read. A resumable file keeps its
    // partial bytes through any reply that is not the resource (an error page is no part of it).
    bool begin(long status, uint64_t offset, std::string& error)
    {
        // Takes effect once per transfer. headersDone() calls it with the reply's status; write()
        // and close() call it with 0 for a body that had no headers, such as a file read.
        if (m_begun)
            return true;
        m_begun = true;
        m_status = status;
        if (m_t.sink) {
            m_t.resumedFrom = offset;
            return callSink([&] { return m_t.sink->begin(status, offset, m_t.responseHeaders); }, error);
        }
        // An ignored reply leaves the file untouched: write() counts its bytes but neither stores
        // them nor shows them to the chunk handler, and close() refuses to rename the partial file
        // into place.
        if (m_t.resumable && status != 0 && status != 200 && status != 206) {
            m_ignore = true;
            // The partial file is longer than the server's: it cannot be continued.
            m_discard = status == 416;
            return true;
        }
        m_t.resumedFrom = offset;
        // Kept bytes count towards the limit, which is for the whole file and not for this reply
        // alone.
        m_written = offset;
        if (m_fd < 0)
            return true;
        // Makes the file end exactly where the new body starts. With 1000 bytes kept, a 206 from
        // byte 1000 leaves them and writes after them, while a 200 comes with offset 0 and empties
        // the file first.
        if (::ftruncate(m_fd, off_t(offset)) != 0 || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
            error = "Cannot write file '" + m_t.outputPath + "': " + systemError(errno);
            return false;
        }
        // The chunk handler sees the whole file, the kept bytes first.
        std::string buffer;
        // Replays the kept bytes in pieces of at most 256 KiB. pread() does not move the file
        // position, so the writes that follow still land at `offset`, where lseek() put it.
        for (uint64_t at = 0; at < offset && m_t.onChunk;) {
            buffer.resize(size_t(std::min<uint64_t>(offset - at, 256 * 1024)));
            ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = "Cannot read file '" + m_partPath + "': " +
                        (n < 0 ? systemError(errno) : std::string("it is shorter than before"));
                // The kept bytes cannot be read back, so continuing from them again would fail the
                // same way; close() removes the partial file.
                m_discard = true;
                return false;
            }
            if (!handOver(std::string_view(buffer.data(), size_t(n)), error))
                return false;
            at += uint64_t(n);
        }
        return true;
    }

    bool write(std::string_view chunk, std::string& error)
    {
        if (!m_begun && !begin(0, 0, error))
            return false;
        // Counts the bytes of this reply, ignored ones included, but not those kept from before.
        // Relaxed order is enough because the counter publishes no other data.
        m_t.received.fetch_add(chunk.size(), std::memory_order_relaxed);
        if (m_ignore)
            return true;
        // Checked before the chunk is handed on, so no part of the chunk that crosses the limit is
        // stored. For a file with 600 bytes kept and a limit of 1000, a chunk of 500 makes 1100
        // and ends the transfer.
        if (m_limit && m_written + chunk.size() > m_limit) {
            error = curl::tooLargeText(m_limit);
            m_discard = true;
            return false;
        }
        m_written += chunk.size();
        if (!handOver(chunk, error))
            return false;
        if (m_t.sink) {
            if (!callSink([&] { return m_t.sink->write(chunk); }, error))
                return false;
        } else if (m_fd >= 0) {
            if (!writeAll(m_fd, chunk)) {
                error = "Cannot write file '" + m_t.outputPath + "': " + systemError(errno);
                return false;
            }
        } else if (m_t.outputPath.empty()) {
            m_t.data.append(chunk);
        }
        return true;
    }

    // The partial file of a resumable request is of no further use (it cannot be continued).
    void discard() { m_discard = true; }

    // Renames the file into place when `keep`; otherwise removes it, unless it is a resumable
    // partial worth continuing. Fills `error` if keeping fails.
    void close(bool keep, std::string* error = nullptr)
    {
        // Also makes a second call harmless: m_fd is cleared below, so the destructor's
        // close(false) does nothing after an explicit close.
        if (m_fd < 0)
            return;
        if (keep && !m_begun) {
            std::string ignored;
            begin(0, 0, ignored); // an empty body still makes an empty file
        }
        const int fd = std::exchange(m_fd, -1);
        if (!m_t.resumable) {
            std::string why;
            if (!keep)
                m_writer.discard();
            else if (!m_writer.commit(false, &why) && error)
                *error = "Cannot write file '" + m_t.outputPath + "': " + systemError(errno);
            return;
        }
        bool ok = ::close(fd) == 0;
        int closeErr = errno;
        // The transfer itself succeeded but its reply was an error page, so there is nothing to
        // rename. Clearing `keep` lets the partial file survive below, unless begin() marked it
        // for removal on a 416.
        if (keep && m_ignore) {
            if (error)
                *error = "Reply " + std::to_string(m_status) + " is not the file; '" + m_t.outputPath +
                         "' is left as it was";
            keep = false;
        } else if (keep && ok && std::rename(m_partPath.c_str(), m_t.outputPath.c_str()) == 0) {
            return;
        } else if (keep && error) {
            *error = "Cannot write file '" + m_t.outputPath + "': " + systemError(ok ? errno : closeErr);
        }
        // `keep` is still true here only if closing or renaming failed. The partial file goes then
        // and after a discard; any other failure leaves it for the next attempt to continue.
        if (m_discard || keep)
            ::unlink(m_partPath.c_str());
    }

private:
    // Turns a false return or a standard exception from the body sink into an error text, since
    // the calls come from inside libcurl's C callbacks. The text must not end up empty, because
    // end() and readFile() take an empty error for success; hence the fallback.
    template <class F>
    bool callSink(F&& call, std::string& error)
    {
        try {
            if (call())
                return true;
            error = m_t.sink->error();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error.empty())
            error = "Transfer ended by its body sink";
        return false;
    }

    // True means carry on, also when no handler is set. Exceptions stop here and become an error
    // text, because this runs inside libcurl's C callbacks, through which nothing may be thrown.
    bool handOver(std::string_view chunk, std::string& error)
    {
        if (!m_t.onChunk)
            return true;
        try {
            if (m_t.onChunk(chunk))
                return true;
            error = "Transfer ended by its chunk handler";
        } catch (const std::exception& e) {
            error = std::string("Chunk handler failed: ") + e.what();
        } catch (...) {
            error = "Chunk handler failed";
        }
        return false;
    }

    WebTransfer& m_t;
    uint64_t m_limit = 0;
    uint64_t m_written = 0;
    AtomicFile::Writer m_writer; // a plain output file
    int m_fd = -1;                // the writer's, or a resumable request's partial file
    long m_status = 0;
    bool m_begun = false;
    bool m_ignore = false;
    bool m_discard = false;
    std::string m_partPath;
};

// Reads a local file through the same BodySink as an HTTP body, so handler, limit and output file
// work alike. It runs to its end within accept(); a cancel that arrives meanwhile finds the
// transfer finished and changes nothing.
void readFile(WebTransfer& t, const std::string& path)
{
    auto fail = [&](std::string text) {
        t.error = std::move(text);
        t.transportError = true;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("Cannot read file '" + path + "': " + systemError(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Devices and pipes could stream forever and hold the network thread.
        std::string reason = fstat(fd, &st) != 0 ? systemError(errno)
                             : S_ISDIR(st.st_mode) ? systemError(EISDIR)
                                                   : std::string("not a regular file");
        ::close(fd);
        return fail("Cannot read file '" + path + "': " + reason);
    }
    BodySink sink(t);
    // Refuses an oversized file before any output is created. write() checks again as the bytes
    // come, which covers a file that grows while it is read.
    if (sink.limit() && uint64_t(st.st_size) > sink.limit()) {
        ::close(fd);
        return fail("Cannot read file '" + path + "': " + std::to_string(st.st_size) +
                    " bytes, over the limit of " + std::to_string(sink.limit()) + " bytes");
    }
    std::string error;
    uint64_t offset = 0; // a local file is read whole, never continued
    // Even if a partial file exists, the first write() calls begin(0, 0), which empties it.
    if (!sink.open(error, &offset)) {
        ::close(fd);
        return fail(error);
    }
    if (t.outputPath.empty() && !t.sink)
        t.data.reserve(size_t(st.st_size));
    std::string buffer(256 * 1024, '\0');
    while (error.empty()) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "Cannot read file '" + path + "': " + systemError(errno);
            break;
        }
        if (n == 0)
            break;
        // The return value is not needed: a failed write fills `error`, which ends the loop.
        sink.write(std::string_view(buffer.data(), size_t(n)), error);
    }
    ::close(fd);
    sink.close(error.empty(), &error);
    if (!error.empty())
        fail(error);
}

// The last step for a transfer, on the network thread. The body sink hears first whether it
// succeeded, and may get end(false) without a begin() when the transfer ended before any reply.
// Standard exceptions from either callee are logged so that they do not end the network thread.
// Nothing may write results after this, as the owner can read them from onFinished on.
void finish(WebTransfer& t)
{
    if (t.sink) {
        try {
            t.sink->end(t.error.empty());
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to end the body of web request '") + t.url + "': " + e.what());
        }
    }
    if (!t.onFinished)
        return;
    try {
        t.onFinished();
    } catch (const std::exception& e) {
        Log::error(std::string("Failed to hand over web request '") + t.url + "': " + e.what());
    }
}

// One HTTP transfer on the multi handle. Touched only by the network thread.
struct Running {
    // Shares ownership, so the transfer outlives libcurl's use of its body and the raw pointer
    // that serves as its key in `running`.
    std::shared_ptr<WebTransfer> t;
    std::string host;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    BodySink sink;
    std::string sinkError;
    // libcurl writes here through a pointer, as the callbacks reach this object through one, so a
    // Running must not move while its handle exists; `running` therefore holds it by unique_ptr.
    char errorBuffer[CURL_ERROR_SIZE];
    Clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    std::chrono::milliseconds stall;
    uint64_t rangeFrom = 0; // the byte a range request asked for; 0: the whole body
    long status = 0;        // of the header block being read
    bool bodyStarted = false;

    // `t` is declared before `sink` and so is initialised first; swapping the two members would
    // make sink(*t) use an empty pointer.
    explicit Running(std::shared_ptr<WebTransfer> transfer) : t(std::move(transfer)), sink(*t) {}

    // At the end of each header block: interim replies and followed redirects are skipped; the
    // final reply's size is checked against the limit and its kind tells the sink where the body
    // starts. False ends the transfer.
    bool headersDone()
    {
        if (bodyStarted || (status >= 100 && status < 200))
            return true;
        auto header = [&](std::string_view name) { return WebRequest::headerOf(t->responseHeaders, name); };
        // Returning true while bodyStarted is false leaves the decision to the next header block:
        // 100, then 302 with a Location, then 200 starts the sink once, with 200.
        if (status >= 300 && status < 400 && !header("Location").empty())
            return true;
        bodyStarted = true;
        uint64_t from = 0;
        // A 200 in answer to a range request carries the whole body, so `from` stays 0 and begin()
        // drops the kept bytes.
        if (rangeFrom > 0 && status == 206) {
            // "bytes 1000-1999/2000": the reply must continue exactly where the kept bytes end.
            const std::string range = header("Content-Range");
            uint64_t start = 0;
            std::string_view spec = startsWithNoCase(range, "bytes ") ? std::string_view(range).substr(6) : "";
            if (!curl::parseByteCount(spec.substr(0, spec.find('-')), &start) || start != rangeFrom) {
                sinkError = "Range reply starts at " + (range.empty() ? std::string("no Content-Range") : "'" + range + "'") +
                            ", not at byte " + std::to_string(rangeFrom);
                sink.discard();
                return false;
            }
            from = rangeFrom;
        }
        uint64_t length = 0;
        // The Content-Length of a 206 covers only the rest, so the kept part is added: 600 kept
        // and 500 to come is 1100, over a limit of 1000. A reply without a usable length is caught
        // by write() instead.
        if (sink.limit() && curl::parseByteCount(header("Content-Length"), &length) && from + length > sink.limit()) {
            sinkError = curl::tooLargeText(sink.limit(), from + length);
            sink.discard();
            return false;
        }
        return sink.begin(status, from, sinkError);
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Running*>(user);
    size_t n = size * count;
    r->lastActivity = Clock::now();
    // The header callback has normally started the body already. A false result leaves its reason
    // in sinkError, which end() prefers to libcurl's plain write error.
    if (!r->bodyStarted && !r->headersDone())
        return n == 0 ? 1 : 0;
    if (!r->sink.write(std::string_view(data, n), r->sinkError))
        return n == 0 ? 1 : 0; // any count other than n makes curl stop with a write error
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Running*>(user);
    size_t n = size * count;
    r->lastActivity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 206 Partial Content"
        auto space = line.find(' ');
        // The three characters after the first space are the code: "206" in the example. The line
        // then goes on to addHeaderLine() below, while the blank line that ends a block returns
        // before it.
        r->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
        return r->headersDone() ? n : 0;
    }
    curl::addHeaderLine(line, r->t->responseHeaders, r->t->reasonPhrase);
    return n;
}

// libcurl calls this even when nothing moves, so only a change in the totals counts as activity.
// It also notices upload progress, which the body and header callbacks do not see.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto* r = static_cast<Running*>(user);
    if (down != r->lastDown || up != r->lastUp) {
        r->lastDown = down;
        r->lastUp = up;
        r->lastActivity = Clock::now();
    }
    return 0;
}

} // namespace

std::string localFilePath(std::string_view url) { return localPathOf(url); }

std::string partialFilePath(const std::string& outputPath) { return AtomicFile::partialPath(outputPath); }

// The mutex guards settings, incoming, cancels and stopping. `multi` is created before the thread
// starts and freed after it has been joined; in between, other threads use it for
// curl_multi_wakeup() alone, which libcurl allows from any thread.
struct WebTransport::Impl {
    mutable std::mutex mutex;
    Settings settings;
    std::vector<std::shared_ptr<WebTransfer>> incoming;
    std::vector<std::shared_ptr<WebTransfer>> cancels;
    bool stopping = false;
    CURLM* multi = nullptr;
    std::thread thread;

    // Network thread only.
    std::map<std::string, std::deque<std::shared_ptr<WebTransfer>>> waiting;
    // Transfers now on the multi handle, by origin. begin() adds one when it hands a transfer to
    // libcurl and end() takes it away; a missed pair would shift the cap for that origin.
    std::map<std::string, int> runningByHost;
    std::unordered_map<WebTransfer*, std::unique_ptr<Running>> running;
    int maxPerHost = 1;

    void run();
    void accept(std::shared_ptr<WebTransfer> t);
    void cancelOne(const std::shared_ptr<WebTransfer>& t);
    void startWaiting();
    void begin(std::shared_ptr<WebTransfer> t, const std::string& host);
    void end(Running* r, CURLcode code, std::string error);
    void endStalled();
};

namespace {
// Kept outside the instance so that isAlive() neither creates the transport nor touches it after
// its destruction.
std::atomic<bool> g_transportAlive{false};
}

bool WebTransport::isAlive() { return g_transportAlive.load(); }

WebTransport& WebTransport::instance()
{
    static WebTransport transport;
    return transport;
}

WebTransport::WebTransport() : m_impl(std::make_unique<Impl>())
{
    curl::globalInit();
    // The multi handle must exist before the thread starts, because run() uses it at once.
    m_impl->multi = curl_multi_init();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    g_transportAlive = true;
}

WebTransport::~WebTransport()
{
    g_transportAlive = false;
    {
        std::lock_guard lock(m_impl->mutex);
        // The flag is set before the wakeup, so the thread leaves its poll, finds it at the top of
        // the loop and returns. After join() this thread alone touches the handles.
        m_impl->stopping = true;
    }
    curl_multi_wakeup(m_impl->multi);
    m_impl->thread.join();
    for (auto& [key, r] : m_impl->running) {
        // libcurl wants an easy handle taken off the multi handle before it is cleaned up, and a
        // header list freed only once its handle no longer uses it.
        curl_multi_remove_handle(m_impl->multi, r->easy);
        curl_easy_cleanup(r->easy);
        curl_slist_free_all(r->headers);
    }
    // Destroying each BodySink closes its file: a plain output's temporary file is removed, while
    // a resumable partial file stays unless it was marked for discard.
    m_impl->running.clear();
    curl_multi_cleanup(m_impl->multi);
}

// Most values are copied into a transfer by start(), so queued ones keep theirs. The per-host cap
// is read anew on each round of run() and so also applies to transfers already waiting.
void WebTransport::configure(const Settings& settings)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->settings = settings;
}

WebTransport::Settings WebTransport::settings() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->settings;
}

// Fills in what the request left unset, which begin() relies on when it dereferences the timeouts
// and the rate without checking. The transfer must not be null, and the caller must leave its
// inputs alone from here on, as the network thread reads them without a lock.
void WebTransport::start(std::shared_ptr<WebTransfer> transfer)
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (!transfer->connectTimeout)
            transfer->connectTimeout = m_impl->settings.connectTimeout;
        if (!transfer->stallTimeout)
            transfer->stallTimeout = m_impl->settings.stallTimeout;
        // The default limit protects memory, so a body bound for a file gets 0, no limit, unless
        // the request chose one.
        if (!transfer->maxBodyBytes)
            transfer->maxBodyBytes = transfer->outputPath.empty() ? m_impl->settings.maxBodyBytes : 0;
        // Rate and window are taken as a pair; a request that sets its own rate also supplies its
        // own window, or it counts as 0 seconds.
        if (!transfer->minimumRate) {
            transfer->minimumRate = m_impl->settings.minimumRate;
            transfer->minimumRateWindow = m_impl->settings.minimumRateWindow;
        }
        if (!transfer->receiveBufferBytes)
            transfer->receiveBufferBytes = m_impl->settings.receiveBufferBytes;
        m_impl->incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(m_impl->multi);
}

void WebTransport::cancel(const std::shared_ptr<WebTransfer>& transfer)
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->cancels.push_back(transfer);
    }
    curl_multi_wakeup(m_impl->multi);
}

void WebTransport::Impl::run()
{
    for (;;) {
        std::vector<std::shared_ptr<WebTransfer>> newTransfers;
        std::vector<std::shared_ptr<WebTransfer>> newCancels;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            // The lists are swapped out so that the work below runs without the mutex. onFinished
            // may therefore call start() or cancel() without deadlock; what it adds is picked up
            // on the next round.
            newTransfers.swap(incoming);
            newCancels.swap(cancels);
            maxPerHost = std::max(1, settings.maxConnectionsPerHost);
        }
        // New transfers come before cancels, so one started and cancelled between two rounds is
        // already queued when cancelOne() looks for it.
        for (auto& t : newTransfers)
            accept(std::move(t));
        for (auto& t : newCancels)
            cancelOne(t);
        startWaiting();

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Running* r = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &r);
            // The result is copied into the argument before the call, since removing the handle
            // inside end() makes `msg` invalid.
            end(r, msg->data.result, {});
        }
        endStalled();
        // Fills the places just freed by finished and stalled transfers before the wait, not a
        // round later.
        startWaiting();

        // While transfers run, wake often enough to notice a stall promptly.
        int timeout = running.empty() ? 1000 : 100;
        curl_multi_poll(multi, nullptr, 0, timeout, nullptr);
    }
}

void WebTransport::Impl::accept(std::shared_ptr<WebTransfer> t)
{
    if (isHttpUrl(t->url)) {
        // Scheme, host and port: the unit that the per-host connection cap counts.
        waiting[Url::origin(t->url)].push_back(std::move(t));
        return;
    }
    // File requests are finished right here; they pass through neither the queues nor the per-host
    // cap.
    std::string path = localFilePath(t->url);
    if (path.empty()) {
        t->error = "Unsupported URL '" + t->url + "': expected an absolute file path or a file://, http:// or https:// URL";
        t->transportError = true;
    } else {
        readFile(*t, path);
    }
    finish(*t);
}

void WebTransport::Impl::cancelOne(const std::shared_ptr<WebTransfer>& t)
{
    if (auto it = running.find(t.get()); it != running.end()) {
        // The text alone marks the failure: end() gives a passed error priority over the CURLE_OK
        // beside it.
        end(it->second.get(), CURLE_OK, kAborted);
        return;
    }
    for (auto& [host, queue] : waiting) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->get() == t.get()) {
                // A waiting transfer has no handle, open file or place in the count yet, so
                // setting its results is enough. A queue left empty is erased by the next
                // startWaiting().
                queue.erase(it);
                t->error = kAborted;
                t->transportError = true;
                finish(*t);
                return;
            }
        }
    }
    // Already finished: nothing to do.
}

// Starts transfers in arrival order until each origin reaches the cap: with a cap of 64 and 70
// queued, 64 start and 6 wait. `count` refers to the entry that begin() increments, so the loop
// sees each start. Callbacks run by a failing begin() add to `incoming` and not to `waiting`,
// which keeps this iteration valid.
void WebTransport::Impl::startWaiting()
{
    for (auto it = waiting.begin(); it != waiting.end();) {
        auto& [host, queue] = *it;
        int& count = runningByHost[host];
        while (!queue.empty() && count < maxPerHost) {
            auto t = std::move(queue.front());
            queue.pop_front();
            begin(std::move(t), host);
        }
        it = queue.empty() ? waiting.erase(it) : std::next(it);
    }
}

void WebTransport::Impl::begin(std::shared_ptr<WebTransfer> t, const std::string& host)
{
    auto owned = std::make_unique<Running>(std::move(t));
    Running* r = owned.get();
    WebTransfer& tr = *r->t;
    // A copy, because `host` refers to a key of `waiting` that startWaiting() may erase while
    // end() still needs the name.
    r->host = host;
    r->stall = *tr.stallTimeout;
    r->lastActivity = Clock::now();

    std::string error;
    // On failure the transfer ends before it is counted or has a libcurl handle, so end() is not
    // involved; `owned` frees the Running on return.
    if (!r->sink.open(error, &r->rangeFrom)) {
        tr.error = error;
        tr.transportError = true;
        finish(tr);
        return;
    }
    // Without a validator the requested start is ignored and the whole body is fetched, because a
    // changed resource could not be told from the same one.
    if (tr.rangeFrom > 0 && !tr.resumeValidator.empty())
        r->rangeFrom = tr.rangeFrom;

    CURL* e = curl_easy_init();
    r->easy = e;
    curl::applyCommonOptions(e, *tr.connectTimeout, r->errorBuffer);
    curl::applyLimits(e, *tr.minimumRate, tr.minimumRateWindow.value_or(std::chrono::seconds(0)), tr.receiveBufferBytes);
    if (tr.resumable || r->rangeFrom > 0) {
        // Ranges count bytes of what the server stores; a compressed reply would count others.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, nullptr);
    }
    if (r->rangeFrom > 0) {
        // An offset of 1000 gives "1000-", from there to the end. If-Range makes the server send
        // that part only while the validator still matches, and the whole body with a 200
        // otherwise. libcurl copies both strings, so the temporaries may go.
        curl_easy_setopt(e, CURLOPT_RANGE, (std::to_string(r->rangeFrom) + "-").c_str());
        r->headers = curl_slist_append(r->headers, ("If-Range: " + tr.resumeValidator).c_str());
    }
    curl_easy_setopt(e, CURLOPT_URL, tr.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, r);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    if (tr.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(tr.body.size()));
        // libcurl does not copy this data; it reads tr.body until the transfer ends, so the body
        // must stay unchanged. The size is given separately, so a body may contain zero bytes.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, tr.body.c_str());
    } else if (tr.method == "HEAD") {
        // Tells libcurl to expect no body; sending HEAD merely as a custom method would leave it
        // waiting for one.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (tr.method != "GET") {
        // Replaces just the method word. With a body, the POST fields below make libcurl send it
        // under that name, for example PUT. A GET reaches none of these branches, so its body is
        // not sent.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, tr.method.c_str());
        if (!tr.body.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(tr.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, tr.body.c_str());
        }
    }
    for (auto& [name, value] : tr.headers) {
        // In libcurl's header list "Name:" removes a header, while "Name;" sends it with an empty
        // value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        r->headers = curl_slist_append(r->headers, line.c_str());
    }
    // A body never waits a second for "100 Continue" from servers that do not send it.
    r->headers = curl_slist_append(r->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);

    ++runningByHost[host];
    running.emplace(r->t.get(), std::move(owned));
    curl_multi_add_handle(multi, e);
}

// The one way out for a transfer that libcurl has taken on, whether done, stalled or cancelled.
// The error is the first of the caller's text, the sink's reason and libcurl's code. `r` must not
// be used once this returns.
void WebTransport::Impl::end(Running* r, CURLcode code, std::string error)
{
    // Taken out of the map but kept alive by `node`, so `r` remains valid until the reset below;
    // `t` keeps the transfer itself until finish() is through.
    auto node = running.extract(r->t.get());
    std::shared_ptr<WebTransfer> t = r->t;
    curl_multi_remove_handle(multi, r->easy);
    curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &t->responseCode);

    bool transport = true;
    if (error.empty() && !r->sinkError.empty())
        error = r->sinkError;
    if (error.empty() && code != CURLE_OK)
        error = curl::errorText(code, r->errorBuffer, *t->minimumRate, t->minimumRateWindow.value_or(std::chrono::seconds(0)));
    // A complete HTTP reply is no transport error even when its status is one: a 404 with
    // statusIsError fills `error` and leaves transportError false.
    if (error.empty()) {
        transport = false;
        if (t->statusIsError && t->responseCode >= 400)
            error = curl::statusText(t->responseCode, t->reasonPhrase);
    }
    // Closing can fail as well, for instance when renaming, so the outcome before it is remembered
    // to tell a storage failure from an earlier one.
    bool keptBefore = error.empty();
    r->sink.close(keptBefore, &error);
    if (keptBefore && !error.empty())
        transport = true; // the reply came but could not be stored
    t->error = std::move(error);
    t->transportError = transport;

    curl_easy_cleanup(r->easy);
    curl_slist_free_all(r->headers);
    if (--runningByHost[r->host] <= 0)
        runningByHost.erase(r->host);
    // Destroys the Running before the callbacks, when its file is closed, its handle freed and its
    // place under the cap given back.
    node.mapped().reset();
    finish(*t);
}

// Ends transfers idle for longer than their stall time. Activity is counted from begin(), so
// connecting is included, and a stall time of 0 does not turn the check off.
void WebTransport::Impl::endStalled()
{
    auto now = Clock::now();
    // Collected first, because end() removes entries from `running` and would invalidate the
    // iterator of the loop above.
    std::vector<Running*> stalled;
    for (auto& [key, r] : running)
        if (now - r->lastActivity > r->stall)
            stalled.push_back(r.get());
    for (Running* r : stalled)
        end(r, CURLE_OK, curl::stallText(r->stall));
}

} // namespace nacre
