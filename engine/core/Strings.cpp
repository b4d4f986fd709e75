/*
 * Byte-wise text helpers; trim and takeLine hand out views into the caller's text, which must
 * outlive them.
 */
#include "engine/core/Strings.h"

namespace nacre {

namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
} // namespace

std::string_view trim(std::string_view s, std::string_view whitespace)
{
    size_t b = s.find_first_not_of(whitespace);
    // Nothing but whitespace: substr would throw at npos.
    if (b == std::string_view::npos)
        return {};
    // For "  ab " b is 2 and the last kept index 3, giving length 2.
    return s.substr(b, s.find_last_not_of(whitespace) - b + 1);
}

std::string toLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool takeLine(std::string_view& text, std::string_view& line)
{
    if (text.empty())
        return false;
    size_t nl = text.find('\n');
    line = text.substr(0, nl);
    // "a\n\nb" gives "a", "", "b"; "a\n" gives just "a".
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    return true;
}

} // namespace nacre
