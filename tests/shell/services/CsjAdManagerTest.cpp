/*
 * Runs the rewarded advert manager against a configurable desktop advert SDK and checks what
 * reaches the scripts. A test writes its JSON settings, installs the SDK, starts Lua, then loads
 * and shows adverts while simulated seconds pass. Events travel from the SDK through the manager
 * to the Lua function OnExternalMessage, which usually notes the event code together with the
 * loaded state at that moment. From the sequences checked here, "0" is a finished load, "1" a
 * failed load, "2" the start of a show and "4" its close.
 */
#include "engine/core/World.h"
#include "engine/device/desktop/DesktopAdverts.h"
#include "shell/services/CsjAdManager.h"
#include "shell/services/ServicesFixture.h"

using namespace nacre;

namespace {

// Notes "<code>:<loaded at that moment>" for each advert event, and checks that the code is a string.
const char* kMain = R"(
    local cjson = require 'cjson'
    function Main() end
    function OnExternalMessage(s)
      local m = cjson.decode(s)
      local p = cjson.decode(m.method_params)
      assert(m.method_name == 'AdsCallBack' and type(p.code) == 'string')
      Probe.Note(p.code .. ':' .. tostring(CsjAdManager.instance:getRewardedAddIsLoaded()))
      if onEvent then onEvent(p.code) end
    end)";

class CsjAdManagerTest : public test::ServicesFixture {
protected:
    void TearDown() override
    {
        // Clears the global SDK that adverts() installed, so it does not outlive the test.
        // References returned by adverts() must not be used after this.
        AdvertSdk::setInstance(nullptr);
        ServicesFixture::TearDown();
    }
    // Installs a fresh SDK with the given settings. The settings are written before the object is
    // made, so they are in place when it is constructed. AdvertSdk owns the object; the returned
    // reference lasts only until the next call of adverts() or TearDown.
    DesktopAdverts& adverts(const std::string& json = "{}")
    {
        config(json);
        auto a = std::make_unique<DesktopAdverts>();
        DesktopAdverts& ref = *a;
        AdvertSdk::setInstance(std::move(a));
        return ref;
    }
    CsjAdManager* manager() { return CsjAdManager::instance(); }
    bool loaded() { return manager()->getRewardedAddIsLoaded(); }
};

} // namespace

TEST_F(CsjAdManagerTest, AWatchedAdvertReportsLoadShowCompleteAndCloseInOrder)
{
    DesktopAdverts& sdk = adverts(R"({"device":{"adverts":{"load":{"after":0.5},
        "show":{"after":0.2,"duration":3,"closeAfter":1,"rewardAmount":10,"rewardName":"gold"}}}})");
    startScripts(kMain);
    lua().doString("CsjAdManager.instance:LoadRewardAd(945, 42)");
    ASSERT_EQ(sdk.loads().size(), 1u);
    const AdvertSlot& slot = sdk.loads()[0];
    // The script passes the numbers 945 and 42, but the slot carries both ids as strings.
    EXPECT_EQ(slot.codeId, "945");
    EXPECT_EQ(slot.userId, "42");
    EXPECT_TRUE(slot.supportDeepLink);
    EXPECT_EQ(slot.imageWidth, 1080);
    EXPECT_EQ(slot.imageHeight, 1920);
    EXPECT_EQ(slot.mediaExtra, "media_extra");
    EXPECT_EQ(slot.orientation, AdvertOrientation::Vertical);
    // The load is set to take 0.5 s and no time has passed, so nothing is loaded yet.
    EXPECT_FALSE(loaded());
    seconds(1);
    EXPECT_EQ(notes(), (std::vector<std::string>{"0:true"}));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "OnRewardVideoAdLoad"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "OnRewardVideoCached1111111"));

    lua().doString("CsjAdManager.instance:ShowRewardAd()");
    // The show needs 0.2 s to begin, 3 s to play and 1 s to close, 4.2 s in total, so 6 s covers
    // the whole sequence.
    seconds(6);
    // "4" reaches the scripts while the advert still counts as loaded; it is gone right after.
    EXPECT_EQ(notes(), (std::vector<std::string>{"0:true", "2:true", "5:true", "4:true"}));
    EXPECT_FALSE(loaded());
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "verify:True amount:10 name:gold"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "OnRewardArrived verify:True rewardType:0 extraInfo:"));
    EXPECT_EQ(sdk.shows(), 1u);
}

TEST_F(CsjAdManagerTest, EachWayAShownAdvertEndsGivesItsOwnEvents)
{
    struct Case {
        const char* result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"complete", {"0:true", "2:true", "5:true", "4:true"}},
        {"skip", {"0:true", "2:true", "6:true", "4:true"}},
        {"close", {"0:true", "2:true", "4:true"}},
        {"error", {"0:true", "2:true", "3:true", "4:true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Drops the objects of the previous case, and the next line its notes, so that the case
        // starts with a new manager. The log is left alone, because the checks after the loop look
        // for lines written by different cases.
        World::get().clear();
        notes().clear();
        adverts(std::string(R"({"device":{"adverts":{"show":{"result":")") + c.result + R"(","barClick":true}}}})");
        startScripts(kMain);
        // kMain calls onEvent after noting a code, so the show starts from inside the handler of
        // the load event. This also covers calling the manager back while it is still delivering
        // an event.
        lua().doString("onEvent = function(code) if code == '0' then CsjAdManager.instance:ShowRewardAd() end end");
        manager()->LoadRewardAd(7, 1);
        seconds(10);
        EXPECT_EQ(notes(), c.events);
        EXPECT_FALSE(loaded());
        EXPECT_TRUE(log->containsAt(LogLevel::Info, "rewardVideoAd bar click"));
    }
    // This line comes from the "error" case and the next from the "skip" case.
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "rewardVideoAd error"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "rewardVideoAd OnVideoSkip"));
}

TEST_F(CsjAdManagerTest, AFailedLoadIsEventOneAndLeavesNothingLoaded)
{
    // The failure is configured for slot "13" alone, so slot 14 below gets the default, successful
    // load.
    adverts(R"({"device":{"adverts":{"slots":{"13":{"result":"fail","code":20001,"message":"no fill"}}}}})");
    startScripts(kMain);
    manager()->LoadRewardAd(13, 1);
    seconds(1);
    EXPECT_EQ(notes(), (std::vector<std::string>{"1:false"}));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "OnRewardError: no fill"));
    // Other placements still load.
    manager()->LoadRewardAd(14, 1);
    seconds(1);
    EXPECT_EQ(notes().back(), "0:true");
}

TEST_F(CsjAdManagerTest, ShowingNothingAndDisposingSendNoEvent)
{
    DesktopAdverts& sdk = adverts();
    startScripts(kMain);
    lua().doString("CsjAdManager.instance:ShowRewardAd()");
    // With nothing loaded, the show ends in an error line and goes no further: the SDK still
    // counts zero shows at the end.
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "请先加载广告"));
    manager()->LoadRewardAd(1, 1);
    seconds(1);
    lua().doString("CsjAdManager.instance:DisposeAds()");
    EXPECT_FALSE(loaded());
    // Gives a late event time to turn up. Only the "0" from the load may be in the notes, so
    // disposing is silent.
    seconds(1);
    EXPECT_EQ(notes(), (std::vector<std::string>{"0:true"}));
    EXPECT_EQ(sdk.shows(), 0u);
}

TEST_F(CsjAdManagerTest, ClosingAnOlderAdvertLeavesANewerOneLoaded)
{
    adverts(R"({"device":{"adverts":{"load":{"after":0.5},"show":{"duration":5}}}})");
    startScripts(kMain);
    manager()->LoadRewardAd(1, 1);
    seconds(1);
    manager()->ShowRewardAd();
    seconds(1);
    // At this point the first advert has been shown for about 1 s of its 5 s. The second load
    // takes 0.5 s, so it finishes well before the first one closes.
    manager()->LoadRewardAd(2, 1); // while the first still plays
    seconds(1);
    EXPECT_TRUE(loaded());
    seconds(6); // the first closes
    // The final "4:true" belongs to the first advert. Its close must clear only its own loaded
    // state, so the flag stays true for the second advert even after the event, unlike in a run
    // with a single advert.
    EXPECT_EQ(notes(), (std::vector<std::string>{"0:true", "2:true", "0:true", "5:true", "4:true"}));
    EXPECT_TRUE(loaded());
}

TEST_F(CsjAdManagerTest, AScriptErrorOnAnEventStillClosesTheAdvert)
{
    adverts();
    // The handler raises on whatever event it gets, so the load, show and close events all meet a
    // failing script.
    startScripts("function Main() end\nfunction OnExternalMessage(s) error('boom') end");
    manager()->LoadRewardAd(1, 1);
    seconds(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "OnExternalMessage failed on the advert event 0"));
    // The error during event "0" must not undo the load, or there would be nothing to show in the
    // next step.
    ASSERT_TRUE(loaded());
    manager()->ShowRewardAd();
    seconds(10);
    EXPECT_FALSE(loaded());
}

TEST_F(CsjAdManagerTest, EventsBeforeTheScriptsStartAreLost)
{
    adverts();
    manager()->LoadRewardAd(1, 1);
    seconds(1);
    // No scripts were started here, so the event has no Lua function to go to. The message is
    // lost, but the advert itself stays loaded and could still be shown.
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to call Lua function OnExternalMessage"));
    EXPECT_TRUE(loaded());
}

TEST_F(CsjAdManagerTest, InitPassesThePrivacySettingsAndOnlyLogsTheOutcome)
{
    for (bool ok : {true, false}) {
        // The second pass installs a new SDK whose init fails with "bad app". The manager is the
        // same one in both passes, so Init must use the SDK that is current when it is called.
        DesktopAdverts& sdk = adverts(ok ? "{}" : R"({"device":{"adverts":{"init":{"result":"fail","message":"bad app"}}}})");
        manager()->Init();
        ASSERT_TRUE(sdk.privacy().has_value());
        const AdvertPrivacy& p = *sdk.privacy();
        EXPECT_FALSE(p.canUseWifiState || p.canUseLocation || p.canReadAppList || p.canUsePhoneState ||
                     p.canWriteExternalStorage);
        EXPECT_EQ(p.macAddress, "fake mac address");
        EXPECT_EQ(p.imei, "fake imei");
        EXPECT_EQ(p.oaid, "fake oaid");
        EXPECT_FALSE(p.latitude || p.longitude);
        // The outcome arrives with time, not during Init, so the log is read only after this wait.
        seconds(0.5);
    }
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "`````````````````初始化``````True-----"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "`````````````````初始化``````False-----bad app"));
}

TEST_F(CsjAdManagerTest, TheLoaderIsMadeOnceAndPermissionsAreAskedAtEveryAccess)
{
    DesktopAdverts& sdk = adverts();
    auto loader = manager()->AdNative();
    EXPECT_EQ(manager()->AdNative(), loader);
    manager()->LoadRewardAd(1, 1);
    EXPECT_EQ(manager()->adNative, loader);
    // Two direct calls of AdNative() and one load make three requests, although the loader was
    // made only once.
    EXPECT_EQ(sdk.permissionRequests(), 3u);
    EXPECT_EQ(manager()->sceneObject()->name(), "CsjAdManager");
    EXPECT_TRUE(manager()->sceneObject()->survivesSceneLoad());
    startScripts(kMain);
    // Scripts can read the instance but not assign it; the attempt raises a script error.
    EXPECT_NE(scriptError("CsjAdManager.instance = nil"), "");
    EXPECT_EQ(scriptError("assert(CsjAdManager.instance == CsjAdManager.instance)"), "");
}

// The stand-in once pasted the configured reward name into its JSON text unescaped.
TEST_F(CsjAdManagerTest, TheRewardInformationIsJsonWhateverTheRewardName)
{
    adverts(R"({"device":{"adverts":{"show":{"rewardAmount":3,"rewardName":"gold \"bar\"\\"}}}})");
    startScripts(kMain);
    lua().doString("onEvent = function(code) if code == '0' then CsjAdManager.instance:ShowRewardAd() end end");
    manager()->LoadRewardAd(1, 1);
    seconds(10);
    EXPECT_TRUE(log->containsAt(LogLevel::Info, R"(extraInfo:{"rewardName":"gold \"bar\"\\","rewardAmount":3})"));
}

// Fault guarded: the events of an advert whose manager was destroyed mid-show were dropped without
// a line ("5" and "4": a game waited for ever for its reward), and a double-tapped show played two
// whole reward sequences.
TEST_F(CsjAdManagerTest, EveryStepOfAShownAdvertArrivesAndASecondShowWhilePlayingIsRefused)
{
    DesktopAdverts& sdk = adverts(R"({"device":{"adverts":{"load":{"after":0.1},
        "show":{"after":0.2,"duration":1,"closeAfter":0.5}}}})");
    // Unlike kMain, this handler notes only the code and does not touch CsjAdManager.instance,
    // because the events here arrive after the manager has been destroyed.
    startScripts(R"(
        local cjson = require 'cjson'
        function Main() end
        function OnExternalMessage(s) Probe.Note(cjson.decode(cjson.decode(s).method_params).code) end)");
    lua().doString("CsjAdManager.instance:LoadRewardAd(945, 42)");
    seconds(0.5);
    // All of this runs in one script call with no time passing. The second show must therefore be
    // refused from the moment the first is accepted, not from its start 0.2 s later.
    lua().doString(R"(
        local ads = CsjAdManager.instance
        ads:ShowRewardAd()
        ads:ShowRewardAd() -- the double tap
        Object.Destroy(ads.sceneObject))");
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Refused to show a rewarded video: one is playing"));
    // The sequence takes 0.2 + 1 + 0.5 = 1.7 s, so 3 s would also reveal events of a second show.
    seconds(3);
    EXPECT_EQ(notes(), (std::vector<std::string>{"0", "2", "5", "4"}));
    EXPECT_EQ(sdk.shows(), 1u);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "The advert manager is gone"));
}
