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
    // The four Call methods differ in two ways: whether the name travels inside an envelope or is
    // itself the host method called, and whether an answer comes back. CallMethod("login", p)
    // reaches the host's "OnGameMessage" with "login" in the envelope, while
    // CallNativeMethod("login", p) calls a host method named "login". OnSdkMessage runs the other
    // way, from host to scripts, and a script can call it to feed its own handler a message.
    LuaClass<ExternalInterface, Behaviour>(state, "ExternalInterface",
                                           "The bridge to the host activity, with the JSON message envelope.")
        .method<&ExternalInterface::CallMethod>("CallMethod", "methodName, param",
                                                "Sends an envelope to the host's \"OnGameMessage\".")
        .method<&ExternalInterface::CallReturnMethod>(
            "CallReturnMethod", "methodName, param", "Sends an envelope to the host's \"CallNativeInterface\" and returns its answer.")
        .method<&ExternalInterface::CallNativeMethod>("CallNativeMethod", "methodName, param",
                                                      "Calls the host method methodName with param.")
        .method<&ExternalInterface::CallNativeReturnMethod>(
            "CallNativeReturnMethod", "methodName, param", "Calls the host method methodName with param and returns its text.")
        .method<&ExternalInterface::OnSdkMessage>("OnSdkMessage", "jsonstr",
                                                  "Passes a host message to the scripts' \"OnExternalMessage\".")
        .method<&ExternalInterface::IsAppInstalled>("IsAppInstalled", "appid",
                                                    "Asks the host whether the application is installed.")
        .method<&ExternalInterface::OpenApp>("OpenApp", "appid, downloadUri",
                                             "Asks the host to open the application, or to fetch it from downloadUri.")
        .staticProperty<&ExternalInterface::instance>("instance", "The bridge object, made on first use.");

    // The usual order is Init, LoadRewardAd, a wait for event "0", then ShowRewardAd. Init returns
    // before the SDK has finished starting, and LoadRewardAd reports its outcome by event, so a
    // return from either doesn't mean that an advert is ready. Loading again drops the advert
    // already held, so getRewardedAddIsLoaded can go from true to false until the new one arrives.
    // The events share "OnExternalMessage" with the host's messages, so the script handler has to
    // tell them apart by the name "AdsCallBack".
    LuaClass<CsjAdManager, Behaviour>(state, "CsjAdManager",
                                      "Rewarded video adverts; events reach \"OnExternalMessage\" as \"AdsCallBack\".")
        .method<&CsjAdManager::Init>("Init", "Starts the advertising SDK's initialisation without waiting.")
        .method<&CsjAdManager::getRewardedAddIsLoaded>("getRewardedAddIsLoaded",
                                                       "Whether an advert is loaded and not yet closed or discarded.")
        .method<&CsjAdManager::LoadRewardAd>("LoadRewardAd", "slotId, userId",
                                             "Forgets a loaded advert and loads one; event \"0\" (loaded) or \"1\" (failed) follows.")
        .method<&CsjAdManager::ShowRewardAd>("ShowRewardAd", "Shows the loaded advert; events \"2\" to \"6\" follow.")
        .method<&CsjAdManager::DisposeAds>("DisposeAds", "Discards the loaded advert.")
        .staticProperty<&CsjAdManager::instance>("instance", "The single manager, made on first use.");

    // An empty tag type, as the helpers are static and have no object behind them.
    struct UtilLib {};
    // Registered with function rather than method, so scripts call these on the table without an
    // instance. The digest is 16 bytes written as two digits each, which gives the 32 characters.
    // ForceRebuildContentSize works at once, so a script can read the new sizes straight after the
    // call instead of waiting for a layout pass. initAntiAddiction doesn't wait for the kit, so
    // its return is no sign that the kit is ready. The page calls form a pair: begin and end
    // should be given the same viewName.
    LuaClass<UtilLib>(state, "Util", "Digests, layout, quitting, the compliance kit and analytics events.")
        .function<&Util::md5file>("md5file", "file", "The MD5 digest of the file, as 32 lower-case hexadecimal digits.")
        .function<&Util::ForceRebuildContentSize>("ForceRebuildContentSize", "content",
                                                  "Recomputes every content-size fitting element under content at once.")
        .function<&Util::exitGame>("exitGame", "Quits the application.")
        .function<&Util::initAntiAddiction>("initAntiAddiction", "Initialises the compliance kit once, without waiting.")
        .function<&Util::openAntiAddiction>("openAntiAddiction", "uid", "Starts the compliance check for the player uid.")
        .function<&Util::onTalkingDataPageBegin>("onTalkingDataPageBegin", "viewName", "Analytics: a page was opened.")
        .function<&Util::onTalkingDataPageEnd>("onTalkingDataPageEnd", "viewName", "Analytics: a page was closed.")
        .function<&Util::onTalkingDataRegister>("onTalkingDataRegister", "account", "Analytics: an account was registered.")
        .function<&Util::onTalkingDataLogin>("onTalkingDataLogin", "account", "Analytics: an account logged in.")
        .function<&Util::onTalkingDataDopay>("onTalkingDataDopay", "name, orderId, amount", "Analytics: a payment was made.")
        .function<&Util::onTalkingDataLevelPass>("onTalkingDataLevelPass", "levelId", "Analytics: a level was passed.")
        .function<&Util::onTalkingDataGuideInfo>("onTalkingDataGuideInfo", "guideId", "Analytics: a guide step was finished.");
}

} // namespace nacre
