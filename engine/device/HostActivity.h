// The activity that hosts the game on a device, as the Java bridge reaches it: public methods that
// take one string, with or without a string result. A device port implements this interface; the
// desktop stand-in (desktop/DesktopHostActivity) answers from app.json and sends its own messages
// into the game.
#pragma once

#include "engine/device/ServiceSlot.h"

#include <memory>
#include <string>

namespace nacre {

class HostActivity {
public:
    virtual ~HostActivity() = default;
    // Both throw std::runtime_error when the activity has no such method (with that result kind)
    // or the method itself throws; the message says which.
    virtual void call(const std::string& method, const std::string& arg) = 0;
    virtual std::string callWithResult(const std::string& method, const std::string& arg) = 0;

    static constexpr const char* kServiceName = "host activity";
    // The running activity: the one the executable installed, or a test's.
    static HostActivity& current() { return ServiceSlot<HostActivity>::get(); }
    static void setCurrent(std::unique_ptr<HostActivity> activity)
    {
        ServiceSlot<HostActivity>::set(std::move(activity));
    }

    // The method through which the host sends a message into the game: a message of this name to
    // a named object whose component accepts it (see Messages).
    static constexpr const char* kMessageMethod = "OnSdkMessage";
};

} // namespace nacre
