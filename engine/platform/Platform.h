// What the frame loop needs of the machine it runs on: a window to show frames in (or none), the
// system's input and application events, and a sound output. A device port implements this;
// the desktop has SdlPlatform (engine/platform/sdl) and HeadlessPlatform (engine/platform/headless).
#pragma once

#include "engine/audio/AudioDevice.h"

#include <memory>
#include <string>

namespace nacre {

class FrameBuffer;

class Platform {
public:
    virtual ~Platform() = default;
    // For log lines: "SDL window (x11)", "headless".
    virtual std::string describe() const = 0;
    // Poll phase of every frame: everything the system reported since the last call, delivered
    // through PlatformEvents, a bounded amount per frame.
    virtual void pollEvents() = 0;
    virtual bool hasWindow() const { return false; }
    // Shows a frame of Screen's size; without a window it is ignored.
    virtual void present(const FrameBuffer&) {}
    // The sound output; null with the reason when there is none. The mixer asks at the first sound.
    virtual std::unique_ptr<AudioDevice> openAudio(int rate, std::string* error) = 0;
};

} // namespace nacre
