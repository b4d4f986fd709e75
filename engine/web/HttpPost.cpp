/*
 * Runs one POST on the calling thread and turns its outcome into text or an exception. send()
 * keeps an Exchange on its stack and gives its address to three libcurl callbacks, which run
 * inside curl_easy_perform on that same thread, so no lock is needed. They collect the reply and
 * can end the transfer through their return value; a flag in the Exchange then tells send() why.
 */
#include "engine/web/HttpPost.h"

#include "engine/web/CurlCommon.h"
#include "engine/web/Charset.h"
#include "engine/web/WebTransport.h"

#include <curl/curl.h>

#include <memory>

namespace nacre {

namespace {

using Clock = std::chrono::steady_clock;

struct Exchange {
    std::string body;
    HeaderList headers;
    std::string reasonPhrase;
    // Set at construction, so time spent connecting or waiting for the first byte counts as idle
    // too.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    std::chrono::milliseconds stall{0};
    bool stalled = false;
    uint64_t limit = 0;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    size_t n = size * count;
    x->lastActivity = Clock::now();
    // A body of exactly the limit passes: with a limit of 100 and 90 bytes held, 10 more fit and
    // 11 do not.
    if (x->limit && x->body.size() + n > x->limit) {
        x->tooLarge = true;
        // Any count other than n makes libcurl stop with a write error; for an empty chunk 0 would
        // equal n, hence the 1.
        return n == 0 ? 1 : 0;
    }
    x->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    curl::addHeaderLine(std::string_view(data, size * count), x->headers, x->reasonPhrase);
    x->lastActivity = Clock::now();
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto* x = static_cast<Exchange*>(user);
    auto now = Clock::now();
    // libcurl calls this even while nothing moves, which is how an idle connection is noticed.
    // Sent bytes count as activity, so a long upload is no stall.
    if (down != x->lastDown || up != x->lastUp) {
        x->lastDown = down;
        x->lastUp = up;
        x->lastActivity = now;
    }
    if (now - x->lastActivity > x->stall) {
        x->stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

std::string HttpPost::send(const std::string& url, const std::string& body, const std::string& contentType)
{
    curl::globalInit();
    auto settings = WebTransport::instance().settings();
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    char errorBuffer[CURL_ERROR_SIZE];
    Exchange x;
    x.stall = settings.stallTimeout;
    x.limit = settings.maxBodyBytes;

    CURL* e = easy.get();
    curl::applyCommonOptions(e, settings.connectTimeout, errorBuffer);
    curl::applyLimits(e, settings.minimumRate, settings.minimumRateWindow, settings.receiveBufferBytes);
    if (x.limit)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(x.limit));
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    // libcurl keeps the pointer without copying, so body must live until the transfer ends; the
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
    std::string type = "Content-Type: " + contentType;
    headers.reset(curl_slist_append(nullptr, type.c_str()));
    // Removes the Expect header libcurl may add to larger posts, which would hold the body back
    // for an interim reply.
    curl_slist_append(headers.get(), "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(e);
    std::string failure;
    // The flags are tested first because a callback's stop shows in code only as a general abort
    // or write error.
    if (x.stalled)
        failure = curl::stallText(x.stall);
    else if (x.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        failure = curl::tooLargeText(x.limit);
    else if (code != CURLE_OK)
        failure = curl::errorText(code, errorBuffer, settings.minimumRate, settings.minimumRateWindow);
    if (failure.empty()) {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400)
            failure = curl::statusText(status, x.reasonPhrase);
    }
    if (!failure.empty())
        throw HttpPostError("Failed to POST '" + url + "': " + failure);
    // The charset in the reply's Content-Type plays no part here, unlike in WebRequest::text().
    return Charset::decodeByBom(x.body);
}

} // namespace nacre
