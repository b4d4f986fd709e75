/*
 * Loads one rewarded video at a time, shows it, and reports its progress to the scripts as
 * numbered codes. LoadRewardAd empties rewardAd and gives the loader a load listener; when that
 * listener receives an advert, it attaches an interaction listener, stores the advert and sends
 * "0". ShowRewardAd then plays the stored advert, and the interaction listener sends "2" to "6" as
 * the SDK reports back. Both listeners hold the manager through a Handle and test it before
 * touching its state, since it may be destroyed while the SDK still works. The close event is what
 * releases the shown advert.
 */
#include "shell/services/CsjAdManager.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaError.h"
#include "shell/script/LuaClient.h"
#include "shell/services/MessageEnvelope.h"

#include <nlohmann/json.hpp>

namespace nacre {

CsjAdManager* CsjAdManager::instance()
{
    // The handle is empty on first use and again once the manager's object has been destroyed;
    // either way a new manager is created here, without the old one's advert or playing state.
    if (!mInst)
        mInst = SceneObject::createManager<CsjAdManager>("CsjAdManager");
    return mInst.get();
}

void CsjAdManager::Init()
{
    // Every permission flag is off and the identifiers are fixed texts, so the SDK is given no
    // real device identifier here. The settings must be complete before init, which receives them.
    AdvertPrivacy privacy;
    privacy.canUseWifiState = false;
    privacy.canUseLocation = false;
    privacy.canReadAppList = false;
    privacy.canUsePhoneState = false;
    privacy.canWriteExternalStorage = false;
    privacy.macAddress = "fake mac address";
    privacy.imei = "fake imei";
    privacy.oaid = "fake oaid";
    AdvertSdk::instance().init(&CsjAdManager::callbackmethod, privacy);
}

void CsjAdManager::callbackmethod(bool success, const std::string& message)
{
    Log::info(std::string(17, '`') + "初始化" + std::string(6, '`') + (success ? "True" : "False") + "-----" + message);
}

std::shared_ptr<AdvertLoader> CsjAdManager::AdNative()
{
    if (!adNative)
        adNative = AdvertSdk::instance().createLoader();
    AdvertSdk::instance().requestPermissionIfNecessary();
    return adNative;
}

void CsjAdManager::LoadRewardAd(int64_t slotId, int64_t userId)
{
    // Cleared before the request, so ShowRewardAd refuses while the load is pending or after it
    // failed. An earlier load still under way is not cancelled: whichever advert arrives last ends
    // up in rewardAd. m_playing is left alone, because an advert may still be on screen.
    rewardAd.reset();
    AdvertSlot slot;
    slot.codeId = std::to_string(slotId);
    slot.supportDeepLink = true;
    slot.imageWidth = 1080;
    slot.imageHeight = 1920;
    slot.userId = std::to_string(userId);
    slot.mediaExtra = "media_extra";
    slot.orientation = AdvertOrientation::Vertical;
    std::shared_ptr<AdvertLoader> loader = AdNative();
    loader->loadRewardVideoAd(slot, std::make_shared<RewardVideoAdListener>(this), callbackOnMainThread);
}

void CsjAdManager::ShowRewardAd()
{
    if (!rewardAd) {
        Log::error("请先加载广告");
        return;
    }
    // Because m_playing is weak, an advert destroyed without a close event also lifts the refusal.
    // Example: A plays and a script loads B; showing B is refused until A closes, and B stays
    // loaded meanwhile.
    if (!m_playing.expired()) {
        Log::warning("Refused to show a rewarded video: one is playing until it closes.");
        return;
    }
    // Set before show(), so that a close reported from inside show() finds the mark and clears it;
    // set afterwards, it would outlast that close.
    m_playing = rewardAd;
    rewardAd->show();
}

void CsjAdManager::CallBackToLua(const std::string& code)
{
    // The parameters are JSON inside a JSON string. For code "0" the scripts receive
    // {"method_name":"AdsCallBack","method_params":"{\"code\":\"0\"}"} and must decode
    // method_params a second time; the code itself is text, not a number.
    nlohmann::ordered_json params;
    params["code"] = code;
    try {
        LuaClient::Call("OnExternalMessage", MessageEnvelope::build("AdsCallBack", params.dump()));
    } catch (const LuaError& e) {
        // The SDK called, not a script: nobody above could handle it.
        Log::error(std::string("OnExternalMessage failed on the advert event ") + code + ": " + e.what());
    }
}

// ---- Load outcomes ------------------------------------------------------------------------------

void CsjAdManager::RewardVideoAdListener::onError(int, const std::string& message)
{
    Log::error("OnRewardError: " + message);
    CallBackToLua("1"); // the scripts wait for the outcome, manager or none
}

void CsjAdManager::RewardVideoAdListener::onRewardVideoAdLoad(std::shared_ptr<RewardedVideo> ad)
{
    Log::info("OnRewardVideoAdLoad");
    CsjAdManager* m = example.get();
    if (!ad)
        return;
    if (!m) { // nowhere to keep it: saying "loaded" would promise an advert nobody can show
        Log::warning("An advert loaded after its manager was gone; it is dropped and event 0 is not sent");
        return;
    }
    // Listened to and stored before the event, so a script may show it at once.
    ad->setInteractionListener(std::make_shared<RewardAdInteractionListener>(m, ad), m->callbackOnMainThread);
    // The move must come last, since the listener above is built from ad. That listener keeps only
    // a weak reference, so an advert that owns its listener does not keep itself alive.
    m->rewardAd = std::move(ad);
    CallBackToLua("0");
}

// Caching changes no state and sends no code in either overload; the scripts already got "0" when
// the advert loaded.
void CsjAdManager::RewardVideoAdListener::onRewardVideoCached() { Log::info("OnRewardVideoCached"); }

void CsjAdManager::RewardVideoAdListener::onRewardVideoCached(std::shared_ptr<RewardedVideo>)
{
    Log::info("OnRewardVideoCached1111111");
}

// ---- The shown advert ----------------------------------------------------------------------------

void CsjAdManager::RewardAdInteractionListener::send(const char* code)
{
    if (!example)
        Log::warning(std::string("The advert manager is gone; advert event ") + code + " goes to the scripts all the same");
    CallBackToLua(code);
}

void CsjAdManager::RewardAdInteractionListener::onAdShow()
{
    Log::info("rewardVideoAd show");
    send("2");
}

void CsjAdManager::RewardAdInteractionListener::onAdVideoBarClick() { Log::info("rewardVideoAd bar click"); }

void CsjAdManager::RewardAdInteractionListener::onAdClose()
{
    Log::info("rewardVideoAd close");
    // Sent before the manager is fetched, because the script handling "4" may load another advert
    // or destroy the manager. While that handler runs, m_playing is still set, so a show from
    // inside it is refused.
    send("4");
    CsjAdManager* m = example.get();
    if (!m)
        return;
    std::shared_ptr<RewardedVideo> ad = m_ad.lock();
    // Only the advert that closed is released. If B was loaded while A played, A's close leaves B
    // in rewardAd and clears m_playing, so B can be shown next.
    if (m->rewardAd && m->rewardAd == ad)
        m->rewardAd.reset();
    if (m->m_playing.lock() == ad)
        m->m_playing.reset();
}

// Skip, completion and error only report a code; rewardAd and m_playing keep their values until
// onAdClose.
void CsjAdManager::RewardAdInteractionListener::onVideoSkip()
{
    Log::info("rewardVideoAd OnVideoSkip");
    send("6");
}

void CsjAdManager::RewardAdInteractionListener::onVideoComplete()
{
    Log::info("rewardVideoAd complete");
    send("5");
}

void CsjAdManager::RewardAdInteractionListener::onVideoError()
{
    Log::error("rewardVideoAd error");
    send("3");
}

// The reward callbacks are only logged: no code carries the verification result or the amount to
// the scripts.
void CsjAdManager::RewardAdInteractionListener::onRewardVerify(bool rewardVerify, int rewardAmount,
                                                                const std::string& rewardName, int, float)
{
    Log::info(std::string("verify:") + (rewardVerify ? "True" : "False") + " amount:" + std::to_string(rewardAmount) +
              " name:" + rewardName);
}

void CsjAdManager::RewardAdInteractionListener::onRewardArrived(bool isRewardValid, int rewardType,
                                                                 const std::string& extraInfo)
{
    Log::info(std::string("OnRewardArrived verify:") + (isRewardValid ? "True" : "False") +
              " rewardType:" + std::to_string(rewardType) + " extraInfo:" + extraInfo);
}

} // namespace nacre
