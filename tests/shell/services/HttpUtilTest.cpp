/*
 * Exercises the scripts' HTTP service against a real web server inside the test process. Lua
 * helpers start a request and return; the reply comes on a later frame through a success or an
 * error callback, which leaves a note for the test to compare. SendPost is the exception, as it
 * blocks and returns the reply directly. Tests run frames until a note or a log line appears,
 * because the transfers take real time.
 */
#include "shell/services/HttpUtil.h"

#include "engine/core/Clock.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/web/WebRequest.h"
#include "support/RefusedPort.h"
#include "support/ShellScriptFixture.h"
#include "engine/web/WebTestServer.h"

#include <mutex>

using namespace nacre;

namespace {

class HttpUtilTest : public test::ShellScriptFixture {
protected:
    void SetUp() override
    {
        ShellScriptFixture::SetUp();
        server.server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a server thread while the test reads these lists on its own, so
            // both sides take the mutex.
            std::lock_guard lock(mutex);
            bodies.push_back(req.body);
            types.push_back(req.get_header_value("Content-Type"));
            // The error status is deliberate: a POST with callbacks must still deliver the body as
            // success, while the blocking SendPost must raise.
            res.status = 500;
            res.set_content("failed: " + req.body, "text/plain");
        });
        server.server.Post("/gbk", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xc4\xe3\xba\xc3", "text/plain; charset=gbk"); // 你好
        });
        server.server.Get("/bin", [](const httplib::Request&, httplib::Response& res) {
            // The length 4 is given because a plain C string would end at the zero byte.
            res.set_content(std::string("a\0b\xff", 4), "application/octet-stream");
        });
        server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        server.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Keeps the transfer in flight for 300 ms of real time, long enough to destroy the
            // service or measure game time meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            res.set_content("late", "text/plain");
        });
        server.start();
        // post notes the reply as text. get notes the length and then the byte values, so that
        // zero bytes and invalid UTF-8 show up exactly.
        startScripts(R"(
            function Main() end
            function post(url, msg)
              HttpUtil.Instance:sendRequest(url, msg,
                function(t) Probe.Note('ok:' .. t) end, function(e) Probe.Note('err:' .. e) end)
            end
            function get(url)
              HttpUtil.Instance:sendGet(url,
                function(b) Probe.Note('ok:' .. #b .. ':' .. table.concat({b:byte(1, -1)}, ' ')) end,
                function(e) Probe.Note('err:' .. e) end)
            end)",
                     [](SceneObject* o) { o->addComponent<HttpUtil>(); });
    }

    // Returns at once if a note is already there, so clear the notes before waiting for another
    // reply.
    bool noted() { return framesUntil([] { return !notes().empty(); }); }
    // A port on which nothing listens, held for the whole test.
    std::string deadUrl() const { return "http://127.0.0.1:" + std::to_string(refused.port()) + "/x"; }

    test::WebTestServer server;
    test::RefusedPort refused;
    std::mutex mutex;
    std::vector<std::string> bodies, types;
};

} // namespace

TEST_F(HttpUtilTest, PostDeliversAnyReplyAsTextAndSendsTheMessageAsUtf8Json)
{
    // An error status is still a reply; the body reaches the success callback.
    for (std::string msg : {"", "{\"名字\":\"é\"}"}) {
        notes().clear();
        LuaClient::Call("post", server.url("/echo"), msg);
        EXPECT_TRUE(notes().empty()) << "a reply arrives on a later frame";
        ASSERT_TRUE(noted());
        // Two more frames give a second callback the chance to show itself; the comparison below
        // allows only one.
        frames(2);
        EXPECT_EQ(joined(), "ok:failed: " + msg);
    }
    std::lock_guard lock(mutex);
    // Two bodies prove that the empty message was sent as well and not skipped.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1], "{\"名字\":\"é\"}");
    for (auto& t : types)
        EXPECT_EQ(t, "application/json;charset=utf-8");
}

TEST_F(HttpUtilTest, PostReplyIsDecodedByItsCharset)
{
    LuaClient::Call("post", server.url("/gbk"), "{}");
    ASSERT_TRUE(noted());
    EXPECT_EQ(joined(), "ok:你好");
}

TEST_F(HttpUtilTest, GetDeliversExactBytesAndReportsErrorStatusesAsCodeAndPhrase)
{
    LuaClient::Call("get", server.url("/bin"));
    ASSERT_TRUE(noted());
    // Four bytes, unchanged: the zero does not cut the body short and 255 is not replaced as bad
    // text.
    EXPECT_EQ(joined(), "ok:4:97 0 98 255");

    notes().clear();
    LuaClient::Call("get", server.url("/missing"));
    ASSERT_TRUE(noted());
    frames(2);
    // Unlike a POST, a GET treats status 404 as a failure. The callback gets the code and phrase,
    // not the body "no such page".
    EXPECT_EQ(joined(), "err:404 Not Found");
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "http 请求错误:404 Not Found"));
}

TEST_F(HttpUtilTest, TransportFailuresGoToTheErrorCallbackOrOnlyToTheLog)
{
    std::string dead = deadUrl();
    LuaClient::Call("post", dead, "{}");
    ASSERT_TRUE(noted());
    ASSERT_EQ(notes().size(), 1u);
    // rfind with position 0 tests for a prefix. The size check that follows asks for more than the
    // four characters of "err:".
    EXPECT_EQ(notes()[0].rfind("err:", 0), 0u) << notes()[0];
    EXPECT_GT(notes()[0].size(), 4u) << "the engine's error text";

    // Without callbacks the request is still sent and its failure still logged.
    log->clear();
    lua("HttpUtil.Instance:sendGet('" + dead + "') HttpUtil.Instance:sendRequest('" + dead + "', '')");
    // One log line is due for the GET and one for the POST.
    ASSERT_TRUE(framesUntil([&] { return log->count("http 请求错误:") == 2; }));
}

TEST_F(HttpUtilTest, ACallbackThatFailsIsLoggedAndLaterRequestsStillWork)
{
    lua("HttpUtil.Instance:sendGet('" + server.url("/bin") + "', function() error('boom') end)");
    // The failing callback leaves no note, so the wait for the second request cannot end on a
    // leftover.
    ASSERT_TRUE(framesUntil([&] { return log->contains("boom"); }));
    LuaClient::Call("get", server.url("/bin"));
    ASSERT_TRUE(noted());
}

TEST_F(HttpUtilTest, DestroyingTheServiceDropsRequestsInFlight)
{
    LuaClient::Call("get", server.url("/slow"));
    HttpUtil* http = HttpUtil::Instance();
    ASSERT_NE(http, nullptr);
    World::get().destroy(http);
    frames(1);
    EXPECT_EQ(HttpUtil::Instance(), nullptr);
    // Outlasts the 300 ms of /slow, so the reply would be ready by now. The frames after it would
    // deliver it if the request had not been dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    frames(3);
    EXPECT_TRUE(notes().empty());
}

// Fault guarded: a headless run held game time still while any transfer was in flight, so a game
// that polls its server never saw its time go on (an 8 s run was not over after 30 s).
TEST_F(HttpUtilTest, AScriptsOwnRequestsLeaveHeadlessTimeGoingAndStartUpWorkStillHoldsIt)
{
    auto clock = std::make_unique<SimulatedClock>(1.0 / 60);
    clock->holdWhileBusy(60); // as `nacre run --headless`
    player = std::make_unique<Player>(std::move(clock));
    lua("slow = '" + server.url("/slow") + "'");
    // Keeps three kinds of script request going: a GET that starts the next one from either
    // callback, a POST, and a coroutine that fetches in a loop.
    lua(R"(
        polls = 0
        function poll() polls = polls + 1 HttpUtil.Instance:sendGet(slow, poll, poll) end
        poll()
        HttpUtil.Instance:sendRequest(slow, '{}')
        coroutine.start(function()
          while true do
            local r = WebRequest.Fetch(slow)
            coroutine.www(r)
          end
        end))");
    double before = Time::time();
    // 120 frames of 1/60 s make 2.0 s of game time, provided no frame is held back by the
    // requests.
    frames(120);
    EXPECT_NEAR(Time::time() - before, 2.0, 0.05) << "game time goes on while the scripts' requests are out";

    // Start-up's transfers and bundle loads still finish "instantly" in game time.
    auto startup = WebRequest::get(server.url("/slow"));
    before = Time::time();
    ASSERT_TRUE(framesUntil([&] { return startup->isDone(); }));
    EXPECT_LE(Time::time() - before, 1.0 / 60 + 1e-9) << "no more than the frame under way";
    lua("Probe.Note(tostring(polls >= 1))");
    EXPECT_EQ(notes().back(), "true");
}

TEST_F(HttpUtilTest, BlockingPostReturnsTheReplyOrRaisesAScriptError)
{
    server.server.Post("/json", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "application/json");
    });
    // The call blocks until the reply is there, so the note can be read without running a frame.
    lua("Probe.Note(HttpUtil.SendPost('" + server.url("/json") + "', '{\"a\":\"é\"}'))");
    EXPECT_EQ(joined(), "application/json|{\"a\":\"é\"}");

    notes().clear();
    // The server answers 500 here, and the next line finds no server. Both must raise, so both
    // pcall results are false.
    lua("local ok, e = pcall(HttpUtil.SendPost, '" + server.url("/echo") + "', 'x') Probe.Note(tostring(ok))");
    lua("local ok, e = pcall(HttpUtil.SendPost, '" + deadUrl() + "', 'x') Probe.Note(tostring(ok))");
    EXPECT_EQ(joined(), "false,false");
}

TEST_F(HttpUtilTest, InstanceIsTheCreatedComponentAndScriptsMayReplaceIt)
{
    // SetUp added this component to the boot object; Instance must point to that one and not to a
    // new one.
    HttpUtil* created = boot->getComponent<HttpUtil>();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(HttpUtil::Instance(), created);
    lua("Probe.Note(tostring(HttpUtil.Instance ~= nil)) HttpUtil.Instance = nil");
    // The script's nil reaches the C++ side too, so native callers must be ready for a null
    // Instance.
    EXPECT_EQ(HttpUtil::Instance(), nullptr);
    // The routines are not for scripts.
    lua("Probe.Note(tostring(pcall(function() return HttpUtil.Instance.SendRequest end)))");
    EXPECT_EQ(joined(), "true,false");
}
