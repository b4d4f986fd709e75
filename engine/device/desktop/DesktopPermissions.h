// The desktop stand-in of runtime permissions: grants from app.json, answers remembered.
#pragma once

#include "engine/device/Permissions.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace nacre {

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
