// Static helpers that scripts see: the file digest, the compliance kit, analytics events and two
// application operations.
#pragma once

#include <cstdint>
#include <string>

namespace nacre {

class SceneObject;

class Util {
public:
    // The MD5 of the whole file as 32 lower-case hexadecimal digits. Throws std::runtime_error
    // "md5file() fail, error:" followed by the reason; never returns a partial digest.
    static std::string md5file(const std::string& file);

    // Initialises the compliance kit with the client ID of app.json ("complianceClientId") and
    // returns at once. Each result reaches the scripts' "OnExternalMessage" as an
    // "AntiAddictionCallBack" envelope; code 500 first tells the kit that the game was entered.
    static void initAntiAddiction();
    static void openAntiAddiction(const std::string& uid);

    // Analytics events; each is one call of the analytics SDK.
    static void onTalkingDataPageBegin(const std::string& viewName);
    static void onTalkingDataPageEnd(const std::string& viewName);
    static void onTalkingDataRegister(const std::string& account);
    static void onTalkingDataLogin(const std::string& account);
    static void onTalkingDataDopay(const std::string& name, const std::string& orderId, int64_t amount);
    static void onTalkingDataLevelPass(const std::string& levelId);
    static void onTalkingDataGuideInfo(const std::string& guideId);

    static void exitGame();
    // Lays out at once every content-size fitter on `content` and its active descendants.
    // Throws std::runtime_error without a content object.
    static void ForceRebuildContentSize(SceneObject* content);
};

} // namespace nacre
