// The compliance (anti-addiction) kit: identity and play-time checks with its own screens. Its
// native side reports through messages to the object "ComplianceKit", whose receiver hands them
// to the callbacks given at initialisation, on the main thread. A device port implements the
// kit's calls; the desktop stand-in (desktop/DesktopComplianceKit) answers from
// app.json.
#pragma once

#include "engine/core/Component.h"
#include "engine/device/ServiceSlot.h"

#include <functional>
#include <memory>
#include <string>

namespace nacre {

class ComplianceKit {
public:
    struct Settings {
        std::string clientId;
        bool playTimeLimit = false; // handled by the kit
        bool paymentLimit = false;
        bool switchAccount = false;
    };
    struct Result {
        int code = 0;
        std::string extra;
    };
    using ResultCallback = std::function<void(const Result&)>;
    using ExceptionCallback = std::function<void(const std::string&)>;

    static constexpr const char* kReceiverObject = "ComplianceKit";
    // Message texts: a result is the JSON object {"code": integer, "extra": text}; an exception
    // is plain text.
    static constexpr const char* kResultMethod = "OnComplianceResult";
    static constexpr const char* kExceptionMethod = "OnComplianceException";

    virtual ~ComplianceKit() = default;

    // Keeps the callbacks (replacing earlier ones), makes sure the receiver object exists and
    // starts the kit; returns at once.
    void init(const Settings& settings, ResultCallback onResult, ExceptionCallback onException);
    // Shows the kit's screens as needed for the player; results follow.
    virtual void startup(bool storeLogin, const std::string& userId) = 0;
    virtual void enterGame() = 0;

    // The receiver's side: a message text from the native side. A result that is no JSON object
    // with an integer "code" is logged and dropped.
    void receiveResult(const std::string& text);
    void receiveException(const std::string& text);

    static constexpr const char* kServiceName = "compliance kit";
    // The process-wide kit: the one the executable installed, or a test's.
    static ComplianceKit& instance() { return ServiceSlot<ComplianceKit>::get(); }
    static void setInstance(std::unique_ptr<ComplianceKit> kit) { ServiceSlot<ComplianceKit>::set(std::move(kit)); }

protected:
    virtual void start(const Settings& settings) = 0;

private:
    ResultCallback m_onResult;
    ExceptionCallback m_onException;
};

// The component on the receiver object; it survives scene changes.
class ComplianceReceiver : public Behaviour {
public:
    void OnComplianceResult(const std::string& text) { ComplianceKit::instance().receiveResult(text); }
    void OnComplianceException(const std::string& text) { ComplianceKit::instance().receiveException(text); }
};

// Registers the receiver component; called by registerEngineTypes().
void registerDeviceTypes();

} // namespace nacre
