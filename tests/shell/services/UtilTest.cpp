#include "engine/core/Application.h"
#include "engine/core/Messages.h"
#include "engine/core/World.h"
#include "engine/device/desktop/DesktopAnalytics.h"
#include "engine/device/desktop/DesktopComplianceKit.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectNode.h"
#include "shell/services/DebugUtil.h"
#include "shell/services/ServicesFixture.h"
#include "shell/services/Util.h"

using namespace nacre;

namespace {

// Long and distinctive, because expectNotLogged searches the whole log for it; a one-letter id
// such as the "c" of other tests would turn up in ordinary words.
constexpr const char* kClientId = "abcdefghij12345678";
constexpr const char* kAppId = "0123456789ABCDEF0123456789ABCDEF";

class UtilTest : public test::ServicesFixture {
protected:
    void TearDown() override
    {
        // The instances outlive a test object, so they are dropped here, before the base class
        // takes down the scripts and resets the configuration, and the next test starts without
        // them.
        ComplianceKit::setInstance(nullptr);
        Analytics::setInstance(nullptr);
        ServicesFixture::TearDown();
    }
    DesktopComplianceKit& kit(const std::string& json = "{}")
    {
        config(json);
        auto k = std::make_unique<DesktopComplianceKit>();
        // Taken before the move, which leaves k null. The object itself stays where it is, so the
        // reference holds until TearDown replaces the instance.
        DesktopComplianceKit& ref = *k;
        ComplianceKit::setInstance(std::move(k));
        return ref;
    }
    // Gives the index of the first log line with the fragment, or the number of lines when there
    // is none. A missing line therefore counts as later than those present: in an EXPECT_LT a
    // missing first fragment fails, but a missing second one passes and needs a check of its own.
    size_t lineIndex(std::string_view fragment)
    {
        auto lines = log->lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.find(fragment) != std::string::npos)
                return i;
        return lines.size();
    }
    void expectNotLogged(const std::string& secret)
    {
        for (auto& line : log->lines())
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
};

} // namespace

TEST_F(UtilTest, Result500EntersTheGameFirstAndReachesTheScriptsAsAnInteger)
{
    DesktopComplianceKit& k = kit(std::string(R"({"complianceClientId":")") + kClientId + R"("})");
    startScripts("function Main() end\n"
                 "function OnExternalMessage(s) print('scripts got ' .. s) Probe.Note(s) end");
    // The kit takes its client id at init, so init comes before the call that names the player.
    lua().doString("Util.initAntiAddiction() Util.openAntiAddiction('player-7')");
    EXPECT_EQ(k.settings().clientId, kClientId);
    EXPECT_FALSE(k.settings().playTimeLimit || k.settings().paymentLimit || k.settings().switchAccount);
    EXPECT_EQ(k.lastUserId(), "player-7");
    EXPECT_TRUE(log->contains("log-in through the store off"));
    seconds(1);
    // method_params is itself JSON text inside the outer JSON, hence the escaped quotes; the code
    // in it is the number 500, not the text "500". This also proves that the scripts ran, which
    // the order check below relies on.
    EXPECT_EQ(notes(), (std::vector<std::string>{R"({"method_name":"AntiAddictionCallBack","method_params":"{\"code\":500}"})"}));
    EXPECT_EQ(k.enterGameCount(), 1u);
    EXPECT_LT(lineIndex("Compliance kit: the player entered the game"), lineIndex("scripts got"));
    expectNotLogged(kClientId);
}

TEST_F(UtilTest, OtherResultsAreForwardedWithoutEnteringTheGame)
{
    // This list replaces the 500 seen without one. Both results are due within the second that
    // runs below, and the notes must keep their order.
    DesktopComplianceKit& k = kit(R"({"complianceClientId":"c","device":{"compliance":{
        "startup":[{"code":1001,"after":0.2},{"code":1030,"after":0.4}]}}})");
    startScripts();
    Util::initAntiAddiction();
    Util::openAntiAddiction("u");
    seconds(1);
    EXPECT_EQ(notes(), (std::vector<std::string>{R"({"method_name":"AntiAddictionCallBack","method_params":"{\"code\":1001}"})",
                                               R"({"method_name":"AntiAddictionCallBack","method_params":"{\"code\":1030}"})"}));
    EXPECT_EQ(k.enterGameCount(), 0u);
}

TEST_F(UtilTest, AResultBeforeTheScriptsIsLostButTheKitStillHearsOfTheGame)
{
    DesktopComplianceKit& k = kit(R"({"complianceClientId":"c"})");
    Util::initAntiAddiction();
    Util::openAntiAddiction("u");
    seconds(1);
    // No runtime was started, so the call into the scripts fails and is logged, yet the kit's
    // count still reaches 1.
    EXPECT_EQ(k.enterGameCount(), 1u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to call Lua function OnExternalMessage"));
}

TEST_F(UtilTest, BadResultsAndKitFailuresNeverReachTheScriptsOrStopTheGame)
{
    kit(R"({"complianceClientId":"c","device":{"compliance":{"init":{"result":"fail","message":"network down"}}}})");
    startScripts();
    Util::initAntiAddiction();
    // Sent straight to the receiver, since the kit would not produce such texts. Each is unusable
    // in its own way, for example broken JSON, a code given as text, a fraction or an array at the
    // top; the count of 6 below must match the length of this list.
    for (const char* text : {"{oops", R"({"code":"500"})", R"({"code":1.5})", "[500]", "", R"({"extra":"x"})"})
        Messages::send(ComplianceKit::kReceiverObject, ComplianceKit::kResultMethod, text);
    seconds(1);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(log->count("Failed to read the compliance result"), 6u);
    // The kit's failure says nothing from the shell: the only lines about it are the kit's own.
    for (auto& line : log->lines()) {
        if (line.text.find("network down") != std::string::npos) {
            // rfind with position 0 can match at the start alone, so this tests for the prefix.
            EXPECT_EQ(line.text.rfind("Compliance kit:", 0), 0u) << line.text;
        }
    }
    // A script error on a result is logged and the next result still arrives.
    lua().doString("function OnExternalMessage(s) Probe.Note(s) error('nope') end");
    Messages::send(ComplianceKit::kReceiverObject, ComplianceKit::kResultMethod, R"({"code":7})");
    Messages::send(ComplianceKit::kReceiverObject, ComplianceKit::kResultMethod, R"({"code":8,"extra":{"a":1}})");
    frames(2);
    // The script notes its text before it raises, so both results leave a note although both calls
    // fail. The second also shows that a nested "extra" member does no harm.
    EXPECT_EQ(notes().size(), 2u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "OnExternalMessage failed on the compliance result 7"));
}

TEST_F(UtilTest, AnalyticsWrappersMakeExactlyTheirOneCall)
{
    auto a = std::make_unique<DesktopAnalytics>();
    DesktopAnalytics& sdk = *a;
    Analytics::setInstance(std::move(a));
    sdk.init(kAppId, "taptap", "");
    startScripts();
    lua().doString(R"(
        Util.onTalkingDataPageBegin('shop')
        Util.onTalkingDataPageEnd('shop')
        Util.onTalkingDataRegister('acc1')
        Util.onTalkingDataLogin('acc1')
        Util.onTalkingDataDopay('p1', 'A1', 600)
        Util.onTalkingDataLevelPass('level-3')
        Util.onTalkingDataGuideInfo('guide-2'))");
    using E = DesktopAnalytics::Event;
    // Compared as a whole list, so an additional or repeated event fails too. The payment call
    // passes three values and its event has seven: the other four, such as "CNY", are filled in
    // below the script.
    EXPECT_EQ(sdk.events(), (std::vector<E>{
                                {"init", {kAppId, "taptap", ""}},
                                {"pageBegin", {"shop"}},
                                {"pageEnd", {"shop"}},
                                {"register", {"acc1", "(empty profile)", ""}},
                                {"login", {"acc1", "(empty profile)"}},
                                {"pay", {"p1", "A1", "600", "CNY", "pay", "", "1"}},
                                {"levelPass", {"", "level-3"}},
                                {"guideFinished", {"", "guide-2"}},
                            }));
    expectNotLogged(kAppId);
    EXPECT_FALSE(log->containsAt(LogLevel::Warning, "Analytics"));
}

TEST_F(UtilTest, ForceRebuildContentSizeLaysOutActiveFittersAtOnce)
{
    // Makes an object whose fitter sets its width to the preferred width of its own layout
    // element, so the width to expect after a rebuild is the number passed in.
    auto fitted = [](const char* name, Node* parent, float width) {
        SceneObject* o = SceneObject::create(name, parent, std::make_unique<RectNode>());
        o->addComponent<ContentSizeFitter>()->horizontalFit = FitMode::PreferredSize;
        o->addComponent<LayoutElement>()->setPreferredWidth(width);
        return o;
    };
    SceneObject* content = fitted("Content", nullptr, 300);
    SceneObject* hidden = fitted("Hidden", &content->node(), 50);
    hidden->setActive(false);
    SceneObject* plain = SceneObject::create("Plain", &content->node(), std::make_unique<RectNode>());
    // Read before the rebuild, so that the check compares with the real starting width; a fitter
    // that ran would have made it 50.
    float hiddenBefore = hidden->nodeAs<RectNode>()->sizeDelta().x;

    Util::ForceRebuildContentSize(plain); // nothing to fit: no effect
    EXPECT_EQ(plain->nodeAs<RectNode>()->sizeDelta().x, 100);
    Util::ForceRebuildContentSize(content);
    // No frame has run since the call, so the width of 300 comes from the call itself and not from
    // a regular layout pass.
    EXPECT_EQ(content->nodeAs<RectNode>()->sizeDelta().x, 300);
    EXPECT_EQ(hidden->nodeAs<RectNode>()->sizeDelta().x, hiddenBefore);

    startScripts();
    EXPECT_NE(scriptError("Util.ForceRebuildContentSize(nil)"), "");
}

TEST_F(UtilTest, ExitGameAsksTheEngineToQuit)
{
    startScripts();
    lua().doString("Util.exitGame()");
    // The call leaves a request and returns, so the test goes on and can read it.
    EXPECT_TRUE(Application::isQuitRequested());
}

TEST_F(UtilTest, DebugUtilWritesOneEntryAtItsLevelInTheValuesTextForm)
{
    SceneObject* panel = SceneObject::create("Panel");
    DebugUtil::Log("plain");
    DebugUtil::LogWarning(42, panel);
    DebugUtil::LogError(true);
    DebugUtil::Log(2.5f);
    DebugUtil::Log(std::string("text"), panel->getComponent<Node>());
    // The cast gives the null a type, so the call is made as for an absent scene object.
    DebugUtil::LogWarning(static_cast<const SceneObject*>(nullptr));
    auto lines = log->lines();
    ASSERT_GE(lines.size(), 6u);
    std::vector<std::pair<LogLevel, std::string>> got;
    // Reads the last six entries, as set-up may have logged some before them. The size check above
    // keeps the unsigned subtraction from wrapping round.
    for (size_t i = lines.size() - 6; i < lines.size(); ++i)
        got.emplace_back(lines[i].level, lines[i].text);
    // The object's name follows in brackets whether the object or one of its components was
    // passed. Values keep their text form: true gives "True", 2.5f gives "2.5" and a null object
    // gives "Null".
    EXPECT_EQ(got, (std::vector<std::pair<LogLevel, std::string>>{
                       {LogLevel::Info, "plain"},
                       {LogLevel::Warning, "42 (Panel)"},
                       {LogLevel::Error, "True"},
                       {LogLevel::Info, "2.5"},
                       {LogLevel::Info, "text (Panel)"},
                       {LogLevel::Warning, "Null"},
                   }));
}
