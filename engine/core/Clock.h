// Where frame time comes from: the wall clock for the desktop player, a fixed step for tests and
// headless runs, so that a two-second wait costs microseconds.
#pragma once

#include <chrono>

namespace nacre {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the clock started.
    virtual double now() = 0;
    // Called at the end of a frame that began at frameStart; paces to the target frame time.
    virtual void pace(double frameStart, double targetFrameTime) = 0;
    virtual bool isSimulated() const = 0;
};

class RealClock : public Clock {
public:
    RealClock();
    double now() override;
    void pace(double frameStart, double targetFrameTime) override;
    bool isSimulated() const override { return false; }

private:
    std::chrono::steady_clock::time_point m_start;
};

// Every frame lasts exactly `step` seconds, whatever the work took.
class SimulatedClock : public Clock {
public:
    explicit SimulatedClock(double step = 1.0 / 60.0) : m_step(step) {}
    double now() override { return m_now; }
    void pace(double, double) override;
    bool isSimulated() const override { return true; }
    double step() const { return m_step; }
    void setStep(double step) { m_step = step; }
    // Headless runs: while background work is in flight, frames go on but time stands still, so
    // a run of S game seconds sees its downloads and file copies finish as if they were instant.
    // A stretch that lasts longer than `limit` of real time lets time go on again.
    void holdWhileBusy(double limitSeconds) { m_holdLimit = limitSeconds; }

private:
    double m_now = 0;
    double m_step;
    double m_holdLimit = 0;
    std::chrono::steady_clock::time_point m_holdStart{};
    bool m_holding = false;
};

} // namespace nacre
