/*
 * Turns analytics calls into log lines and a list of recorded events. The reporting methods
 * flatten their arguments into strings and hand them to one recorder, which logs a line and
 * appends an event. Initialisation logs for itself, as its line has to mask the application ID,
 * and appends its own event. The flag it sets only decides whether later events are logged plainly
 * or as warnings; early ones are kept as well.
 */
#include "engine/device/desktop/DesktopAnalytics.h"

#include "engine/core/Log.h"
#include "engine/device/desktop/DeviceSimulation.h"

namespace nacre {

namespace {

// Tests the length, then each character against the two ranges, so lower-case letters fail: 32
// times 'A' passes, 32 times 'a' does not.
bool upperHex32(const std::string& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Only a profile with neither name nor type counts as empty; one with just the type 'guest' gives
// "(profile '', type 'guest')".
std::string profileText(const AnalyticsProfile& p)
{
    return p.name.empty() && p.type.empty() ? "(empty profile)" : "(profile '" + p.name + "', type '" + p.type + "')";
}

} // namespace

// An empty or malformed ID is warned about but does not stop the initialisation. A second call
// adds a second "init" event.
void DesktopAnalytics::init(const std::string& appId, const std::string& channel, const std::string& custom)
{
    if (appId.empty())
        Log::warning("Analytics: no application ID (set \"analyticsAppId\" in app.json); events go nowhere");
    else if (!upperHex32(appId))
        Log::warning("Analytics: the application ID (" + DeviceSimulation::masked(appId) +
                     ") is not 32 upper-case hexadecimal digits");
    Log::info("Analytics: initialise, application ID " + DeviceSimulation::masked(appId) + ", channel '" + channel +
              "', custom '" + custom + "'");
    m_initialised = true;
    // The event holds the ID as given, unlike the log line, so code that prints events has to mask
    // it.
    m_events.push_back({"init", {appId, channel, custom}});
}

// Given "levelPass" with "p1" and "3", it logs "Analytics: levelPass 'p1' '3'".
void DesktopAnalytics::record(std::string name, std::vector<std::string> args)
{
    std::string line = "Analytics: " + name;
    for (auto& a : args)
        line += " '" + a + "'";
    if (!m_initialised)
        Log::warning(line + " before the SDK was initialised");
    else
        Log::info(line);
    // The moves empty both parameters, so they have to stay after the last use in the log line.
    m_events.push_back({std::move(name), std::move(args)});
}

void DesktopAnalytics::onPageBegin(const std::string& pageName) { record("pageBegin", {pageName}); }

void DesktopAnalytics::onPageEnd(const std::string& pageName) { record("pageEnd", {pageName}); }

void DesktopAnalytics::onRegister(const std::string& profileId, const AnalyticsProfile& profile,
                                  const std::string& invitationCode)
{
    // An empty invitation code keeps its place as an empty string, so the event has three
    // arguments in any case.
    record("register", {profileId, profileText(profile), invitationCode});
}

void DesktopAnalytics::onLogin(const std::string& profileId, const AnalyticsProfile& profile)
{
    record("login", {profileId, profileText(profile)});
}

void DesktopAnalytics::onPay(const std::string& profileId, const std::string& orderId, int64_t amount,
                             const std::string& currency, const std::string& paymentType, const std::string& itemId,
                             int itemCount)
{
    // The amount is written as the plain integer given, with no regard to the currency: 600
    // becomes "600".
    record("pay", {profileId, orderId, std::to_string(amount), currency, paymentType, itemId, std::to_string(itemCount)});
}

void DesktopAnalytics::onLevelPass(const std::string& profileId, const std::string& levelId)
{
    record("levelPass", {profileId, levelId});
}

void DesktopAnalytics::onGuideFinished(const std::string& profileId, const std::string& content)
{
    record("guideFinished", {profileId, content});
}

} // namespace nacre
