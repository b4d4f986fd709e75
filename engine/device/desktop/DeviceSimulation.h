// What the desktop stand-ins of device pieces share: delayed answers on game time, and the way
// identifiers are shown in the log.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nacre {

class Value;

class DeviceSimulation {
public:
    // Main thread. Runs `fn` on the main thread, in the input phase of the first frame at least `seconds` of
    // unscaled game time from now (never inside this call). Skipped when `owner` is gone by then,
    // so a replaced or destroyed stand-in answers nothing. Exceptions are logged.
    static void after(double seconds, std::weak_ptr<void> owner, std::function<void()> fn);
    // Delayed calls still waiting.
    static size_t pending();

    // An identifier as it may appear in the log: its length and last four characters only.
    static std::string masked(const std::string& id);

    // Members of a stand-in's app.json section; a missing member, or one of another type, gives
    // the fallback.
    static const Value* member(const Value* object, const std::string& name);
    static std::string text(const Value* object, const std::string& name, const std::string& fallback = "");
    static double number(const Value* object, const std::string& name, double fallback = 0);
    static bool flag(const Value* object, const std::string& name, bool fallback = false);
};

} // namespace nacre
