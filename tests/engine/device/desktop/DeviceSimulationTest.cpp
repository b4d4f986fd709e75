/*
 * Queues answers with DeviceSimulation::after, then runs frames to see which ones arrive and when.
 * An answer needs a later frame, its delay in seconds to have passed and an owner that is still
 * alive.
 */
#include "engine/device/desktop/DeviceSimulation.h"
#include "support/EngineFixture.h"

using namespace nacre;

namespace {
class DeviceSimulationTest : public test::EngineFixture {};
} // namespace

TEST_F(DeviceSimulationTest, AnswersComeOnLaterFramesInTimeOrderAndOnlyWhileTheirOwnerLives)
{
    std::vector<std::string> got;
    auto owner = std::make_shared<int>(0);
    auto gone = std::make_shared<int>(0);
    DeviceSimulation::after(0.5, owner, [&] { got.push_back("late"); });
    DeviceSimulation::after(0, owner, [&] {
        got.push_back("now");
        // Asked for from inside an answer: still not in this frame.
        DeviceSimulation::after(0, owner, [&] { got.push_back("next"); });
    });
    DeviceSimulation::after(0, gone, [&] { got.push_back("gone"); });
    DeviceSimulation::after(0, owner, [] { throw std::runtime_error("broken stand-in"); });
    // The queue must not keep the owner alive, or this reset would not cancel its answer.
    gone.reset();
    EXPECT_TRUE(got.empty()); // never inside the call
    frames(1);
    EXPECT_EQ(got, (std::vector<std::string>{"now"}));
    // The exception is logged, and later answers still arrive.
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "broken stand-in"));
    frames(1);
    EXPECT_EQ(got, (std::vector<std::string>{"now", "next"}));
    // Carries the clock past the 0.5 second delay.
    seconds(0.6);
    EXPECT_EQ(got, (std::vector<std::string>{"now", "next", "late"}));
    EXPECT_EQ(DeviceSimulation::pending(), 0u);
}

TEST_F(DeviceSimulationTest, IdentifiersShowOnlyTheirLengthAndEnd)
{
    EXPECT_EQ(DeviceSimulation::masked("0123456789ABCDEF0123456789ABCDEF"), "32 characters, ending CDEF");
    // Showing the last four of five characters would give away nearly all of it.
    EXPECT_EQ(DeviceSimulation::masked("short"), "5 characters");
    EXPECT_EQ(DeviceSimulation::masked(""), "(none)");
}
