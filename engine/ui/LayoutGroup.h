// Layout groups place their children in a row or a column inside their own rect, and report the
// size that row or column needs; a content-size fitter sizes a rect to what it reports.
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/RectNode.h"

#include <span>
#include <vector>

namespace nacre {

// Where content sits in a larger area (texts and layout groups).
enum class Alignment { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
std::span<const char* const> enumNames(Alignment);
// 0 left / 0.5 centre / 1 right along x; 0 top / 0.5 middle / 1 bottom along y.
float alignmentFraction(Alignment a, Axis axis);

struct Padding {
    int left = 0, right = 0, top = 0, bottom = 0;
    int horizontal() const { return left + right; }
    int vertical() const { return top + bottom; }
    bool operator==(const Padding&) const = default;
};

// Overrides the sizes that a child reports to its layout group, or takes it out of layout.
class LayoutElement : public Behaviour, public LayoutSource {
public:
    bool ignoreLayout = false;
    int priority = 1;

    float minWidth() const override { return m_minWidth; }
    float preferredWidth() const override { return m_preferredWidth; }
    float flexibleWidth() const override { return m_flexibleWidth; }
    float minHeight() const override { return m_minHeight; }
    float preferredHeight() const override { return m_preferredHeight; }
    float flexibleHeight() const override { return m_flexibleHeight; }
    int layoutPriority() const override { return priority; }
    // -1 leaves a size to the other sources on the object.
    void setMinWidth(float v) { set(m_minWidth, v); }
    void setPreferredWidth(float v) { set(m_preferredWidth, v); }
    void setFlexibleWidth(float v) { set(m_flexibleWidth, v); }
    void setMinHeight(float v) { set(m_minHeight, v); }
    void setPreferredHeight(float v) { set(m_preferredHeight, v); }
    void setFlexibleHeight(float v) { set(m_flexibleHeight, v); }
    void onEnable() override;
    void onDisable() override;

private:
    void set(float& field, float v);
    float m_minWidth = -1, m_minHeight = -1, m_preferredWidth = -1, m_preferredHeight = -1;
    float m_flexibleWidth = -1, m_flexibleHeight = -1;
};

class LayoutGroup : public Behaviour, public LayoutSource, public LayoutDriver {
public:
    Padding padding;
    float spacing = 0;
    Alignment childAlignment = Alignment::UpperLeft;
    bool childControlWidth = true;
    bool childControlHeight = true;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;

    void calculateLayoutHorizontal() override;
    void calculateLayoutVertical() override;
    float minWidth() const override { return m_totalMin[0]; }
    float preferredWidth() const override { return m_totalPreferred[0]; }
    float flexibleWidth() const override { return m_totalFlexible[0]; }
    float minHeight() const override { return m_totalMin[1]; }
    float preferredHeight() const override { return m_totalPreferred[1]; }
    float flexibleHeight() const override { return m_totalFlexible[1]; }
    void setLayoutHorizontal() override;
    void setLayoutVertical() override;

    void onEnable() override;
    void onDisable() override;

    RectNode* rectNode() const;

protected:
    explicit LayoutGroup(bool vertical) : m_vertical(vertical) {}

private:
    std::vector<RectNode*> layoutChildren() const;
    void childSizes(RectNode& child, int axis, float& min, float& preferred, float& flexible) const;
    void calcAlongAxis(int axis);
    void setChildrenAlongAxis(int axis);
    float startOffset(int axis, float requiredWithoutPadding) const;
    void setChildAlongAxis(RectNode& child, int axis, float pos, float size) const;

    bool m_vertical;
    float m_totalMin[2] = {0, 0}, m_totalPreferred[2] = {0, 0}, m_totalFlexible[2] = {0, 0};
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    HorizontalLayoutGroup() : LayoutGroup(false) {}
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    VerticalLayoutGroup() : LayoutGroup(true) {}
};

enum class FitMode { Unconstrained, MinSize, PreferredSize };
std::span<const char* const> enumNames(FitMode);

// Sizes its own rect to the minimum or preferred size of what is on it (a text, a layout group).
class ContentSizeFitter : public Behaviour, public LayoutDriver {
public:
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    void setLayoutHorizontal() override;
    void setLayoutVertical() override;
    void onEnable() override;
    void onDisable() override;
};

} // namespace nacre
