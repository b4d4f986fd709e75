// How frames are paced and shown: synchronised with the display's refresh, or at the
// application's target frame rate.
#pragma once

namespace nacre {

class QualitySettings {
public:
    static constexpr int kMaxVSyncCount = 4;

    // 0: frames follow Application's target frame rate and are shown as soon as drawn. 1 to 4:
    // each frame is shown at a display refresh and lasts that many refreshes (at 60 Hz, 2 gives
    // 30 frames a second); the target frame rate is then ignored. Out-of-range values throw.
    static int vSyncCount() { return s_vSyncCount; }
    static void setVSyncCount(int count);

    // The seconds a frame should last, from the settings above and the display's refresh rate.
    static double frameInterval();

    static void reset() { s_vSyncCount = 0; }

private:
    static inline int s_vSyncCount = 0;
};

} // namespace nacre
