/*
 * Stores the game's callbacks, starts the kit, and turns message texts arriving at the receiver
 * component into calls on those callbacks. registerDeviceTypes ties the two message names to the
 * receiver's methods, which pass the text on to receiveResult or receiveException.
 */
#include "engine/device/ComplianceKit.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

#include <nlohmann/json.hpp>

namespace nacre {

void ComplianceKit::init(const Settings& settings, ResultCallback onResult, ExceptionCallback onException)
{
    // Stored before start, so a report made while starting already finds them.
    m_onResult = std::move(onResult);
    m_onException = std::move(onException);
    if (!World::get().find(kReceiverObject))
        SceneObject::createManager<ComplianceReceiver>(kReceiverObject);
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
        // Text is taken as it is; another JSON value is kept in serialised form, so {"code": 1,
        // "extra": [2]} gives the extra text [2]. Without the key, extra stays empty.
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

void registerDeviceTypes()
{
    ComponentRegistry::add<ComplianceReceiver>("ComplianceReceiver")
        .message(ComplianceKit::kResultMethod, &ComplianceReceiver::OnComplianceResult)
        .message(ComplianceKit::kExceptionMethod, &ComplianceReceiver::OnComplianceException);
}

} // namespace nacre
