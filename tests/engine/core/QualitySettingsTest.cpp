// Frame pacing from scripts: the target frame rate, or the display's refresh times the sync count,
// and sync counts that cannot be refused.
#include "engine/lua/LuaTestState.h"

#include "engine/core/Application.h"
#include "engine/lua/EngineBindings.h"

using namespace nacre;

namespace {
// A simulated clock that remembers how long the frame loop asked each frame to last.
class PacedClock : public SimulatedClock {
public:
    void pace(double start, double target) override
    {
        last = target;
        SimulatedClock::pace(start, target);
    }
    double last = 0;
};
} // namespace

class QualitySettingsTest : public test::LuaTestState {};

TEST_F(QualitySettingsTest, FramesLastTheTargetFrameRateOrTheSyncCountOfDisplayRefreshes)
{
    bindEngineTypes(*state);
    auto clock = std::make_unique<PacedClock>();
    PacedClock* paced = clock.get();
    player = std::make_unique<Player>(std::move(clock));
    Screen::setRefreshRate(75);
    struct Case {
        const char* code;
        double frameSeconds;
    } cases[] = {
        {"", 1.0 / 60},                                         // no target: 60 a second
        {"Application.targetFrameRate = 30", 1.0 / 30},
        {"QualitySettings.vSyncCount = 1", 1.0 / 75},           // the target no longer counts
        {"QualitySettings.vSyncCount = 3", 3.0 / 75},
        {"QualitySettings.vSyncCount = 0", 1.0 / 30},
    };
    for (const Case& c : cases) {
        run(c.code);
        frames(1);
        EXPECT_DOUBLE_EQ(paced->last, c.frameSeconds) << c.code;
    }
    EXPECT_EQ(errorOf("QualitySettings.vSyncCount = 5"), "test:1: QualitySettings.vSyncCount: vSyncCount must be 0 to 4, not 5");
    EXPECT_EQ(eval<int>("QualitySettings.vSyncCount"), 0);
}
