// The bridge between the scripts and the host activity: calls into the host by method name or
// through its two entry methods, which take a message envelope; and messages from the host
// ("OnSdkMessage"), passed unchanged to the scripts' "OnExternalMessage".
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"

#include <string>

namespace nacre {

class ExternalInterface : public Behaviour {
public:
    // The bridge object "ExternalInterface", which survives scene changes; created on first use
    // and again after its object was destroyed.
    static ExternalInterface* instance();

    static inline const std::string METHOD_NAME = "method_name";
    static inline const std::string METHOD_PARAMS = "method_params";
    static inline const std::string MESSAGE_METHOD_NAME = "OnGameMessage";
    static inline const std::string INTERFACE_METHOD_NAME = "CallNativeInterface";

    // Host calls are synchronous; a missing host method or one that throws raises
    // std::runtime_error, which reaches a calling script as a script error.
    void CallMethod(const std::string& methodName, const std::string& param);
    std::string CallReturnMethod(const std::string& methodName, const std::string& param);
    void CallNativeMethod(const std::string& methodName, const std::string& param);
    std::string CallNativeReturnMethod(const std::string& methodName, const std::string& param);
    // From the host. Lost, with an error line, while no script runtime runs.
    void OnSdkMessage(const std::string& jsonstr);
    // Throws when the host's answer is no JSON object with an integer "code"; never guesses.
    bool IsAppInstalled(const std::string& appid);
    void OpenApp(const std::string& appid, const std::string& downloadUri);

private:
    static inline Handle<ExternalInterface> mInst;
};

} // namespace nacre
