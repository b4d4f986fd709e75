// Small text chores done one way everywhere: trimming, ASCII case and lines. ASCII only, whatever the
// locale, since they serve names, labels and protocol text rather than prose.
#pragma once

#include <string>
#include <string_view>

namespace nacre {

// `s` without the leading and trailing characters found in `whitespace`.
std::string_view trim(std::string_view s, std::string_view whitespace = " \t\r\n\v\f");
// `s` with A-Z turned into a-z; every other byte (UTF-8 included) unchanged.
std::string toLower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Takes the next line off the front of `text` into `line`: up to the next line feed, which goes
// too but is not part of the line, or to the end. False, taking nothing, once `text` is empty.
//     for (std::string_view line; takeLine(text, line);) ...
bool takeLine(std::string_view& text, std::string_view& line);

} // namespace nacre
