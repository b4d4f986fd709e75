// The advert manager: loads and shows rewarded video adverts through the advertising SDK, holds
// at most one loaded advert, and reports each step of an advert's life to the scripts as an
// "AdsCallBack" message envelope with a numbered code.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/device/Adverts.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nacre {

class CsjAdManager : public Behaviour {
public:
    // The manager on its own object "CsjAdManager", which survives scene changes.
    static CsjAdManager* instance();

    // Starts the SDK's initialisation and returns without waiting.
    void Init();
    // Forgets a loaded advert and starts loading one; event "0" or "1" follows.
    void LoadRewardAd(int64_t slotId, int64_t userId);
    // True while an advert is loaded and not yet closed or discarded.
    bool getRewardedAddIsLoaded() const { return rewardAd != nullptr; }
    // Shows the loaded advert; refused with a warning while one is playing (a double tap), so
    // the player sees, and is rewarded for, one advert.
    void ShowRewardAd();
    void DisposeAds() { rewardAd.reset(); }
    // Sends one event to the scripts' "OnExternalMessage"; a script error there is logged. Needs
    // no manager: an advert that plays on after its manager is gone still reports every step.
    static void CallBackToLua(const std::string& code);
    // The SDK's advert loader, made on first use; every access asks for the SDK's permissions.
    std::shared_ptr<AdvertLoader> AdNative();
    // The SDK's initialisation result; only logged.
    static void callbackmethod(bool success, const std::string& message);

    class RewardVideoAdListener : public RewardedVideoLoadListener {
    public:
        explicit RewardVideoAdListener(CsjAdManager* manager) : example(manager) {}
        void onError(int code, const std::string& message) override;
        void onRewardVideoAdLoad(std::shared_ptr<RewardedVideo> ad) override;
        void onRewardVideoCached() override;
        void onRewardVideoCached(std::shared_ptr<RewardedVideo> ad) override;
        void onExpressRewardVideoAdLoad(std::shared_ptr<RewardedVideo>) override {}
        Handle<CsjAdManager> example;
    };

    class RewardAdInteractionListener : public RewardedVideoListener {
    public:
        RewardAdInteractionListener(CsjAdManager* manager, std::weak_ptr<RewardedVideo> ad) : example(manager), m_ad(std::move(ad)) {}
        void onAdShow() override;
        void onAdVideoBarClick() override;
        void onAdClose() override;
        void onVideoSkip() override;
        void onVideoComplete() override;
        void onVideoError() override;
        void onRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName, int rewardType,
                            float rewardPropose) override;
        void onRewardArrived(bool isRewardValid, int rewardType, const std::string& extraInfo) override;
        Handle<CsjAdManager> example;

    private:
        void send(const char* code);
        // The advert this listener hears, so that closing an old one leaves a newer one loaded.
        std::weak_ptr<RewardedVideo> m_ad;
    };

    std::shared_ptr<AdvertLoader> adNative;
    bool callbackOnMainThread = true;
    std::shared_ptr<RewardedVideo> rewardAd;

private:
    static inline Handle<CsjAdManager> mInst;
    std::weak_ptr<RewardedVideo> m_playing; // from its show to its close
};

} // namespace nacre
