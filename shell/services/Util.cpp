/*
 * Gives scripts static entry points to file hashing, the compliance kit, analytics, quitting and
 * layout. Most functions forward a single call to an engine service. Compliance results come back
 * later through onComplianceResult, which passes them to the scripts as envelopes, and
 * ForceRebuildContentSize first collects the fitters and then lays them out.
 */
#include "shell/services/Util.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/device/Analytics.h"
#include "engine/device/ComplianceKit.h"
#include "engine/device/DeviceHost.h"
#include "engine/lua/LuaError.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "shell/boot/Md5.h"
#include "shell/script/LuaClient.h"
#include "shell/services/MessageEnvelope.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nacre {

namespace {

void onComplianceResult(const ComplianceKit::Result& result)
{
    // The notice comes first, so the kit hears it even when no script can take the result.
    if (result.code == 500)
        ComplianceKit::instance().enterGame();
    nlohmann::ordered_json params;
    // The code stays a number here: result 500 travels as {"code":500} inside method_params,
    // whereas advert events carry their code as text.
    params["code"] = result.code;
    try {
        LuaClient::Call("OnExternalMessage", MessageEnvelope::build("AntiAddictionCallBack", params.dump()));
    } catch (const LuaError& e) {
        // A script error stops here and does not travel up into the kit that made the callback.
        Log::error("OnExternalMessage failed on the compliance result " + std::to_string(result.code) + ": " + e.what());
    }
}

// A failing kit leaves the scripts without results; the shell adds nothing to what the kit says.
void onComplianceException(const std::string&) {}

// Made once, reused by every initialisation.
const ComplianceKit::ResultCallback& resultCallback()
{
    // A function-local static lives until the program ends, so the returned reference stays valid
    // after this call.
    static const ComplianceKit::ResultCallback callback = onComplianceResult;
    return callback;
}

const ComplianceKit::ExceptionCallback& exceptionCallback()
{
    static const ComplianceKit::ExceptionCallback callback = onComplianceException;
    return callback;
}

void collectFitters(SceneObject& object, std::vector<ContentSizeFitter*>& out)
{
    // An inactive object ends the whole branch, since nothing below it can be active in the
    // hierarchy.
    if (!object.activeInHierarchy())
        return;
    // An object's own fitters are added before those of its children, so the list runs from
    // parents to descendants.
    for (ContentSizeFitter* f : object.getComponents<ContentSizeFitter>())
        out.push_back(f);
    for (Node* child : object.node().children())
        collectFitters(*child->sceneObject(), out);
}

} // namespace

std::string Util::md5file(const std::string& file)
{
    // Always throws, so the code after a call to it runs only on success. The error number is a
    // parameter because building the message could change errno.
    auto fail = [&](const char* what, int err) {
        throw std::runtime_error("md5file() fail, error:" + std::string(what) + " '" + file +
                                 "': " + std::strerror(err));
    };
    // The smart pointer closes the file on every way out, including the throws below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f)
        fail("cannot open", errno);
    Md5 md5;
    char buf[1 << 16];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f.get());
        md5.update(std::string_view(buf, n));
        // A short read means end of file or an error; a full one means try again. A file of 70000
        // bytes is read as 65536 and 4464. One of exactly 65536 needs a second read of 0 bytes,
        // which adds nothing to the digest.
        if (n < sizeof buf) {
            // Without this test a read error would look like the end of the file and give the
            // digest of a part. EIO stands in when errno is 0, so the message still names an
            // error.
            if (std::ferror(f.get()))
                fail("cannot read", errno ? errno : EIO);
            break;
        }
    }
    return md5.hex();
}

void Util::initAntiAddiction()
{
    ComplianceKit::Settings settings;
    settings.clientId = AppConfig::getString("complianceClientId");
    // A missing ID is only warned about; initialisation goes on with the empty value.
    if (settings.clientId.empty())
        Log::warning("The compliance client ID is not set (\"complianceClientId\" in app.json)");
    settings.playTimeLimit = false;
    settings.paymentLimit = false;
    settings.switchAccount = false;
    ComplianceKit::instance().init(settings, resultCallback(), exceptionCallback());
}

void Util::openAntiAddiction(const std::string& uid) { ComplianceKit::instance().startup(false, uid); }

void Util::onTalkingDataPageBegin(const std::string& viewName) { Analytics::instance().onPageBegin(viewName); }

void Util::onTalkingDataPageEnd(const std::string& viewName) { Analytics::instance().onPageEnd(viewName); }

void Util::onTalkingDataRegister(const std::string& account)
{
    Analytics::instance().onRegister(account, AnalyticsProfile{}, "");
}

void Util::onTalkingDataLogin(const std::string& account) { Analytics::instance().onLogin(account, AnalyticsProfile{}); }

void Util::onTalkingDataDopay(const std::string& name, const std::string& orderId, int64_t amount)
{
    // The currency is fixed to CNY, and the amount is passed on without scaling.
    Analytics::instance().onPay(name, orderId, amount, "CNY", "pay", "", 1);
}

void Util::onTalkingDataLevelPass(const std::string& levelId) { Analytics::instance().onLevelPass("", levelId); }

void Util::onTalkingDataGuideInfo(const std::string& guideId) { Analytics::instance().onGuideFinished("", guideId); }

void Util::exitGame() { DeviceHost::instance().quit(); }

void Util::ForceRebuildContentSize(SceneObject* content)
{
    if (!content)
        throw std::runtime_error("ForceRebuildContentSize: no content object");
    // The list is complete before the first rebuild, so layout work cannot disturb the walk
    // through the tree. Fitters whose node is not a RectNode are skipped.
    std::vector<ContentSizeFitter*> fitters;
    collectFitters(*content, fitters);
    for (ContentSizeFitter* f : fitters)
        if (auto* rect = f->sceneObject()->nodeAs<RectNode>())
            LayoutRebuilder::forceRebuildLayoutImmediate(rect);
}

} // namespace nacre
