#include "engine/device/ComplianceKit.h"

#include "engine/core/AppConfig.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Messages.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/device/DeviceSimulation.h"

#include <nlohmann/json.hpp>

namespace nacre {

namespace {

using Sim = DeviceSimulation;

std::unique_ptr<ComplianceKit>& slot()
{
    static std::unique_ptr<ComplianceKit> k;
    return k;
}

const char* onOff(bool b) { return b ? "on" : "off"; }

} // namespace

ComplianceKit& ComplianceKit::instance()
{
    auto& k = slot();
    if (!k)
        k = std::make_unique<DesktopComplianceKit>();
    return *k;
}

void ComplianceKit::setInstance(std::unique_ptr<ComplianceKit> kit) { slot() = std::move(kit); }

void ComplianceKit::init(const Settings& settings, ResultCallback onResult, ExceptionCallback onException)
{
    m_onResult = std::move(onResult);
    m_onException = std::move(onException);
    if (!World::get().find(kReceiverObject)) {
        SceneObject* receiver = SceneObject::create(kReceiverObject);
        receiver->dontDestroyOnLoad();
        receiver->addComponent<ComplianceReceiver>();
    }
    start(settings);
}

void ComplianceKit::receiveResult(const std::string& text)
{
    Result result;
    try {
        auto j = nlohmann::json::parse(text);
        auto code = j.is_object() ? j.find("code") : j.end();
        if (code == j.end() || !code->is_number_integer())
            throw std::runtime_error("it has no integer \"code\"");
        result.code = code->get<int>();
        if (auto extra = j.find("extra"); extra != j.end())
            result.extra = extra->is_string() ? extra->get<std::string>() : extra->dump();
    } catch (const std::exception& e) {
        Log::error("Failed to read the compliance result '" + text + "': " + e.what());
        return;
    }
    if (m_onResult)
        m_onResult(result);
}

void ComplianceKit::receiveException(const std::string& text)
{
    if (m_onException)
        m_onException(text);
}

void DesktopComplianceKit::start(const Settings& settings)
{
    m_settings = settings;
    Log::info(std::string("Compliance kit: initialise, client ID ") + Sim::masked(settings.clientId) +
              ", play-time limit " + onOff(settings.playTimeLimit) + ", payment limit " + onOff(settings.paymentLimit) +
              ", switch account " + onOff(settings.switchAccount));
    const Value* config = AppConfig::find("device.compliance.init");
    m_initFailed = Sim::text(config, "result", "succeed") == "fail" || settings.clientId.empty();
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
    if (!results && std::string(section) == "startup")
        defaults.asArray().push_back(Value::Members{{"code", 500}, {"after", 0.5}});
    if (!results || !results->isArray())
        results = &defaults;
    for (auto& r : results->asArray()) {
        nlohmann::json message = {{"code", int(Sim::number(&r, "code"))}, {"extra", Sim::text(&r, "extra")}};
        Sim::after(Sim::number(&r, "after"), m_alive, [text = message.dump()] {
            Log::info("Compliance kit: result " + text);
            Messages::send(kReceiverObject, kResultMethod, text);
        });
    }
}

void registerDeviceTypes()
{
    ComponentRegistry::add<ComplianceReceiver>("ComplianceReceiver")
        .message(ComplianceKit::kResultMethod, &ComplianceReceiver::OnComplianceResult)
        .message(ComplianceKit::kExceptionMethod, &ComplianceReceiver::OnComplianceException);
}

} // namespace nacre
