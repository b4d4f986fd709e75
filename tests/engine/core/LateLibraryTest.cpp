/*
 * Checks that LateLibrary reports a missing library or function as a reason, and that callLate
 * then gives zero.
 */
#include "engine/core/LateLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nacre;

TEST(LateLibraryTest, AMissingLibraryOrFunctionIsAReasonAndCallsGiveZero)
{
    LateLibrary missing("libnacre-no-such-library.so.0");
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error.find("Failed to load 'libnacre-no-such-library.so.0'"), std::string::npos) << missing.error;
    auto* f = reinterpret_cast<size_t (*)(const char*)>(missing.symbol("strlen"));
    EXPECT_EQ(f, nullptr);
    // The pointer passed is a working strlen that would give 4, so 0 shows that it was not called.
    EXPECT_EQ(callLate(missing, &std::strlen, "four"), 0u);

    LateLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.loaded()) << libc.error;
    auto* strlenOfLibc = reinterpret_cast<size_t (*)(const char*)>(libc.symbol("strlen"));
    ASSERT_NE(strlenOfLibc, nullptr);
    EXPECT_EQ(callLate(libc, strlenOfLibc, "four"), 4u);
    // A library lacking a function it must have is not used at all.
    EXPECT_EQ(libc.symbol("nacre_no_such_function"), nullptr);
    // The failed lookup changed the state; the library counted as loaded until then.
    EXPECT_FALSE(libc.loaded());
    EXPECT_EQ(libc.error, "Failed to load 'libc.so.6': it has no nacre_no_such_function.");
}
