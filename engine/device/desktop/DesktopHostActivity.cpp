/*
 * Answers the game's calls into its host from configuration and sends the host's messages back.
 * Both call forms share one path that records the call, applies a configured failure, and then
 * answers from the method's own entry or, for the two entry methods, unpacks a JSON envelope and
 * answers by the name inside. Messages configured for the start and replies to envelopes go
 * through the same delayed sender. A call that cannot be answered throws std::runtime_error.
 */
#include "engine/device/desktop/DesktopHostActivity.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Messages.h"
#include "engine/device/desktop/DeviceSimulation.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nacre {

namespace {

using Sim = DeviceSimulation;
const Value* member(const Value* o, const std::string& n) { return Sim::member(o, n); }
std::string text(const Value* o, const std::string& n, const std::string& f = "") { return Sim::text(o, n, f); }
double number(const Value* o, const std::string& n) { return Sim::number(o, n); }

// The two entry names are reserved: listing one under "methods" can only make it fail, as its
// "returns" is not read.
constexpr const char* kEntryMessage = "OnGameMessage";
constexpr const char* kEntryInterface = "CallNativeInterface";
constexpr const char* kDefaultObject = "ExternalInterface";

} // namespace

// The delays count from construction, which the service slot puts off until the first get(), not
// from the start of the program.
DesktopHostActivity::DesktopHostActivity()
{
    const Value* messages = AppConfig::find("device.host.messages");
    if (!messages || !messages->isArray())
        return;
    for (auto& m : messages->asArray())
        if (m.isObject())
            sendLater(number(&m, "after"), text(&m, "object", kDefaultObject), text(&m, "text"));
}

void DesktopHostActivity::call(const std::string& method, const std::string& arg) { invoke(method, arg, false); }

std::string DesktopHostActivity::callWithResult(const std::string& method, const std::string& arg)
{
    return invoke(method, arg, true);
}

std::string DesktopHostActivity::invoke(const std::string& method, const std::string& arg, bool withResult)
{
    // Recorded first, so calls that end in an exception are in the list as well.
    m_calls.emplace_back(method, arg);
    Log::info("Host activity: " + method + "(" + arg + ")");
    const Value* config = AppConfig::find("device.host.methods");
    const Value* own = member(config, method);
    // Comes before the entry methods are told apart, so it can make those fail too. The presence
    // of "fail" decides, not its text.
    if (own && member(own, "fail"))
        throw std::runtime_error("the host method " + method + " threw: " + text(own, "fail"));
    if (method == kEntryMessage || method == kEntryInterface) {
        // The form of the call is part of finding the method: OnGameMessage asked for a string
        // result throws as if it did not exist.
        if (withResult != (method == kEntryInterface))
            throw std::runtime_error("the host activity has no method " + method +
                                     (withResult ? " with a string result" : " without a result"));
        return entry(method, arg, withResult);
    }
    if (!own)
        throw std::runtime_error("the host activity has no method " + method);
    // Presence again decides: "Vibrate": {} can be reached only through call, and a method with
    // "returns", even an empty one, only through callWithResult.
    bool returns = member(own, "returns") != nullptr;
    if (returns != withResult)
        throw std::runtime_error("the host activity has no method " + method +
                                 (withResult ? " with a string result" : " without a result"));
    return text(own, "returns");
}

// Works in a fixed order: unpack the envelope, throw a configured failure, queue the reply, then
// find the result.
std::string DesktopHostActivity::entry(const std::string& method, const std::string& envelope, bool withResult)
{
    // As a host would: a text that is no envelope makes the method throw.
    std::string name, params;
    try {
        auto j = nlohmann::json::parse(envelope);
        name = j.at("method_name").get<std::string>();
        // The parameters have to be a string that itself holds JSON, as in
        // {"method_name":"Login","method_params":"{}"}; a nested object makes get throw, and so
        // does a missing member.
        params = j.at("method_params").get<std::string>();
    } catch (const std::exception& e) {
        throw std::runtime_error("the host method " + method + " threw: the argument is no message envelope (" +
                                 e.what() + ")");
    }
    const Value* config = member(AppConfig::find("device.host.envelopes"), name);
    // Tested before the reply is queued, so a failing envelope sends no message.
    if (config && member(config, "fail"))
        throw std::runtime_error("the host method " + method + " threw: " + text(config, "fail"));
    if (const Value* reply = member(config, "reply"); reply && reply->isObject())
        sendLater(number(reply, "after"), text(reply, "object", kDefaultObject), text(reply, "text"));
    if (!withResult)
        return "";
    // A configured result wins over the built-in answer below, so "IsAppInstalled" can be
    // overridden.
    if (config && member(config, "returns"))
        return text(config, "returns");
    if (name == "IsAppInstalled") {
        std::string appId;
        try {
            // A second parse, since the parameters arrived as text, for example
            // {"appId":"com.example.other"}.
            appId = nlohmann::json::parse(params).at("appId").get<std::string>();
        } catch (const std::exception& e) {
            throw std::runtime_error("the host method " + method + " threw: IsAppInstalled without an appId (" +
                                     e.what() + ")");
        }
        // Stays false when no list is configured, so every app then counts as not installed.
        bool installed = false;
        if (const Value* apps = AppConfig::find("device.host.installedApps"); apps && apps->isArray())
            for (auto& a : apps->asArray())
                installed = installed || (a.isString() && a.asString() == appId);
        // Code 0 means installed and 1 not installed, so a listed app gives {"code":0}.
        return nlohmann::json{{"code", installed ? 0 : 1}}.dump();
    }
    // An envelope name without a configured result is answered with an empty text, not an
    // exception.
    return "";
}

// Takes its strings by value and moves them into the closure, which has to own them until the
// timer fires.
void DesktopHostActivity::sendLater(double after, std::string object, std::string text)
{
    DeviceSimulation::after(after, m_alive, [object = std::move(object), text = std::move(text)] {
        Log::info("Host activity sends " + object + "." + kMessageMethod + "(" + text + ")");
        Messages::send(object, kMessageMethod, text);
    });
}

} // namespace nacre
