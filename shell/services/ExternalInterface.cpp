/*
 * Carries calls from the scripts to the host activity and messages back. CallMethod and
 * CallReturnMethod wrap the wanted method and its parameters in an envelope and go through one
 * fixed host entry each; the CallNative pair passes a host method name and its parameter on
 * directly. IsAppInstalled and OpenApp build their JSON parameters on top of the enveloped calls.
 */
#include "shell/services/ExternalInterface.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/device/HostActivity.h"
#include "shell/script/LuaClient.h"
#include "shell/services/MessageEnvelope.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nacre {

ExternalInterface* ExternalInterface::instance()
{
    if (!mInst)
        mInst = SceneObject::createManager<ExternalInterface>("ExternalInterface");
    return mInst.get();
}

void ExternalInterface::CallMethod(const std::string& methodName, const std::string& param)
{
    Log::info("ExternalInterface methodName: " + methodName + " param: " + param);
    // The host sees only the entry method; the wanted name travels inside. CallMethod("OpenApp",
    // "{}") calls OnGameMessage with {"method_name":"OpenApp","method_params":"{}"}.
    CallNativeMethod(MESSAGE_METHOD_NAME, MessageEnvelope::build(methodName, param));
}

std::string ExternalInterface::CallReturnMethod(const std::string& methodName, const std::string& param)
{
    Log::info("CallNativeReturnMethod methodName: " + methodName + " param: " + param);
    return CallNativeReturnMethod(INTERFACE_METHOD_NAME, MessageEnvelope::build(methodName, param));
}

void ExternalInterface::CallNativeMethod(const std::string& methodName, const std::string& param)
{
    Log::info("ExtraInterfaceAndroidImpl CallNativeMethod methodName: " + methodName + " param: " + param);
    HostActivity::current().call(methodName, param);
}

std::string ExternalInterface::CallNativeReturnMethod(const std::string& methodName, const std::string& param)
{
    Log::info("ExtraInterfaceAndroidImpl CallNativeReturnMethod methodName: " + methodName + " param: " + param);
    return HostActivity::current().callWithResult(methodName, param);
}

void ExternalInterface::OnSdkMessage(const std::string& jsonstr)
{
    Log::info("OnSdkMessage: " + jsonstr);
    LuaClient::Call("OnExternalMessage", jsonstr);
}

bool ExternalInterface::IsAppInstalled(const std::string& appid)
{
    nlohmann::ordered_json params;
    params["appId"] = appid;
    std::string answer = CallReturnMethod("IsAppInstalled", params.dump());
    // With exceptions switched off, malformed text gives a discarded value that is not an object,
    // so bad JSON and a wrong shape end in the same error below.
    nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
    // The order of the tests below matters: code is dereferenced only once reply is known to be an
    // object that has the key. An answer of {"code":"0"} or {"code":0.0} is refused, as neither
    // value is an integer.
    auto code = reply.is_object() ? reply.find("code") : reply.end();
    if (!reply.is_object() || code == reply.end() || !code->is_number_integer())
        throw std::runtime_error("IsAppInstalled: the host's answer '" + answer +
                                 "' is not a JSON object with an integer \"code\"");
    // Zero means installed; any other integer means not installed.
    return code->get<int64_t>() == 0;
}

void ExternalInterface::OpenApp(const std::string& appid, const std::string& downloadUri)
{
    nlohmann::ordered_json params;
    params["appId"] = appid;
    params["downloadUrl"] = downloadUri;
    CallMethod("OpenApp", params.dump());
}

} // namespace nacre
