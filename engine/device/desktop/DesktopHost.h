// The desktop as the device host: logs a URL and, on a desktop with a display, hands it to
// xdg-open (as one argument, never through a shell); quitting asks the frame loop to stop.
#pragma once

#include "engine/device/DeviceHost.h"

#include <string>

namespace nacre {

class DesktopHost : public DeviceHost {
public:
    void openUrl(const std::string& url) override;
    void quit() override;
};

} // namespace nacre
