/*
 * Converts text between UTF-8 and code points, and loads fonts through FreeType to measure and
 * rasterise characters. A name resolves to a file in the font folder, and each file is opened once
 * and shared. A FreeType face holds one pixel size and one loaded glyph at a time, so every
 * measurement first sets the size, then copies its result into a cache keyed by size and, for
 * characters, code point.
 */
#include "engine/ui/Font.h"

#include "engine/core/Log.h"
#include "engine/core/Strings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#ifndef NACRE_FONT_DIR
#define NACRE_FONT_DIR "/usr/share/fonts/truetype/wqy"
#endif

namespace nacre {

// Malformed input never fails: each bad byte gives one U+FFFD and decoding resumes at the next
// byte, so a valid character after it survives. A three-byte sequence cut to two bytes gives two
// replacements.
std::u32string decodeUtf8(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = uint8_t(s[i]);
        // The lead byte's high bits tell how many bytes follow: 110 one, 1110 two, 11110 three. A
        // stray continuation byte matches none and gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + size_t(extra) >= s.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto cb = uint8_t(s[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xE9.
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms and surrogates are malformed too.
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // The minimum is the smallest value that needs this many bytes. C0 80 decodes to 0, below
        // 0x80, and is rejected as overlong.
        if (!ok || c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += size_t(extra) + 1;
    }
    return out;
}

// Expects valid code points, such as decodeUtf8 returns. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
std::string encodeUtf8(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Owns the FreeType handle. It stays null when opening failed, hence the check before releasing
// it.
struct Font::Face {
    FT_Face face = nullptr;
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
    }
};

namespace {

// Started once, on first use. A failure is remembered too: later calls return null without logging
// again.
FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            Log::error("Failed to start FreeType: text cannot be measured or drawn.");
            return FT_Library(nullptr);
        }
        return l;
    }();
    return lib;
}

std::string resolvePath(std::string_view name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string n(name);
    // Names come from content: they are looked up in the font folder only, so a template cannot
    // make the engine open an arbitrary file.
    if (n.empty() || n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n.find("..") != std::string::npos)
        return {};
    // The name as written is tried with every extension before its lower-case form: "Arial",
    // "Arial.ttf", "Arial.ttc", "Arial.otf", then "arial" and so on. The error code overload keeps
    // an unreadable path from throwing.
    for (const std::string& base : {n, toLower(n)})
        for (const char* ext : {"", ".ttf", ".ttc", ".otf"}) {
            fs::path p = fs::path(NACRE_FONT_DIR) / (base + ext);
            if (fs::is_regular_file(p, ec))
                return p.string();
        }
    return {};
}

} // namespace

Font::Font(std::unique_ptr<Face> face, std::string path) : m_face(std::move(face)), m_path(std::move(path)) {}

// Defined where Face is complete, which the unique_ptr needs to delete it.
Font::~Font() = default;

// Null when neither the named font nor the default can be found, the file can't be read or
// FreeType didn't start, so callers must check. The cache holds a reference, so a loaded font
// lives until the program exits.
std::shared_ptr<Font> Font::get(std::string_view name)
{
    static std::map<std::string, std::shared_ptr<Font>, std::less<>> byPath;
    static std::set<std::string, std::less<>> warned;
    std::string path = resolvePath(name);
    if (path.empty()) {
        // The insert succeeds only the first time, so each missing name is logged once.
        if (!name.empty() && warned.insert(std::string(name)).second)
            Log::warning("Font '" + std::string(name) + "' not found; using " + kDefaultFace + ".");
        path = resolvePath(kDefaultFace);
        if (path.empty())
            return nullptr;
    }
    // Keyed by resolved path, so different names for one file share a Font. A stored null marks a
    // file that failed before and is not tried again.
    if (auto it = byPath.find(path); it != byPath.end())
        return it->second;
    FT_Library lib = library();
    if (!lib)
        return nullptr;
    auto face = std::make_unique<Face>();
    // Index 0 picks the first face when the file is a collection.
    if (FT_New_Face(lib, path.c_str(), 0, &face->face) != 0) {
        Log::error("Failed to open font '" + path + "': not a font FreeType can read.");
        byPath[path] = nullptr;
        return nullptr;
    }
    auto font = std::shared_ptr<Font>(new Font(std::move(face), path));
    byPath[path] = font;
    return font;
}

// The size is state of the shared face, so anything that loads glyphs or reads metrics must call
// this first. On failure the remembered size is left alone. Sizes are clamped: 0 is measured as 1
// and 5000 as 1024.
bool Font::setSize(int pixelSize)
{
    pixelSize = std::clamp(pixelSize, 1, 1024);
    if (m_currentSize == pixelSize)
        return true;
    if (FT_Set_Pixel_Sizes(m_face->face, 0, FT_UInt(pixelSize)) != 0)
        return false;
    m_currentSize = pixelSize;
    return true;
}

Font::Metrics Font::metrics(int pixelSize)
{
    if (auto it = m_metrics.find(pixelSize); it != m_metrics.end())
        return it->second;
    Metrics m;
    if (setSize(pixelSize)) {
        const FT_Size_Metrics& sm = m_face->face->size->metrics;
        // FreeType gives these in 64ths of a pixel: 1216 is 19 pixels. The descender is normally
        // negative, being below the baseline.
        m.ascender = float(sm.ascender) / 64.0f;
        m.descender = float(sm.descender) / 64.0f;
        m.lineHeight = float(sm.height) / 64.0f;
    }
    m_metrics[pixelSize] = m;
    return m;
}

float Font::advance(char32_t c, int pixelSize)
{
    // Size in the high 32 bits, code point in the low 32, so no two pairs share a key: size 16 and
    // 'A' give 0x1000000041.
    uint64_t key = (uint64_t(uint32_t(pixelSize)) << 32) | c;
    if (auto it = m_advances.find(key); it != m_advances.end())
        return it->second;
    float a = 0;
    if (setSize(pixelSize)) {
        // A character the font lacks has index 0, the font's missing-glyph shape, and is measured
        // as that. If loading fails the advance is 0, which is cached as well.
        FT_UInt index = FT_Get_Char_Index(m_face->face, FT_ULong(c));
        if (FT_Load_Glyph(m_face->face, index, FT_LOAD_DEFAULT) == 0)
            a = float(m_face->face->glyph->advance.x) / 64.0f;
    }
    m_advances[key] = a;
    return a;
}

const Font::Glyph& Font::glyph(char32_t c, int pixelSize)
{
    uint64_t key = (uint64_t(uint32_t(pixelSize)) << 32) | c;
    if (auto it = m_glyphs.find(key); it != m_glyphs.end())
        return it->second;
    Glyph g;
    if (setSize(pixelSize)) {
        FT_UInt index = FT_Get_Char_Index(m_face->face, FT_ULong(c));
        if (FT_Load_Glyph(m_face->face, index, FT_LOAD_RENDER) == 0) {
            FT_GlyphSlot slot = m_face->face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.width = int(bm.width);
            g.height = int(bm.rows);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.advance = float(slot->advance.x) / 64.0f;
            // The bitmap belongs to the face and is overwritten by the next load, so it is copied.
            // A space has no pixels and leaves this empty but keeps its advance.
            g.coverage.resize(size_t(g.width) * size_t(g.height));
            // Source rows are pitch bytes apart and may be padded, while the copy is packed. With
            // width 5 and pitch 8, pixel (2, 1) is read from byte 10 and stored at 7.
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.coverage[size_t(y * g.width + x)] = bm.buffer[y * bm.pitch + x];
        }
    }
    return m_glyphs.emplace(key, std::move(g)).first->second;
}

} // namespace nacre
