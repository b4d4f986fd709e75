// The script face of the platform services: the host bridge, the advert manager and the static
// helpers of compliance, analytics and the application.
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/services/CsjAdManager.h"
#include "shell/services/ExternalInterface.h"
#include "shell/services/Util.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

void bindServiceTypes(LuaState& state)
{
    LuaClass<ExternalInterface, Behaviour>(state, "ExternalInterface")
        .method<&ExternalInterface::CallMethod>("CallMethod")
        .method<&ExternalInterface::CallReturnMethod>("CallReturnMethod")
        .method<&ExternalInterface::CallNativeMethod>("CallNativeMethod")
        .method<&ExternalInterface::CallNativeReturnMethod>("CallNativeReturnMethod")
        .method<&ExternalInterface::OnSdkMessage>("OnSdkMessage")
        .method<&ExternalInterface::IsAppInstalled>("IsAppInstalled")
        .method<&ExternalInterface::OpenApp>("OpenApp")
        .staticProperty<&ExternalInterface::instance>("instance");

    LuaClass<CsjAdManager, Behaviour>(state, "CsjAdManager")
        .method<&CsjAdManager::Init>("Init")
        .method<&CsjAdManager::getRewardedAddIsLoaded>("getRewardedAddIsLoaded")
        .method<&CsjAdManager::LoadRewardAd>("LoadRewardAd")
        .method<&CsjAdManager::ShowRewardAd>("ShowRewardAd")
        .method<&CsjAdManager::DisposeAds>("DisposeAds")
        .staticProperty<&CsjAdManager::instance>("instance");

    struct UtilLib {};
    LuaClass<UtilLib>(state, "Util")
        .function<&Util::md5file>("md5file")
        .function<&Util::ForceRebuildContentSize>("ForceRebuildContentSize")
        .function<&Util::exitGame>("exitGame")
        .function<&Util::initAntiAddiction>("initAntiAddiction")
        .function<&Util::openAntiAddiction>("openAntiAddiction")
        .function<&Util::onTalkingDataPageBegin>("onTalkingDataPageBegin")
        .function<&Util::onTalkingDataPageEnd>("onTalkingDataPageEnd")
        .function<&Util::onTalkingDataRegister>("onTalkingDataRegister")
        .function<&Util::onTalkingDataLogin>("onTalkingDataLogin")
        .function<&Util::onTalkingDataDopay>("onTalkingDataDopay")
        .function<&Util::onTalkingDataLevelPass>("onTalkingDataLevelPass")
        .function<&Util::onTalkingDataGuideInfo>("onTalkingDataGuideInfo");
}

} // namespace nacre
