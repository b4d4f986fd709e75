// Resumable routines: C++20 coroutines owned by a behaviour and stepped once per frame.
//
//   Routine MyBehaviour::run() {
//       co_await NextFrame{};
//       co_await WaitSeconds{0.2f};
//       co_await WaitUntil{[this] { return ready; }};
//       co_await otherRoutine();      // starts it, resumes on the frame after it ended
//       co_await someAsyncOperation;  // web request, file write, bundle load...
//   }
//
// A member coroutine keeps `this`; never make a routine from a lambda with captures, whose
// captures die with the lambda object.
#pragma once

#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace nacre {

class Behaviour;
class Routine;

struct NextFrame {};
struct WaitSeconds {
    float seconds;
};
// Game-time independent of the time scale.
struct WaitRealSeconds {
    float seconds;
};
struct WaitUntil {
    std::function<bool()> condition;
};

struct RoutineHandle {
    uint64_t id = 0;
    bool valid() const { return id != 0; }
    bool isRunning() const;
    bool operator==(const RoutineHandle&) const = default;
};

namespace detail {

struct RoutineWait {
    enum Kind { None, Frame, Seconds, RealSeconds, Until, Child, Operation } kind = None;
    uint64_t frame = 0;   // the frame the wait began on; resumes on a later one
    double until = 0;
    std::function<bool()> condition;
    uint64_t child = 0;
    AsyncOperationPtr operation;
    const AsyncOperation* rawOperation = nullptr;
};

struct RoutinePromise;

} // namespace detail

class Routine {
public:
    using promise_type = detail::RoutinePromise;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : m_handle(h) {}
    Routine(Routine&& o) noexcept : m_handle(o.m_handle) { o.m_handle = {}; }
    Routine& operator=(Routine&& o) noexcept;
    ~Routine();
    bool valid() const { return bool(m_handle); }
    Handle release()
    {
        Handle h = m_handle;
        m_handle = {};
        return h;
    }

private:
    Handle m_handle;
};

namespace detail {

struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept;
    void await_resume() const noexcept {}
};

struct RoutinePromise {
    RoutineWait wait;
    uint64_t id = 0;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Routine::Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    WaitAwaiter await_transform(NextFrame);
    WaitAwaiter await_transform(WaitSeconds w);
    WaitAwaiter await_transform(WaitRealSeconds w);
    WaitAwaiter await_transform(WaitUntil w);
    WaitAwaiter await_transform(Routine child);
    WaitAwaiter await_transform(RoutineHandle child);
    WaitAwaiter await_transform(AsyncOperationPtr op);
    template <class Op>
        requires std::is_base_of_v<AsyncOperation, Op>
    WaitAwaiter await_transform(const std::shared_ptr<Op>& op)
    {
        return await_transform(AsyncOperationPtr(op));
    }
    // A borrowed operation: the caller keeps it alive until the routine resumes.
    WaitAwaiter await_transform(const AsyncOperation& op);
};

} // namespace detail

// Steps every running routine once per frame, in the order they were started.
class RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();
    RoutineHandle start(Behaviour* owner, Routine routine);
    // Starts a routine for the same owner as the routine with parentId.
    RoutineHandle startChild(uint64_t parentId, Routine routine);
    void stop(const RoutineHandle& handle);
    void stopAll(const Behaviour* owner);
    bool isRunning(uint64_t id) const;
    void step();
    size_t runningCount() const;
    void clear();

    struct Entry;

private:
    struct Sleeper {
        double until;
        uint64_t id;
    };
    void resume(Entry& entry);
    void finish(Entry& entry);
    void park(Entry& entry);
    void wakeDue();
    Entry* findEntry(uint64_t id);
    std::vector<std::unique_ptr<Entry>> m_entries; // in the order started
    std::unordered_map<uint64_t, Entry*> m_index;
    // What a frame walks: the routines not in a timed wait, in the order started. A routine that
    // waits for seconds sleeps in a heap by the time it is due, so a thousand of them cost a frame
    // nothing until then.
    std::vector<Entry*> m_awake;
    std::vector<Sleeper> m_sleepGame, m_sleepReal; // by game time and by unscaled time
    size_t m_sleeping = 0;
    size_t m_ended = 0; // ended and still indexed
    uint64_t m_nextId = 1;
    uint64_t m_current = 0;
    int m_stepping = 0;
};

} // namespace nacre
