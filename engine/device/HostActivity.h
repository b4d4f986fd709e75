// The activity that hosts the game on a device, as the Java bridge reaches it: public methods that
// take one string, with or without a string result. A device port implements this interface; the
// desktop stand-in answers from app.json and sends its own messages into the game.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nacre {

class HostActivity {
public:
    virtual ~HostActivity() = default;
    // Both throw std::runtime_error when the activity has no such method (with that result kind)
    // or the method itself throws; the message says which.
    virtual void call(const std::string& method, const std::string& arg) = 0;
    virtual std::string callWithResult(const std::string& method, const std::string& arg) = 0;

    // The running activity (the desktop one unless a port or a test sets another).
    static HostActivity& current();
    static void setCurrent(std::unique_ptr<HostActivity> activity);

    // The method through which the host sends a message into the game: a message of this name to
    // a named object whose component accepts it (see Messages).
    static constexpr const char* kMessageMethod = "OnSdkMessage";
};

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
