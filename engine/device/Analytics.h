// Analytics events as an analytics SDK records them: pages, accounts, payments, level passes and
// guide steps. A device port implements Analytics; the desktop stand-in
// (desktop/DesktopAnalytics) logs and keeps them.
#pragma once

#include "engine/device/ServiceSlot.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nacre {

// The player profile that goes with account events; a new one has nothing set.
struct AnalyticsProfile {
    std::string name;
    std::string type;
};

class Analytics {
public:
    virtual ~Analytics() = default;
    // Returns at once.
    virtual void init(const std::string& appId, const std::string& channel, const std::string& custom) = 0;
    virtual void onPageBegin(const std::string& pageName) = 0;
    virtual void onPageEnd(const std::string& pageName) = 0;
    virtual void onRegister(const std::string& profileId, const AnalyticsProfile& profile,
                            const std::string& invitationCode) = 0;
    virtual void onLogin(const std::string& profileId, const AnalyticsProfile& profile) = 0;
    virtual void onPay(const std::string& profileId, const std::string& orderId, int64_t amount,
                       const std::string& currency, const std::string& paymentType, const std::string& itemId,
                       int itemCount) = 0;
    virtual void onLevelPass(const std::string& profileId, const std::string& levelId) = 0;
    virtual void onGuideFinished(const std::string& profileId, const std::string& content) = 0;

    static constexpr const char* kServiceName = "analytics SDK";
    // The process-wide SDK: the one the executable installed, or a test's.
    static Analytics& instance() { return ServiceSlot<Analytics>::get(); }
    static void setInstance(std::unique_ptr<Analytics> analytics) { ServiceSlot<Analytics>::set(std::move(analytics)); }
};

} // namespace nacre
