/*
 * Measures and places the children of a row or column, and fits a rect to its content. For each
 * axis the calculate method adds up the children's sizes into the m_total arrays, which the group
 * reports to its own parent and which the matching set method later reads, so calculating an axis
 * must come before setting it. Child sizes come from LayoutRebuilder, which merges the sources on
 * each child. Enabling a component here, or changing a LayoutElement size, marks the rect so that
 * a later rebuild runs these passes.
 */
#include "engine/ui/LayoutGroup.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRebuilder.h"

#include <algorithm>

namespace nacre {

std::span<const char* const> enumNames(Alignment)
{
    // Static, so the returned span outlives the call; the names keep the order of the enumerators.
    static constexpr const char* names[] = {"UpperLeft",   "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                            "MiddleRight", "LowerLeft",   "LowerCenter", "LowerRight"};
    return names;
}

std::span<const char* const> enumNames(FitMode)
{
    static constexpr const char* names[] = {"Unconstrained", "MinSize", "PreferredSize"};
    return names;
}

// Relies on the enumerators running in rows of three: MiddleRight is 5, so 5 % 3 = 2 gives 1 along
// x and 5 / 3 = 1 gives 0.5 along y.
float alignmentFraction(Alignment a, Axis axis)
{
    int i = int(a);
    return axis == Axis::Horizontal ? float(i % 3) * 0.5f : float(i / 3) * 0.5f;
}

namespace {
void markSelf(Component& c)
{
    if (auto* r = c.sceneObject()->nodeAs<RectNode>())
        LayoutRebuilder::markLayoutForRebuild(r);
}
Axis axisOf(int axis) { return axis == 0 ? Axis::Horizontal : Axis::Vertical; }
} // namespace

void LayoutElement::set(float& field, float v)
{
    // Setting the same value again must not queue a layout.
    if (field == v)
        return;
    field = v;
    markSelf(*this);
}

void LayoutElement::onEnable() { markSelf(*this); }
void LayoutElement::onDisable() { markSelf(*this); }

RectNode* LayoutGroup::rectNode() const { return sceneObject()->nodeAs<RectNode>(); }

void LayoutGroup::onEnable()
{
    // The rect must exist before the mark, since markSelf does nothing without one.
    if (!rectNode())
        sceneObject()->addComponent<RectNode>();
    markSelf(*this);
}

void LayoutGroup::onDisable() { markSelf(*this); }

// Both the measuring and the placing pass take their children from here, in child order, so the
// totals cover the same children that get placed. An element's ignoreLayout counts only while that
// element is active and enabled.
std::vector<RectNode*> LayoutGroup::layoutChildren() const
{
    std::vector<RectNode*> out;
    RectNode* self = rectNode();
    if (!self)
        return out;
    for (Node* c : self->children()) {
        auto* r = dynamic_cast<RectNode*>(c);
        if (!r || !r->sceneObject()->activeInHierarchy())
            continue;
        auto* e = r->sceneObject()->getComponent<LayoutElement>();
        if (e && e->isActiveAndEnabled() && e->ignoreLayout)
            continue;
        out.push_back(r);
    }
    return out;
}

void LayoutGroup::childSizes(RectNode& child, int axis, float& min, float& preferred, float& flexible) const
{
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    if (control) {
        min = LayoutRebuilder::minSize(child, axisOf(axis));
        preferred = LayoutRebuilder::preferredSize(child, axisOf(axis));
        flexible = LayoutRebuilder::flexibleSize(child, axisOf(axis));
    } else {
        // A child whose size the group leaves alone takes exactly the room it has.
        Vector2 s = child.size();
        min = preferred = axis == 0 ? s.x : s.y;
        flexible = 0;
    }
    // Force-expand gives even a child of fixed size a share of the spare room: its slot grows, and
    // the child is aligned inside it at its own size.
    if (expand)
        flexible = std::max(flexible, 1.0f);
}

// Along the row the sizes add up; across it the largest child decides. Two children of minimum 50
// and preferred 100, with spacing 10 and padding 5 + 5, give a row a minimum of 120 and a
// preferred size of 220.
void LayoutGroup::calcAlongAxis(int axis)
{
    float pad = float(axis == 0 ? padding.horizontal() : padding.vertical());
    bool across = m_vertical != (axis == 1); // this axis runs across the row / column
    float totalMin = pad, totalPref = pad, totalFlex = 0;
    auto kids = layoutChildren();
    for (RectNode* c : kids) {
        float min, pref, flex;
        childSizes(*c, axis, min, pref, flex);
        if (across) {
            totalMin = std::max(min + pad, totalMin);
            totalPref = std::max(pref + pad, totalPref);
            totalFlex = std::max(flex, totalFlex);
        } else {
            totalMin += min + spacing;
            totalPref += pref + spacing;
            totalFlex += flex;
        }
    }
    if (!across && !kids.empty()) {
        // The loop added spacing after every child, one more than there are gaps. An empty group
        // has added none and needs only its padding.
        totalMin -= spacing;
        totalPref -= spacing;
    }
    m_totalMin[axis] = totalMin;
    // Keeping preferred at or above the minimum keeps the divisor in setChildrenAlongAxis from
    // going negative.
    m_totalPreferred[axis] = std::max(totalMin, totalPref);
    m_totalFlexible[axis] = totalFlex;
}

// Splits the spare room by the alignment: a width of 300, content of 200 and padding 10 + 10 leave
// 80, so centred content starts at 10 + 40 = 50. Content that is too large gives a negative
// surplus and moves out past the leading edge unless it is aligned there. The caller makes sure
// that the rect exists.
float LayoutGroup::startOffset(int axis, float requiredWithoutPadding) const
{
    RectNode* self = rectNode();
    float available = axis == 0 ? self->size().x : self->size().y;
    float required = requiredWithoutPadding + float(axis == 0 ? padding.horizontal() : padding.vertical());
    float surplus = available - required;
    float lead = float(axis == 0 ? padding.left : padding.top);
    return lead + surplus * alignmentFraction(childAlignment, axisOf(axis));
}

// Positions are measured from the parent's left edge (x) or top edge (y), as rows and columns
// are read.
void LayoutGroup::setChildAlongAxis(RectNode& child, int axis, float pos, float size) const
{
    // Both components are read first and only the one for this axis is replaced, so placing along
    // y keeps what was set along x.
    Vector2 aMin = child.anchorMin(), aMax = child.anchorMax();
    Vector2 ap = child.anchoredPosition(), sd = child.sizeDelta();
    Vector2 pivot = child.pivot();
    if (axis == 0) {
        aMin.x = aMax.x = 0;
        sd.x = size;
        // The anchored position is that of the pivot: a child of size 100 at 20 with pivot 0.5
        // gets 70.
        ap.x = pos + size * pivot.x;
    } else {
        aMin.y = aMax.y = 1;
        sd.y = size;
        // The y axis points up while pos counts down from the top, hence the signs: the same child
        // gets -20 - 50 = -70.
        ap.y = -pos - size * (1 - pivot.y);
    }
    child.setAnchors(aMin, aMax);
    child.setSizeDelta(sd);
    child.setAnchoredPosition(ap);
}

void LayoutGroup::setChildrenAlongAxis(int axis)
{
    RectNode* self = rectNode();
    if (!self)
        return;
    float size = axis == 0 ? self->size().x : self->size().y;
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    float align = alignmentFraction(childAlignment, axisOf(axis));
    bool across = m_vertical != (axis == 1);
    auto kids = layoutChildren();
    auto current = [axis](RectNode& c) { return axis == 0 ? c.size().x : c.size().y; };
    if (across) {
        // Across the row each child is sized by itself. With 280 inside the padding, a child of
        // minimum 50 and preferred 100 gets 100 when its flexible size is 0, and 280 when it is
        // flexible.
        float inner = size - float(axis == 0 ? padding.horizontal() : padding.vertical());
        for (RectNode* c : kids) {
            float min, pref, flex;
            childSizes(*c, axis, min, pref, flex);
            float required = std::clamp(inner, min, flex > 0 ? size : pref);
            float start = startOffset(axis, required);
            if (control)
                setChildAlongAxis(*c, axis, start, required);
            else
                setChildAlongAxis(*c, axis, start + (required - current(*c)) * align, current(*c));
        }
        return;
    }
    float pos = float(axis == 0 ? padding.left : padding.top);
    float flexMultiplier = 0;
    float surplus = size - m_totalPreferred[axis];
    if (surplus > 0) {
        // With no flexible child the whole row moves by the alignment. The stored total includes
        // the padding, which startOffset adds again, so it is taken off here.
        if (m_totalFlexible[axis] == 0)
            pos = startOffset(axis, m_totalPreferred[axis] - float(axis == 0 ? padding.horizontal() : padding.vertical()));
        else
            flexMultiplier = surplus / m_totalFlexible[axis];
    }
    // Between the minimum and preferred totals all children shrink by the same fraction: for
    // totals of 120 and 220, a width of 170 gives 0.5, so a child of 50 to 100 gets 75. Equal
    // totals skip the division by zero.
    float lerpMinPref = 0;
    if (m_totalMin[axis] != m_totalPreferred[axis])
        lerpMinPref = clamp01((size - m_totalMin[axis]) / (m_totalPreferred[axis] - m_totalMin[axis]));
    for (RectNode* c : kids) {
        float min, pref, flex;
        childSizes(*c, axis, min, pref, flex);
        float childSize = min + (pref - min) * lerpMinPref + flex * flexMultiplier;
        if (control)
            setChildAlongAxis(*c, axis, pos, childSize);
        else
            setChildAlongAxis(*c, axis, pos + (childSize - current(*c)) * align, current(*c));
        // Advances by the slot, not by the child's own size, so an uncontrolled child does not
        // shift those after it.
        pos += childSize + spacing;
    }
}

void LayoutGroup::calculateLayoutHorizontal() { calcAlongAxis(0); }
void LayoutGroup::calculateLayoutVertical() { calcAlongAxis(1); }
void LayoutGroup::setLayoutHorizontal() { setChildrenAlongAxis(0); }
void LayoutGroup::setLayoutVertical() { setChildrenAlongAxis(1); }

void ContentSizeFitter::setLayoutHorizontal()
{
    auto* r = sceneObject()->nodeAs<RectNode>();
    if (!r || horizontalFit == FitMode::Unconstrained)
        return;
    // Reads what the sources on this same object, such as a layout group, have calculated, so
    // their pass for this axis must have run.
    float v = horizontalFit == FitMode::MinSize ? LayoutRebuilder::minSize(*r, Axis::Horizontal)
                                                : LayoutRebuilder::preferredSize(*r, Axis::Horizontal);
    r->setSizeWithCurrentAnchors(Axis::Horizontal, v);
}

void ContentSizeFitter::setLayoutVertical()
{
    auto* r = sceneObject()->nodeAs<RectNode>();
    if (!r || verticalFit == FitMode::Unconstrained)
        return;
    float v = verticalFit == FitMode::MinSize ? LayoutRebuilder::minSize(*r, Axis::Vertical)
                                              : LayoutRebuilder::preferredSize(*r, Axis::Vertical);
    r->setSizeWithCurrentAnchors(Axis::Vertical, v);
}

void ContentSizeFitter::onEnable()
{
    if (!sceneObject()->nodeAs<RectNode>())
        sceneObject()->addComponent<RectNode>();
    markSelf(*this);
}

// Nothing is marked, so the rect keeps the size it was last given.
void ContentSizeFitter::onDisable() {}

} // namespace nacre
