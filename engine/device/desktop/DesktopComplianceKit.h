// The desktop stand-in of the compliance kit: results and exceptions as app.json says, sent as
// the kit's native side sends them.
#pragma once

#include "engine/device/ComplianceKit.h"

#include <memory>
#include <string>

namespace nacre {

// Configured by app.json, all members optional (times in seconds of game time):
//   "device": {"compliance": {
//     "init": {"result": "succeed" | "fail", "after": 0.1, "message": "..."},
//     "startup": [{"code": 500, "after": 0.5, "extra": ""}],
//     "enterGame": [{"code": 1030, "after": 60}]}}
// A failed initialisation, or a start-up before initialisation, reports an exception; a start-up
// reports the "startup" results in order (by default code 500 after 0.5 s), entering the game the
// "enterGame" ones (by default none). The client ID is logged masked.
class DesktopComplianceKit : public ComplianceKit {
public:
    void startup(bool storeLogin, const std::string& userId) override;
    void enterGame() override;

    const Settings& settings() const { return m_settings; }
    size_t enterGameCount() const { return m_enterGame; }
    const std::string& lastUserId() const { return m_userId; }

protected:
    void start(const Settings& settings) override;

private:
    void report(const char* section);
    Settings m_settings;
    bool m_initialised = false;
    bool m_initFailed = false;
    size_t m_enterGame = 0;
    std::string m_userId;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nacre
