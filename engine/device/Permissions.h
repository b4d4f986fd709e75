// Runtime permissions as a device grants them. A device port implements this interface; the
// desktop stand-in answers from app.json and remembers answers in the persistent data folder.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

namespace nacre {

class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool isGranted(const std::string& permission) = 0;
    // Asks the player; the answer arrives later (the next frame here), as on a device.
    virtual void request(const std::string& permission) = 0;

    // The process-wide implementation (the desktop one unless a port or a test sets another).
    static Permissions& instance();
    static void setInstance(std::unique_ptr<Permissions> permissions);
};

// Configured by app.json:
//   "device": {"permissions": {"granted": ["android.permission.VIBRATE"], "onRequest": "grant"}}
// "onRequest" is "grant" (the default) or "deny". Answers persist in <data>/permissions.json.
class DesktopPermissions : public Permissions {
public:
    DesktopPermissions(); // reads AppConfig and the remembered answers
    bool isGranted(const std::string& permission) override;
    void request(const std::string& permission) override;
    size_t requestCount() const { return m_requests; }

private:
    void remember();
    std::string m_file;
    std::map<std::string, bool> m_answers; // remembered answers win over the configuration
    std::set<std::string> m_configured;
    bool m_grantOnRequest = true;
    size_t m_requests = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nacre
