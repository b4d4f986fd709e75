// Messages to named objects, sent from other threads and delivered between frames.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Messages.h"
#include "support/EngineFixture.h"

#include <thread>

using namespace nacre;

namespace {
struct Receiver : Behaviour {
    std::vector<std::string> got;
    void onSdkMessage(const std::string& text) { got.push_back(text); }
};
} // namespace

struct MessagesTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Registers the string that send uses; the C++ name of the method plays no part.
        ComponentRegistry::add<Receiver>("Receiver").message("OnSdkMessage", &Receiver::onSdkMessage);
    }
};

TEST_F(MessagesTest, DeliveredOnMainThreadAtNextFrameInOrder)
{
    auto* r = SceneObject::create("Bridge")->addComponent<Receiver>();
    std::thread t([] {
        Messages::send("Bridge", "OnSdkMessage", "one");
        Messages::send("Bridge", "OnSdkMessage", "two");
    });
    // Joining first makes sure that both messages were sent before the check, so an empty list
    // shows that they wait for a frame and not that the thread was slow.
    t.join();
    EXPECT_TRUE(r->got.empty());
    frames(1);
    EXPECT_EQ(r->got, (std::vector<std::string>{"one", "two"}));
}

TEST_F(MessagesTest, UnknownObjectOrMethodIsLoggedAndDropped)
{
    SceneObject::create("Bridge")->addComponent<Receiver>();
    Messages::send("Nobody", "OnSdkMessage", "x");
    Messages::send("Bridge", "NoSuchMethod", "x");
    // The sends above report nothing to the caller; both failures are looked for in the log after
    // the frame that delivers.
    frames(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "'Nobody': no such active object"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "'NoSuchMethod' to 'Bridge': no component accepts it"));
}
