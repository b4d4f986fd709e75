// Runs layout: sizes reported bottom-up, then sizes and positions set top-down, widths before
// heights; either at once for one rect or for every rect marked since the last canvas update.
#pragma once

#include "engine/ui/RectNode.h"

namespace nacre {

class LayoutRebuilder {
public:
    // Lays out the rect and everything below it now.
    static void forceRebuildLayoutImmediate(RectNode* rect);
    // Notes that the rect's layout inputs changed; the enclosing layout root (the topmost parent
    // that is a layout group) is laid out at the next Canvas::updateCanvases.
    static void markLayoutForRebuild(RectNode* rect);
    static void rebuildPending();
    static size_t pendingCount();

    // The combined sizes that a rect's layout sources report (0 / 0 / 0 when it has none).
    static float minSize(const RectNode& rect, Axis axis);
    static float preferredSize(const RectNode& rect, Axis axis);
    static float flexibleSize(const RectNode& rect, Axis axis);
};

} // namespace nacre
