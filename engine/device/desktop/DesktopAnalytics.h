// The desktop stand-in of the analytics SDK: logs each event (the application ID only masked)
// and keeps it; warns about events before initialisation and about an application ID that is not
// 32 upper-case hexadecimal digits.
#pragma once

#include "engine/device/Analytics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nacre {

class DesktopAnalytics : public Analytics {
public:
    struct Event {
        std::string name;              // "init", "pageBegin", "pay", ...
        std::vector<std::string> args; // in the call's order, as text
        bool operator==(const Event&) const = default;
    };

    void init(const std::string& appId, const std::string& channel, const std::string& custom) override;
    void onPageBegin(const std::string& pageName) override;
    void onPageEnd(const std::string& pageName) override;
    void onRegister(const std::string& profileId, const AnalyticsProfile& profile,
                    const std::string& invitationCode) override;
    void onLogin(const std::string& profileId, const AnalyticsProfile& profile) override;
    void onPay(const std::string& profileId, const std::string& orderId, int64_t amount, const std::string& currency,
               const std::string& paymentType, const std::string& itemId, int itemCount) override;
    void onLevelPass(const std::string& profileId, const std::string& levelId) override;
    void onGuideFinished(const std::string& profileId, const std::string& content) override;

    const std::vector<Event>& events() const { return m_events; }
    bool initialised() const { return m_initialised; }

private:
    void record(std::string name, std::vector<std::string> args);
    std::vector<Event> m_events;
    bool m_initialised = false;
};

} // namespace nacre
