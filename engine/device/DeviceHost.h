// What the host device does for the game outside the engine: open a URL (the store page), quit.
#pragma once

#include <memory>
#include <string>

namespace nacre {

class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    virtual void openUrl(const std::string& url) = 0;
    virtual void quit() = 0;

    static DeviceHost& instance();
    static void setInstance(std::unique_ptr<DeviceHost> host);
};

// Logs the URL and, on a desktop with a display, hands it to xdg-open (as one argument, never
// through a shell). Quitting asks the frame loop to stop.
class DesktopHost : public DeviceHost {
public:
    void openUrl(const std::string& url) override;
    void quit() override;
};

} // namespace nacre
