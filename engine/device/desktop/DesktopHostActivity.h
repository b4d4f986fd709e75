// The desktop stand-in of the host activity: methods and answers from app.json, and messages
// into the game on game time.
#pragma once

#include "engine/device/HostActivity.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nacre {

// Configured by app.json, all members optional:
//   "device": {"host": {
//     "methods": {"Vibrate": {}, "GetChannel": {"returns": "taptap"}, "Pay": {"fail": "no wallet"}},
//     "installedApps": ["com.example.other"],
//     "envelopes": {"Login": {"returns": "...", "fail": "...",
//                             "reply": {"after": 0.5, "text": "...", "object": "ExternalInterface"}}},
//     "messages": [{"after": 2, "text": "...", "object": "ExternalInterface"}]}}
// The entry methods "OnGameMessage" (no result) and "CallNativeInterface" (a string result) always
// exist and read their argument as a message envelope; "envelopes" says, by the envelope's
// "method_name", what each answers or throws and which message the host sends back afterwards.
// "IsAppInstalled" is answered from "installedApps". Other methods exist only when listed; one
// with "returns" has a string result. "messages" are sent on their own, timed from the start.
// Messages go to "object" (default "ExternalInterface"), "after" seconds of game time later.
class DesktopHostActivity : public HostActivity {
public:
    DesktopHostActivity(); // reads AppConfig and schedules the configured messages
    void call(const std::string& method, const std::string& arg) override;
    std::string callWithResult(const std::string& method, const std::string& arg) override;

    // Every call asked of it, in order (method, argument).
    const std::vector<std::pair<std::string, std::string>>& calls() const { return m_calls; }

private:
    std::string invoke(const std::string& method, const std::string& arg, bool withResult);
    std::string entry(const std::string& method, const std::string& envelope, bool withResult);
    void sendLater(double after, std::string object, std::string text);

    std::vector<std::pair<std::string, std::string>> m_calls;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nacre
