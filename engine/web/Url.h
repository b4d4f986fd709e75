// URL pieces through libcurl's URL parser, so that where a path, a query or a host begins is never
// guessed by searching the text.
#pragma once

#include <string>
#include <string_view>

namespace nacre {

class Url {
public:
    // `base` with `path` (a '/'-separated relative name) appended to its path, every character a
    // path cannot hold escaped ("a b#1" becomes "a%20b%231"); the base's query is kept and `query`
    // ("name=value", the value escaped) added to it. A base libcurl cannot read gets the path and
    // query appended as they are, so that the request fails naming it.
    static std::string withPath(const std::string& base, std::string_view path, std::string_view query = {});
    // Scheme, host and port, lower case, the scheme's port filled in: "http://cdn.example.com:80".
    // Empty when `url` is no URL.
    static std::string origin(const std::string& url);
};

} // namespace nacre
