/*
 * Serves the files of one folder over HTTP/1.x with asio, all on the thread that calls run().
 * open() binds the port and must succeed before port() or run() is used; accept() then makes a
 * Connection for each client. A Connection loops from readRequest to onRequest, answer,
 * startResponse and write, and back again while the client keeps the connection alive. Pending
 * handlers hold shared pointers to their Connection, so it goes away once no read, write or timer
 * refers to it. Options, the ETag cache and the connection count are shared through Impl, without
 * locks because of the single thread.
 */
#include "tools/nacre/StaticServer.h"

#include "shell/boot/Md5.h"

#include <asio.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>

namespace nacre::tools {

namespace {

using asio::ip::tcp;

// Also the capacity of the read buffer: a request whose blank line has not come within it makes
// the read fail with not_found.
constexpr size_t kMaxHeader = 16 * 1024;         // request line and headers
constexpr auto kIdle = std::chrono::seconds(15); // for the next request, and for each write
constexpr size_t kChunk = 256 * 1024;
constexpr int kMaxConnections = 256;
constexpr int kMaxRequestsPerConnection = 10000;

// The manifests name the current version; a cache must never answer for them.
bool isManifest(const std::string& rel) { return rel == "version.txt" || rel == "files.txt" || rel == "content.sig"; }

std::string contentType(const std::string& rel)
{
    auto ends = [&](const char* ext) {
        size_t n = std::char_traits<char>::length(ext);
        return rel.size() >= n && rel.compare(rel.size() - n, n, ext) == 0;
    };
    if (ends(".txt"))
        return "text/plain; charset=utf-8";
    if (ends(".json"))
        return "application/json";
    return "application/octet-stream";
}

// The result is also compared as text with the dates clients send back, so changing the format
// would stop those matches.
std::string httpDate(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A trailing \r goes as well; a blank value gives an empty string.
std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The content-relative name of a request path under the base, or nothing: percent escapes
// decoded, and no part that could leave the folder (".", "..", empty, NUL, backslash).
std::optional<std::string> relativeName(const std::string& target, const std::string& base)
{
    // The query plays no part in finding the file; answer() looks at it separately for the digest.
    std::string path = target.substr(0, target.find('?'));
    if (path.compare(0, base.size(), base) != 0)
        return std::nullopt;
    std::string encoded = path.substr(base.size()), rel;
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            // An escape needs two hex digits after it, so "%4" at the end of the path is refused.
            if (i + 2 >= encoded.size() || !std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(encoded[i + 2])))
                return std::nullopt;
            c = char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        // Checked after decoding, so "%00" and "%5C" are caught too. A NUL would cut the path
        // short when it is handed to stat() as a C string.
        if (c == '\0' || c == '\\')
            return std::nullopt;
        rel += c;
    }
    size_t start = 0;
    // Splitting the decoded name means "a%2F..%2Fb" is judged as "a/../b" and refused. The <= lets
    // the loop see the empty part after a trailing slash: "Android/" has 8 characters, start
    // becomes 8, and the empty part is refused, as is an empty name.
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return rel;
}

struct Request {
    std::string method, target, version;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Expects the text up to and including the blank line, as async_read_until delivers it, so the
// first "\r\n" is there to be found.
std::optional<Request> parseRequest(const std::string& text)
{
    Request r;
    size_t eol = text.find("\r\n");
    std::string line = text.substr(0, eol);
    // First and last space bound the target; if they are the same one, a part is missing and the
    // line is refused.
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a)
        return std::nullopt;
    r.method = line.substr(0, a);
    r.target = line.substr(a + 1, b - a - 1);
    r.version = line.substr(b + 1);
    if (r.version.rfind("HTTP/1.", 0) != 0 || r.target.empty() || r.target[0] != '/')
        return std::nullopt;
    for (size_t at = eol + 2; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        std::string h = text.substr(at, end - at);
        size_t colon = h.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        // Names are lower-cased here because header() looks them up exactly. If a name is
        // repeated, the last value wins.
        r.headers[lower(trimmed(h.substr(0, colon)))] = trimmed(h.substr(colon + 1));
        at = end + 2;
    }
    return r;
}

// One "bytes=a-b", "a-" or "-n" range; nothing for any other form (then the whole file is sent,
// as HTTP allows), and first > last for one that lies outside the file.
std::optional<std::pair<uint64_t, uint64_t>> parseRange(const std::string& value, uint64_t size)
{
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos)
        return std::nullopt;
    std::string spec = trimmed(value.substr(6));
    size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    std::string from = spec.substr(0, dash), to = spec.substr(dash + 1);
    auto number = [](const std::string& s, uint64_t& out) {
        // The largest number of 19 digits still fits in 64 bits, so stoull cannot overflow.
        if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), ::isdigit))
            return false;
        out = std::stoull(s);
        return true;
    };
    uint64_t first = 0, last = 0;
    if (from.empty()) {
        uint64_t suffix = 0;
        if (!number(to, suffix))
            return std::nullopt;
        if (suffix == 0 || size == 0)
            return std::pair<uint64_t, uint64_t>{1, 0};
        // The last n bytes: of 1000 bytes, "-200" gives 800 to 999, and "-1500" gives the whole
        // file, 0 to 999.
        first = suffix >= size ? 0 : size - suffix;
        return std::pair{first, size - 1};
    }
    if (!number(from, first))
        return std::nullopt;
    if (to.empty())
        last = size == 0 ? 0 : size - 1;
    else if (!number(to, last) || last < first)
        return std::nullopt;
    // The pair {1, 0} is the mark for "outside the file", which answer() turns into a 416. An
    // empty file ends here for any start.
    if (first >= size)
        return std::pair<uint64_t, uint64_t>{1, 0};
    // An end past the file is cut back: "900-5000" of 1000 bytes gives 900 to 999.
    return std::pair{first, std::min(last, size - 1)};
}

} // namespace

// State shared by the server and its connections. io is declared before the acceptor and the
// signal set because both are constructed from it.
struct StaticServer::Impl {
    Options o;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io};
    int connections = 0; // touched on the io thread only

    // Validators by file, computed once per version of the file.
    struct Tag {
        uint64_t size = 0;
        int64_t mtime = 0;
        std::string etag;
    };
    std::map<std::string, Tag> tags;

    // Returns the file's MD5 in double quotes, the form an ETag header needs. The whole file is
    // read on the io thread to get it, so the result is kept until size or modification time
    // changes.
    std::string etagOf(const std::string& path, uint64_t size, int64_t mtime)
    {
        Tag& t = tags[path];
        // A path seen for the first time gets a default entry, whose empty etag forces the first
        // computation.
        if (t.etag.empty() || t.size != size || t.mtime != mtime) {
            Md5 md5;
            std::ifstream in(path, std::ios::binary);
            std::string chunk(kChunk, '\0');
            // The last read usually comes up short and fails, yet still delivers bytes; gcount()
            // keeps them. 600 KiB is hashed as 256, 256 and 88.
            while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
                md5.update(std::string_view(chunk.data(), size_t(in.gcount())));
            t = {size, mtime, "\"" + md5.hex() + "\""};
        }
        return t.etag;
    }

    // Defined further down, where Connection is a complete type.
    void accept();
};

namespace {

// One client connection: requests in turn (keep-alive), each answered with headers and then the
// file in chunks; any read or write that stalls past the idle limit closes it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(StaticServer::Impl& server, tcp::socket socket)
        : m_server(server), m_socket(std::move(socket)), m_timer(server.io), m_buffer(kMaxHeader)
    {
        ++m_server.connections;
    }
    ~Connection() { --m_server.connections; }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object.
    void start() { readRequest(); }

private:
    // Starts the idle limit afresh. Setting a new expiry cancels the earlier wait, whose handler
    // then gets an error and leaves the socket alone. When the limit does run out, closing the
    // socket makes the pending read or write fail, which ends the connection.
    void arm()
    {
        m_timer.expires_after(kIdle);
        m_timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec)
                self->m_socket.close();
        });
    }

    void readRequest()
    {
        arm();
        asio::async_read_until(m_socket, m_buffer, "\r\n\r\n",
                               [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->onRequest(ec, n); });
    }

    void onRequest(const asio::error_code& ec, size_t n)
    {
        m_timer.cancel();
        if (ec == asio::error::not_found) // the headers outgrew their bound
            return respondError(431, "Request Header Fields Too Large", "the request's headers are too large");
        // The client hung up or the idle limit closed the socket. Returning without a new
        // operation lets go of the connection.
        if (ec)
            return;
        // Only the first n bytes belong to this request. Anything beyond is the start of the next
        // one and stays in m_buffer, where the next read looks first. The copy has to come before
        // consume().
        std::string text(asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + std::ptrdiff_t(n));
        m_buffer.consume(n);
        std::optional<Request> req = parseRequest(text);
        if (!req)
            return respondError(400, "Bad Request", "not an HTTP/1.x request");
        // HTTP/1.1 stays open unless told to close, while HTTP/1.0 must ask for it. The counter
        // makes the 10000th request on a connection the last.
        m_keepAlive = lower(req->header("connection")) != "close" &&
                      (req->version != "HTTP/1.0" || lower(req->header("connection")) == "keep-alive") &&
                      ++m_requests < kMaxRequestsPerConnection;
        // GET and HEAD carry no body; a request that says it has one is not for this server.
        if (!req->header("content-length").empty() && req->header("content-length") != "0") {
            // The body is left unread, and on an open connection its bytes would be taken for the
            // next request.
            m_keepAlive = false;
            return respondError(413, "Content Too Large", "requests to this server have no body");
        }
        if (req->method != "GET" && req->method != "HEAD")
            return respondError(405, "Method Not Allowed", "only GET and HEAD", &*req, "Allow: GET, HEAD\r\n");
        answer(*req);
    }

    void answer(const Request& req)
    {
        const std::string& base = m_server.o.basePath;
        std::optional<std::string> rel = relativeName(req.target, base);
        std::string path = rel ? m_server.o.root + "/" + *rel : "";
        struct stat st {};
        // The order matters: st is filled in only if there is a name and stat() succeeds. A folder
        // is no regular file and gets a 404, so there are no listings.
        if (!rel || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return respondError(404, "Not Found",
                                rel ? "no file '" + *rel + "' in the served folder"
                                    : "the content is served under " + base,
                                &req);
        const uint64_t size = uint64_t(st.st_size);
        // Nanoseconds, so that a file rewritten within the same second, even at the same size,
        // gets a new tag.
        const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const std::string etag = m_server.etagOf(path, size, mtime);
        const std::string modified = httpDate(st.st_mtim.tv_sec);

        // A name asked for by its digest ("?md5=...", as updates do) is that file's for ever; the
        // plain name may change with the next version.
        size_t query = req.target.find('?');
        // The whole query must be the digest. For the tag "abc" in its quotes, both sides become
        // "md5=abc", quotes included; an extra parameter or an outdated digest does not match and
        // gets the short caching of a plain name.
        bool byDigest = query != std::string::npos && "\"" + lower(req.target.substr(query + 1)) + "\"" ==
                                                          "\"md5=" + etag.substr(1);
        std::string caching = isManifest(*rel) ? "no-store, no-cache, must-revalidate"
                              : byDigest       ? "public, max-age=31536000, immutable"
                                               : "public, max-age=60";
        std::string headers = "Content-Type: " + contentType(*rel) + "\r\nETag: " + etag + "\r\nLast-Modified: " +
                              modified + "\r\nAccept-Ranges: bytes\r\nCache-Control: " + caching + "\r\n";
        // If-None-Match takes precedence, and the date counts only without it. Searching for the
        // tag within the header also covers a list of tags and the weak form W/"...". The date
        // must equal the one sent out; a later one does not match.
        std::string noneMatch = req.header("if-none-match");
        bool notModified = !noneMatch.empty()
                               ? (noneMatch == "*" || noneMatch.find(etag) != std::string::npos)
                               : (!req.header("if-modified-since").empty() && req.header("if-modified-since") == modified);
        // A manifest is sent again even if the client's copy matches.
        if (notModified && !isManifest(*rel))
            return send(req, 304, "Not Modified", headers, path, 0, 0);

        uint64_t first = 0, count = size;
        int status = 200;
        const char* reason = "OK";
        std::string range = req.header("range");
        // A range is for the version the client has part of: If-Range names it.
        std::string ifRange = req.header("if-range");
        // If If-Range names another version, the range is ignored and the whole file goes out with
        // 200, so a client never joins parts of two versions.
        if (!range.empty() && (ifRange.empty() || ifRange == etag || ifRange == modified)) {
            if (auto r = parseRange(range, size)) {
                if (r->first > r->second) {
                    headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
                    return respondError(416, "Range Not Satisfiable", "the range lies outside the file", &req, headers);
                }
                first = r->first;
                // Both ends are included: bytes 0 to 99 are 100 bytes.
                count = r->second - r->first + 1;
                status = 206;
                reason = "Partial Content";
                headers += "Content-Range: bytes " + std::to_string(r->first) + "-" + std::to_string(r->second) + "/" +
                           std::to_string(size) + "\r\n";
            }
        }
        send(req, status, reason, headers, path, first, count);
    }

    // Answers with a short text held in m_body; the empty path given to startResponse means there
    // is no file to stream.
    void respondError(int status, const char* reason, const std::string& why, const Request* req = nullptr,
                      const std::string& extra = "")
    {
        // After a 404 or 416 the request was read whole and the next can follow. After the other
        // errors the connection closes once the answer is written.
        if (status >= 400 && status != 404 && status != 416)
            m_keepAlive = false;
        std::string body = std::to_string(status) + " " + reason + ": " + why + "\n";
        m_body = body;
        startResponse(req, status, reason, extra + "Content-Type: text/plain; charset=utf-8\r\n", body.size(), "", 0);
    }

    void send(const Request& req, int status, const char* reason, const std::string& headers, const std::string& path,
              uint64_t first, uint64_t count)
    {
        m_body.clear();
        // HEAD passes an empty path, so nothing is read, but keeps the count, so Content-Length
        // still tells the size GET would send.
        startResponse(&req, status, reason, headers, status == 304 ? 0 : count, req.method == "HEAD" ? "" : path, first);
    }

    // Builds the headers, opens the file if one is to be sent and starts the first write. Both
    // kinds of answer, files and errors, come through here, so the log line is written here too.
    void startResponse(const Request* req, int status, const char* reason, const std::string& headers, uint64_t length,
                       const std::string& path, uint64_t first)
    {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nDate: " + httpDate(std::time(nullptr)) +
                           "\r\nServer: nacre-serve\r\n" + headers;
        if (status != 304)
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        bool head_only = req && req->method == "HEAD";
        if (head_only)
            m_body.clear();
        if (m_server.o.log)
            m_server.o.log((req ? req->method + " " + req->target : std::string("(bad request)")) + " " +
                           std::to_string(status) + (status == 200 || status == 206 ? " " + std::to_string(length) + " bytes" : ""));
        // The object serves many requests, so what the previous answer left must go first.
        m_file.reset();
        m_left = 0;
        if (!path.empty() && status != 304 && length > 0) {
            m_file = std::make_unique<std::ifstream>(path, std::ios::binary);
            m_file->seekg(std::streamoff(first));
            m_left = length;
        }
        // m_out is a member because async_write does not copy its data: the buffer must stay
        // unchanged until the handler runs.
        m_out = head + (head_only ? "" : m_body);
        // The first chunk goes with the headers: a small file is one write.
        if (m_left > 0 && !fill(m_out))
            return m_socket.close();
        write();
    }

    // Appends the next chunk of the file; false when the file shrank under us.
    bool fill(std::string& out)
    {
        // Grows the buffer behind what it holds, which for the first chunk is the headers. A file
        // of 600 KiB goes out as 256 KiB with the headers, then 256 and 88.
        size_t n = size_t(std::min<uint64_t>(m_left, kChunk)), at = out.size();
        out.resize(at + n);
        m_file->read(out.data() + at, std::streamsize(n));
        m_left -= n;
        // Content-Length has been promised by now, so callers meet a short read by closing the
        // socket instead of sending less as if complete.
        return size_t(m_file->gcount()) == n;
    }

    // Sends m_out and, from the handler, refills and sends again until m_left is 0. At most one
    // chunk per connection is in memory, and each chunk gets its own idle limit.
    void write()
    {
        arm();
        asio::async_write(m_socket, asio::buffer(m_out), [self = shared_from_this()](const asio::error_code& ec, size_t) {
            self->m_timer.cancel();
            if (ec)
                return;
            if (self->m_left > 0 && self->m_file) {
                self->m_out.clear();
                if (!self->fill(self->m_out)) // the file shrank under us: end the connection
                    return self->m_socket.close();
                return self->write();
            }
            if (self->m_keepAlive)
                self->readRequest();
            else {
                // No further operation is started after this, so the connection object and its
                // socket go away with the handler.
                asio::error_code ignored;
                self->m_socket.shutdown(tcp::socket::shutdown_both, ignored);
            }
        });
    }

    StaticServer::Impl& m_server;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    asio::streambuf m_buffer;
    std::string m_out, m_body;
    std::unique_ptr<std::ifstream> m_file;
    // Bytes of the current file not yet read into m_out.
    uint64_t m_left = 0;
    bool m_keepAlive = true;
    int m_requests = 0;
};

} // namespace

// Takes one client and then calls itself again from the handler, so one accept is pending at a
// time. Only the abort caused by closing the acceptor ends the chain; after other errors it goes
// on.
void StaticServer::Impl::accept()
{
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            if (connections < kMaxConnections) {
                std::make_shared<Connection>(*this, std::move(socket))->start();
            } else {
                asio::error_code ignored;
                socket.close(ignored); // the client retries; a flood does not grow without bound
            }
        }
        accept();
    });
}

StaticServer::StaticServer(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->o = std::move(options);
}

StaticServer::~StaticServer() = default;

// On failure returns false with the reason in *error, so error must not be null.
bool StaticServer::open(std::string* error)
{
    asio::error_code ec;
    // Parses a numeric address and resolves no names: "localhost" is refused.
    asio::ip::address address = asio::ip::make_address(m_impl->o.host, ec);
    if (ec) {
        *error = "'" + m_impl->o.host + "' is not an IP address";
        return false;
    }
    tcp::endpoint endpoint(address, uint16_t(m_impl->o.port));
    auto& a = m_impl->acceptor;
    // Each step runs only if those before it succeeded, and ec keeps the first failure for the
    // message. The address-reuse option has to be set before bind() to have an effect there.
    if (a.open(endpoint.protocol(), ec) || a.set_option(tcp::acceptor::reuse_address(true), ec) || a.bind(endpoint, ec) ||
        a.listen(asio::socket_base::max_listen_connections, ec)) {
        *error = "Failed to listen on " + m_impl->o.host + ":" + std::to_string(m_impl->o.port) + ": " + ec.message();
        return false;
    }
    return true;
}

// Asks the socket instead of the options: with port 0 the system picks the port, which is known
// only after open().
int StaticServer::port() const { return m_impl->acceptor.local_endpoint().port(); }

// Blocks until stop() takes effect. SIGINT and SIGTERM are caught by the signal set from here on
// and lead to stop() instead of ending the process.
void StaticServer::run()
{
    m_impl->signals.add(SIGINT);
    m_impl->signals.add(SIGTERM);
    m_impl->signals.async_wait([this](const asio::error_code& ec, int) {
        if (!ec)
            stop();
    });
    m_impl->accept();
    m_impl->io.run();
}

void StaticServer::stop()
{
    // Posted so that the acceptor and the signal set are touched on the io thread, even if stop()
    // is called from another. io.stop() makes run() return without waiting for answers still being
    // written.
    asio::post(m_impl->io, [this] {
        asio::error_code ignored;
        m_impl->acceptor.close(ignored);
        m_impl->signals.cancel(ignored);
        m_impl->io.stop();
    });
}

} // namespace nacre::tools
