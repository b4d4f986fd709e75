#include "engine/bundle/BundleRequest.h"

#include "engine/web/WebRequest.h"

#include <string_view>
#include <unistd.h>

namespace nacre {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The file behind a local location, or empty for anything else. Read the same way as web
// requests read files, so both name the same file for the same location.
std::string localFile(std::string_view url)
{
    if (!url.empty() && url.front() == '/')
        return std::string(url);
    if (!startsWithNoCase(url, "file://"))
        return {};
    std::string_view rest = url.substr(7);
    if (startsWithNoCase(rest, "localhost/"))
        rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/')
        return {};
    std::string raw(rest);
    if (raw.find('%') != std::string::npos && access(raw.c_str(), F_OK) != 0)
        return percentDecode(raw);
    return raw;
}

} // namespace

std::shared_ptr<BundleRequest> BundleRequest::get(std::string url)
{
    auto request = std::make_shared<BundleRequest>(Key{}, std::move(url));
    request->start();
    return request;
}

void BundleRequest::start()
{
    std::weak_ptr<BundleRequest> weak = weak_from_this();
    // Local files skip the network thread: one worker job reads and checks them.
    std::string path = localFile(m_url);
    if (!path.empty()) {
        m_parse = AssetBundle::loadFromFileAsync(path);
    } else {
        m_web = WebRequest::fetch(m_url);
        m_web->onDone([weak] {
            auto self = weak.lock();
            if (!self || self->isDone())
                return;
            auto web = std::move(self->m_web);
            if (!web->error().empty()) {
                self->finish(nullptr, "Failed to load bundle '" + self->m_url + "': " + web->error());
                return;
            }
            self->m_parse = AssetBundle::loadFromMemoryAsync(web->bytes(), self->m_url);
            self->m_parse->onDone([weak] {
                if (auto s = weak.lock(); s && !s->isDone()) {
                    auto parse = std::move(s->m_parse);
                    s->finish(parse->bundle(), parse->error());
                }
            });
        });
        return;
    }
    m_parse->onDone([weak] {
        if (auto s = weak.lock(); s && !s->isDone()) {
            auto parse = std::move(s->m_parse);
            s->finish(parse->bundle(), parse->error());
        }
    });
}

void BundleRequest::finish(AssetBundlePtr bundle, std::string error)
{
    m_bundle = std::move(bundle);
    m_error = std::move(error);
    if (m_error.empty() && !m_bundle)
        m_error = "Failed to load bundle '" + m_url + "': no bundle came back.";
    markDone();
}

void BundleRequest::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_bundle.reset();
    m_web.reset();
    m_parse.reset();
    if (!isDone()) {
        m_error = "Failed to load bundle '" + m_url + "': the request was disposed.";
        markDone();
    }
}

} // namespace nacre
