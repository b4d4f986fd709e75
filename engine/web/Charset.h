// Decoding of reply bodies to UTF-8 text: by the charset of a Content-Type, or by a byte-order mark.
#pragma once

#include <string>
#include <string_view>

namespace nacre {

class Charset {
public:
    // The charset parameter of a Content-Type value, lower-cased and unquoted; empty when none.
    static std::string fromContentType(std::string_view contentType);
    // True when toUtf8 decodes this label (case-insensitive) rather than passing the bytes through.
    static bool isKnown(std::string_view charset);
    // Decodes bytes in the named charset to UTF-8. An empty, UTF-8 or unknown label keeps the bytes as
    // they are; invalid sequences in a known charset become U+FFFD. A UTF-16/32 byte-order mark that
    // matches the label is dropped.
    static std::string toUtf8(std::string_view bytes, std::string_view charset);
    // UTF-8 unless the bytes start with the byte-order mark of another Unicode encoding; any mark,
    // UTF-8's included, is dropped.
    static std::string decodeByBom(std::string_view bytes);
};

} // namespace nacre
