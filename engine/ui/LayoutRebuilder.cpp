/*
 * Decides which rects need layout, queues them and walks the tree below each one.
 * markLayoutForRebuild climbs from a changed rect to its layout root and adds it to one pending
 * list shared by the whole program; rebuildPending empties that list through
 * forceRebuildLayoutImmediate, which runs calculate and then control for each axis. During those
 * passes, groups and fitters call back into minSize, preferredSize and flexibleSize, which merge
 * the sources on a single object.
 */
#include "engine/ui/LayoutRebuilder.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace nacre {

namespace {

// The ids mirror the roots to keep out duplicates, so the two are filled and cleared together.
// Roots are held by handle because a rect may be gone by the time its layout runs.
struct Pending {
    std::vector<Handle<RectNode>> roots;
    std::unordered_set<uint64_t> ids;
};

Pending& pending()
{
    static Pending p;
    return p;
}

// A component that is not a Behaviour has no enabled state, so it counts until its destruction is
// pending.
bool isLive(const Component& c)
{
    auto* b = dynamic_cast<const Behaviour*>(&c);
    return !c.destroyPending() && (!b || b->isActiveAndEnabled());
}

template <class T, class F>
void forEachLive(const SceneObject& o, F&& f)
{
    // The cast goes from the component to an interface such as LayoutSource, which does not itself
    // derive from Component.
    for (auto& c : o.components())
        if (auto* t = dynamic_cast<T*>(c.get()); t && isLive(*c))
            f(*t);
}

void calculate(RectNode& rect, Axis axis)
{
    if (!rect.sceneObject()->activeInHierarchy())
        return;
    // Children first: a parent's sizes are built from its children's.
    for (Node* c : rect.children())
        if (auto* r = dynamic_cast<RectNode*>(c))
            calculate(*r, axis);
    forEachLive<LayoutSource>(*rect.sceneObject(), [&](LayoutSource& s) {
        if (axis == Axis::Horizontal)
            s.calculateLayoutHorizontal();
        else
            s.calculateLayoutVertical();
    });
}

void control(RectNode& rect, Axis axis)
{
    if (!rect.sceneObject()->activeInHierarchy())
        return;
    // Drivers of the rect's own size (fitters) before drivers of its children (groups), so a
    // group arranges children inside the size its fitter just gave it.
    std::vector<LayoutDriver*> self, others;
    forEachLive<LayoutDriver>(*rect.sceneObject(), [&](LayoutDriver& d) {
        (dynamic_cast<LayoutGroup*>(&d) ? others : self).push_back(&d);
    });
    for (auto* list : {&self, &others})
        for (LayoutDriver* d : *list) {
            if (axis == Axis::Horizontal)
                d->setLayoutHorizontal();
            else
                d->setLayoutVertical();
        }
    // Laying out one child may change the tree, so the children are copied as handles first and
    // each is checked again before its turn.
    std::vector<Handle<RectNode>> kids;
    for (Node* c : rect.children())
        if (auto* r = dynamic_cast<RectNode*>(c))
            kids.emplace_back(r);
    for (auto& k : kids)
        if (RectNode* r = k.get())
            control(*r, axis);
}

bool hasDriver(const RectNode& rect)
{
    bool found = false;
    forEachLive<LayoutDriver>(*rect.sceneObject(), [&](LayoutDriver&) { found = true; });
    return found;
}

bool isLayoutGroup(const Node* n)
{
    if (!n)
        return false;
    bool found = false;
    forEachLive<LayoutGroup>(*n->sceneObject(), [&](LayoutGroup&) { found = true; });
    return found;
}

// Merges the sources on one object. If a group of priority 0 prefers 220 and a LayoutElement of
// priority 1 prefers 100, the result is 100; with the element at -1 it is 220, since a negative
// value is skipped before its priority counts. At equal priority the larger value wins.
template <class Get>
float property(const RectNode& rect, float fallback, Get&& get)
{
    float best = fallback;
    int bestPriority = INT32_MIN;
    forEachLive<LayoutSource>(*rect.sceneObject(), [&](LayoutSource& s) {
        float v = get(s);
        if (v < 0)
            return; // no opinion
        int p = s.layoutPriority();
        if (p > bestPriority) {
            best = v;
            bestPriority = p;
        } else if (p == bestPriority && v > best) {
            best = v;
        }
    });
    return best;
}

} // namespace

void LayoutRebuilder::forceRebuildLayoutImmediate(RectNode* rect)
{
    if (!rect)
        return;
    // Layout calls into components that may destroy the rect, so the handle is tested before each
    // further pass.
    Handle<RectNode> keep(rect);
    calculate(*rect, Axis::Horizontal);
    if (keep)
        control(*rect, Axis::Horizontal);
    // Heights are calculated only once widths are set, so a source whose height depends on its
    // width can read the new one.
    if (keep)
        calculate(*rect, Axis::Vertical);
    if (keep)
        control(*rect, Axis::Vertical);
}

void LayoutRebuilder::markLayoutForRebuild(RectNode* rect)
{
    if (!rect || !rect->sceneObject())
        return;
    RectNode* root = rect;
    // The climb ends at the first parent without a live group, so a group above a plain rect is
    // not reached.
    while (isLayoutGroup(root->parent()) && root->rectParent())
        root = root->rectParent();
    // Nothing reads the sizes of an element that neither drives a layout nor sits in a group.
    if (!hasDriver(*root))
        return;
    auto& p = pending();
    // Many marks of one root between two rebuilds cost a single layout.
    if (p.ids.insert(root->instanceId()).second)
        p.roots.emplace_back(root);
}

void LayoutRebuilder::rebuildPending()
{
    auto& p = pending();
    // A rebuild may mark more; those run in the next round (bounded, as a layout that keeps
    // re-marking itself would otherwise never end).
    for (int round = 0; round < 4 && !p.roots.empty(); ++round) {
        // The list and ids are emptied before any layout runs; otherwise a root marked again
        // during its own rebuild would be dropped as a duplicate. Roots still queued after the
        // last round wait for the next call.
        auto roots = std::move(p.roots);
        p.roots.clear();
        p.ids.clear();
        for (auto& h : roots)
            if (RectNode* r = h.get(); r && r->sceneObject()->activeInHierarchy())
                forceRebuildLayoutImmediate(r);
    }
}

size_t LayoutRebuilder::pendingCount() { return pending().roots.size(); }

float LayoutRebuilder::minSize(const RectNode& rect, Axis axis)
{
    return axis == Axis::Horizontal ? property(rect, 0, [](LayoutSource& s) { return s.minWidth(); })
                                    : property(rect, 0, [](LayoutSource& s) { return s.minHeight(); });
}

float LayoutRebuilder::preferredSize(const RectNode& rect, Axis axis)
{
    float pref = axis == Axis::Horizontal ? property(rect, 0, [](LayoutSource& s) { return s.preferredWidth(); })
                                          : property(rect, 0, [](LayoutSource& s) { return s.preferredHeight(); });
    // A source that gives only a minimum of 80 thus also prefers 80, and callers can rely on
    // preferred not being below minimum.
    return std::max(pref, minSize(rect, axis));
}

float LayoutRebuilder::flexibleSize(const RectNode& rect, Axis axis)
{
    return axis == Axis::Horizontal ? property(rect, 0, [](LayoutSource& s) { return s.flexibleWidth(); })
                                    : property(rect, 0, [](LayoutSource& s) { return s.flexibleHeight(); });
}

} // namespace nacre
