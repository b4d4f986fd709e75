// What the host device does for the game outside the engine: open a URL (the store page), quit.
#pragma once

#include "engine/device/ServiceSlot.h"

#include <memory>
#include <string>

namespace nacre {

class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    virtual void openUrl(const std::string& url) = 0;
    virtual void quit() = 0;

    static constexpr const char* kServiceName = "device host";
    // The process-wide host: the one the executable installed, or a test's.
    static DeviceHost& instance() { return ServiceSlot<DeviceHost>::get(); }
    static void setInstance(std::unique_ptr<DeviceHost> host) { ServiceSlot<DeviceHost>::set(std::move(host)); }
};

} // namespace nacre
