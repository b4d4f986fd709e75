// The desktop stand-in of the advertising SDK: adverts load, play and close on game time as
// app.json says.
#pragma once

#include "engine/device/Adverts.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nacre {

// Configured by app.json, all members optional (times in seconds of game time):
//   "device": {"adverts": {
//     "init": {"result": "succeed" | "fail", "after": 0.1, "message": ""},
//     "load": {"result": "succeed" | "fail", "after": 0.5, "code": 20001, "message": "no fill",
//              "cached": true},
//     "slots": {"945": {...}},     the "load" members for one placement's code ID
//     "show": {"result": "complete" | "skip" | "close" | "error", "after": 0.2, "duration": 5,
//              "closeAfter": 1, "barClick": false, "rewardAmount": 1, "rewardName": "reward"}}}
// A shown advert reports show after "after"; at the end of "duration" it completes (with the
// reward verification and arrival), is skipped, is closed by the viewer or fails, and except for
// "close" it closes "closeAfter" later. Every call and answer is logged.
class DesktopAdverts : public AdvertSdk {
public:
    void init(InitCallback callback, const AdvertPrivacy& privacy) override;
    std::shared_ptr<AdvertLoader> createLoader() override;
    void requestPermissionIfNecessary() override;

    // What it was asked, for tests.
    const std::vector<AdvertSlot>& loads() const { return m_loads; }
    size_t permissionRequests() const { return m_permissionRequests; }
    size_t shows() const { return m_shows; }
    const std::optional<AdvertPrivacy>& privacy() const { return m_privacy; }

private:
    class Loader;
    class Video;
    void load(const AdvertSlot& slot, std::shared_ptr<RewardedVideoLoadListener> listener, bool mainThread);
    void show(const std::shared_ptr<Video>& video);

    std::vector<AdvertSlot> m_loads;
    std::optional<AdvertPrivacy> m_privacy;
    size_t m_permissionRequests = 0;
    size_t m_shows = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nacre
