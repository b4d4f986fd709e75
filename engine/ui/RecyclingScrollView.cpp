/*
 * Shows a long list with views for the visible cells only. A reload asks the data source for every
 * cell size, turns the sizes into start offsets and sends all active views to the pool. From then
 * on a refresh finds the visible index range from the scroll position, pools the views that left
 * it and asks the source for the new ones, which normally come back out of the pool through
 * getCellView. Setting a source only marks a reload as pending; the next update or jump carries it
 * out. Timed jumps advance in update.
 */
#include "engine/ui/RecyclingScrollView.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

namespace nacre {

std::span<const char* const> enumNames(ScrollDirection)
{
    static constexpr const char* names[] = {"Vertical", "Horizontal"};
    return names;
}

RecyclingScrollView::RecyclingScrollView()
{
    // A list stops hard at its ends by default; templates may ask for elastic.
    movementType = MovementType::Clamped;
}

void RecyclingScrollView::awake()
{
    horizontal = !isVertical();
    vertical = isVertical();
}

void RecyclingScrollView::setDataSource(ScrollViewDataSource* source)
{
    m_source = source;
    auto* owner = dynamic_cast<Component*>(source);
    // Kept apart from the handle because an empty handle alone is ambiguous: it could mean a
    // destroyed component or a source that never was one.
    m_sourceIsComponent = owner != nullptr;
    m_sourceOwner = owner;
    m_reloadPending = true;
}

ScrollViewDataSource* RecyclingScrollView::dataSource() const
{
    if (m_sourceIsComponent && !m_sourceOwner)
        return nullptr;
    return m_source;
}

float RecyclingScrollView::viewSize() const
{
    RectNode* v = viewRect();
    return v ? (isVertical() ? v->size().y : v->size().x) : 0;
}

float RecyclingScrollView::scrollSize() const { return std::max(0.0f, m_contentLength - viewSize()); }

float RecyclingScrollView::scrollPosition() const
{
    RectNode* c = content.get();
    if (!c)
        return 0;
    // Scrolling forward moves vertical content up (+y) but horizontal content left (-x), hence the
    // sign change here and in setScrollPosition.
    return isVertical() ? c->anchoredPosition().y : -c->anchoredPosition().x;
}

void RecyclingScrollView::setScrollPosition(float position)
{
    RectNode* c = content.get();
    if (!c)
        return;
    // A NaN would pass through the clamp below unchanged.
    if (std::isnan(position))
        position = 0;
    position = std::clamp(position, 0.0f, scrollSize());
    Vector2 pos = c->anchoredPosition();
    if (isVertical())
        pos.y = position;
    else
        pos.x = -position;
    setContentPosition(pos);
}

// Turns m_sizes into start offsets and the content length. With padding 10 at both ends, spacing 5
// and sizes 50 and 30, the starts are 10 and 65 and the length is 10 + 50 + 5 + 30 + 10 = 105. The
// content must exist; reloadData checks that first.
void RecyclingScrollView::layoutContent()
{
    RectNode* c = content.get();
    float lead = float(isVertical() ? padding.top : padding.left);
    float trail = float(isVertical() ? padding.bottom : padding.right);
    m_starts.resize(m_sizes.size());
    float at = lead;
    for (size_t i = 0; i < m_sizes.size(); ++i) {
        m_starts[i] = at;
        at += m_sizes[i] + (i + 1 < m_sizes.size() ? spacing : 0);
    }
    m_contentLength = at + trail;
    if (isVertical()) {
        // Stretched across the parent with the pivot on its top edge, so an anchored y of 0 shows
        // the start of the list.
        c->setAnchors({0, 1}, {1, 1});
        c->setPivot({0.5f, 1});
        c->setSizeDelta({0, m_contentLength});
    } else {
        c->setAnchors({0, 0}, {0, 1});
        c->setPivot({0, 0.5f});
        c->setSizeDelta({m_contentLength, 0});
    }
}

void RecyclingScrollView::reloadData(float scrollPositionFactor)
{
    // Cleared before the content check, so a missing content rect is reported once and not on
    // every update.
    m_reloadPending = false;
    RectNode* c = content.get();
    if (!c) {
        Log::error("Failed to reload the scroll view '" + sceneObject()->path() + "': it has no content rect.");
        return;
    }
    horizontal = !isVertical();
    vertical = isVertical();
    ScrollViewDataSource* source = dataSource();
    int count = source ? source->numberOfCells(*this) : 0;
    count = std::max(0, count);
    m_sizes.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        float s = source->cellViewSize(*this, i);
        // Negative or non-finite sizes count as 0; otherwise they could break the ascending order
        // that the searches in refreshVisible rely on.
        m_sizes[size_t(i)] = std::isfinite(s) && s > 0 ? s : 0;
    }
    layoutContent();
    // Old views go to the pool before new ones are requested, so the refresh below can reuse them.
    for (auto& h : m_active)
        if (ScrollCellView* v = h.get())
            recycle(v);
    m_active.clear();
    m_first = m_last = -1;
    // A running jump is dropped, as its target was worked out from the old sizes.
    m_tweening = false;
    stopMovement();
    setScrollPosition((std::isfinite(scrollPositionFactor) ? clamp01(scrollPositionFactor) : 0) * scrollSize());
    refreshVisible(true);
}

ScrollCellView* RecyclingScrollView::getCellView(ScrollCellView* cellTemplate)
{
    RectNode* c = content.get();
    if (!cellTemplate || !c) {
        Log::error("Failed to make a cell view for '" + sceneObject()->path() + "': " +
                   (!c ? "the scroll view has no content rect." : "no template."));
        return nullptr;
    }
    const std::string& id = cellTemplate->cellIdentifier.empty() ? cellTemplate->sceneObject()->name()
                                                                  : cellTemplate->cellIdentifier;
    // Takes the first pooled view with the same identifier and, on the way, discards handles whose
    // views are gone.
    for (auto it = m_pool.begin(); it != m_pool.end();) {
        ScrollCellView* v = it->get();
        if (!v) {
            it = m_pool.erase(it);
            continue;
        }
        if (v->m_identifier == id) {
            m_pool.erase(it);
            return v;
        }
        ++it;
    }
    SceneObject* copy = instantiate(*cellTemplate->sceneObject(), c);
    auto* view = copy ? copy->getComponent<ScrollCellView>() : nullptr;
    if (!view) {
        Log::error("Failed to make a cell view for '" + sceneObject()->path() + "': the template '" +
                   cellTemplate->sceneObject()->name() + "' did not copy into a cell view.");
        // Without this the useless copy would stay under the content.
        if (copy)
            World::get().destroy(copy);
        return nullptr;
    }
    view->m_identifier = id;
    return view;
}

// Leaves m_active alone: callers must clear or replace it afterwards, or the view would sit in
// both lists. The object stays where it is in the hierarchy, inactive, until place turns it on
// again.
void RecyclingScrollView::recycle(ScrollCellView* view)
{
    view->m_inUse = false;
    view->m_dataIndex = view->m_cellIndex = -1;
    view->sceneObject()->setActive(false);
    m_pool.emplace_back(view);
}

void RecyclingScrollView::place(ScrollCellView& view, int index)
{
    RectNode* c = content.get();
    SceneObject* o = view.sceneObject();
    auto* r = o->nodeAs<RectNode>();
    if (!r)
        r = o->addComponent<RectNode>();
    if (r->parent() != c)
        r->setParent(c, false);
    float start = cellStart(index), size = m_sizes[size_t(index)];
    if (isVertical()) {
        r->setAnchors({0, 1}, {1, 1});
        r->setPivot({0.5f, 1});
        r->setSizeDelta({0, size});
        // Offsets run down from the top edge, so a cell starting at 65 is placed at y = -65.
        r->setAnchoredPosition({0, -start});
    } else {
        r->setAnchors({0, 0}, {0, 1});
        r->setPivot({0, 0.5f});
        r->setSizeDelta({size, 0});
        r->setAnchoredPosition({start, 0});
    }
    // Activated last, so it does not come alive at its previous place and size.
    if (!o->activeSelf())
        o->setActive(true);
}

void RecyclingScrollView::refreshVisible(bool force)
{
    // The source is called further down and may scroll this view; a nested refresh would change
    // m_active while it is being filled.
    if (m_refreshing || !content)
        return;
    ScrollViewDataSource* source = dataSource();
    int count = int(m_sizes.size());
    int first = -1, last = -1;
    if (source && count > 0) {
        float p = scrollPosition(), view = viewSize();
        // First cell ending after the window's start, last one starting before its end.
        for (int lo = 0, hi = count; lo < hi;) {
            // With starts 10 and 65, sizes 50 and 30, position 20 and a view of 40, the ends are
            // 60 and 95, so first is 0. The window ends at 60, before the start at 65, so last is
            // 0 too.
            int mid = (lo + hi) / 2;
            if (m_starts[size_t(mid)] + m_sizes[size_t(mid)] > p)
                hi = mid, first = mid;
            else
                lo = mid + 1;
        }
        auto it = std::lower_bound(m_starts.begin(), m_starts.end(), p + view);
        last = int(it - m_starts.begin()) - 1;
        // The window can fall entirely within the spacing: position 61 with a view of 3 gives
        // first 1 and last 0, so nothing is visible.
        if (first < 0 || last < first)
            first = last = -1;
    }
    if (!force && first == m_first && last == m_last)
        return;
    m_refreshing = true;
    // A data source that throws (a script's slot function) must not leave the view refusing
    // every later refresh.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_refreshing};
    // Views that scrolled out go back to the pool before new ones are asked for.
    std::vector<Handle<ScrollCellView>> keep(first < 0 ? 0 : size_t(last - first + 1));
    for (size_t k = 0; k < m_active.size(); ++k) {
        ScrollCellView* v = m_active[k].get();
        if (!v)
            continue;
        // Uses the old m_first, which must not be overwritten until this loop is done. Going from
        // 3..6 to 5..8, the views of 5 and 6 move to slots 0 and 1, those of 3 and 4 are pooled,
        // and 7 and 8 are requested below.
        int index = m_first + int(k);
        if (!force && index >= first && index <= last)
            keep[size_t(index - first)] = v;
        else
            recycle(v);
    }
    m_active = std::move(keep);
    m_first = first;
    m_last = last;
    for (int i = first; i >= 0 && i <= last; ++i) {
        auto& slot = m_active[size_t(i - first)];
        if (slot)
            continue;
        ScrollCellView* v = source->cellView(*this, i, i);
        // The slot stays empty and is asked for again only when the range changes or a refresh is
        // forced.
        if (!v)
            continue;
        // getCellView has already taken its view out of the pool, but a source may return one it
        // kept itself; left in the pool, it could be handed out for a second cell.
        std::erase(m_pool, Handle<ScrollCellView>(v));
        v->m_inUse = true;
        v->m_dataIndex = i;
        v->m_cellIndex = i;
        place(*v, i);
        slot = v;
    }
}

void RecyclingScrollView::onContentMoved() { refreshVisible(false); }

void RecyclingScrollView::jumpToDataIndex(int dataIndex, float scrollerOffset, float cellOffset, bool useSpacing,
                                          JumpTween tween, float tweenTime, std::function<void()> jumpComplete,
                                          LoopJumpDirection)
{
    // The target depends on the sizes, so a pending reload has to come first.
    if (m_reloadPending)
        reloadData(0);
    int count = int(m_sizes.size());
    float target = 0;
    if (count > 0) {
        int i = std::clamp(dataIndex, 0, count - 1);
        float span = m_sizes[size_t(i)] + (useSpacing ? spacing : 0);
        // Start 65, size 30, spacing 5, both offsets 0.5 and a view of 40 give 65 + 17.5 - 20 =
        // 62.5.
        target = cellStart(i) + clamp01(cellOffset) * span - clamp01(scrollerOffset) * viewSize();
    }
    target = std::clamp(target, 0.0f, scrollSize());
    stopMovement();
    if (tween == JumpTween::Immediate || tweenTime <= 0) {
        m_tweening = false;
        setScrollPosition(target);
        refreshVisible(false);
        if (jumpComplete)
            jumpComplete();
        return;
    }
    m_tweening = true;
    m_tween = tween;
    m_tweenFrom = scrollPosition();
    m_tweenTo = target;
    m_tweenTime = tweenTime;
    m_tweenElapsed = 0;
    m_jumpComplete = std::move(jumpComplete);
}

void RecyclingScrollView::update()
{
    if (m_reloadPending)
        reloadData(0);
    if (!m_tweening)
        return;
    m_tweenElapsed += Time::unscaledDeltaTime();
    float t = clamp01(m_tweenElapsed / m_tweenTime);
    // Eases in and out: a quarter of the time covers 0.0625 * 2.5, about 0.16 of the distance.
    float k = m_tween == JumpTween::EaseInOut ? t * t * (3 - 2 * t) : t;
    setScrollPosition(m_tweenFrom + (m_tweenTo - m_tweenFrom) * k);
    if (t >= 1) {
        m_tweening = false;
        // The callback may start another jump, which stores its own callback and sets m_tweening,
        // so both are reset before the call.
        auto done = std::move(m_jumpComplete);
        m_jumpComplete = nullptr;
        if (done)
            done();
    }
}

void RecyclingScrollView::lateUpdate()
{
    // While a jump drives the position, the base's late step is held back.
    if (!m_tweening)
        ScrollRect::lateUpdate();
}

void RecyclingScrollView::refreshActiveCellViews()
{
    for (auto& h : m_active)
        if (ScrollCellView* v = h.get())
            v->refreshCellView();
}

std::vector<ScrollCellView*> RecyclingScrollView::activeCellViews() const
{
    std::vector<ScrollCellView*> out;
    for (auto& h : m_active)
        if (ScrollCellView* v = h.get())
            out.push_back(v);
    return out;
}

size_t RecyclingScrollView::pooledViewCount() const
{
    size_t n = 0;
    for (auto& h : m_pool)
        if (h)
            ++n;
    return n;
}

void RecyclingScrollView::onDestroy()
{
    // Drops the handles only; the view objects are not destroyed here.
    m_active.clear();
    m_pool.clear();
}

} // namespace nacre
