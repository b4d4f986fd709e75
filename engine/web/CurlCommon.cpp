/*
 * Sets up libcurl handles and turns raw reply lines and finished transfers into values and
 * messages. A caller runs globalInit before it creates a handle, then applyCommonOptions and
 * applyLimits on the handle before the transfer starts. While a reply arrives, addHeaderLine fills
 * the caller's header list and reason phrase; afterwards the text functions word what went wrong.
 * Nothing about a transfer is kept here between calls, so the handle, the lists and the error
 * buffer stay the caller's.
 */
#include "engine/web/CurlCommon.h"

#include "engine/core/Strings.h"
#include "engine/web/WebRequest.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace nacre::curl {

namespace {

// Header white space and the line's end.
constexpr std::string_view kHeaderSpace = " \t\r\n";

} // namespace

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// errorBuffer must hold CURL_ERROR_SIZE bytes and outlive the transfer, since libcurl keeps the
// pointer and writes to it later.
void applyCommonOptions(void* easy, std::chrono::milliseconds connectTimeout, char* errorBuffer)
{
    CURL* e = static_cast<CURL*>(easy);
    // Without this libcurl may use signals to time out name lookups, which does not mix with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A redirect must never turn a web request into a local file read or another protocol.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    // A transfer can fail without libcurl writing a text; the empty buffer then sends errorText to
    // curl_easy_strerror.
    errorBuffer[0] = '\0';
}

void applyLimits(void* easy, uint32_t minimumRate, std::chrono::seconds window, size_t receiveBufferBytes)
{
    CURL* e = static_cast<CURL*>(easy);
    if (minimumRate > 0 && window.count() > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, long(minimumRate));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(window.count()));
    }
    if (receiveBufferBytes > 0)
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(receiveBufferBytes));
}

void addHeaderLine(std::string_view line, HeaderList& headers, std::string& reasonPhrase)
{
    line = trim(line, kHeaderSpace);
    if (line.empty())
        return;
    if (line.substr(0, 5) == "HTTP/") {
        headers.clear();
        reasonPhrase.clear();
        // "HTTP/1.1 404 Not Found": the phrase follows the second blank and may be missing.
        auto first = line.find(' ');
        if (first != std::string_view::npos) {
            auto second = line.find(' ', first + 1);
            if (second != std::string_view::npos)
                reasonPhrase = std::string(trim(line.substr(second + 1), kHeaderSpace));
        }
        return;
    }
    // Only the first colon splits, so a value such as a time or a URL keeps its own colons. The
    // blank line that ends the headers was already dropped above.
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return;
    headers.emplace_back(std::string(trim(line.substr(0, colon), kHeaderSpace)),
                         std::string(trim(line.substr(colon + 1), kHeaderSpace)));
}

std::string statusText(long code, std::string_view serverPhrase)
{
    // A 404 reads "404 Not Found" whatever the server called it; 599, which has no standard
    // phrase, takes the server's or becomes "599 Unknown Status".
    std::string phrase = WebRequest::reasonPhrase(code);
    if (phrase.empty())
        phrase = serverPhrase.empty() ? "Unknown Status" : std::string(serverPhrase);
    return std::to_string(code) + " " + phrase;
}

std::string stallText(std::chrono::milliseconds idle)
{
    char seconds[32];
    // %g drops trailing zeros: 30000 ms prints as 30 and 1500 ms as 1.5.
    std::snprintf(seconds, sizeof seconds, "%g", double(idle.count()) / 1000.0);
    return std::string("Transfer stalled: no data received for ") + seconds + " s";
}

} // namespace nacre::curl

namespace nacre::curl {

std::string errorText(int code, const char* errorBuffer, uint32_t minimumRate, std::chrono::seconds window)
{
    // libcurl reports its low-speed limit as a timeout, worded like a connect timeout.
    if (code == CURLE_OPERATION_TIMEDOUT && minimumRate > 0 && std::string_view(errorBuffer).starts_with("Operation too slow"))
        return "Transfer too slow: less than " + std::to_string(minimumRate) + " bytes/s for " +
               std::to_string(window.count()) + " s";
    return errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(CURLcode(code)));
}

std::string tooLargeText(uint64_t limit, uint64_t announced)
{
    if (announced > 0)
        return "Reply too large: " + std::to_string(announced) + " bytes announced, over the limit of " +
               std::to_string(limit) + " bytes";
    return "Reply too large: over the limit of " + std::to_string(limit) + " bytes";
}

bool parseByteCount(std::string_view text, uint64_t* value)
{
    text = trim(text, kHeaderSpace);
    // Any 19-digit number fits in 64 unsigned bits, so the loop below cannot overflow; one of 20
    // digits might not.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        // Signs, decimal points and inner blanks all fail here, and *value is left untouched.
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    *value = v;
    return true;
}

} // namespace nacre::curl
