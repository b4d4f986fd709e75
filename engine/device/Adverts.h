// Rewarded video adverts as an advertising SDK offers them: initialisation with a privacy
// configuration, a loader, placements, and loaded adverts that report their life to listeners.
// A device port implements AdvertSdk; the desktop stand-in (desktop/DesktopAdverts) plays adverts
// out on game time.
#pragma once

#include "engine/device/ServiceSlot.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nacre {

// What the SDK may find out about the device.
struct AdvertPrivacy {
    bool canUseWifiState = true;
    bool canUseLocation = true;
    bool canReadAppList = true;
    bool canUsePhoneState = true;
    bool canWriteExternalStorage = true;
    std::string macAddress, imei, oaid;
    std::optional<double> latitude, longitude;
};

enum class AdvertOrientation { Vertical, Horizontal };

// A placement description.
struct AdvertSlot {
    std::string codeId;
    bool supportDeepLink = false;
    int imageWidth = 0, imageHeight = 0;
    std::string userId;
    std::string mediaExtra;
    AdvertOrientation orientation = AdvertOrientation::Vertical;
};

// The life of one shown advert.
class RewardedVideoListener {
public:
    virtual ~RewardedVideoListener() = default;
    virtual void onAdShow() = 0;
    virtual void onAdVideoBarClick() = 0;
    virtual void onAdClose() = 0;
    virtual void onVideoSkip() = 0;
    virtual void onVideoComplete() = 0;
    virtual void onVideoError() = 0;
    virtual void onRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName, int rewardType,
                                float rewardPropose) = 0;
    virtual void onRewardArrived(bool isRewardValid, int rewardType, const std::string& extraInfo) = 0;
};

// A loaded advert.
class RewardedVideo {
public:
    virtual ~RewardedVideo() = default;
    // The advert keeps the listener until it is gone itself.
    virtual void setInteractionListener(std::shared_ptr<RewardedVideoListener> listener, bool callbackOnMainThread) = 0;
    // Plays full screen, then reports through the interaction listener.
    virtual void show() = 0;
};

// The outcome of one load: exactly one of onError and onRewardVideoAdLoad, perhaps followed by
// the cache notifications.
class RewardedVideoLoadListener {
public:
    virtual ~RewardedVideoLoadListener() = default;
    virtual void onError(int code, const std::string& message) = 0;
    virtual void onRewardVideoAdLoad(std::shared_ptr<RewardedVideo> ad) = 0;
    virtual void onRewardVideoCached() = 0;
    virtual void onRewardVideoCached(std::shared_ptr<RewardedVideo> ad) = 0;
    // The express-advert variant of a load result.
    virtual void onExpressRewardVideoAdLoad(std::shared_ptr<RewardedVideo> ad) = 0;
};

class AdvertLoader {
public:
    virtual ~AdvertLoader() = default;
    // Returns at once; the listener hears later, on the main thread when asked to.
    virtual void loadRewardVideoAd(const AdvertSlot& slot, std::shared_ptr<RewardedVideoLoadListener> listener,
                                   bool callbackOnMainThread) = 0;
};

class AdvertSdk {
public:
    using InitCallback = std::function<void(bool success, const std::string& message)>;
    virtual ~AdvertSdk() = default;
    // Returns at once; the outcome arrives later through the callback.
    virtual void init(InitCallback callback, const AdvertPrivacy& privacy) = 0;
    virtual std::shared_ptr<AdvertLoader> createLoader() = 0;
    // Asks the player for the permissions the SDK needs, when not yet granted.
    virtual void requestPermissionIfNecessary() = 0;

    static constexpr const char* kServiceName = "advertising SDK";
    // The process-wide SDK: the one the executable installed, or a test's.
    static AdvertSdk& instance() { return ServiceSlot<AdvertSdk>::get(); }
    static void setInstance(std::unique_ptr<AdvertSdk> sdk) { ServiceSlot<AdvertSdk>::set(std::move(sdk)); }
};

} // namespace nacre
