/*
 * Holds delayed calls in one process-wide list and runs them from a hook in the player's input
 * phase. A call enters through after() with a due time, a sequence number and a weak owner;
 * runDue() later takes out what is due, sorts it and runs it. The remaining functions are
 * stateless helpers that mask identifiers and read typed members of a configuration object.
 */
#include "engine/device/desktop/DeviceSimulation.h"

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Value.h"

#include <algorithm>
#include <vector>

namespace nacre {

namespace {

struct Pending {
    double due;
    uint64_t order; // calls due in the same frame run in the order they were asked for
    std::weak_ptr<void> owner;
    std::function<void()> fn;
};

std::vector<Pending>& queue()
{
    static std::vector<Pending> q;
    return q;
}
uint64_t g_order = 0;

void runDue()
{
    auto& q = queue();
    if (q.empty())
        return;
    double now = Time::unscaledTime();
    // Taken out before any runs: what the due calls ask for in turn waits for a later frame.
    std::vector<Pending> due;
    for (auto it = q.begin(); it != q.end();) {
        // Entries of a vanished owner go even when not yet due, so a long delay does not keep its
        // captures alive.
        if (it->owner.expired()) {
            it = q.erase(it);
        } else if (it->due <= now) {
            due.push_back(std::move(*it));
            it = q.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto& p : due) {
        // Checked again because a call earlier in this batch may have destroyed the owner.
        if (p.owner.expired())
            continue;
        try {
            p.fn();
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to deliver a device answer: ") + e.what());
        }
    }
}

void ensureHook()
{
    static bool installed = false;
    // A second hook would only drain the same list twice a frame.
    if (installed)
        return;
    installed = true;
    Player::addHook(FramePhase::Input, [] { runDue(); });
}

} // namespace

void DeviceSimulation::after(double seconds, std::weak_ptr<void> owner, std::function<void()> fn)
{
    ensureHook();
    queue().push_back({Time::unscaledTime() + std::max(0.0, seconds), g_order++, std::move(owner), std::move(fn)});
}

// Still counts calls whose owner is gone until the next runDue() drops them.
size_t DeviceSimulation::pending() { return queue().size(); }

std::string DeviceSimulation::masked(const std::string& id)
{
    if (id.empty())
        return "(none)";
    // Four characters of a short identifier would show half of it or more, so up to eight give the
    // length alone; "abcdefghijkl" becomes "12 characters, ending ijkl".
    std::string tail = id.size() > 8 ? id.substr(id.size() - 4) : "";
    return std::to_string(id.size()) + " characters" + (tail.empty() ? "" : ", ending " + tail);
}

const Value* DeviceSimulation::member(const Value* object, const std::string& name)
{
    return object ? object->find(name) : nullptr;
}

std::string DeviceSimulation::text(const Value* object, const std::string& name, const std::string& fallback)
{
    const Value* v = member(object, name);
    return v && v->isString() ? v->asString() : fallback;
}

double DeviceSimulation::number(const Value* object, const std::string& name, double fallback)
{
    const Value* v = member(object, name);
    return v && v->isNumber() ? v->asNumber() : fallback;
}

bool DeviceSimulation::flag(const Value* object, const std::string& name, bool fallback)
{
    const Value* v = member(object, name);
    return v && v->isBool() ? v->asBool() : fallback;
}

} // namespace nacre
