#include "engine/core/AppConfig.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/lua/LuaBinder.h"
#include "shell/Shell.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"
#include "shell/net/ByteBuffer.h"
#include "shell/net/FrameBatch.h"
#include "shell/net/NetworkManager.h"
#include "shell/net/Protocal.h"
#include "shell/net/SocketClient.h"
#include "shell/script/LuaClient.h"
#include "shell/script/ShellBindings.h"
#include "support/RefusedPort.h"
#include "support/ShellScriptFixture.h"
#include "TcpTestServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace nacre;
using test::TcpTestServer;

namespace {

// The frames of one read, as the socket client queues them.
std::unique_ptr<FrameBatch> batchOf(const std::vector<std::string>& bodies)
{
    auto batch = FrameBatch::take();
    for (const std::string& body : bodies) {
        std::string f = TcpTestServer::frame(body);
        batch->bytes.insert(batch->bytes.end(), f.begin(), f.end());
    }
    batch->count = bodies.size();
    return batch;
}

// The scripts of these tests note what reaches them; Main connects when told a port.
const char* kScripts = R"(
    function Main() end
    function connect(port, host)
      NetworkManager.Instance:ConnectServer(host or '127.0.0.1', port,
        function() Probe.Note('connected') end, function() Probe.Note('failed') end)
    end
    function onServerMessage(buf) Probe.Note('msg:' .. buf:ReadBuffer()) end
    function onDisconnectBySocket(reason) Probe.Note('down:' .. reason) end
)";

const double kShippedBudget = NetworkManager::deliveryBudget;

// Sends on a thread of its own, for more than the socket buffers hold. Left before the send is
// done (a failed assertion), it cuts the connection so that the send ends and the thread joins.
class BackgroundSend {
public:
    BackgroundSend(TcpTestServer& server, std::string bytes)
        : m_server(server), m_thread([this, bytes = std::move(bytes)] {
              try {
                  m_server.send(bytes);
              } catch (const std::exception&) {
              }
              m_done = true;
          })
    {
    }
    ~BackgroundSend()
    {
        if (!m_done)
            m_server.shutdownClient();
        m_thread.join();
    }
    bool done() const { return m_done; }

private:
    TcpTestServer& m_server;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class NetworkManagerTest : public test::ShellScriptFixture {
protected:
    void SetUp() override
    {
        ShellScriptFixture::SetUp();
        // What one frame delivers must not hang on how fast this machine is at the moment: the
        // budget is real time. The tests of the budget set their own.
        NetworkManager::deliveryBudget = 3600;
        startScripts(kScripts, [this](SceneObject* o) { net = o->addComponent<NetworkManager>(); });
    }
    void TearDown() override
    {
        ShellScriptFixture::TearDown();
        SocketClient::connectTimeout = 10.0;
        NetworkManager::maxQueuedBytes = 4u << 20;
        NetworkManager::deliveryBudget = kShippedBudget;
        AppConfig::reset();
    }
    void moreProbe(LuaClass<Probe>& probe) override
    {
        probe.function<[] { return double(NetworkManager::pendingEvents()); }>("Pending");
    }

public:
    using ShellScriptFixture::lua;

protected:
    // Frames until `count` notes have come, within real seconds enough for a loaded machine: the
    // io thread runs in real time while the frames run on the simulated clock.
    bool waitNotes(size_t count, double seconds = 20)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (notes().size() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Connects the scripts to the server and waits for the success function.
    void connect(TcpTestServer& server)
    {
        lua("connect(" + std::to_string(server.port()) + ")");
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(waitNotes(1)) << joined();
        ASSERT_EQ(joined(), "connected");
        ASSERT_TRUE(net->IsConnected());
        notes().clear();
    }

    NetworkManager* net = nullptr;
};

} // namespace

TEST_F(NetworkManagerTest, DeliversFramesInArrivalOrderAndSendsExactlyTheWrittenBytes)
{
    TcpTestServer server;
    connect(server);
    EXPECT_EQ(NetworkManager::Instance(), net);

    // Two frames in one write, then one split inside its length, then one larger than a read.
    server.send(TcpTestServer::frame("hello") + TcpTestServer::frame("abc") + "\x05");
    ASSERT_TRUE(waitNotes(2)) << joined();
    frames(3);
    EXPECT_EQ(joined(), "msg:hello,msg:abc") << "the split frame waits for its last byte";
    server.send(std::string("\0spli", 5));
    frames(3);
    server.send("t");
    std::string big(65535, 'b');
    big[0] = 'B';
    server.send(TcpTestServer::frame(big));
    ASSERT_TRUE(waitNotes(4)) << joined();
    EXPECT_EQ(notes()[2], "msg:split");
    EXPECT_EQ(notes()[3], "msg:" + big);

    // The body arrives ready for reading; ReadBytes gives the bridge's byte array.
    lua(R"(function onServerMessage(buf)
        local bytes = buf:ReadBytes() -- a 0-based array, as the bridge gives them
        Probe.Note(type(bytes) ~= 'string' and #bytes .. ':' .. bytes[0] or 'a string')
    end)");
    server.send(TcpTestServer::frame("hello"));
    ASSERT_TRUE(waitNotes(5)) << joined();
    EXPECT_EQ(notes()[4], "5:104");

    lua(R"(
        local b = ByteBuffer.New()
        b:WriteShort(258) b:WriteInt(1) b:WriteString('') b:WriteFloat(1.0) b:WriteBuffer('\0z')
        NetworkManager.Instance:SendMessage(b)
        Probe.Note('len:' .. b:GetLength())
        Probe.Note(pcall(b.WriteByte, b, 1) and 'usable' or 'closed')
        local c = ByteBuffer.New() c:WriteString('second')
        NetworkManager.Instance:SendMessage(c)
    )");
    EXPECT_EQ(server.receive(22), std::string("\x02\x01\x01\0\0\0\0\0\x3F\x80\0\0\0z\x06\0second", 22));
    EXPECT_EQ(notes()[5], "len:0");
    EXPECT_EQ(notes()[6], "closed");

    // A received message sent on goes out as it came, whatever was read of it, and is closed.
    lua(R"(function onServerMessage(buf)
        buf:ReadByte()
        NetworkManager.Instance:SendMessage(buf)
        Probe.Note('echoed:' .. buf:GetLength())
    end)");
    server.send(TcpTestServer::frame(std::string("\0echo", 5)));
    ASSERT_TRUE(waitNotes(8)) << joined();
    EXPECT_EQ(notes()[7], "echoed:0");
    EXPECT_EQ(server.receive(5), std::string("\0echo", 5));
}

TEST_F(NetworkManagerTest, EveryEndOfAConnectionReachesTheScriptsOnce)
{
    struct Case {
        const char* name;
        std::function<void(NetworkManagerTest&, TcpTestServer&)> end;
        const char* reason; // the text after "down:"; empty for any non-empty text
    };
    const Case cases[] = {
        {"the server closes", [](NetworkManagerTest&, TcpTestServer& s) { s.closeClient(); }, "bytesRead < 1"},
        {"the server closes mid-frame",
         [](NetworkManagerTest&, TcpTestServer& s) {
             s.send(std::string("\x05\0he", 4));
             s.closeClient();
         },
         "bytesRead < 1"},
        {"a huge length and a close",
         [](NetworkManagerTest&, TcpTestServer& s) {
             s.send("\xFF\xFF" + std::string(100, 'x'));
             s.closeClient();
         },
         "bytesRead < 1"},
        {"the scripts disconnect", [](NetworkManagerTest& t, TcpTestServer&) { t.lua("NetworkManager.Instance:Disconnect()"); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpTestServer server;
        connect(server);
        c.end(*this, server);
        ASSERT_TRUE(waitNotes(1)) << joined();
        frames(5);
        ASSERT_EQ(notes().size(), 1u) << joined();
        ASSERT_EQ(notes()[0].rfind("down:", 0), 0u) << joined();
        if (*c.reason)
            EXPECT_EQ(notes()[0], std::string("down:") + c.reason);
        else
            EXPECT_GT(notes()[0].size(), 5u);
        EXPECT_FALSE(net->IsConnected());
        notes().clear();

        // Writing after the end loses the message with a log line.
        lua("local b = ByteBuffer.New() b:WriteInt(7) NetworkManager.Instance:SendMessage(b)");
        EXPECT_TRUE(log->containsAt(LogLevel::Error, "client.connected----->>false"));
    }
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, " byte read  <1"));
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "close ======"));
}

// A server that sends faster than the scripts take its messages must not fill the memory: with the
// queue over its limit the socket stops reading until the frame loop has caught up.
TEST_F(NetworkManagerTest, AFullQueuePausesReadingUntilTheScriptsCatchUp)
{
    auto waitPending = [](size_t n) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (NetworkManager::pendingEvents() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return NetworkManager::pendingEvents();
    };
    TcpTestServer server;
    connect(server);
    NetworkManager::maxQueuedBytes = 0; // one waiting event fills it
    server.send(TcpTestServer::frame("A"));
    ASSERT_EQ(waitPending(1), 1u);
    server.send(TcpTestServer::frame("B"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(NetworkManager::pendingEvents(), 1u) << "B stays in the kernel";
    ASSERT_TRUE(waitNotes(2)) << joined();
    EXPECT_EQ(joined(), "msg:A,msg:B");

    // A disconnect while no read is outstanding still reaches the scripts.
    notes().clear();
    server.send(TcpTestServer::frame("C"));
    ASSERT_EQ(waitPending(1), 1u);
    lua("NetworkManager.Instance:Disconnect()");
    ASSERT_TRUE(waitNotes(2)) << joined();
    frames(3);
    EXPECT_EQ(notes().size(), 2u) << joined();
    EXPECT_EQ(notes()[0], "msg:C");
    EXPECT_EQ(notes()[1].rfind("down:", 0), 0u);
}

TEST_F(NetworkManagerTest, AFailedAttemptCallsTheFailureFunctionAndNothingHangs)
{
    // Refused: a port nobody listens on.
    test::RefusedPort refused;
    lua("connect(" + std::to_string(refused.port()) + ")");
    ASSERT_TRUE(waitNotes(1)) << joined();
    EXPECT_EQ(joined(), "failed");
    notes().clear();

    // A server that never answers: the attempt gives up after the time-out.
    SocketClient::connectTimeout = 0.3;
    TcpTestServer dead(0);
    dead.fillQueue();
    lua("connect(" + std::to_string(dead.port()) + ")");
    ASSERT_TRUE(waitNotes(1)) << joined();
    EXPECT_EQ(joined(), "failed");
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Failed to connect to 127.0.0.1:" + std::to_string(dead.port())));
    notes().clear();

    // The functions stay stored and can be called again: connect after a failure.
    TcpTestServer live;
    connect(live);

    // A name that does not resolve fails the attempt too; it used to be logged only, and a game
    // waiting on its connect functions waited for ever.
    lua("NetworkManager.Instance:Disconnect()");
    ASSERT_TRUE(waitNotes(1));
    notes().clear();
    SocketClient::connectTimeout = 5; // where the resolver itself never answers
    lua("connect(1, 'no-such-host.invalid')");
    ASSERT_TRUE(waitNotes(1)) << joined();
    frames(3);
    EXPECT_EQ(joined(), "failed");
    EXPECT_FALSE(net->IsConnected());
}

TEST_F(NetworkManagerTest, ScriptEventsAndCallsByName)
{
    lua(R"(
        function Start() Probe.Note('start') end
        function Unload() Probe.Note('unload') end
        function take(a, b, c) Probe.Note('take:' .. tostring(a) .. tostring(b) .. tostring(c)) end
        mine = ByteBuffer.New('\7\0')
        function onServerMessage(buf)
          Probe.Note(rawequal(buf, mine) and 'mine:' .. buf:ReadShort() or 'other')
          NetworkManager.AddEvent(103, 'queued during delivery', {})
        end
        NetworkManager.AddEvent(105, mine, {})
        NetworkManager.AddEvent(102, 'not delivered')
        NetworkManager.AddEvent(999, 'unknown')
        local nm = NetworkManager.Instance
        nm:OnInit() nm:Unload() nm:CallMethod('take', {1, 'x', true}) nm:CallMethod('missing', {})
        nm:SendConnect()
    )");
    EXPECT_EQ(joined(), "start,unload,take:1xtrue");
    EXPECT_EQ(NetworkManager::pendingEvents(), 3u);
    frames(1);
    EXPECT_EQ(joined(), "start,unload,take:1xtrue,mine:7,down:queued during delivery");
    EXPECT_EQ(NetworkManager::pendingEvents(), 0u);

    // A script error in a delivery is logged; the events after it still arrive.
    notes().clear();
    lua(R"(function onServerMessage(buf) error('boom') end)");
    NetworkManager::AddEvent(Protocal::RecvData, std::make_shared<ByteBuffer>(std::string("x")));
    NetworkManager::AddEvent(Protocal::Disconnect, std::string("after"));
    frames(1);
    EXPECT_EQ(joined(), "down:after");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "boom"));

    // A script may replace the instance.
    lua("NetworkManager.Instance = nil");
    EXPECT_EQ(NetworkManager::Instance(), nullptr);
}

TEST_F(NetworkManagerTest, DestructionClosesTheConnection)
{
    TcpTestServer server;
    connect(server);
    World::get().destroy(net);
    frames(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "~NetworkManager was destroy"));
    EXPECT_EQ(NetworkManager::Instance(), nullptr);
    EXPECT_EQ(server.receive(1, 2), "") << "the server sees the close";
    EXPECT_EQ(NetworkManager::pendingEvents(), 0u);
}

// A server faster than the scripts used to hold the frame until the queue ran dry, which it never
// did while the server kept sending (one frame lasted seconds, with no drawing or input). A frame
// now delivers what was queued when it began, so frames go on while every message arrives in order.
TEST_F(NetworkManagerTest, AFloodNeverHoldsAFrameAndLosesNothing)
{
    TcpTestServer server;
    connect(server);
    NetworkManager::maxQueuedBytes = 64 << 10; // the socket refills the queue while frames deliver
    NetworkManager::deliveryBudget = kShippedBudget;
    // The first message of a frame notes how many the frame may deliver at most: those delivered
    // before it, and what waits now (what the frame took when it began, and what the io thread
    // has queued since). Counted before the frame, the io thread could add a read in between.
    lua(R"(
        got, disorder = 0, 0
        function onServerMessage(buf)
          if not most then most = got + Probe.Pending() end
          if buf:ReadInt() ~= got then disorder = disorder + 1 end
          got = got + 1
          local t = os.clock() repeat until os.clock() - t > 2e-5 -- slower than the wire
        end)");
    constexpr int kMessages = 20000;
    std::string wire;
    for (int i = 0; i < kMessages; ++i)
        wire += TcpTestServer::frame(std::string{char(i & 0xFF), char((i >> 8) & 0xFF), 0, 0});
    BackgroundSend writer(server, wire);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int delivered = 0;
    while (delivered < kMessages && std::chrono::steady_clock::now() < end) {
        EXPECT_LE(NetworkManager::queuedBytes(), NetworkManager::maxQueuedBytes + 2 * (64 + 2 * SocketClient::MAX_READ));
        lua("most = nil");
        frames(1);
        lua("Probe.Note(got .. ' ' .. (most or got))");
        int now = 0, most = 0;
        ASSERT_EQ(std::sscanf(notes().back().c_str(), "%d %d", &now, &most), 2) << notes().back();
        notes().pop_back();
        ASSERT_LE(now, most) << "a frame delivers only what was queued when it began";
        delivered = now;
    }
    EXPECT_EQ(delivered, kMessages);
    lua("Probe.Note(tostring(disorder))");
    EXPECT_EQ(notes().back(), "0");
}

// With no time to spare each frame still delivers one event, oldest first: what is left waits for
// the next frame in order, within a read as between events, and what a script queues joins the end.
TEST_F(NetworkManagerTest, WhatTheBudgetLeavesWaitsForTheNextFrameInOrder)
{
    lua(R"(function onServerMessage(buf)
        local body = buf:ReadBuffer()
        Probe.Note('msg:' .. body)
        if body == '2' then NetworkManager.AddEvent(103, 'queued by a script') end
    end)");
    // The budget comes from app.json; 0 leaves time for one event a frame.
    std::string error;
    ASSERT_TRUE(AppConfig::loadText(R"({"socket": {"frameBudgetMs": 0}})", "app.json", &error)) << error;
    SceneObject::create("Channel")->addComponent<NetworkManager>();
    World::get().destroy(net);
    frames(1);
    EXPECT_EQ(NetworkManager::deliveryBudget, 0);
    NetworkManager::AddEvent(Protocal::Disconnect, std::string("first"));
    NetworkManager::AddEvent(Protocal::RecvData, batchOf({"1", "2", "3"}));
    NetworkManager::AddEvent(Protocal::Disconnect, std::string("last"));
    EXPECT_EQ(NetworkManager::pendingEvents(), 5u);
    const char* expected[] = {"down:first", "msg:1", "msg:2", "msg:3", "down:last", "down:queued by a script"};
    for (const char* e : expected) {
        frames(1);
        ASSERT_FALSE(notes().empty());
        EXPECT_EQ(notes().back(), e);
    }
    EXPECT_EQ(notes().size(), 6u) << joined();
    EXPECT_EQ(NetworkManager::pendingEvents(), 0u);
    EXPECT_EQ(NetworkManager::queuedBytes(), 0u);

    ASSERT_TRUE(AppConfig::loadText(R"({"socket": {"frameBudgetMs": "fast"}})", "app.json", &error)) << error;
    SceneObject::create("Another")->addComponent<NetworkManager>();
    EXPECT_EQ(NetworkManager::deliveryBudget, 0) << "a bad value leaves the budget as it was";
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "app.json 'socket.frameBudgetMs'"));
}

TEST_F(NetworkManagerTest, AFailingOrMissingHandlerLeavesTheOtherMessagesDelivered)
{
    lua(R"(function onServerMessage(buf)
        local body = buf:ReadBuffer()
        if body == 'bad' then error('boom') end
        if body == 'yield' then coroutine.yield() end
        Probe.Note('msg:' .. body)
    end)");
    NetworkManager::AddEvent(Protocal::RecvData, batchOf({"1", "bad", "2", "yield", "3"}));
    frames(1);
    EXPECT_EQ(joined(), "msg:1,msg:2,msg:3");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to deliver socket event 105"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "boom"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "stack traceback"));

    // Without a handler the messages are dropped with one warning per read, not one per message.
    notes().clear();
    log->clear();
    lua("onServerMessage = nil");
    NetworkManager::AddEvent(Protocal::RecvData, batchOf({"a", "b", "c"}));
    frames(1);
    EXPECT_EQ(log->count("onServerMessage not exists"), 1u);
    EXPECT_EQ(NetworkManager::pendingEvents(), 0u);
}

// Random bytes are cut into whatever frames their lengths make, never more than arrived, and the
// server's close still ends the connection for the scripts.
TEST_F(NetworkManagerTest, TwentyMegabytesOfRandomBytesEndInOneDisconnect)
{
    TcpTestServer server;
    connect(server);
    lua(R"(
        count, bytes = 0, 0
        function onServerMessage(buf) count = count + 1 bytes = bytes + 2 + buf:GetLength() end)");
    std::string noise(20u << 20, '\0');
    std::mt19937 rng(12);
    for (char& c : noise)
        c = char(rng());
    {
        BackgroundSend writer(server, noise);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writer.done() && std::chrono::steady_clock::now() < end) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(writer.done());
    }
    server.closeClient();
    ASSERT_TRUE(waitNotes(1, 30)) << joined();
    frames(3);
    EXPECT_EQ(joined(), "down:bytesRead < 1");
    lua("Probe.Note(count .. ' ' .. bytes)");
    size_t count = 0, bytes = 0;
    std::sscanf(notes().back().c_str(), "%zu %zu", &count, &bytes);
    EXPECT_GT(count, 0u);
    EXPECT_LE(bytes, noise.size());
    EXPECT_FALSE(net->IsConnected());
}
