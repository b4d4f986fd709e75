/*
 * Plays an advertising SDK from configuration: each request is logged, and its answers go to the
 * simulation's timer with delays read from app.json. Control runs from the SDK object through a
 * loader into load, whose answer hands the listener a video; showing that video leads back into
 * the SDK object, which queues the steps of a playing advert. Loaders and videos are shared
 * objects that may outlive the SDK object, so both pair a plain pointer to it with a weak
 * reference to its life token and test the token first. Nothing checks that initialisation came
 * before a load.
 */
#include "engine/device/desktop/DesktopAdverts.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"
#include "engine/device/desktop/DeviceSimulation.h"

#include <nlohmann/json.hpp>

namespace nacre {

namespace {

using Sim = DeviceSimulation;

const char* yesNo(bool b) { return b ? "yes" : "no"; }

} // namespace

class DesktopAdverts::Loader : public AdvertLoader {
public:
    Loader(DesktopAdverts* sdk, std::weak_ptr<bool> alive) : m_sdk(sdk), m_alive(std::move(alive)) {}
    void loadRewardVideoAd(const AdvertSlot& slot, std::shared_ptr<RewardedVideoLoadListener> listener,
                           bool callbackOnMainThread) override
    {
        // m_sdk may be followed only while the token lives; without this test a loader kept past
        // the SDK object's end would call through a dangling pointer. The listener then hears
        // neither success nor error.
        if (m_alive.expired()) {
            Log::warning("Adverts: a load was asked of an advert loader whose SDK is gone; nothing will answer");
            return;
        }
        m_sdk->load(slot, std::move(listener), callbackOnMainThread);
    }

private:
    // Not owned, and valid only as long as m_alive has not expired.
    DesktopAdverts* m_sdk;
    std::weak_ptr<bool> m_alive;
};

// Has to be owned by a shared_ptr, as load makes it, because show calls shared_from_this, which
// throws std::bad_weak_ptr otherwise. That owning pointer lets the queued steps keep the video
// alive after the game has dropped its own.
class DesktopAdverts::Video : public RewardedVideo, public std::enable_shared_from_this<Video> {
public:
    Video(DesktopAdverts* sdk, std::weak_ptr<bool> alive, std::string codeId)
        : codeId(std::move(codeId)), m_sdk(sdk), m_alive(std::move(alive))
    {
    }
    void setInteractionListener(std::shared_ptr<RewardedVideoListener> l, bool callbackOnMainThread) override
    {
        Log::info(std::string("Adverts: interaction listener set (callback on the main thread: ") +
                  yesNo(callbackOnMainThread) + ")");
        // Replaces the earlier listener, also for an advert that is already playing, since its
        // remaining steps look here when they run. Null is allowed and silences them. The thread
        // choice is only logged.
        listener = std::move(l);
    }
    void show() override
    {
        // The same token test as in the loader: a video that the game still holds may be shown
        // after the SDK object is gone.
        if (m_alive.expired()) {
            Log::warning("Adverts: an advert was shown whose SDK is gone; nothing will answer");
            return;
        }
        m_sdk->show(shared_from_this());
    }

    std::string codeId;
    std::shared_ptr<RewardedVideoListener> listener;

private:
    DesktopAdverts* m_sdk;
    std::weak_ptr<bool> m_alive;
};

void DesktopAdverts::init(InitCallback callback, const AdvertPrivacy& privacy)
{
    m_privacy = privacy;
    Log::info(std::string("Adverts: initialise (Wi-Fi state ") + yesNo(privacy.canUseWifiState) + ", location " +
              yesNo(privacy.canUseLocation) + ", app list " + yesNo(privacy.canReadAppList) + ", phone state " +
              yesNo(privacy.canUsePhoneState) + ", external storage " + yesNo(privacy.canWriteExternalStorage) +
              ", MAC '" + privacy.macAddress + "', IMEI '" + privacy.imei + "', OAID '" + privacy.oaid + "')");
    const Value* config = AppConfig::find("device.adverts.init");
    // Anything but the exact text "fail" counts as success, so a misspelt result succeeds.
    bool ok = Sim::text(config, "result", "succeed") != "fail";
    std::string message = Sim::text(config, "message", ok ? "" : "initialisation failed");
    // The outcome is settled now and copied into the closure, so a later change of the
    // configuration does not alter an answer already on its way.
    Sim::after(Sim::number(config, "after", 0.1), m_alive, [callback = std::move(callback), ok, message] {
        Log::info(std::string("Adverts: initialisation ") + (ok ? "succeeded" : "failed: " + message));
        if (callback)
            callback(ok, message);
    });
}

std::shared_ptr<AdvertLoader> DesktopAdverts::createLoader()
{
    Log::info("Adverts: advert loader created");
    // Each call makes a new loader, but all of them lead back to this object and add to the same
    // m_loads.
    return std::make_shared<Loader>(this, m_alive);
}

void DesktopAdverts::requestPermissionIfNecessary()
{
    // The desktop needs no permission; the first request is logged, the rest only counted.
    if (m_permissionRequests++ == 0)
        Log::info("Adverts: permissions requested (none needed on a desktop)");
}

void DesktopAdverts::load(const AdvertSlot& slot, std::shared_ptr<RewardedVideoLoadListener> listener, bool mainThread)
{
    // Recorded ahead of the listener test below, so a load without a listener is counted too.
    m_loads.push_back(slot);
    Log::info("Adverts: load a rewarded video for code ID " + slot.codeId + ", user " + slot.userId + ", " +
              std::to_string(slot.imageWidth) + "x" + std::to_string(slot.imageHeight) +
              (slot.orientation == AdvertOrientation::Vertical ? ", vertical" : ", horizontal") +
              " (callback on the main thread: " + yesNo(mainThread) + ")");
    const Value* config = AppConfig::find("device.adverts.load");
    // An object under "slots" replaces the "load" section as a whole and is not merged with it:
    // with "945": {"after": 2}, code ID 945 succeeds after 2 s even when "load" says "fail".
    if (const Value* own = Sim::member(AppConfig::find("device.adverts.slots"), slot.codeId); own && own->isObject())
        config = own;
    double after = Sim::number(config, "after", 0.5);
    // The closures below call the listener without a test, so a null one has to stop here.
    if (!listener)
        return;
    if (Sim::text(config, "result", "succeed") == "fail") {
        int code = int(Sim::number(config, "code", -1));
        std::string message = Sim::text(config, "message", "no advert to show");
        Sim::after(after, m_alive, [listener, code, message] {
            Log::info("Adverts: load failed (" + std::to_string(code) + "): " + message);
            listener->onError(code, message);
        });
        return;
    }
    auto video = std::make_shared<Video>(this, m_alive, slot.codeId);
    // The closure shares ownership of the listener and the video until it has run; afterwards the
    // video lives on only if somebody kept the pointer.
    Sim::after(after, m_alive, [listener, video] {
        Log::info("Adverts: loaded a rewarded video for code ID " + video->codeId);
        listener->onRewardVideoAdLoad(video);
    });
    // The cached answer is queued after the loaded one with the same delay; "cached": false leaves
    // it out, and the video can be shown all the same.
    if (Sim::flag(config, "cached", true))
        Sim::after(after, m_alive, [listener, video] {
            // Both forms of the callback are called, the one without the video first, so a
            // listener that acts on both acts twice.
            listener->onRewardVideoCached();
            listener->onRewardVideoCached(video);
        });
}

void DesktopAdverts::show(const std::shared_ptr<Video>& video)
{
    ++m_shows;
    const Value* config = AppConfig::find("device.adverts.show");
    std::string result = Sim::text(config, "result", "complete");
    // An unknown text would match no branch below, and the advert would show and close without any
    // ending in between.
    if (result != "complete" && result != "skip" && result != "close" && result != "error") {
        Log::warning("Adverts: unknown \"show.result\" '" + result + "' in app.json (complete, skip, close or "
                     "error); the advert completes");
        result = "complete";
    }
    // The three times all count from this call, because every step is queued at once. With the
    // defaults the advert shows at 0.2 s, ends at 0.2 + 5 = 5.2 s and closes at 5.2 + 1 = 6.2 s.
    double at = Sim::number(config, "after", 0.2);
    double end = at + Sim::number(config, "duration", 5);
    double close = end + Sim::number(config, "closeAfter", 1);
    Log::info("Adverts: show the rewarded video of code ID " + video->codeId + " (it will " + result + ")");
    // The listener is read when each step comes, as it would be by a playing advert.
    auto step = [this, video](double when, const char* what, std::function<void(RewardedVideoListener&)> fn) {
        // Holding the video rather than its listener keeps it alive until the step has run.
        // Without a listener the step is still logged.
        Sim::after(when, m_alive, [video, what, fn = std::move(fn)] {
            Log::info(std::string("Adverts: ") + what);
            if (video->listener)
                fn(*video->listener);
        });
    };
    step(at, "show", [](RewardedVideoListener& l) { l.onAdShow(); });
    if (Sim::flag(config, "barClick"))
        step(at, "bar click", [](RewardedVideoListener& l) { l.onAdVideoBarClick(); });
    if (result == "complete") {
        int amount = int(Sim::number(config, "rewardAmount", 1));
        std::string name = Sim::text(config, "rewardName", "reward");
        // Completion, verification and arrival share one moment and are queued in that order;
        // verification and arrival carry the same name and amount.
        step(end, "video complete", [](RewardedVideoListener& l) { l.onVideoComplete(); });
        step(end, "reward verified", [amount, name](RewardedVideoListener& l) {
            l.onRewardVerify(true, amount, name, 0, 0);
        });
        // With the defaults the text is {"rewardName":"reward","rewardAmount":1}; a plain
        // nlohmann::json would sort the keys and put rewardAmount first.
        step(end, "reward arrived", [amount, name](RewardedVideoListener& l) {
            // Member order as the SDK writes it; the name is escaped, whatever app.json holds.
            nlohmann::ordered_json extra = {{"rewardName", name}, {"rewardAmount", amount}};
            l.onRewardArrived(true, 0, extra.dump());
        });
    } else if (result == "skip") {
        step(end, "video skipped", [](RewardedVideoListener& l) { l.onVideoSkip(); });
    } else if (result == "error") {
        step(end, "video error", [](RewardedVideoListener& l) { l.onVideoError(); });
    } else if (result == "close") {
        // With the default times the close comes at 5.2 s instead of 6.2 s, and no other ending is
        // reported.
        close = end; // the viewer closed it before the end
    }
    // Queued for every result, after the steps of its ending.
    step(close, "close", [](RewardedVideoListener& l) { l.onAdClose(); });
}

} // namespace nacre
