/*
 * Drives TweenManager frame by frame through the engine fixture and checks what tweens and
 * sequences write, when their callbacks run and when they end. A test creates a tween, advances
 * the clock with frames(n) at 60 frames a second, then reads what was recorded: setters fill a
 * list of values, callbacks a list of events. The first frame of a new clock adds no time, so n
 * frames from a fresh start cover (n - 1) / 60 seconds, and the frame counts below allow for that.
 */
#include "engine/core/Time.h"
#include "engine/tween/TweenManager.h"
#include "support/EngineFixture.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nacre;

namespace {

class TweenTest : public test::EngineFixture {
protected:
    std::vector<float> values;
    std::vector<std::string> events;
    Tweener::Setter record()
    {
        return [this](float v) { values.push_back(v); };
    }
    // The frame number is read when the callback runs, not when it is made, so differences between
    // events measure the time that passed.
    TweenCallback note(std::string what)
    {
        return [this, what] { events.push_back(what + "@" + std::to_string(Time::frameCount())); };
    }
};

} // namespace

TEST_F(TweenTest, FloatTweenRunsFromStartToEndAndCompletesAfterTheLastValue)
{
    auto t = TweenManager::fromTo(record(), 0, 100, 1.0f);
    t->onComplete([this] { events.push_back("done at " + std::to_string(values.back())); });
    EXPECT_TRUE(values.empty()) << "nothing moves before the next frame";
    frames(30);
    ASSERT_EQ(values.size(), 30u);
    bool fractional = false;
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_GT(values[i], values[i - 1]);
        fractional = fractional || values[i] != std::floor(values[i]);
    }
    EXPECT_TRUE(fractional);
    EXPECT_TRUE(events.empty());
    // With the 30 before, this makes 61 frames: one without time and 60 that fill the full second.
    frames(31);
    EXPECT_EQ(values.back(), 100.f);
    EXPECT_EQ(events, std::vector<std::string>{"done at 100.000000"});
    EXPECT_FALSE(t->isActive()) << "a finished tween is killed";
    EXPECT_EQ(TweenManager::activeCount(), 0u);
}

TEST_F(TweenTest, GetterIsReadWhenTheTweenStartsAfterItsDelay)
{
    float x = 5;
    auto t = TweenManager::to([&] { return x; }, [&](float v) { x = v; }, 10, 0.5f);
    t->setDelay(0.5f).setEase(Ease::Linear);
    x = 8; // changed during the delay: the tween starts from here
    frames(1); // a new clock's first frame takes no time
    frames(29);
    // Just 29/60 s have passed, one frame short of the 0.5 s delay, so nothing has been written
    // over the 8.
    EXPECT_EQ(x, 8.f);
    frames(1);
    // 15 frames are half of the 0.5 s run from 8 to 10, so 9 is due; one frame moves x by 0.067,
    // more than the tolerance.
    frames(15);
    EXPECT_NEAR(x, 9.f, 0.05f);
    frames(20);
    EXPECT_EQ(x, 10.f);
}

TEST_F(TweenTest, LoopsRepeatReverseOrAccumulate)
{
    struct Case {
        LoopType type;
        int loops;
        // Restart ends at 10 on each pass, Yoyo's second pass runs back to 0, and Incremental adds
        // 10 a pass: 10, 20, 30.
        float end;
    } cases[] = {{LoopType::Restart, 3, 10}, {LoopType::Yoyo, 2, 0}, {LoopType::Incremental, 3, 30}};
    for (auto& c : cases) {
        TweenManager::clear();
        values.clear();
        int steps = 0;
        auto t = TweenManager::fromTo(record(), 0, 10, 0.5f);
        t->setLoops(c.loops, c.type).onStepComplete([&] { ++steps; });
        // A pass takes 30 frames; the five spare ones cover the frame without time and rounding.
        frames(int(c.loops * 30) + 5);
        EXPECT_EQ(values.back(), c.end) << int(c.type);
        EXPECT_EQ(steps, c.loops) << int(c.type);
        EXPECT_TRUE(t->isComplete());
    }
}

TEST_F(TweenTest, EndlessTweenNeverCompletesUntilKilledWithCompletion)
{
    bool completed = false, killed = false;
    auto t = TweenManager::fromTo(record(), 0, 1, 0.1f);
    t->setLoops(-1).onComplete([&] { completed = true; }).onKill([&] { killed = true; });
    frames(200);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(t->isActive());
    // Passing true finishes the tween before it is killed: the end value 1 is written and both
    // callbacks run, even though the loops are endless.
    t->kill(true);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(killed);
    EXPECT_EQ(values.back(), 1.f);
}

TEST_F(TweenTest, PausedAndTimeScaledTweens)
{
    auto scaled = TweenManager::fromTo(record(), 0, 1, 1.0f);
    float unscaledValue = 0;
    auto unscaled = TweenManager::fromTo([&](float v) { unscaledValue = v; }, 0, 1, 1.0f);
    unscaled->setUpdate(true);
    // At scale 0 the tween set to unscaled time still advances, and 70 frames give it more than
    // its one second.
    Time::setTimeScale(0);
    frames(70);
    EXPECT_EQ(unscaledValue, 1.f);
    EXPECT_LT(values.back(), 0.01f);
    Time::setTimeScale(1);
    scaled->pause();
    frames(70);
    EXPECT_LT(values.back(), 0.01f);
    scaled->play();
    frames(70);
    EXPECT_EQ(values.back(), 1.f);
}

TEST_F(TweenTest, SequenceCallsItsCallbacksInTimelineOrderOnce)
{
    auto s = TweenManager::sequence();
    s->appendCallback(note("start"));
    s->appendInterval(1.0f);
    s->appendCallback(note("after 1s"));
    s->append(TweenManager::fromTo(record(), 0, 1, 0.5f));
    // A joined tween starts together with the one appended before it, here from 1.0 to 1.25 s, so
    // the duration stays 1.0 + 0.5 = 1.5.
    s->join(TweenManager::fromTo([](float) {}, 0, 1, 0.25f));
    s->appendCallback(note("end"));
    s->insertCallback(0.5f, note("inserted at 0.5s"));
    EXPECT_EQ(s->duration(), 1.5f);
    EXPECT_EQ(TweenManager::activeCount(), 1u) << "the tweens inside are played by the sequence";
    frames(120);
    ASSERT_EQ(events.size(), 4u);
    // Callbacks run in the frame that reaches their time: 30 frames are 0.5 s.
    auto frameOf = [&](size_t i) { return std::stoi(events[i].substr(events[i].find('@') + 1)); };
    EXPECT_EQ(events[0].substr(0, 6), "start@");
    EXPECT_EQ(events[1].substr(0, 17), "inserted at 0.5s@");
    EXPECT_EQ(events[2].substr(0, 9), "after 1s@");
    EXPECT_EQ(events[3].substr(0, 4), "end@");
    EXPECT_EQ(frameOf(1) - frameOf(0), 30);
    EXPECT_EQ(frameOf(2) - frameOf(0), 60);
    EXPECT_EQ(frameOf(3) - frameOf(0), 90);
    EXPECT_EQ(values.back(), 1.f);
    EXPECT_FALSE(s->isActive());
}

TEST_F(TweenTest, PausedSequenceHoldsItsCallbackUntilResumed)
{
    auto s = TweenManager::sequence();
    s->appendInterval(1.0f);
    s->appendCallback(note("called"));
    frames(30);
    s->pause();
    frames(120);
    EXPECT_TRUE(events.empty());
    s->play();
    // The 30 frames before the pause gave 29/60 s; 29 more make 58/60, and the next two reach the
    // full second.
    frames(29);
    EXPECT_TRUE(events.empty());
    frames(2);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TweenTest, LoopingSequenceReplaysItsStepsEachLoop)
{
    auto s = TweenManager::sequence();
    s->appendCallback(note("a"));
    s->append(TweenManager::fromTo(record(), 0, 1, 0.25f));
    s->appendCallback(note("b"));
    s->setLoops(3);
    // Three passes of 0.25 s take 45 frames. "b" and the next "a" fall at the same instant, yet
    // the finished pass goes first.
    frames(60);
    std::string order;
    for (auto& e : events)
        order += e.substr(0, 1);
    EXPECT_EQ(order, "ababab");
    EXPECT_TRUE(s->isComplete());
}

TEST_F(TweenTest, AFailingCallbackIsLoggedAndTheRestGoesOn)
{
    auto s = TweenManager::sequence();
    s->appendCallback([] { throw std::runtime_error("broken step"); });
    s->appendCallback(note("next"));
    auto other = TweenManager::fromTo(record(), 0, 1, 0.1f);
    frames(10);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "broken step"));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(values.back(), 1.f);
}

TEST_F(TweenTest, CallbacksMayKillOrMakeTweens)
{
    // Killing the sequence from its own callback stops it there; a tween made in a callback
    // starts on the next frame.
    std::shared_ptr<Sequence> s = TweenManager::sequence();
    // Capturing s by reference avoids a sequence that owns itself: a copied shared_ptr stored in
    // its own callback would keep it alive.
    s->appendCallback([&] {
        events.push_back("first");
        TweenManager::fromTo(record(), 0, 1, 0.05f);
        s->kill();
    });
    s->appendCallback(note("never"));
    frames(1);
    EXPECT_EQ(events, std::vector<std::string>{"first"});
    EXPECT_TRUE(values.empty());
    frames(5);
    EXPECT_EQ(values.back(), 1.f);
    EXPECT_EQ(events.size(), 1u);
}
