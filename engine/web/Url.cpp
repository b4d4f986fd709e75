/*
 * Builds request URLs and comparable origins from libcurl's parsed form of a URL. Both public
 * methods parse into a handle that frees itself and read the parts back as copied strings; a
 * failed parse gives a fallback value, not an exception.
 */
#include "engine/web/Url.h"

#include "engine/core/Strings.h"

#include <curl/curl.h>

#include <memory>

namespace nacre {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Null when the text does not parse, which includes a URL without a scheme; schemes libcurl cannot
// transfer are accepted.
UrlHandle parse(const std::string& url)
{
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    return u;
}

// A part as text; empty when the URL has none.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

} // namespace

std::string Url::withPath(const std::string& base, std::string_view path, std::string_view query)
{
    std::string plain = base + std::string(path) + (query.empty() ? "" : "?" + std::string(query));
    UrlHandle u = parse(base);
    if (!u)
        return plain;
    // No slash is put between the two: a base path "/a/" with "b c" gives "/a/b c", which is then
    // escaped to "/a/b%20c".
    std::string joined = part(u.get(), CURLUPART_PATH) + std::string(path);
    if (curl_url_set(u.get(), CURLUPART_PATH, joined.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        return plain;
    // Appending joins with "&": a base query "x=1" and "n=v" here give "x=1&n=v".
    if (!query.empty() && curl_url_set(u.get(), CURLUPART_QUERY, std::string(query).c_str(),
                                       CURLU_APPENDQUERY | CURLU_URLENCODE) != CURLUE_OK)
        return plain;
    return part(u.get(), CURLUPART_URL);
}

std::string Url::origin(const std::string& url)
{
    UrlHandle u = parse(url);
    if (!u)
        return {};
    // Filling in the port makes a URL that spells out its default port equal to one that leaves it
    // out.
    return toLower(part(u.get(), CURLUPART_SCHEME) + "://" + part(u.get(), CURLUPART_HOST) + ":" +
                   part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
}

} // namespace nacre
