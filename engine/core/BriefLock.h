// Taking a mutex that is only ever held for a few instructions. A thread that finds such a mutex
// taken and blocks sleeps in the kernel, and waking it again costs tens of microseconds — far
// longer than the holder keeps it. So the taker spins a little before it blocks.
#pragma once

#include <mutex>

namespace nacre {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// A few microseconds of spinning at most, then an ordinary blocking lock.
template <class Lockable>
void lockBriefly(Lockable& m)
{
    constexpr int kSpins = 256;
    for (int i = 0; i < kSpins; ++i) {
        if (m.try_lock())
            return;
        cpuRelax();
    }
    m.lock();
}

// A lock_guard that takes its mutex with lockBriefly.
template <class Mutex>
class BriefLock {
public:
    explicit BriefLock(Mutex& m) : m_mutex(m) { lockBriefly(m_mutex); }
    ~BriefLock() { m_mutex.unlock(); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

private:
    Mutex& m_mutex;
};

} // namespace nacre
