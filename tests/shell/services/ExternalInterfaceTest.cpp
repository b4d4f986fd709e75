/*
 * Tests the bridge between Lua and the host activity in both directions. Script calls go through
 * ExternalInterface to a desktop host, which records them and answers or fails as its JSON
 * settings say; messages from the host travel back to the Lua function OnExternalMessage. Calls
 * either carry an envelope, a JSON object with method_name and method_params, or name a host
 * method directly. A test installs its host before it first uses the bridge, and host failures are
 * expected to surface as script errors.
 */
#include "engine/core/Messages.h"
#include "engine/core/World.h"
#include "engine/device/desktop/DesktopHostActivity.h"
#include "shell/services/ServicesFixture.h"
#include "shell/services/ExternalInterface.h"

using namespace nacre;

namespace {

class ExternalInterfaceTest : public test::ServicesFixture {
protected:
    void TearDown() override
    {
        // Releases the host installed by host(), which also ends the life of the reference that
        // host() returned.
        HostActivity::setCurrent(nullptr);
        ServicesFixture::TearDown();
    }
    // The desktop host, made after the test's app.json.
    DesktopHostActivity& host(const std::string& json = "{}")
    {
        config(json);
        auto h = std::make_unique<DesktopHostActivity>();
        DesktopHostActivity& ref = *h;
        // Ownership passes to HostActivity here; ref stays valid until another host is set or
        // TearDown runs.
        HostActivity::setCurrent(std::move(h));
        return ref;
    }
};

} // namespace

TEST_F(ExternalInterfaceTest, ScriptCallsReachTheHostAsOneEnvelopeWithParamsAsAString)
{
    // "methods" configures host methods called by their own name, while "envelopes" is keyed by
    // the method_name inside an envelope.
    DesktopHostActivity& h = host(R"({"device":{"host":{
        "methods": {"Vibrate": {}, "GetChannel": {"returns": "taptap"}},
        "envelopes": {"GetToken": {"returns": "{\"token\":\"t1\"}"}}}}})");
    startScripts();
    lua().doString(R"(
        local bridge = ExternalInterface.instance
        bridge:CallMethod('Login', 'plain text')
        bridge:CallMethod('Pay', '{"a":1,"b":"x"}')
        Probe.Note(bridge:CallReturnMethod('GetToken', ''))
        bridge:CallNativeMethod('Vibrate', '200')
        Probe.Note(bridge:CallNativeReturnMethod('GetChannel', 'x')))");
    using Call = std::pair<std::string, std::string>;
    // CallMethod arrives as OnGameMessage and CallReturnMethod as CallNativeInterface, both with
    // an envelope. The two native calls reach the named method with the bare parameter. The params
    // always travel as a string: the script's {"a":1,"b":"x"} is not embedded as an object but
    // quoted, with its inner quotes escaped.
    EXPECT_EQ(h.calls(), (std::vector<Call>{
                             {"OnGameMessage", R"({"method_name":"Login","method_params":"plain text"})"},
                             {"OnGameMessage", R"({"method_name":"Pay","method_params":"{\"a\":1,\"b\":\"x\"}"})"},
                             {"CallNativeInterface", R"({"method_name":"GetToken","method_params":""})"},
                             {"Vibrate", "200"},
                             {"GetChannel", "x"},
                         }));
    EXPECT_EQ(notes(), (std::vector<std::string>{R"({"token":"t1"})", "taptap"}));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "ExternalInterface methodName: Login param: plain text"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "CallNativeReturnMethod methodName: GetToken param: "));
    EXPECT_TRUE(log->containsAt(LogLevel::Info,
                                "ExtraInterfaceAndroidImpl CallNativeMethod methodName: Vibrate param: 200"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info,
                                "ExtraInterfaceAndroidImpl CallNativeReturnMethod methodName: GetChannel param: x"));
}

TEST_F(ExternalInterfaceTest, OpenAppSendsTheAppIdBeforeTheDownloadAddress)
{
    DesktopHostActivity& h = host();
    ExternalInterface::instance()->OpenApp("com.example.other", "https://example.com/get?a=1&b=2");
    ASSERT_EQ(h.calls().size(), 1u);
    // The parameters are JSON encoded twice, first as an object and then as a string in the
    // envelope. The order of the keys is part of the check, and the slashes and the & in the
    // address must come through unescaped.
    EXPECT_EQ(h.calls()[0].second, R"({"method_name":"OpenApp","method_params":)"
                                   R"("{\"appId\":\"com.example.other\",\"downloadUrl\":\"https://example.com/get?a=1&b=2\"}"})");
}

TEST_F(ExternalInterfaceTest, IsAppInstalledTrustsOnlyAnIntegerCodeOfZero)
{
    struct Case {
        const char* answer;
        const char* result; // "true", "false" or a fragment of the script error
    };
    // The first three rows give a plain result, the others must raise. 0.5 must not be cut down to
    // 0 and the string "0" must not be converted, since either would report an app as installed.
    const Case cases[] = {
        {R"({"code":0})", "true"},
        {R"({"code":1,"msg":"no"})", "false"},
        {R"({"code":-1})", "false"},
        {R"({"code":"0"})", "is not a JSON object with an integer \"code\""},
        {R"({"code":0.5})", "integer \"code\""},
        {R"({})", "integer \"code\""},
        {R"([0])", "integer \"code\""},
        {"not json at all", "IsAppInstalled: the host's answer 'not json at all'"},
        {"", "integer \"code\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Clears the objects of the previous case, because a new host and new scripts are set up
        // for each answer.
        World::get().clear();
        std::string escaped;
        // The answer is placed inside a JSON string in the settings, so its quotes need a
        // backslash: {"code":0} becomes {\"code\":0}. Escaping quotes is enough, as no answer in
        // the table contains a backslash.
        for (char ch : std::string(c.answer))
            escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        host(R"({"device":{"host":{"envelopes":{"IsAppInstalled":{"returns":")" + escaped + R"("}}}}})");
        startScripts();
        std::string error = scriptError("Probe.Note(tostring(ExternalInterface.instance:IsAppInstalled('com.x')))");
        // Comparing with std::string compares the text; two const char pointers would compare
        // addresses.
        if (c.result == std::string("true") || c.result == std::string("false")) {
            EXPECT_EQ(error, "");
            ASSERT_FALSE(notes().empty());
            EXPECT_EQ(notes().back(), c.result);
        } else {
            EXPECT_NE(error.find(c.result), std::string::npos) << error;
        }
    }
}

TEST_F(ExternalInterfaceTest, TheDesktopHostAnswersIsAppInstalledFromItsList)
{
    // No envelope is configured for IsAppInstalled, so the host builds its answer from
    // installedApps.
    DesktopHostActivity& h = host(R"({"device":{"host":{"installedApps":["com.example.friend"]}}})");
    EXPECT_TRUE(ExternalInterface::instance()->IsAppInstalled("com.example.friend"));
    EXPECT_FALSE(ExternalInterface::instance()->IsAppInstalled("com.example.stranger"));
    EXPECT_EQ(h.calls()[0].second,
              R"({"method_name":"IsAppInstalled","method_params":"{\"appId\":\"com.example.friend\"}"})");
}

TEST_F(ExternalInterfaceTest, AMissingOrFailingHostMethodIsAScriptError)
{
    // "Ping" exists but has no "returns". It can be called as a plain method, yet asking it for a
    // string result is an error.
    host(R"({"device":{"host":{"methods":{"Pay":{"fail":"no wallet"}, "Ping":{}},
                               "envelopes":{"Share":{"fail":"share sheet closed"}}}}})");
    startScripts();
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"CallNativeMethod('Nowhere', '')", "the host activity has no method Nowhere"},
        {"CallNativeMethod('Pay', '1')", "the host method Pay threw: no wallet"},
        {"CallNativeReturnMethod('Ping', '')", "no method Ping with a string result"},
        {"CallMethod('Share', 'x')", "the host method OnGameMessage threw: share sheet closed"},
        {"CallNativeMethod('OnGameMessage', 'not an envelope')", "no message envelope"},
    };
    for (const Case& c : cases) {
        std::string error = scriptError(std::string("ExternalInterface.instance:") + c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
    // The script state is intact after the errors.
    EXPECT_EQ(scriptError("ExternalInterface.instance:CallNativeMethod('Ping', '')"), "");
}

TEST_F(ExternalInterfaceTest, InstanceIsOneSurvivingObjectUntilItIsDestroyed)
{
    host();
    ExternalInterface* first = ExternalInterface::instance();
    EXPECT_EQ(ExternalInterface::instance(), first);
    EXPECT_EQ(first->sceneObject()->name(), "ExternalInterface");
    EXPECT_TRUE(first->sceneObject()->survivesSceneLoad());
    // Destroys the object at once, so the next instance() cannot return the old component and has
    // to make a new object.
    World::get().destroyImmediate(first->sceneObject());
    ExternalInterface* second = ExternalInterface::instance();
    ASSERT_NE(second, nullptr);
    int bridges = 0;
    // Counts the objects by name; exactly one means that neither the old object nor a duplicate is
    // left.
    World::get().forEachObject([&](SceneObject& o) { bridges += o.name() == "ExternalInterface"; });
    EXPECT_EQ(bridges, 1);
    startScripts();
    EXPECT_EQ(scriptError("assert(ExternalInterface.instance == ExternalInterface.instance)"), "");
    EXPECT_NE(scriptError("ExternalInterface.instance = nil"), "");
}

TEST_F(ExternalInterfaceTest, HostMessagesBeforeTheScriptsAreLostAndLaterOnesArriveUnchanged)
{
    // The host's own messages, timed from its start; one addressed to the boot object.
    host(R"({"device":{"host":{"messages":[
        {"after": 0, "text": "{\"method_name\":\"Early\",\"method_params\":\"\"}"},
        {"after": 1, "text": "{\"method_name\":\"Push\",\"method_params\":\"{\\\"n\\\":1}\"}"},
        {"after": 1.5, "text": "{not json", "object": "Boot"}]}}})");
    // Creates the object that receives host messages. "Early" is due at 0 s and arrives within the
    // next three frames, before the scripts run, so it ends as an error in the log.
    ExternalInterface::instance();
    frames(3);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to call Lua function OnExternalMessage"));
    startScripts();
    // The third message is addressed to "Boot", so that object needs a bridge component of its own
    // to receive it.
    boot->addComponent<ExternalInterface>();
    seconds(2);
    // "{not json" comes through as it was sent, so the bridge hands on the text without parsing
    // it.
    EXPECT_EQ(notes(), (std::vector<std::string>{R"({"method_name":"Push","method_params":"{\"n\":1}"})", "{not json"}));
}

TEST_F(ExternalInterfaceTest, AScriptThatChokesOnAHostMessageDoesNotStopTheGame)
{
    // The host answers Login after 0.5 s with "{oops", which makes cjson.decode raise in the
    // handler before anything is noted.
    host(R"({"device":{"host":{"envelopes":{"Login":{"reply":{"after":0.5,"text":"{oops"}}}}}})");
    startScripts(R"(
        local cjson = require 'cjson'
        function Main() end
        function OnExternalMessage(s)
          local m = cjson.decode(s)
          Probe.Note(m.method_name)
        end)");
    lua().doString("ExternalInterface.instance:CallMethod('Login', 'u1')");
    // A valid message to the same handler. It is the only one that gets as far as Probe.Note.
    Messages::send("ExternalInterface", "OnSdkMessage", R"({"method_name":"After","method_params":""})");
    seconds(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to deliver message 'OnSdkMessage' to 'ExternalInterface'"));
    EXPECT_EQ(notes(), (std::vector<std::string>{"After"}));
    EXPECT_TRUE(LuaClient::Instance()->isInited());
}

TEST_F(ExternalInterfaceTest, TextThatJsonCannotCarryIsAScriptErrorNotACrash)
{
    DesktopHostActivity& h = host();
    startScripts();
    // Lua turns \255 into the single byte 0xFF, which never occurs in valid UTF-8.
    std::string error = scriptError("ExternalInterface.instance:CallMethod('Bad', 'a\\255b')");
    EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << error;
    // The text is rejected while the envelope is being made, so the host sees no call at all.
    EXPECT_TRUE(h.calls().empty());
}
