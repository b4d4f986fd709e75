/*
 * Gives the main thread a handle on a transfer that the network thread carries out. The setters
 * fill a shared WebTransfer until send() hands it to WebTransport; from then on they do nothing,
 * and the result getters return empty values until the request is done. When the transfer ends,
 * its callback posts to the main thread, where finish() marks the request done and so opens the
 * results. The transfer is shared, so it can outlive a request that is dropped early.
 */
#include "engine/web/WebRequest.h"

#include "engine/core/MainThread.h"
#include "engine/core/Strings.h"
#include "engine/web/Charset.h"
#include "engine/web/WebTransfer.h"
#include "engine/web/WebTransport.h"

#include <algorithm>
#include <cctype>

namespace nacre {

namespace {

// Getters that return references need something lasting to refer to while there is no result.
const std::string kEmpty;
const WebRequest::Headers kNoHeaders;

} // namespace

// The method is upper-cased, so "get" becomes "GET". The cast to unsigned char matters because
// std::toupper is undefined for negative values.
WebRequestPtr WebRequest::create(std::string method, std::string url)
{
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return std::make_shared<WebRequest>(Key{}, std::move(method), std::move(url));
}

WebRequestPtr WebRequest::get(std::string url)
{
    auto r = create("GET", std::move(url));
    r->send();
    return r;
}

WebRequestPtr WebRequest::post(std::string url, std::string body, Headers headers)
{
    auto r = create("POST", std::move(url));
    r->setBody(std::move(body));
    for (auto& [name, value] : headers)
        r->setHeader(std::move(name), std::move(value));
    r->send();
    return r;
}

// The flag has to be set before send(), which is why this does not build on get().
WebRequestPtr WebRequest::fetch(std::string url)
{
    auto r = create("GET", std::move(url));
    r->setStatusIsError(true);
    r->send();
    return r;
}

// Public because make_shared must reach it, while the private Key steers callers to create().
// Shared ownership is required: send() and abort() use weak_from_this(). The transfer gets its own
// copies of the method and URL, so method() and url() never read what the network thread uses.
WebRequest::WebRequest(Key, std::string method, std::string url)
    : m_method(std::move(method)), m_url(std::move(url)), m_transfer(std::make_shared<WebTransfer>())
{
    m_transfer->method = m_method;
    m_transfer->url = m_url;
}

WebRequest::~WebRequest()
{
    // A request kept until the process exits may outlive the transport.
    if (m_sent && !isDone() && WebTransport::isAlive())
        WebTransport::instance().cancel(m_transfer);
}

// Like the other setters, silently ignored once sent: the network thread may be reading the
// transfer by then, and nothing here locks it.
void WebRequest::setBody(std::string body)
{
    if (!m_sent)
        m_transfer->body = std::move(body);
}

void WebRequest::setHeader(std::string name, std::string value)
{
    if (!m_sent)
        m_transfer->headers.emplace_back(std::move(name), std::move(value));
}

void WebRequest::setStatusIsError(bool enabled)
{
    if (!m_sent)
        m_transfer->statusIsError = enabled;
}

void WebRequest::setChunkHandler(ChunkHandler handler)
{
    if (!m_sent)
        m_transfer->onChunk = std::move(handler);
}

void WebRequest::setOutputFile(std::string path)
{
    if (!m_sent)
        m_transfer->outputPath = std::move(path);
}

// An empty validator still makes the request resumable; it only means that no earlier version is
// known.
void WebRequest::setResumable(std::string validator)
{
    if (!m_sent) {
        m_transfer->resumable = true;
        m_transfer->resumeValidator = std::move(validator);
    }
}

void WebRequest::setMaxBodyBytes(uint64_t bytes)
{
    if (!m_sent)
        m_transfer->maxBodyBytes = bytes;
}

void WebRequest::setMinimumRate(uint32_t bytesPerSecond, std::chrono::seconds window)
{
    if (!m_sent) {
        m_transfer->minimumRate = bytesPerSecond;
        m_transfer->minimumRateWindow = window;
    }
}

void WebRequest::setBodySink(std::shared_ptr<WebBodySink> sink)
{
    if (!m_sent)
        m_transfer->sink = std::move(sink);
}

// Stores its validator in the same field as setResumable, so when both are called the later one
// wins.
void WebRequest::setRange(uint64_t from, std::string validator)
{
    if (!m_sent) {
        m_transfer->rangeFrom = from;
        m_transfer->resumeValidator = std::move(validator);
    }
}

void WebRequest::setConnectTimeout(std::chrono::milliseconds timeout)
{
    if (!m_sent)
        m_transfer->connectTimeout = timeout;
}

void WebRequest::setStallTimeout(std::chrono::milliseconds timeout)
{
    if (!m_sent)
        m_transfer->stallTimeout = timeout;
}

// Kept in the request and not in the transfer, since only send() reads it.
void WebRequest::setHoldsTime(bool holds)
{
    if (!m_sent)
        m_holdsTime = holds;
}

void WebRequest::send()
{
    if (m_sent)
        return;
    m_sent = true;
    // The network thread holds only the transfer; a request dropped meanwhile simply misses the news.
    std::weak_ptr<WebRequest> self = weak_from_this();
    // Copied into the callbacks because the request may be gone when they run, and endWork must
    // match the beginWork made here.
    bool holds = m_holdsTime;
    if (holds)
        MainThread::beginWork();
    // Set before start(), after which the transfer may finish at any moment. It runs off the main
    // thread, so it only posts. A strong pointer here would close a circle of request, transfer
    // and callback, and a dropped request would never be destroyed.
    m_transfer->onFinished = [self, holds] {
        MainThread::post([self, holds] {
            // Comes before the lock so that the held work is released even when the request has
            // been dropped.
            if (holds)
                MainThread::endWork();
            if (auto r = self.lock())
                r->finish();
        });
    };
    WebTransport::instance().start(m_transfer);
}

void WebRequest::abort()
{
    // The transfer never reached the transport, so the error can be written directly. Setting
    // m_sent turns a later send() into a no-op, and posting finish() keeps the rule that a request
    // becomes done from the main thread's queue, not inside the caller's own call. No endWork is
    // due, as beginWork was not called.
    if (!m_sent) {
        m_transfer->error = "Request aborted";
        m_transfer->transportError = true;
        m_sent = true;
        std::weak_ptr<WebRequest> self = weak_from_this();
        MainThread::post([self] {
            if (auto r = self.lock())
                r->finish();
        });
        return;
    }
    // Only asks the transport to cancel; the request is not done yet when this returns.
    if (!isDone())
        WebTransport::instance().cancel(m_transfer);
}

// The check lets a second call pass without marking the request done twice.
void WebRequest::finish()
{
    if (!isDone())
        markDone();
}

// The one result readable during the transfer, hence the atomic. Relaxed order is enough for a
// progress figure, but the count says nothing about whether other fields are ready.
uint64_t WebRequest::bytesReceived() const { return m_transfer->received.load(std::memory_order_relaxed); }

// Zero can mean not done yet, a file or no reply, so check isDone() before drawing conclusions.
long WebRequest::responseCode() const { return isDone() ? m_transfer->responseCode : 0; }

const std::string& WebRequest::error() const { return isDone() ? m_transfer->error : kEmpty; }

bool WebRequest::isNetworkError() const { return isDone() && m_transfer->transportError; }

const WebRequest::Headers& WebRequest::responseHeaders() const
{
    return isDone() ? m_transfer->responseHeaders : kNoHeaders;
}

std::string WebRequest::responseHeader(std::string_view name) const { return headerOf(responseHeaders(), name); }

std::string WebRequest::headerOf(const Headers& headers, std::string_view name)
{
    // Searches from the back, so of two headers with the same name the later one counts. A header
    // with an empty value looks the same as a missing one.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equalsIgnoreCase(it->first, name))
            return it->second;
    return {};
}

std::string WebRequest::validator() const { return validatorOf(responseHeaders()); }

std::string WebRequest::validatorOf(const Headers& headers)
{
    // If-Range compares strong validators only; a weak ETag would never match.
    std::string etag = headerOf(headers, "ETag");
    // The tag "v1" is returned with its quotes, which belong to it; W/"v1" is passed over in
    // favour of Last-Modified.
    if (!etag.empty() && etag.compare(0, 2, "W/") != 0)
        return etag;
    return headerOf(headers, "Last-Modified");
}

uint64_t WebRequest::resumedFrom() const { return isDone() ? m_transfer->resumedFrom : 0; }

const std::string& WebRequest::bytes() const { return isDone() ? m_transfer->data : kEmpty; }

// Decodes on the first call after completion and keeps the result, so later calls return the same
// string. The cache has no lock, so calls must not come from several threads at once.
const std::string& WebRequest::text() const
{
    if (!isDone())
        return kEmpty;
    // A separate flag is needed because an empty body decodes to an empty text, which could not
    // show that the work was done. A call before completion returns earlier and leaves the cache
    // unset.
    if (!m_textReady) {
        m_text = Charset::toUtf8(m_transfer->data, Charset::fromContentType(responseHeader("Content-Type")));
        m_textReady = true;
    }
    return m_text;
}

// Also serves curl::statusText, which turns to the server's own phrase when this returns an empty
// string.
std::string WebRequest::reasonPhrase(long code)
{
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Codes not listed, such as 306 or 418, end here.
    default: return {};
    }
}

} // namespace nacre
