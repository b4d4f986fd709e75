// What layout asks of UI components: natural sizes from elements, and placement from drivers.
#pragma once

namespace nacre {

// An element that reports the sizes it would like; -1 means "no opinion" for preferred and
// flexible sizes. Sizes are computed bottom-up, width first, before they are read.
class LayoutSource {
public:
    virtual ~LayoutSource() = default;
    virtual void calculateLayoutHorizontal() {}
    virtual void calculateLayoutVertical() {}
    virtual float minWidth() const { return 0; }
    virtual float preferredWidth() const { return -1; }
    virtual float flexibleWidth() const { return -1; }
    virtual float minHeight() const { return 0; }
    virtual float preferredHeight() const { return -1; }
    virtual float flexibleHeight() const { return -1; }
    // Among several sources on one object, the highest priority with an opinion wins.
    virtual int layoutPriority() const { return 0; }
};

// A component that sets rect sizes or positions (its own or its children's), top-down, width
// first, after the sizes are known.
class LayoutDriver {
public:
    virtual ~LayoutDriver() = default;
    virtual void setLayoutHorizontal() = 0;
    virtual void setLayoutVertical() = 0;
};

} // namespace nacre
