/*
 * Splits a string into lines, measures them and places one glyph per character. Measuring and
 * drawing share breakLines, so the size reported to layout follows the same wrapping as the
 * glyphs. The UTF-8 text is decoded first, which makes line ranges count code points rather than
 * bytes. The mesh is then built from layoutGlyphs, one quad for each glyph that has a bitmap.
 */
#include "engine/ui/Text.h"

#include "engine/ui/Font.h"

#include <algorithm>
#include <cmath>

namespace nacre {

std::span<const char* const> enumNames(HorizontalWrap)
{
    static constexpr const char* names[] = {"Wrap", "Overflow"};
    return names;
}

std::span<const char* const> enumNames(VerticalWrap)
{
    static constexpr const char* names[] = {"Truncate", "Overflow"};
    return names;
}

void Text::setText(std::string text)
{
    // Setting the same text again must not cause a new layout.
    if (text == m_text)
        return;
    m_text = std::move(text);
    setLayoutDirty();
}

void Text::setFont(std::string name)
{
    if (name == m_font)
        return;
    m_font = std::move(name);
    setLayoutDirty();
}

void Text::setFontSize(int size)
{
    // Clamped before the comparison, so asking for 0 at size 1 changes nothing.
    size = std::clamp(size, 1, 1024);
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    setLayoutDirty();
}

std::shared_ptr<Font> Text::fontFace() const
{
    // The face is looked up on first use and after a name change. A failed lookup is not kept, so
    // the next call tries again.
    if (!m_face || m_faceName != m_font) {
        m_face = Font::get(m_font);
        m_faceName = m_font;
    }
    return m_face;
}

namespace {
// Chinese, Japanese and Korean text has no spaces; a line may break before any of these.
bool breaksAnywhere(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}
} // namespace

std::vector<Text::Line> Text::breakLines(const std::u32string& s, float wrapWidth) const
{
    // Lines are half-open ranges into s. A negative wrapWidth turns wrapping off, leaving only
    // newlines to split. Without a font all advances are 0, so nothing wraps either.
    std::vector<Line> lines;
    auto face = fontFace();
    auto advance = [&](char32_t c) { return face ? face->advance(c, m_fontSize) : 0.0f; };
    Line cur;
    size_t lastBreak = std::u32string::npos; // index where the line may end (a space, or before a CJK char)
    float widthAtBreak = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // The newline belongs to neither line. Text ending in one gets an empty last line.
        if (c == U'\n') {
            cur.end = i;
            lines.push_back(cur);
            cur = {i + 1, i + 1, 0};
            lastBreak = std::u32string::npos;
            continue;
        }
        if (breaksAnywhere(c) && i > cur.begin) {
            lastBreak = i;
            widthAtBreak = cur.width;
        }
        float a = advance(c);
        // Each line takes at least one character, so a very narrow width cannot produce empty
        // lines. Spaces may hang over the edge. The small tolerance absorbs rounding in the summed
        // widths. At 10 units a character and a width of 30, "a bcd" overflows at c: the first
        // line keeps a, and b moves down with it.
        if (wrapWidth >= 0 && cur.width + a > wrapWidth + 1e-3f && i > cur.begin && c != U' ') {
            if (lastBreak != std::u32string::npos && lastBreak > cur.begin) {
                // Break at the last opportunity; a space there is dropped.
                cur.end = lastBreak;
                cur.width = widthAtBreak;
                lines.push_back(cur);
                size_t next = s[lastBreak] == U' ' ? lastBreak + 1 : lastBreak;
                cur = {next, next, 0};
                // Characters after the break are already behind i, so their widths have to be
                // added to the new line again.
                for (size_t k = next; k < i; ++k)
                    cur.width += advance(s[k]);
            } else {
                // A word longer than the line is cut right before the current character.
                cur.end = i;
                lines.push_back(cur);
                cur = {i, i, 0};
            }
            // The old break lies in the finished line and must not be used for the next one.
            lastBreak = std::u32string::npos;
        }
        if (c == U' ') {
            // Noted after the overflow test, so it belongs to the line the space ends up in; the
            // stored width leaves the space out.
            lastBreak = i;
            widthAtBreak = cur.width;
        }
        cur.width += a;
    }
    cur.end = s.size();
    // Empty text has no lines and so no height.
    if (!s.empty())
        lines.push_back(cur);
    // Trailing spaces take no room at a line's end.
    for (auto& l : lines)
        while (l.end > l.begin && s[l.end - 1] == U' ') {
            l.width -= advance(U' ');
            --l.end;
        }
    return lines;
}

Text::Measure Text::measure(float wrapWidth) const
{
    Measure m;
    auto face = fontFace();
    if (!face)
        return m;
    std::u32string s = decodeUtf8(m_text);
    auto lines = breakLines(s, wrapWidth);
    m.lines = int(lines.size());
    for (auto& l : lines)
        m.width = std::max(m.width, l.width);
    m.lineHeight = face->metrics(m_fontSize).lineHeight * lineSpacing;
    return m;
}

// Rounded up so that a rect of this width still holds the widest line.
float Text::preferredWidth() const { return std::ceil(measure(-1).width); }

float Text::preferredHeight() const
{
    // Height at the current width, as the text wraps within it.
    RectNode* r = rectNode();
    // The height depends on the rect's current width, so the width has to be settled first.
    float wrap = horizontalOverflow == HorizontalWrap::Wrap && r ? r->size().x : -1;
    Measure m = measure(wrap);
    return std::ceil(float(m.lines) * m.lineHeight);
}

std::vector<PlacedGlyph> Text::layoutGlyphs() const
{
    std::vector<PlacedGlyph> out;
    RectNode* r = rectNode();
    auto face = fontFace();
    if (!r || !face)
        return out;
    Rect box = r->rect();
    std::u32string s = decodeUtf8(m_text);
    auto lines = breakLines(s, horizontalOverflow == HorizontalWrap::Wrap ? box.width : -1);
    Font::Metrics fm = face->metrics(m_fontSize);
    float lineHeight = fm.lineHeight * lineSpacing;
    size_t shown = lines.size();
    // Only lines that fit whole are shown: a height of 40 with lines of 18 shows two. The
    // tolerance keeps a box of exactly n lines from losing one.
    if (verticalOverflow == VerticalWrap::Truncate && lineHeight > 0)
        shown = std::min(shown, size_t(std::max(0.0f, std::floor((box.height + 1e-3f) / lineHeight))));
    float blockHeight = float(shown) * lineHeight;
    float ax = alignmentFraction(alignment, Axis::Horizontal), ay = alignmentFraction(alignment, Axis::Vertical);
    // The spare height is shared out by the alignment: with a box of 100, a block of 40 and a
    // fraction of 0.5, the text starts 30 below the top.
    float top = box.y + box.height - (box.height - blockHeight) * ay;
    for (size_t li = 0; li < shown; ++li) {
        const Line& l = lines[li];
        float x = box.x + (box.width - l.width) * ax;
        // Y points up, so later lines are subtracted, and the baseline sits one ascender below its
        // line's top.
        float baseline = top - float(li) * lineHeight - fm.ascender;
        for (size_t i = l.begin; i < l.end; ++i) {
            out.push_back({s[i], {x, baseline}});
            x += face->advance(s[i], m_fontSize);
        }
    }
    return out;
}

void Text::populateMesh(UiMesh& mesh) const
{
    // One quad per visible glyph box; the renderer rasterises the glyphs from the font itself.
    mesh.clear();
    auto face = fontFace();
    if (!face)
        return;
    for (const PlacedGlyph& g : layoutGlyphs()) {
        const Font::Glyph& bm = face->glyph(g.code, m_fontSize);
        // Glyphs without a bitmap, such as spaces, need no quad; layoutGlyphs has already counted
        // their advance.
        if (bm.width == 0 || bm.height == 0)
            continue;
        // The bitmap's top is measured up from the baseline: with the pen at 100, a top of 10 and
        // a height of 13, the quad runs from 97 to 110.
        Vector2 min{g.pen.x + float(bm.left), g.pen.y + float(bm.top - bm.height)};
        mesh.addQuad(min, min + Vector2{float(bm.width), float(bm.height)}, {0, 0}, {1, 1}, drawColor());
    }
}

} // namespace nacre
