// Runtime permissions as a device grants them. A device port implements this interface; the
// desktop stand-in (desktop/DesktopPermissions) answers from app.json and remembers answers in
// the persistent data folder.
#pragma once

#include "engine/device/ServiceSlot.h"

#include <memory>
#include <string>

namespace nacre {

class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool isGranted(const std::string& permission) = 0;
    // Asks the player; the answer arrives later (the next frame here), as on a device.
    virtual void request(const std::string& permission) = 0;

    static constexpr const char* kServiceName = "permissions service";
    // The process-wide implementation: the one the executable installed, or a test's.
    static Permissions& instance() { return ServiceSlot<Permissions>::get(); }
    static void setInstance(std::unique_ptr<Permissions> permissions)
    {
        ServiceSlot<Permissions>::set(std::move(permissions));
    }
};

} // namespace nacre
