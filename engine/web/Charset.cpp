/*
 * Turns text in the charsets that web servers declare into UTF-8. fromContentType() extracts a
 * label, lookup() matches it against fixed lists, and toUtf8() runs the decoder chosen;
 * decodeByBom() ignores labels and goes by the first bytes. Windows-1252, UTF-16 and UTF-32 are
 * decoded here, UTF-8 is passed through, and the rest goes to iconv. Where a decoder meets a
 * broken sequence it puts U+FFFD and goes on if it can, while an unlisted label gives the bytes
 * back unchanged.
 */
#include "engine/web/Charset.h"

#include "engine/core/Strings.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace nacre {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one code point as one to four bytes, with six bits in each byte after the first. U+20AC
// takes the third branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, so E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    // Surrogates and values past U+10FFFF have no valid UTF-8 form. The UTF-16 and UTF-32 decoders
    // leave this check to this line.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// HTTP's optional white space around header parameters.
constexpr std::string_view kOws = " \t";

// Bytes 0x80-0x9F of windows-1252; the five it leaves undefined map to the C1 controls, as browsers do.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Latin-1 and ASCII labels decode as windows-1252: servers that say latin1 nearly always mean it.
std::string decodeCp1252(std::string_view bytes)
{
    std::string out;
    // The extra quarter is a guess at growth, since a byte from 0x80 up takes two or three bytes
    // in UTF-8.
    out.reserve(bytes.size() + bytes.size() / 4);
    // Only 0x80-0x9F go through the table: 0x80 gives entry 0, U+20AC, while 0xE9 is already its
    // own code point, U+00E9.
    for (unsigned char b : bytes)
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? char32_t(kCp1252High[b - 0x80]) : char32_t(b));
    return out;
}

std::string decodeUtf16(std::string_view bytes, bool littleEndian)
{
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) -> char16_t {
        auto a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        return littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    };
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        // A pair needs four bytes. When the second unit is not a low surrogate, only the first is
        // used up, and the second is decoded by itself in the next round.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char16_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra step of two
                // skips the low half.
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u); // a lone surrogate becomes U+FFFD there
    }
    // An odd last byte cannot form a unit and becomes one U+FFFD.
    if (i < bytes.size())
        appendUtf8(out, kReplacement);
    return out;
}

std::string decodeUtf32(std::string_view bytes, bool littleEndian)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    for (; i + 3 < bytes.size(); i += 4) {
        // Widened to uint32_t before shifting: a byte promoted to int could overflow into the sign
        // bit at << 24.
        uint32_t b[4] = {uint8_t(bytes[i]), uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2]), uint8_t(bytes[i + 3])};
        uint32_t c = littleEndian ? b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
                                  : b[3] | b[2] << 8 | b[1] << 16 | b[0] << 24;
        appendUtf8(out, char32_t(c));
    }
    if (i < bytes.size())
        appendUtf8(out, kReplacement);
    return out;
}

std::string decodeIconv(std::string_view bytes, const char* from)
{
    iconv_t cd = iconv_open("UTF-8", from);
    // The iconv on this system may lack the converter; the bytes then come back undecoded.
    if (cd == iconv_t(-1))
        return std::string(bytes);
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        // Worked out again each round, because a resize may move the buffer. iconv advances in and
        // inLeft itself, so a retry resumes where it stopped.
        char* dst = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        used = out.size() - outLeft;
        if (r != size_t(-1))
            break;
        // The output is full: double it and continue with the input that is left.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ: skip one byte and go on; EINVAL: the text ends inside a character.
        std::string rep;
        appendUtf8(rep, kReplacement);
        if (out.size() - used < rep.size())
            out.resize(out.size() * 2);
        std::copy(rep.begin(), rep.end(), out.begin() + std::ptrdiff_t(used));
        used += rep.size();
        if (errno != EILSEQ)
            break;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

enum class Decoder { Utf8, Cp1252, Utf16, Utf16Le, Utf16Be, Utf32, Utf32Le, Utf32Be, Iconv };

struct Known {
    Decoder decoder;
    std::string iconvName;
};

// Only these labels reach a decoder: a label from a server never picks an arbitrary converter.
std::optional<Known> lookup(std::string_view label)
{
    // Labels match in any letter case but are not trimmed here; fromContentType() has done that
    // for its result.
    std::string l = toLower(label);
    static const std::pair<const char*, Decoder> fixed[] = {
        {"utf-8", Decoder::Utf8},         {"utf8", Decoder::Utf8},
        {"unicode-1-1-utf-8", Decoder::Utf8},
        {"iso-8859-1", Decoder::Cp1252},  {"iso8859-1", Decoder::Cp1252},
        {"iso_8859-1", Decoder::Cp1252},  {"latin1", Decoder::Cp1252},
        {"l1", Decoder::Cp1252},          {"us-ascii", Decoder::Cp1252},
        {"ascii", Decoder::Cp1252},       {"windows-1252", Decoder::Cp1252},
        {"cp1252", Decoder::Cp1252},      {"x-cp1252", Decoder::Cp1252},
        {"utf-16", Decoder::Utf16},       {"utf-16le", Decoder::Utf16Le},
        {"utf-16be", Decoder::Utf16Be},   {"utf-32", Decoder::Utf32},
        {"utf-32le", Decoder::Utf32Le},   {"utf-32be", Decoder::Utf32Be},
    };
    for (auto& [name, decoder] : fixed)
        if (l == name)
            return Known{decoder, {}};
    // GB18030 extends GBK and GB2312, so one converter serves all of those labels.
    static const std::pair<const char*, const char*> viaIconv[] = {
        {"gbk", "GB18030"},         {"gb2312", "GB18030"},     {"gb18030", "GB18030"},
        {"x-gbk", "GB18030"},       {"cp936", "GB18030"},      {"csgb2312", "GB18030"},
        {"gb_2312-80", "GB18030"},  {"big5", "BIG5-HKSCS"},    {"big5-hkscs", "BIG5-HKSCS"},
        {"shift_jis", "CP932"},     {"sjis", "CP932"},         {"windows-31j", "CP932"},
        {"x-sjis", "CP932"},        {"euc-jp", "EUC-JP"},      {"euc-kr", "CP949"},
        {"ks_c_5601-1987", "CP949"}, {"windows-949", "CP949"}, {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
    };
    for (auto& [name, iconvName] : viaIconv)
        if (l == name)
            return Known{Decoder::Iconv, iconvName};
    // The other ISO-8859 parts and Windows code pages, by number.
    for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
        std::string_view p(prefix);
        if (l.size() > p.size() && l.compare(0, p.size(), p) == 0) {
            std::string n = l.substr(p.size());
            static const char* parts[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "13", "14", "15", "16"};
            // The whole rest is compared, so "iso-8859-15" becomes ISO-8859-15, while
            // "iso-8859-12" or "iso-8859-2x" stays unknown.
            for (const char* part : parts)
                if (n == part)
                    return Known{Decoder::Iconv, "ISO-8859-" + n};
        }
    }
    for (const char* prefix : {"windows-", "cp"}) {
        std::string_view p(prefix);
        // The fixed length makes the text comparison below behave like a numeric one: with four
        // characters only 1250 to 1258 fit, whereas "12501" would also sort between them.
        if (l.size() == p.size() + 4 && l.compare(0, p.size(), p) == 0) {
            std::string n = l.substr(p.size());
            if (n >= "1250" && n <= "1258" && n != "1252")
                return Known{Decoder::Iconv, "CP" + n};
        }
    }
    return std::nullopt;
}

// Drops a leading byte-order mark of the given bytes when it is exactly `mark`.
bool stripMark(std::string_view& bytes, std::string_view mark)
{
    if (bytes.substr(0, mark.size()) != mark)
        return false;
    bytes.remove_prefix(mark.size());
    return true;
}

// Lengths are given because the UTF-32 marks contain zero bytes, where a length taken from a C
// string would stop.
const std::string_view kBomUtf8("\xEF\xBB\xBF", 3);
const std::string_view kBomUtf16Le("\xFF\xFE", 2);
const std::string_view kBomUtf16Be("\xFE\xFF", 2);
const std::string_view kBomUtf32Le("\xFF\xFE\x00\x00", 4);
const std::string_view kBomUtf32Be("\x00\x00\xFE\xFF", 4);

} // namespace

// The text before the first semicolon is skipped, and the first charset parameter wins: text/html;
// Charset="GBK" gives gbk. Without one the result is empty.
std::string Charset::fromContentType(std::string_view contentType)
{
    size_t pos = 0;
    while ((pos = contentType.find(';', pos)) != std::string_view::npos) {
        ++pos;
        std::string_view param = contentType.substr(pos);
        param = param.substr(0, param.find(';'));
        auto eq = param.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (toLower(trim(param.substr(0, eq), kOws)) != "charset")
            continue;
        std::string_view value = trim(param.substr(eq + 1), kOws);
        // Quotes come off only as a matching pair; the size test keeps a lone quote from counting
        // as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return toLower(trim(value, kOws));
    }
    return {};
}

// Checks the lists only and opens no converter, so toUtf8() can still hand back undecoded bytes
// for a known label.
bool Charset::isKnown(std::string_view charset) { return lookup(charset).has_value(); }

std::string Charset::toUtf8(std::string_view bytes, std::string_view charset)
{
    auto known = lookup(charset);
    if (!known)
        return std::string(bytes);
    switch (known->decoder) {
    case Decoder::Utf8: return std::string(bytes);
    case Decoder::Cp1252: return decodeCp1252(bytes);
    case Decoder::Utf16:
        // Without a mark, little-endian: what servers labelling plain "utf-16" send in practice.
        if (stripMark(bytes, kBomUtf16Be))
            return decodeUtf16(bytes, false);
        stripMark(bytes, kBomUtf16Le);
        return decodeUtf16(bytes, true);
    // A label that names the byte order drops only the mark of that order.
    case Decoder::Utf16Le: stripMark(bytes, kBomUtf16Le); return decodeUtf16(bytes, true);
    case Decoder::Utf16Be: stripMark(bytes, kBomUtf16Be); return decodeUtf16(bytes, false);
    case Decoder::Utf32:
        if (stripMark(bytes, kBomUtf32Be))
            return decodeUtf32(bytes, false);
        stripMark(bytes, kBomUtf32Le);
        return decodeUtf32(bytes, true);
    case Decoder::Utf32Le: stripMark(bytes, kBomUtf32Le); return decodeUtf32(bytes, true);
    case Decoder::Utf32Be: stripMark(bytes, kBomUtf32Be); return decodeUtf32(bytes, false);
    case Decoder::Iconv: return decodeIconv(bytes, known->iconvName.c_str());
    }
    return std::string(bytes);
}

// Goes by the leading mark alone and removes it before decoding. With no mark the bytes are
// returned as they are, without a guess at their charset.
std::string Charset::decodeByBom(std::string_view bytes)
{
    // UTF-32LE's mark starts with UTF-16LE's, so it is tested first.
    if (stripMark(bytes, kBomUtf32Le))
        return decodeUtf32(bytes, true);
    if (stripMark(bytes, kBomUtf32Be))
        return decodeUtf32(bytes, false);
    if (stripMark(bytes, kBomUtf16Le))
        return decodeUtf16(bytes, true);
    if (stripMark(bytes, kBomUtf16Be))
        return decodeUtf16(bytes, false);
    stripMark(bytes, kBomUtf8);
    return std::string(bytes);
}

} // namespace nacre
