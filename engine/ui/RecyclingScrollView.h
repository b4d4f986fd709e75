// A scroll rect that shows a long list through a data source: it asks for the number of cells
// and each cell's size, makes views only for the visible cells (from a template, reusing views
// that scrolled out), and can reload or jump to a cell at once.
#pragma once

#include "engine/ui/LayoutGroup.h"
#include "engine/ui/ScrollRect.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace nacre {

class RecyclingScrollView;

// Base of the component on a cell view's object.
class ScrollCellView : public Behaviour {
public:
    // Views are reused only for templates of the same identifier (the template's object name
    // when empty).
    std::string cellIdentifier;
    int dataIndex() const { return m_dataIndex; }
    int cellIndex() const { return m_cellIndex; }
    bool inUse() const { return m_inUse; }
    // Asked to show its data again without being rebuilt.
    virtual void refreshCellView() {}

private:
    friend class RecyclingScrollView;
    int m_dataIndex = -1;
    int m_cellIndex = -1;
    bool m_inUse = false;
    std::string m_identifier;
};

class ScrollViewDataSource {
public:
    virtual ~ScrollViewDataSource() = default;
    virtual int numberOfCells(RecyclingScrollView& view) = 0;
    // Length of the cell along the scroll direction.
    virtual float cellViewSize(RecyclingScrollView& view, int dataIndex) = 0;
    // The view for a cell, normally from view.getCellView(template); the view places it.
    virtual ScrollCellView* cellView(RecyclingScrollView& view, int dataIndex, int cellIndex) = 0;
};

enum class ScrollDirection { Vertical, Horizontal };
enum class JumpTween { Immediate, Linear, EaseInOut };
enum class LoopJumpDirection { Closest, Up, Down };
std::span<const char* const> enumNames(ScrollDirection);

class RecyclingScrollView : public ScrollRect {
public:
    RecyclingScrollView();

    ScrollDirection scrollDirection = ScrollDirection::Vertical;
    float spacing = 0;
    // Before the first and after the last cell: top and bottom, or left and right.
    Padding padding;

    // Setting a source makes the view reload on its next update. A source that is a component
    // is forgotten when that component is destroyed.
    void setDataSource(ScrollViewDataSource* source);
    ScrollViewDataSource* dataSource() const;

    // Asks the source again for the cells and their sizes, rebuilds the visible views and
    // scrolls to the factor (0 start, 1 end) of the scrollable length.
    void reloadData(float scrollPositionFactor = 0);
    // A view made from the template: one that scrolled out if there is one, else a new copy.
    ScrollCellView* getCellView(ScrollCellView* cellTemplate);
    // Scrolls so that the cell's point `cellOffset` (0 its start, 1 its end, counting the
    // spacing after it when useSpacing) sits at `scrollerOffset` of the view (0 start, 1 end).
    // The view does not loop, so every loop direction is the same.
    void jumpToDataIndex(int dataIndex, float scrollerOffset = 0, float cellOffset = 0, bool useSpacing = true,
                         JumpTween tween = JumpTween::Immediate, float tweenTime = 0,
                         std::function<void()> jumpComplete = nullptr,
                         LoopJumpDirection loopDirection = LoopJumpDirection::Closest);
    // Calls refreshCellView on every visible view.
    void refreshActiveCellViews();

    // Distance scrolled from the start, in content units.
    float scrollPosition() const;
    void setScrollPosition(float position);
    float scrollSize() const; // how far it can scroll
    int numberOfCells() const { return int(m_sizes.size()); }
    // The views in use, in data order.
    std::vector<ScrollCellView*> activeCellViews() const;
    size_t pooledViewCount() const;
    int startDataIndex() const { return m_first; }
    int endDataIndex() const { return m_last; }

    void awake() override;
    void update() override;
    void lateUpdate() override;
    void onDestroy() override;

protected:
    void onContentMoved() override;

private:
    bool isVertical() const { return scrollDirection == ScrollDirection::Vertical; }
    float viewSize() const;
    float cellStart(int index) const { return m_starts[size_t(index)]; }
    void layoutContent();
    void refreshVisible(bool force);
    void recycle(ScrollCellView* view);
    void place(ScrollCellView& view, int index);

    ScrollViewDataSource* m_source = nullptr;
    Handle<Component> m_sourceOwner;
    bool m_sourceIsComponent = false;
    bool m_reloadPending = false;
    std::vector<float> m_sizes, m_starts;
    float m_contentLength = 0;
    int m_first = -1, m_last = -1;
    std::vector<Handle<ScrollCellView>> m_active; // parallel to m_first..m_last
    std::vector<Handle<ScrollCellView>> m_pool;
    bool m_refreshing = false;
    // A jump in progress.
    bool m_tweening = false;
    float m_tweenFrom = 0, m_tweenTo = 0, m_tweenTime = 0, m_tweenElapsed = 0;
    JumpTween m_tween = JumpTween::Immediate;
    std::function<void()> m_jumpComplete;
};

} // namespace nacre
