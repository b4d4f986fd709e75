/*
 * Simulates a compliance service that answers by messages to the game instead of return values.
 * Starting stores the settings and decides at once whether the kit is usable, so it has to come
 * before a start-up, which otherwise sends only an exception. Start-up and entering the game each
 * name a configuration section, from which one result message per array entry is queued.
 */
#include "engine/device/desktop/DesktopComplianceKit.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Messages.h"
#include "engine/core/Value.h"
#include "engine/device/desktop/DeviceSimulation.h"

#include <nlohmann/json.hpp>

namespace nacre {

namespace {

using Sim = DeviceSimulation;

const char* onOff(bool b) { return b ? "on" : "off"; }

} // namespace

void DesktopComplianceKit::start(const Settings& settings)
{
    m_settings = settings;
    Log::info(std::string("Compliance kit: initialise, client ID ") + Sim::masked(settings.clientId) +
              ", play-time limit " + onOff(settings.playTimeLimit) + ", payment limit " + onOff(settings.paymentLimit) +
              ", switch account " + onOff(settings.switchAccount));
    const Value* config = AppConfig::find("device.compliance.init");
    // An empty client ID fails whatever the configured result is.
    m_initFailed = Sim::text(config, "result", "succeed") == "fail" || settings.clientId.empty();
    // Takes effect at once; only the message about a failure waits for "after", so a start-up in
    // the meantime is already refused. Success sends no message.
    m_initialised = !m_initFailed;
    if (m_initFailed) {
        std::string message = Sim::text(config, "message", settings.clientId.empty() ? "no client ID" : "initialisation failed");
        Sim::after(Sim::number(config, "after", 0.1), m_alive, [message] {
            Log::info("Compliance kit: initialisation failed: " + message);
            Messages::send(kReceiverObject, kExceptionMethod, message);
        });
    }
}

void DesktopComplianceKit::startup(bool storeLogin, const std::string& userId)
{
    m_userId = userId;
    Log::info(std::string("Compliance kit: start up for user '") + userId + "' (log-in through the store " +
              onOff(storeLogin) + ")");
    if (!m_initialised) {
        // Goes through the timer even with no delay, so this exception takes the same route as the
        // other messages.
        Sim::after(0, m_alive, [] { Messages::send(kReceiverObject, kExceptionMethod, "the kit is not initialised"); });
        return;
    }
    report("startup");
}

void DesktopComplianceKit::enterGame()
{
    ++m_enterGame;
    Log::info("Compliance kit: the player entered the game");
    report("enterGame");
}

void DesktopComplianceKit::report(const char* section)
{
    const Value* results = AppConfig::find(std::string("device.compliance.") + section);
    Value defaults = Value::Array{};
    // Only an absent "startup" section gets the default result. An empty array sends nothing, and
    // neither does a section that is no array, as the defaults are then empty.
    if (!results && std::string(section) == "startup")
        defaults.asArray().push_back(Value::Members{{"code", 500}, {"after", 0.5}});
    if (!results || !results->isArray())
        results = &defaults;
    // Each delay counts from this call, not from the entry before: "after" values of 1 and 3 give
    // results 1 s and 3 s from now.
    for (auto& r : results->asArray()) {
        nlohmann::json message = {{"code", int(Sim::number(&r, "code"))}, {"extra", Sim::text(&r, "extra")}};
        // The text is built now and owned by the closure, because r may belong to the local
        // defaults, which are gone when the timer fires.
        Sim::after(Sim::number(&r, "after"), m_alive, [text = message.dump()] {
            Log::info("Compliance kit: result " + text);
            Messages::send(kReceiverObject, kResultMethod, text);
        });
    }
}

} // namespace nacre
