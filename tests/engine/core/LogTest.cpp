/*
 * Checks that a scoped capture keeps log text, trailing space included, with its level.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

using namespace nacre;

TEST(LogTest, CaptureKeepsTextAndLevelExactly)
{
    ScopedLogCapture capture;
    Log::info("StartLoad end: ");
    Log::error("Lua table UpdateBeat not exists");
    auto lines = capture->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "StartLoad end: ");
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_TRUE(capture->containsAt(LogLevel::Error, "UpdateBeat"));
    // The same text at another level must not match.
    EXPECT_FALSE(capture->containsAt(LogLevel::Warning, "UpdateBeat"));
}
