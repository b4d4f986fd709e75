// The desktop permission stand-in: configured grants, request answers, and memory across runs.
#include "engine/core/AppConfig.h"
#include "engine/device/desktop/DesktopPermissions.h"
#include "support/EngineFixture.h"

using namespace nacre;

// Feeds permission settings to AppConfig as JSON text and checks what DesktopPermissions makes of
// them. A request changes nothing until the next frame, when its answer replaces the configured
// grant. AppConfig is shared by the whole program, so TearDown resets it.
struct PermissionsTest : test::EngineFixture {
    void TearDown() override
    {
        AppConfig::reset();
        EngineFixture::TearDown();
    }
};

TEST_F(PermissionsTest, RequestAnswersArriveNextFrameAndAreRemembered)
{
    ASSERT_TRUE(AppConfig::loadText(R"({"device":{"permissions":{"granted":["android.permission.VIBRATE"],
        "onRequest":"deny"}}})", "app.json", nullptr));
    {
        // The first object is gone before the second is made, so the denial must have been stored
        // outside it.
        DesktopPermissions p;
        EXPECT_TRUE(p.isGranted("android.permission.VIBRATE"));
        EXPECT_FALSE(p.isGranted("android.permission.GET_TASKS"));
        p.request("android.permission.VIBRATE"); // a denial overrides the configured grant
        EXPECT_TRUE(p.isGranted("android.permission.VIBRATE"));
        frames(1);
        EXPECT_FALSE(p.isGranted("android.permission.VIBRATE"));
    }
    ASSERT_TRUE(AppConfig::loadText(R"({"device":{"permissions":{"granted":["android.permission.VIBRATE"]}}})",
                                    "app.json", nullptr));
    DesktopPermissions again;
    EXPECT_FALSE(again.isGranted("android.permission.VIBRATE")); // remembered, like a device
    // This configuration has no onRequest entry, and the request is then granted.
    again.request("android.permission.GET_TASKS");
    frames(1);
    EXPECT_TRUE(again.isGranted("android.permission.GET_TASKS"));
}
