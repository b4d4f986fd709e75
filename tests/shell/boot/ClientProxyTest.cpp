// Start-up on the example application's real scene and packed content, with no update server.
#include "shell/assets/AssetManager.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/ClientProxy.h"
#include "shell/boot/UpdateView.h"
#include "shell/net/NetworkManager.h"
#include "shell/script/LuaClient.h"
#include "shell/services/ExternalInterface.h"
#include "shell/services/HttpUtil.h"
#include "shell/ui/UIManager.h"
#include "shell/Shell.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Messages.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/device/Permissions.h"
#include "support/EngineFixture.h"

#include <chrono>
#include <thread>

using namespace nacre;

namespace {

struct Granting : Permissions {
    std::string denied;
    bool isGranted(const std::string& p) override { return p != denied; }
    void request(const std::string&) override {}
};

struct ClientProxyTest : test::EngineFixture {
    Granting* permissions = nullptr;

    void SetUp() override
    {
        EngineFixture::SetUp();
        registerShellTypes();
        std::string app = std::string(NACRE_SOURCE_DIR) + "/examples/hello";
        ASSERT_TRUE(AppConfig::loadText(R"({"updateServer": "http://127.0.0.1:9/update_tvqm/android/"})", "app.json", nullptr));
        Application::setPackagedContentPath(app + "/content");
        AssetPath::DestroyInstance();
        auto p = std::make_unique<Granting>();
        permissions = p.get();
        Permissions::setInstance(std::move(p));
        auto clock = std::make_unique<SimulatedClock>(1.0 / 60.0);
        clock->holdWhileBusy(30);
        player = std::make_unique<Player>(std::move(clock));
        ASSERT_TRUE(SceneManager::loadSceneNow(app + "/scenes/start.json", 0));
    }
    void TearDown() override
    {
        World::get().clear();
        Permissions::setInstance(nullptr);
        AssetPath::DestroyInstance();
        AppConfig::reset();
        EngineFixture::TearDown();
    }
    ClientProxy* boot() { return World::get().find("Boot")->getComponent<ClientProxy>(); }
    // Runs until start-up has finished (or a generous amount of game time went by).
    void runBoot()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!boot()->finished() && std::chrono::steady_clock::now() < deadline)
            frames(1);
        ASSERT_TRUE(boot()->finished());
    }
};

} // namespace

TEST_F(ClientProxyTest, NothingStartsBeforeTheAgreement)
{
    seconds(3);
    EXPECT_EQ(boot()->step(), 0);
    EXPECT_EQ(Application::targetFrameRate(), -1);
    EXPECT_NE(Screen::sleepTimeout(), Screen::NeverSleep);
    EXPECT_FALSE(log->contains("StartLoad"));
    EXPECT_EQ(World::get().find("CsjAdManager"), nullptr);
    EXPECT_EQ(World::get().find("Canvas")->getComponent<UIManager>(), nullptr) << "no UI root yet";
    EXPECT_FALSE(log->contains("Analytics") || log->contains("Compliance kit"));
    Settings::setInt("xieyi", 1); // the player accepts
    seconds(0.25);
    EXPECT_GE(boot()->step(), 1);
    EXPECT_EQ(World::get().find("Canvas")->getComponent<UIManager>(), UIManager::instance());
    EXPECT_NE(NetworkManager::Instance(), nullptr) << "the socket channel joins the boot object, unconnected";
    EXPECT_FALSE(NetworkManager::Instance()->IsConnected());
    EXPECT_NE(World::get().find("CsjAdManager"), nullptr);
    EXPECT_TRUE(log->contains("Adverts: initialise"));
    EXPECT_TRUE(log->contains("Analytics: initialise"));
    EXPECT_TRUE(log->contains("Compliance kit: initialise"));
    EXPECT_EQ(Application::targetFrameRate(), 60);
    EXPECT_TRUE(Screen::fullScreen());
    EXPECT_EQ(Screen::sleepTimeout(), Screen::NeverSleep);
}

TEST_F(ClientProxyTest, RunsTheStepsInOrderAndRemovesTheScreen)
{
    Settings::setInt("xieyi", 1);
    Handle<SceneObject> panel(World::get().find("UpdatePanel"));
    runBoot();
    auto lines = log->lines();
    // Where each line first appears; a line that never came reads as missing, not as "late".
    auto first = [&](std::string_view prefix) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.rfind(prefix, 0) == 0)
                return i;
        ADD_FAILURE() << "no log line starting with '" << prefix << "'";
        return size_t(0);
    };
    size_t iCopy = first(" begin copy file ==========="), iStart = first("StartLoad end: "),
           iBundles = first("loadAssetBundles end: "), iMain = first("hello: Main.lua is running");
    ASSERT_LT(iCopy, iStart); // a first start extracts the package before the update routine ends
    ASSERT_LT(iStart, iBundles);
    ASSERT_LT(iBundles, iMain); // the entry script ran and "Main" was called, in the frame of step 4
    EXPECT_FALSE(panel); // and the screen went in that same frame
    // The host bridge joins the boot object after the script runtime.
    int iClient = -1, iBridge = -1, i = 0;
    for (auto& c : World::get().find("Boot")->components()) {
        if (dynamic_cast<LuaClient*>(c.get()))
            iClient = i;
        if (dynamic_cast<ExternalInterface*>(c.get()))
            iBridge = i;
        ++i;
    }
    EXPECT_GE(iClient, 0);
    EXPECT_GT(iBridge, iClient);
    // The entry script loads the login bundle with its dependency and shows its window in a layer.
    // Bounded by real time: the bundle reads run on other threads, at the machine's pace.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log->contains("hello: opened the window Login") && std::chrono::steady_clock::now() < deadline)
        frames(1);
    EXPECT_TRUE(log->contains("hello: the window says 你好, nacre"));
    SceneObject* canvas = World::get().find("Canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_NE(canvas->node().find("layer2/Login"), nullptr);
    EXPECT_NE(AssetManager::instance()->manifest(), nullptr); // the scripts never start before it
}

TEST_F(ClientProxyTest, MissingStoragePermissionStopsShortOfTheScripts)
{
    Settings::setInt("xieyi", 1);
    permissions->denied = "android.permission.WRITE_EXTERNAL_STORAGE";
    runBoot();
    frames(2);
    SceneObject* panel = World::get().find("UpdatePanel");
    ASSERT_NE(panel, nullptr); // the screen stays with its notice
    EXPECT_FALSE(log->contains("callMain")); // and no script runs
    EXPECT_EQ(World::get().find("Boot")->getComponent<ExternalInterface>(), nullptr);
    EXPECT_TRUE(panel->getComponent<UpdateView>()->needReDownload);
    // The services joined the boot object before the version check stopped start-up.
    ASSERT_NE(HttpUtil::Instance(), nullptr);
    EXPECT_NE(HttpUtil::Instance()->sceneObject()->getComponent<ClientProxy>(), nullptr);
    Node* notice = panel->node().find("Panel/premissions");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->sceneObject()->activeSelf());
}

// Fault guarded: a host message sent before the scripts ran was logged as a warning, and messages
// addressed to "ExternalInterface" were lost until some script had asked for
// ExternalInterface.instance.
TEST_F(ClientProxyTest, HostMessagesBeforeTheScriptsAreErrorsAndTheBridgeObjectIsThereOnceTheyRun)
{
    Messages::send("ExternalInterface", "OnSdkMessage", R"({"method_name":"Early","method_params":""})");
    frames(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to deliver message 'OnSdkMessage' to 'ExternalInterface'"));
    Settings::setInt("xieyi", 1);
    runBoot();
    log->clear();
    Messages::send("ExternalInterface", "OnSdkMessage", R"({"method_name":"Late","method_params":""})");
    frames(1);
    EXPECT_FALSE(log->contains("Failed to deliver message"));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, R"(OnSdkMessage: {"method_name":"Late","method_params":""})"));
}
