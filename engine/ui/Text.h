// A UI text: a string in a named font at a size, colour and alignment, laid out in lines inside
// its rect; it reports its natural size to layout.
#pragma once

#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutGroup.h"

#include <span>
#include <string>
#include <vector>

namespace nacre {

class Font;

enum class HorizontalWrap { Wrap, Overflow };
enum class VerticalWrap { Truncate, Overflow };
std::span<const char* const> enumNames(HorizontalWrap);
std::span<const char* const> enumNames(VerticalWrap);

// One character placed by layout: its pen position on the baseline, in the text's node space.
struct PlacedGlyph {
    char32_t code = 0;
    Vector2 pen;
};

class Text : public Graphic {
public:
    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::string& font() const { return m_font; }
    void setFont(std::string name);
    int fontSize() const { return m_fontSize; }
    void setFontSize(int size);
    Alignment alignment = Alignment::UpperLeft;
    float lineSpacing = 1;
    HorizontalWrap horizontalOverflow = HorizontalWrap::Wrap;
    VerticalWrap verticalOverflow = VerticalWrap::Truncate;

    float preferredWidth() const override;
    float preferredHeight() const override;

    // The characters placed in the rect, after wrapping and alignment (line breaks and
    // characters below a truncated last line left out).
    std::vector<PlacedGlyph> layoutGlyphs() const;
    // Line count and the widest line at a wrapping width (none: no wrapping).
    struct Measure {
        int lines = 0;
        float width = 0;
        float lineHeight = 0;
    };
    Measure measure(float wrapWidth) const;
    void populateMesh(UiMesh& mesh) const override;

private:
    std::shared_ptr<Font> fontFace() const;
    struct Line {
        size_t begin = 0, end = 0;
        float width = 0;
    };
    std::vector<Line> breakLines(const std::u32string& s, float wrapWidth) const;

    std::string m_text;
    std::string m_font = "wqy-microhei";
    int m_fontSize = 14;
    mutable std::shared_ptr<Font> m_face;
    mutable std::string m_faceName;
};

// Draws a text again behind itself in a second colour, offset to each diagonal, as a rim.
class Outline : public Behaviour {
public:
    Color effectColor{0, 0, 0, 0.5f};
    Vector2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
};

} // namespace nacre
