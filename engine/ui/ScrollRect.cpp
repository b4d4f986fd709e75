/*
 * Scrolls by changing the content's anchored position, whether the cause is a drag, the wheel,
 * code or leftover velocity. Each of these paths ends in setContentPosition, which holds locked
 * axes still and tells listeners only of real moves. The limits come from calculateOffset, which
 * compares content and view bounds in the view's space. A drag starts in onBeginDrag, which stores
 * the reference points onDrag works from. Meanwhile lateUpdate measures the velocity, and after
 * release it coasts or springs the content back.
 */
#include "engine/ui/ScrollRect.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectConversion.h"

#include <algorithm>
#include <cmath>

namespace nacre {

std::span<const char* const> enumNames(MovementType)
{
    // Kept in the order of the enumerators, so a change to the enum has to be made here too.
    static constexpr const char* names[] = {"Unrestricted", "Elastic", "Clamped"};
    return names;
}

namespace {

// Pulling past an edge moves less and less the further it goes.
float rubberDelta(float overStretching, float viewSize)
{
    // A view without size would make the division below fail.
    if (viewSize <= 0)
        return 0;
    // Keeps the sign of the overshoot and nears viewSize without reaching it. In a view of 100, an
    // overshoot of 100 gives about 35.
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

// Critically damped spring towards target, as smooth as a camera follow.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt)
{
    // Keeps omega finite when the smoothing time is zero or negative.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2 / smoothTime;
    float x = omega * dt;
    float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = target + (change + temp) * decay;
    // True when the step went past the target from either side; it then lands on the target and
    // the velocity ends, so there is no swinging.
    if ((target - current > 0) == (out > target)) {
        out = target;
        velocity = 0;
    }
    return out;
}

} // namespace

RectNode* ScrollRect::viewRect() const
{
    if (RectNode* v = viewport.get())
        return v;
    return sceneObject()->nodeAs<RectNode>();
}

Rect ScrollRect::viewBounds() const
{
    RectNode* v = viewRect();
    return v ? v->rect() : Rect{};
}

Rect ScrollRect::contentBounds() const
{
    RectNode* c = content.get();
    RectNode* v = viewRect();
    if (!c || !v)
        return {};
    auto corners = c->worldCorners();
    const Affine& toView = v->worldToLocalCached();
    // The extremes start inverted so that the first corner replaces them all. Taking all four
    // corners gives an upright box even for rotated content.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (auto& w : corners) {
        Vector3 p = toView.apply(w);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// With a view from 0 to 100 and content from 0 to 300, a delta of 20 leaves a gap at the left and
// returns -20; a delta of -250 puts the right end at 50 and returns 50. A locked axis gives 0.
Vector2 ScrollRect::calculateOffset(Vector2 delta) const
{
    Vector2 offset;
    if (movementType == MovementType::Unrestricted)
        return offset;
    Rect c = contentBounds(), v = viewBounds();
    c.x += delta.x;
    c.y += delta.y;
    if (horizontal) {
        // Content narrower than the view rests at the left edge.
        if (c.width <= v.width || c.x > v.x)
            offset.x = v.x - c.x;
        else if (c.xMax() < v.xMax())
            offset.x = v.xMax() - c.xMax();
    }
    if (vertical) {
        // Content lower than the view rests at the top edge.
        if (c.height <= v.height || c.yMax() < v.yMax())
            offset.y = v.yMax() - c.yMax();
        else if (c.y > v.y)
            offset.y = v.y - c.y;
    }
    return offset;
}

void ScrollRect::setContentPosition(Vector2 anchored)
{
    RectNode* c = content.get();
    if (!c)
        return;
    Vector2 now = c->anchoredPosition();
    if (!horizontal)
        anchored.x = now.x;
    if (!vertical)
        anchored.y = now.y;
    // Without this exit, listeners would be called for moves that change nothing, such as one on a
    // locked axis.
    if (anchored == now)
        return;
    c->setAnchoredPosition(anchored);
    // Comes after the move because the normalized position is worked out from the content's
    // bounds.
    onValueChanged.invoke(normalizedPosition());
    onContentMoved();
}

Vector2 ScrollRect::normalizedPosition() const
{
    Rect c = contentBounds(), v = viewBounds();
    Vector2 n;
    // The strict comparison also keeps the divisor above zero. Content 300 wide at -50 in a view
    // of 100 at 0 gives 50 / 200 = 0.25.
    if (c.width > v.width)
        n.x = clamp01((v.x - c.x) / (c.width - v.width));
    if (c.height > v.height)
        n.y = clamp01((v.y - c.y) / (c.height - v.height));
    return n;
}

void ScrollRect::setNormalizedPosition(Vector2 p)
{
    RectNode* ct = content.get();
    if (!ct)
        return;
    Rect c = contentBounds(), v = viewBounds();
    Vector2 pos = ct->anchoredPosition();
    // Inverse of normalizedPosition: finds where the content's left edge belongs and shifts by the
    // difference from where it is now.
    if (horizontal && c.width > v.width)
        pos.x += (v.x - clamp01(p.x) * (c.width - v.width)) - c.x;
    if (vertical && c.height > v.height)
        pos.y += (v.y - clamp01(p.y) * (c.height - v.height)) - c.y;
    // Otherwise lateUpdate would carry the content on from the position just set.
    stopMovement();
    setContentPosition(pos);
}

void ScrollRect::onDragPrepare(PointerEvent& e)
{
    // Coasting stops here, as onBeginDrag leaves the velocity alone.
    if (e.button == PointerButton::Left)
        m_velocity = {};
}

void ScrollRect::onBeginDrag(PointerEvent& e)
{
    RectNode* c = content.get();
    if (e.button != PointerButton::Left || !isActiveAndEnabled() || !c)
        return;
    // The pointer is measured in the parent's space, which stays put while the content moves; the
    // content's own space would shift under the pointer.
    RectNode* space = c->rectParent() ? c->rectParent() : viewRect();
    Canvas::updateCanvases();
    m_pointerStart = {};
    RectConversion::screenPointToLocalPointInRectangle(*space, e.position, e.pressEventCamera.get(), m_pointerStart);
    m_contentStart = c->anchoredPosition();
    m_dragging = true;
    // Makes the next lateUpdate only record a position, so the drag's velocity is not measured
    // against one from before it.
    m_hasPrev = false;
}

void ScrollRect::onDrag(PointerEvent& e)
{
    RectNode* c = content.get();
    if (!m_dragging || e.button != PointerButton::Left || !isActiveAndEnabled() || !c)
        return;
    RectNode* space = c->rectParent() ? c->rectParent() : viewRect();
    Vector2 local;
    if (!RectConversion::screenPointToLocalPointInRectangle(*space, e.position, e.pressEventCamera.get(), local))
        return;
    // Worked out from the start of the drag rather than the last event, so rounding and edge
    // corrections do not add up.
    Vector2 pos = m_contentStart + (local - m_pointerStart);
    // Offset is measured from where the content would go.
    Vector2 offset = calculateOffset(pos - c->anchoredPosition());
    // First puts the content at the edge; elastic movement then lets part of the overshoot back
    // in. Pulled 100 past the left edge of a view of 100, it rests about 35 past it.
    pos = pos + offset;
    if (movementType == MovementType::Elastic) {
        Rect v = viewBounds();
        if (offset.x != 0)
            pos.x -= rubberDelta(offset.x, v.width);
        if (offset.y != 0)
            pos.y -= rubberDelta(offset.y, v.height);
    }
    setContentPosition(pos);
}

void ScrollRect::onEndDrag(PointerEvent& e)
{
    // Needs neither content nor an enabled component, so a drag cannot stay open and hold back
    // lateUpdate. The velocity is kept for coasting.
    if (e.button == PointerButton::Left)
        m_dragging = false;
}

void ScrollRect::onScroll(PointerEvent& e)
{
    RectNode* c = content.get();
    if (!isActiveAndEnabled() || !c)
        return;
    Vector2 d = e.scrollDelta * scrollSensitivity;
    // A wheel scrolls the one axis there is when only one is allowed.
    if (vertical && !horizontal && std::fabs(d.x) > std::fabs(d.y))
        d.y = d.x;
    if (horizontal && !vertical && std::fabs(d.y) > std::fabs(d.x))
        d.x = d.y;
    // Wheel up shows what is above, so the content moves down.
    Vector2 pos = c->anchoredPosition() + Vector2{d.x, -d.y};
    // Elastic content may be scrolled past an edge here; lateUpdate springs it back.
    if (movementType == MovementType::Clamped)
        pos = pos + calculateOffset(pos - c->anchoredPosition());
    stopMovement();
    setContentPosition(pos);
}

void ScrollRect::lateUpdate()
{
    RectNode* c = content.get();
    if (!c)
        return;
    float dt = Time::unscaledDeltaTime();
    // The velocity measurement below divides by dt.
    if (dt <= 0)
        return;
    Vector2 offset = calculateOffset({});
    Vector2 pos = c->anchoredPosition();
    if (!m_dragging && (!(offset == Vector2{}) || !(m_velocity == Vector2{}))) {
        float* p[2] = {&pos.x, &pos.y};
        float* vel[2] = {&m_velocity.x, &m_velocity.y};
        float off[2] = {offset.x, offset.y};
        // The axes are independent: one can spring back while the other coasts. Springing does not
        // need inertia. Coasting multiplies the velocity by decelerationRate to the power dt, so
        // two half-second steps slow it as much as one full second.
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && off[axis] != 0) {
                float speed = *vel[axis];
                *p[axis] = smoothDamp(*p[axis], *p[axis] + off[axis], speed, elasticity, dt);
                *vel[axis] = std::fabs(speed) < 1 ? 0 : speed;
            } else if (inertia) {
                *vel[axis] *= std::pow(decelerationRate, dt);
                // Decay alone would never reach zero; this cut-off lets the content come to rest.
                if (std::fabs(*vel[axis]) < 1)
                    *vel[axis] = 0;
                *p[axis] += *vel[axis] * dt;
            } else {
                *vel[axis] = 0;
            }
        }
        // A coasting step can pass the edge, so it is pulled back before anything is shown.
        if (movementType == MovementType::Clamped) {
            Vector2 o = calculateOffset(pos - c->anchoredPosition());
            pos = pos + o;
        }
        setContentPosition(pos);
    }
    if (m_dragging && inertia && m_hasPrev) {
        Vector2 now = (c->anchoredPosition() - m_prevPosition) / dt;
        // Blends towards the newest speed to even out jitter: about a sixth per frame at 60 frames
        // a second, and fully once a frame takes 0.1 seconds.
        float k = std::min(1.0f, dt * 10);
        m_velocity = m_velocity + (now - m_velocity) * k;
    }
    m_prevPosition = c->anchoredPosition();
    m_hasPrev = true;
}

} // namespace nacre
