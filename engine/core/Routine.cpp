/*
 * Runs coroutines as routines stepped by the frame loop. A co_await becomes a RoutineWait stored
 * in the promise; step() tests it in later frames and resumes the routine once it is met.
 * m_entries owns the routines, m_index finds them by id, and m_awake lists those to walk in start
 * order, while timed sleepers wait in two heaps, for game time and unscaled time. Ended entries
 * are dropped by a step() in a later frame than the one they ended in.
 */
#include "engine/core/Routine.h"

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

#include <algorithm>
#include <unordered_map>

namespace nacre {

Routine& Routine::operator=(Routine&& o) noexcept
{
    if (this != &o) {
        if (m_handle)
            m_handle.destroy();
        // The source is emptied so that one Routine alone destroys the coroutine frame.
        m_handle = o.m_handle;
        o.m_handle = {};
    }
    return *this;
}

Routine::~Routine()
{
    if (m_handle)
        m_handle.destroy();
}

bool RoutineHandle::isRunning() const { return id && World::get().routines().isRunning(id); }

namespace detail {

void WaitAwaiter::await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept
{
    // step() resumes only in a frame after this one, so even a wait that is already met gives up
    // the rest of the current frame.
    wait.frame = Time::frameCount();
    h.promise().wait = std::move(wait);
}

WaitAwaiter RoutinePromise::await_transform(NextFrame)
{
    RoutineWait w;
    w.kind = RoutineWait::Frame;
    return {std::move(w)};
}

WaitAwaiter RoutinePromise::await_transform(WaitSeconds s)
{
    RoutineWait w;
    w.kind = RoutineWait::Seconds;
    // The deadline is fixed at the co_await: at time 10, waiting 2 seconds gives 12, and the first
    // step at or past 12 resumes.
    w.until = Time::time() + s.seconds;
    return {std::move(w)};
}

WaitAwaiter RoutinePromise::await_transform(WaitRealSeconds s)
{
    RoutineWait w;
    w.kind = RoutineWait::RealSeconds;
    w.until = Time::unscaledTime() + s.seconds;
    return {std::move(w)};
}

WaitAwaiter RoutinePromise::await_transform(WaitUntil u)
{
    RoutineWait w;
    w.kind = RoutineWait::Until;
    w.condition = std::move(u.condition);
    return {std::move(w)};
}

WaitAwaiter RoutinePromise::await_transform(Routine child)
{
    // The child belongs to the same owner; its first step runs now.
    auto& sched = World::get().routines();
    RoutineHandle h = sched.startChild(id, std::move(child));
    return await_transform(h);
}

WaitAwaiter RoutinePromise::await_transform(RoutineHandle child)
{
    RoutineWait w;
    w.kind = RoutineWait::Child;
    w.child = child.id;
    return {std::move(w)};
}

WaitAwaiter RoutinePromise::await_transform(AsyncOperationPtr op)
{
    RoutineWait w;
    w.kind = RoutineWait::Operation;
    // Read before the move, which may leave op empty. step() looks only at the raw pointer.
    w.rawOperation = op.get();
    w.operation = std::move(op);
    return {std::move(w)};
}

WaitAwaiter RoutinePromise::await_transform(const AsyncOperation& op)
{
    RoutineWait w;
    w.kind = RoutineWait::Operation;
    // Only the address is kept, so the operation must outlive the wait.
    w.rawOperation = &op;
    return {std::move(w)};
}

} // namespace detail

// One routine, from its start until its removal. The coroutine frame can be destroyed earlier,
// while done and endFrame stay readable for a waiting parent. The owned flag tells a routine
// started without an owner from one whose owner has died, since both handles read null.
struct RoutineScheduler::Entry {
    uint64_t id = 0;
    Routine::Handle coro;
    Handle<Behaviour> owner;
    bool owned = false;
    bool done = false;
    bool asleep = false; // in a sleeper heap, not in m_awake's walk
    uint64_t endFrame = 0;
};

namespace {

// Min-heaps: the sleeper due first on top.
bool dueLater(const auto& a, const auto& b) { return a.until > b.until; }

} // namespace

RoutineScheduler::RoutineScheduler() = default;

RoutineScheduler::~RoutineScheduler() { clear(); }

RoutineHandle RoutineScheduler::start(Behaviour* owner, Routine routine)
{
    if (!routine.valid())
        return {};
    auto e = std::make_unique<Entry>();
    e->id = m_nextId++;
    e->coro = routine.release();
    // Needed before the first step, because awaiting a child passes this id to startChild().
    e->coro.promise().id = e->id;
    e->owner = owner;
    e->owned = owner != nullptr;
    Entry* raw = e.get();
    m_entries.push_back(std::move(e));
    m_index[raw->id] = raw;
    m_awake.push_back(raw); // the newest id: the walk stays in start order
    RoutineHandle h{raw->id};
    // The first step runs here, so the routine may have ended before the caller gets its handle.
    resume(*raw);
    return h;
}

RoutineHandle RoutineScheduler::startChild(uint64_t parentId, Routine routine)
{
    Entry* parent = findEntry(parentId);
    // The child shares its parent's owner, so stopAll() for that owner ends both.
    return start(parent && parent->owned ? parent->owner.get() : nullptr, std::move(routine));
}

RoutineScheduler::Entry* RoutineScheduler::findEntry(uint64_t id)
{
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : it->second;
}

bool RoutineScheduler::isRunning(uint64_t id) const
{
    auto it = m_index.find(id);
    return it != m_index.end() && !it->second->done;
}

size_t RoutineScheduler::runningCount() const
{
    return size_t(std::count_if(m_entries.begin(), m_entries.end(), [](auto& e) { return !e->done; }));
}

void RoutineScheduler::resume(Entry& e)
{
    // Resumes nest when a routine starts another, so the outer id is put back afterwards.
    uint64_t saved = m_current;
    m_current = e.id;
    ++m_stepping;
    e.coro.promise().wait = {};
    e.coro.resume();
    --m_stepping;
    m_current = saved;
    // e.done without coro.done() means the routine was stopped during its own step; finish() then
    // destroys the frame it had to leave.
    if (e.coro.done() || e.done) {
        if (auto err = e.coro.promise().error) {
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& ex) {
                std::string where = e.owner ? " of '" + e.owner->sceneObject()->path() + "'" : std::string();
                Log::error("Routine" + where + " failed: " + ex.what());
            }
        }
        finish(e);
        return;
    }
    park(e);
}

void RoutineScheduler::park(Entry& e)
{
    const auto& w = e.coro.promise().wait;
    // Other kinds of wait stay in m_awake and are tested in each step.
    if (w.kind != detail::RoutineWait::Seconds && w.kind != detail::RoutineWait::RealSeconds)
        return;
    auto& heap = w.kind == detail::RoutineWait::Seconds ? m_sleepGame : m_sleepReal;
    // Sleepers stopped before they were due leave their places behind; once those outnumber
    // the sleepers, the heaps are rebuilt from the sleepers alone.
    if (m_sleepGame.size() + m_sleepReal.size() > 2 * m_sleeping + 64) {
        for (auto* h : {&m_sleepGame, &m_sleepReal}) {
            std::erase_if(*h, [this](const Sleeper& s) {
                Entry* x = findEntry(s.id);
                return !x || !x->asleep;
            });
            std::make_heap(h->begin(), h->end(), dueLater<Sleeper, Sleeper>);
        }
    }
    heap.push_back({w.until, e.id});
    std::push_heap(heap.begin(), heap.end(), dueLater<Sleeper, Sleeper>);
    e.asleep = true;
    ++m_sleeping;
}

void RoutineScheduler::wakeDue()
{
    size_t before = m_awake.size();
    auto wake = [&](std::vector<Sleeper>& heap, double now) {
        while (!heap.empty() && heap.front().until <= now) {
            uint64_t id = heap.front().id;
            std::pop_heap(heap.begin(), heap.end(), dueLater<Sleeper, Sleeper>);
            heap.pop_back();
            Entry* e = findEntry(id);
            // A place can outlive its sleeper, as finish() clears the flag but leaves the heap
            // alone.
            if (!e || !e->asleep)
                continue; // ended while it slept
            e->asleep = false;
            --m_sleeping;
            m_awake.push_back(e);
        }
    };
    wake(m_sleepGame, Time::time());
    wake(m_sleepReal, Time::unscaledTime());
    if (m_awake.size() == before)
        return;
    // Sorting the woken entries and merging them in restores start order: awake 2, 5, 9 with 7 and
    // 3 woken becomes 2, 3, 5, 7, 9.
    auto byStart = [](const Entry* a, const Entry* b) { return a->id < b->id; };
    std::sort(m_awake.begin() + std::ptrdiff_t(before), m_awake.end(), byStart);
    std::inplace_merge(m_awake.begin(), m_awake.begin() + std::ptrdiff_t(before), m_awake.end(), byStart);
}

void RoutineScheduler::finish(Entry& e)
{
    // A routine that stops itself passes through here twice: first to be marked done, then from
    // resume() to have its frame destroyed. m_ended counts it only the first time.
    if (e.done && !e.coro)
        return;
    if (!e.done)
        ++m_ended;
    e.done = true;
    if (e.asleep) {
        e.asleep = false;
        --m_sleeping;
    }
    e.endFrame = Time::frameCount();
    // A routine cannot destroy its own frame while it runs; the step loop does it afterwards.
    if (e.coro && m_current != e.id) {
        e.coro.destroy();
        e.coro = {};
    }
}

void RoutineScheduler::stop(const RoutineHandle& handle)
{
    if (Entry* e = findEntry(handle.id))
        finish(*e);
}

void RoutineScheduler::stopAll(const Behaviour* owner)
{
    // The owned test keeps ownerless routines out, even when the argument is null.
    for (auto& e : m_entries)
        if (!e->done && e->owned && e->owner.get() == owner)
            finish(*e);
}

void RoutineScheduler::step()
{
    uint64_t frame = Time::frameCount();
    // The walk is changed only from the outermost step: a step run from inside a routine walks
    // the list as it stands, as the outer one does.
    if (m_stepping == 0) {
        // Sleepers leave the list before wakeDue() adds the due ones, or a woken entry could stand
        // in it twice.
        std::erase_if(m_awake, [](const Entry* e) { return e->done || e->asleep; });
        wakeDue();
    }
    ++m_stepping;
    // Routines started during the walk have already had their first step, so they wait for the
    // next one. Indexing also survives start() growing the vector.
    size_t n = m_awake.size();
    for (size_t i = 0; i < n; ++i) {
        Entry* e = m_awake[i];
        if (e->done || e->asleep)
            continue;
        if (e->owned && !e->owner) {
            finish(*e);
            continue;
        }
        auto& w = e->coro.promise().wait;
        bool ready = false;
        if (frame > w.frame) {
            switch (w.kind) {
            case detail::RoutineWait::None:
            case detail::RoutineWait::Frame: ready = true; break;
            case detail::RoutineWait::Seconds: ready = Time::time() >= w.until; break;
            case detail::RoutineWait::RealSeconds: ready = Time::unscaledTime() >= w.until; break;
            case detail::RoutineWait::Until:
                try {
                    ready = !w.condition || w.condition();
                } catch (const std::exception& ex) {
                    Log::error(std::string("Routine wait condition failed: ") + ex.what());
                    // Counted as met, or the routine would wait on and log the same failure in
                    // every frame.
                    ready = true;
                }
                break;
            case detail::RoutineWait::Child: {
                Entry* c = findEntry(w.child);
                // A child missing from the index has already been removed. One that ended in frame
                // 10 releases its parent in frame 11, whatever their order in the walk.
                ready = !c || (c->done && frame > c->endFrame);
                break;
            }
            case detail::RoutineWait::Operation: ready = !w.rawOperation || w.rawOperation->isDone(); break;
            }
        }
        if (ready)
            resume(*e);
    }
    --m_stepping;
    if (m_stepping == 0 && m_ended > 0) {
        // Ended routines stay indexed for one more frame so that waiting parents see when they ended.
        std::erase_if(m_awake, [](const Entry* e) { return e->done; });
        // Done entries have just left m_awake, which holds raw pointers to them. Frames that
        // finish() could not destroy go now, the entries themselves in a later frame.
        std::erase_if(m_entries, [&](std::unique_ptr<Entry>& e) {
            if (e->done && e->coro) {
                e->coro.destroy();
                e->coro = {};
            }
            if (e->done && frame > e->endFrame) {
                m_index.erase(e->id);
                --m_ended;
                return true;
            }
            return false;
        });
    }
}

// Destroys suspended frames without resuming them. m_nextId is not reset, so old handles do not
// match routines started afterwards.
void RoutineScheduler::clear()
{
    for (auto& e : m_entries)
        if (e->coro)
            e->coro.destroy();
    m_entries.clear();
    m_index.clear();
    m_awake.clear();
    m_sleepGame.clear();
    m_sleepReal.clear();
    m_sleeping = 0;
    m_ended = 0;
}

} // namespace nacre
