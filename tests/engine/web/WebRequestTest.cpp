#include "engine/web/WebRequest.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/web/WebBodySink.h"
#include "engine/web/WebTransport.h"
#include "support/EngineFixture.h"
#include "support/RefusedPort.h"

#include "WebTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace nacre;
using namespace std::chrono_literals;
using test::pumpUntilDone;

namespace {

std::string allBytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += char(i);
    return s + std::string(3, '\0');
}

class WebRequestTest : public test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        m_saved = WebTransport::instance().settings();
        dir = temp->path();

        auto& s = server.server;
        s.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(allBytes(), "application/octet-stream");
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("body of " + std::string(req.matches[1]), "text/plain");
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string reply = req.method + "\n" + req.get_header_value("Content-Type") + "\n" +
                                req.get_header_value("X-Token") + "\n" + req.get_header_value("Content-Length") +
                                "\n" + req.body;
            res.set_content(reply, "text/plain");
        });
        s.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/bytes"));
        });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        // Headers at once, then a few bytes, then silence longer than any stall setting in these tests.
        // (Binary content types, because the server would compress text and hold back the pieces.)
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write("begin", 5);
                std::this_thread::sleep_for(1500ms);
                sink.done();
                return true;
            });
        });
        // Slow but steady: four pieces 100 ms apart.
        s.Get(R"(/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            std::string id = req.matches[1];
            res.set_chunked_content_provider("application/octet-stream", [id, piece = 0](size_t, httplib::DataSink& sink) mutable {
                if (piece == 4) {
                    sink.done();
                    return true;
                }
                if (piece++ > 0)
                    std::this_thread::sleep_for(100ms);
                std::string part = id + ";";
                return sink.write(part.data(), part.size());
            });
        });
        s.Get("/gbk", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xC4\xE3\xBA\xC3", "text/plain; charset=\"GBK\"");
        });
        s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xE9", "text/html;charset=ISO-8859-1");
        });
        s.Get("/none", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xC3\xA9", "text/plain");
        });
        // A byte every 200 ms: never silent long enough to stall, but far below any useful rate.
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset > 0)
                    std::this_thread::sleep_for(200ms);
                if (offset >= 100 || !sink.is_writable()) {
                    sink.done();
                    return true;
                }
                return sink.write("x", 1);
            });
        });
        // 512 MiB without a Content-Length, made as it is sent.
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                static const std::string piece(64 * 1024, 'e');
                if (offset >= (size_t(512) << 20)) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), piece.size());
            });
        });
        big.assign(3 * 1024 * 1024 + 17, 'x');
        for (size_t i = 0; i < big.size(); i += 4099)
            big[i] = char(i);
        s.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(big, "application/octet-stream");
        });
        server.start();
    }

    void TearDown() override
    {
        server.stop();
        WebTransport::instance().configure(m_saved);
        EngineFixture::TearDown();
    }

    std::string writeFile(const std::string& name, const std::string& content)
    {
        auto path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    test::WebTestServer server;
    std::filesystem::path dir;
    std::string big;

private:
    WebTransport::Settings m_saved;
};

TEST_F(WebRequestTest, BinaryBodyArrivesExactlyAndOnlyAtTheNextFrame)
{
    auto r = WebRequest::get(server.url("/bytes"));
    bool notified = false;
    r->onDone([&] { notified = true; });
    // The network thread finishes on its own, but nothing shows until the main thread drains.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (MainThread::pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(r->isDone());
    EXPECT_TRUE(r->bytes().empty());
    MainThread::drain();
    ASSERT_TRUE(r->isDone());
    EXPECT_TRUE(notified);
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->bytes(), allBytes());
    EXPECT_EQ(r->bytesReceived(), allBytes().size());
    EXPECT_EQ(r->responseHeader("content-type"), "application/octet-stream");
}

struct Fetcher : Behaviour {
    WebRequestPtr request;
    uint64_t sentAt = 0;
    uint64_t resumedAt = 0;

    Routine load(std::string url)
    {
        request = WebRequest::get(std::move(url));
        sentAt = Time::frameCount();
        co_await request;
        resumedAt = Time::frameCount();
    }
};

TEST_F(WebRequestTest, ARoutineResumesOnALaterFrameWithTheResult)
{
    auto fetcher = SceneObject::create("fetcher")->addComponent<Fetcher>();
    fetcher->startRoutine(fetcher->load(server.url("/bytes")));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fetcher->resumedAt == 0 && std::chrono::steady_clock::now() < deadline) {
        player->runFrame();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_NE(fetcher->resumedAt, 0u);
    EXPECT_GT(fetcher->resumedAt, fetcher->sentAt);
    EXPECT_EQ(fetcher->request->bytes(), allBytes());
}

TEST_F(WebRequestTest, HttpStatusIsAnErrorOnlyForTheSimpleFetch)
{
    struct Case {
        int status;
        bool simple;
        std::string error;
    };
    const Case cases[] = {
        {404, false, ""},
        {500, false, ""},
        {404, true, "404 Not Found"},
        {500, true, "500 Internal Server Error"},
        {418, true, "418 I'm a teapot"}, // no standard phrase: the server's own
        {200, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.simple ? " fetch" : " get"));
        auto url = server.url("/status/" + std::to_string(c.status));
        auto r = c.simple ? WebRequest::fetch(url) : WebRequest::get(url);
        ASSERT_TRUE(pumpUntilDone(r));
        EXPECT_EQ(r->error(), c.error);
        EXPECT_EQ(r->responseCode(), c.status);
        EXPECT_FALSE(r->isNetworkError());
        EXPECT_EQ(r->bytes(), "body of " + std::to_string(c.status));
    }
}

TEST_F(WebRequestTest, ConnectionRefusedIsATransportError)
{
    test::RefusedPort refused;
    auto url = "http://127.0.0.1:" + std::to_string(refused.port()) + "/x";
    for (auto r : {WebRequest::get(url), WebRequest::fetch(url)}) {
        ASSERT_TRUE(pumpUntilDone(r));
        EXPECT_NE(r->error(), "");
        EXPECT_TRUE(r->isNetworkError());
        EXPECT_EQ(r->responseCode(), 0);
    }
}

TEST_F(WebRequestTest, PostSendsBodyAndHeaders)
{
    std::string body = std::string("{\"名\":\"x\0y\"}", 14);
    auto r = WebRequest::post(server.url("/echo"), body,
                              {{"Content-Type", "application/json;charset=utf-8"}, {"X-Token", "abc"}});
    auto empty = WebRequest::post(server.url("/echo"), "");
    ASSERT_TRUE(pumpUntilDone({r, empty}));
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->text(), "POST\napplication/json;charset=utf-8\nabc\n" + std::to_string(body.size()) + "\n" + body);
    EXPECT_EQ(empty->text().substr(0, 5), "POST\n");
    EXPECT_NE(empty->text().find("\n0\n"), std::string::npos) << empty->text();
}

TEST_F(WebRequestTest, TextIsDecodedFromTheReplyCharset)
{
    auto gbk = WebRequest::get(server.url("/gbk"));
    auto latin1 = WebRequest::get(server.url("/latin1"));
    auto none = WebRequest::get(server.url("/none"));
    ASSERT_TRUE(pumpUntilDone({gbk, latin1, none}));
    EXPECT_EQ(gbk->text(), "你好");
    EXPECT_EQ(gbk->bytes(), "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(latin1->text(), "café");
    EXPECT_EQ(none->text(), "café");
}

TEST_F(WebRequestTest, RedirectsAreFollowedButNeverToLocalFiles)
{
    auto ok = WebRequest::get(server.url("/redirect"));
    auto file = WebRequest::get(server.url("/to-file"));
    ASSERT_TRUE(pumpUntilDone({ok, file}));
    EXPECT_EQ(ok->error(), "");
    EXPECT_EQ(ok->responseCode(), 200);
    EXPECT_EQ(ok->bytes(), allBytes());
    EXPECT_EQ(ok->responseHeader("Location"), ""); // headers are the final response's
    EXPECT_TRUE(file->isNetworkError());
    EXPECT_NE(file->error(), "");
}

TEST_F(WebRequestTest, FilesByPathAndUrl)
{
    std::string content = allBytes();
    std::string path = writeFile("sub dir/data.bin", content);
    std::string empty = writeFile("empty.txt", "");
    struct Case {
        std::string url;
        std::string error; // a fragment of the expected error; empty for success
    };
    const Case cases[] = {
        {path, ""},
        {"file://" + path, ""},
        {"file://localhost" + path, ""},
        {"file://" + (dir / "sub%20dir/data.bin").string(), ""},
        {empty, ""},
        {(dir / "missing.bin").string(), "Cannot read file '" + (dir / "missing.bin").string() + "': No such file"},
        {dir.string(), "Is a directory"},
        {"/dev/zero", "not a regular file"},
        {"data.bin", "Unsupported URL 'data.bin'"},
        {"", "Unsupported URL ''"},
        {"ftp://127.0.0.1/x", "Unsupported URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = WebRequest::get(c.url);
        EXPECT_FALSE(r->isDone());
        ASSERT_TRUE(pumpUntilDone(r));
        if (c.error.empty()) {
            EXPECT_EQ(r->error(), "");
            EXPECT_EQ(r->bytes(), c.url == empty ? "" : content);
        } else {
            EXPECT_NE(r->error().find(c.error), std::string::npos) << r->error();
            EXPECT_TRUE(r->isNetworkError());
            EXPECT_TRUE(r->bytes().empty());
        }
    }
}

TEST_F(WebRequestTest, ChunkHandlerRunsOnTheNetworkThreadAndFileOutputReplacesMemory)
{
    std::string source = writeFile("big.bin", big);

    for (const std::string& url : {server.url("/big"), source}) {
        SCOPED_TRACE(url);
        std::string out = (dir / "out" / "nested" / "copy.bin").string();
        std::filesystem::remove(out);
        std::mutex m;
        std::string seen;
        std::atomic<bool> offMain{true};
        auto mainId = std::this_thread::get_id();
        auto r = WebRequest::create("GET", url);
        r->setChunkHandler([&](std::string_view chunk) {
            std::lock_guard lock(m);
            offMain = offMain && std::this_thread::get_id() != mainId;
            seen.append(chunk);
            return true;
        });
        r->setOutputFile(out);
        r->send();
        ASSERT_TRUE(pumpUntilDone(r));
        EXPECT_EQ(r->error(), "");
        EXPECT_TRUE(offMain);
        EXPECT_TRUE(seen == big);
        EXPECT_TRUE(r->bytes().empty());
        std::ifstream in(out, std::ios::binary);
        std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(written == big);
        for (auto& e : std::filesystem::directory_iterator(dir / "out" / "nested"))
            EXPECT_EQ(e.path().filename(), "copy.bin"); // no temporary left beside it
    }
}

TEST_F(WebRequestTest, FailedRequestsLeaveNoOutputFile)
{
    std::string out = (dir / "never.bin").string();
    auto notFound = WebRequest::create("GET", server.url("/status/404"));
    notFound->setStatusIsError(true);
    notFound->setOutputFile(out);
    notFound->send();
    auto refused = WebRequest::create("GET", server.url("/bytes"));
    refused->setChunkHandler([](std::string_view) { return false; });
    refused->setOutputFile(out + "2");
    refused->send();
    ASSERT_TRUE(pumpUntilDone({notFound, refused}));
    EXPECT_EQ(notFound->error(), "404 Not Found");
    EXPECT_EQ(refused->error(), "Transfer ended by its chunk handler");
    for (auto& name : {out, out + "2"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    for (auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_FALSE(AtomicFile::isTemporary(e.path().filename().string())) << e.path();
}

TEST_F(WebRequestTest, AStalledTransferEndsWithAnErrorThatSaysSo)
{
    auto r = WebRequest::create("GET", server.url("/stall"));
    r->setStallTimeout(300ms);
    r->send();
    ASSERT_TRUE(pumpUntilDone(r, 5s));
    EXPECT_EQ(r->error(), "Transfer stalled: no data received for 0.3 s");
    EXPECT_EQ(r->bytes(), "begin");
    EXPECT_TRUE(r->isNetworkError());
}

TEST_F(WebRequestTest, AServerThatNeverAcceptsHitsTheConnectTimeout)
{
    // A listener whose accept queue is full drops further connection attempts unanswered.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    auto r = WebRequest::create("GET", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    r->setConnectTimeout(300ms);
    r->send();
    bool done = pumpUntilDone(r, 10s);
    close(filler);
    close(listener);
    ASSERT_TRUE(done);
    EXPECT_TRUE(r->isNetworkError());
    // libcurl words it "Timeout was reached" or "Connection timeout after 300 ms" by the path taken.
    std::string lower = r->error();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    EXPECT_NE(lower.find("timeout"), std::string::npos) << r->error();
}

TEST_F(WebRequestTest, ManySlowRequestsAllCompleteThroughTheQueue)
{
    // Four connections for 24 requests of 0.3 s each: the queued ones wait far longer than the
    // stall setting, and each transfer lasts longer than it, yet none may fail.
    auto settings = WebTransport::instance().settings();
    settings.maxConnectionsPerHost = 4;
    settings.stallTimeout = 250ms;
    WebTransport::instance().configure(settings);
    std::vector<WebRequestPtr> requests;
    for (int i = 0; i < 24; ++i)
        requests.push_back(WebRequest::get(server.url("/slow/" + std::to_string(i))));
    ASSERT_TRUE(pumpUntilDone(requests));
    for (int i = 0; i < 24; ++i) {
        std::string id = std::to_string(i) + ";";
        EXPECT_EQ(requests[size_t(i)]->error(), "");
        EXPECT_EQ(requests[size_t(i)]->bytes(), id + id + id + id);
    }
}

TEST_F(WebRequestTest, AbortEndsARequestAndDroppingOneIsSafe)
{
    auto r = WebRequest::get(server.url("/stall"));
    WebRequest::get(server.url("/stall")); // dropped at once, while in flight
    r->abort();
    ASSERT_TRUE(pumpUntilDone(r, 5s));
    EXPECT_EQ(r->error(), "Request aborted");
    auto unsent = WebRequest::create("GET", server.url("/bytes"));
    unsent->abort();
    ASSERT_TRUE(pumpUntilDone(unsent, 5s));
    EXPECT_EQ(unsent->error(), "Request aborted");
}

TEST_F(WebRequestTest, ATricklingServerEndsAtTheMinimumRate)
{
    // Before, each byte reset the stall limit, so a server sending a byte now and then held the
    // request open for as long as it liked.
    auto settings = WebTransport::instance().settings();
    settings.minimumRate = 100;
    settings.minimumRateWindow = 1s;
    WebTransport::instance().configure(settings);
    auto byDefault = WebRequest::get(server.url("/trickle"));
    auto ownRate = WebRequest::create("GET", server.url("/trickle"));
    ownRate->setMinimumRate(50, 2s);
    ownRate->send();
    auto unlimited = WebRequest::create("GET", server.url("/slow/7"));
    unlimited->setMinimumRate(1000000, 1s); // a steady 0.4 s transfer never fills a window
    unlimited->send();
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntilDone({byDefault, ownRate, unlimited}, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(byDefault->error(), "Transfer too slow: less than 100 bytes/s for 1 s");
    EXPECT_EQ(ownRate->error(), "Transfer too slow: less than 50 bytes/s for 2 s");
    EXPECT_TRUE(byDefault->isNetworkError());
    EXPECT_LT(byDefault->bytesReceived(), 20u);
    EXPECT_EQ(unlimited->error(), "");
}

TEST_F(WebRequestTest, BodiesOverTheLimitAreRefused)
{
    auto settings = WebTransport::instance().settings();
    settings.maxBodyBytes = 64 * 1024;
    WebTransport::instance().configure(settings);
    std::string local = writeFile("big.bin", big);
    std::string out = (dir / "out.bin").string();

    auto announced = WebRequest::get(server.url("/big"));       // Content-Length over the limit
    auto streamed = WebRequest::create("GET", server.url("/endless")); // no length: counted as it comes
    streamed->setMaxBodyBytes(1 << 20);
    streamed->send();
    auto toFile = WebRequest::create("GET", server.url("/big"));
    toFile->setOutputFile(out);
    toFile->setMaxBodyBytes(1 << 20);
    toFile->send();
    auto file = WebRequest::get(local);
    auto unlimitedFile = WebRequest::create("GET", server.url("/big")); // files have no default limit
    unlimitedFile->setOutputFile((dir / "whole.bin").string());
    unlimitedFile->send();
    ASSERT_TRUE(pumpUntilDone({announced, streamed, toFile, file, unlimitedFile}));

    EXPECT_EQ(announced->error(), "Reply too large: " + std::to_string(big.size()) +
                                      " bytes announced, over the limit of 65536 bytes");
    EXPECT_EQ(announced->bytesReceived(), 0u);
    EXPECT_EQ(streamed->error(), "Reply too large: over the limit of 1048576 bytes");
    EXPECT_LE(streamed->bytes().size(), 1u << 20);
    EXPECT_LT(streamed->bytesReceived(), (1u << 20) + 512 * 1024);
    EXPECT_NE(toFile->error().find("Reply too large"), std::string::npos) << toFile->error();
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(partialFilePath(out)));
    EXPECT_EQ(file->error(), "Cannot read file '" + local + "': " + std::to_string(big.size()) +
                                 " bytes, over the limit of 65536 bytes");
    for (auto& r : {announced, streamed, toFile, file}) {
        EXPECT_TRUE(r->isNetworkError());
        EXPECT_TRUE(r->bytes().empty() || r == streamed);
    }
    EXPECT_EQ(unlimitedFile->error(), "");
    EXPECT_EQ(std::filesystem::file_size(dir / "whole.bin"), big.size());
}

TEST_F(WebRequestTest, AnEndlessReplyCostsTheLimitNotTheBody)
{
    // Before, a 512 MiB body was kept whole in memory, whatever it was for.
    auto peak = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return uint64_t(usage.ru_maxrss) * 1024;
    };
    uint64_t before = peak();
    auto r = WebRequest::create("GET", server.url("/endless"));
    r->setMaxBodyBytes(4 << 20);
    r->send();
    ASSERT_TRUE(pumpUntilDone(r, 30s));
    EXPECT_NE(r->error().find("Reply too large"), std::string::npos) << r->error();
    EXPECT_LT(peak() - before, uint64_t(64) << 20);
}

// A server of one file in two versions that honours Range and If-Range, for resumed downloads.
struct RangeServer {
    std::string versions[2];
    std::atomic<int> current{0};
    std::atomic<size_t> cutAfter{0}; // > 0: the next reply breaks off after this many bytes
    std::atomic<bool> badRange{false};
    std::mutex m;
    std::vector<std::string> seen; // "Range|If-Range" of each request

    static std::string etag(int version) { return "\"v" + std::to_string(version) + "\""; }
    // What the latest request asked for; none (a request that never got here) gives "".
    std::string lastSeen()
    {
        std::lock_guard lock(m);
        return seen.empty() ? "" : seen.back();
    }

    void install(httplib::Server& s)
    {
        for (int i = 0; i < 2; ++i) {
            versions[i].resize(300000);
            for (size_t k = 0; k < versions[i].size(); ++k)
                versions[i][k] = char((k * 7 + size_t(i) * 13) % 251);
        }
        s.Get("/versioned", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m);
                seen.push_back(req.get_header_value("Range") + "|" + req.get_header_value("If-Range"));
            }
            // The library would cut the body to the asked range on its own; this handler decides.
            const_cast<httplib::Request&>(req).ranges.clear();
            int v = current;
            const std::string& body = versions[v];
            size_t from = 0;
            std::string range = req.get_header_value("Range");
            if (!range.empty() && req.get_header_value("If-Range") == etag(v))
                from = std::stoul(range.substr(6));
            if (from >= body.size() && from > 0) {
                res.status = 416;
                return;
            }
            res.set_header("ETag", etag(v));
            if (from > 0) {
                res.status = 206;
                size_t shown = badRange ? from + 1 : from;
                res.set_header("Content-Range", "bytes " + std::to_string(shown) + "-" +
                                                    std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
            }
            size_t cut = cutAfter.exchange(0);
            res.set_content_provider(body.size() - from, "application/octet-stream",
                                     [&body, from, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (cut && offset >= cut)
                                             return false; // the connection breaks off
                                         length = std::min<size_t>(length, 16384);
                                         if (cut)
                                             length = std::min(length, cut - offset);
                                         return sink.write(body.data() + from + offset, length);
                                     });
        });
    }
};

TEST_F(WebRequestTest, AResumedDownloadNeverSplicesTwoVersions)
{
    RangeServer files;
    server.stop();
    test::WebTestServer rangeServer;
    files.install(rangeServer.server);
    rangeServer.start();
    const std::string out = (dir / "content" / "big.bin").string();
    struct Seen {
        std::mutex m;
        std::string bytes;
    };
    auto fetch = [&](const std::string& validator, std::shared_ptr<Seen> seen) {
        auto r = WebRequest::create("GET", rangeServer.url("/versioned"));
        r->setOutputFile(out);
        r->setResumable(validator);
        r->setChunkHandler([seen](std::string_view chunk) {
            std::lock_guard lock(seen->m);
            seen->bytes.append(chunk);
            return true;
        });
        r->send();
        EXPECT_TRUE(pumpUntilDone(r));
        return r;
    };
    auto fileBytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // Broken off part-way: what arrived stays in the partial file, the final name stays free.
    files.cutAfter = 100000;
    auto first = fetch("", std::make_shared<Seen>());
    EXPECT_NE(first->error(), "");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(std::filesystem::file_size(partialFilePath(out)), 100000u);
    EXPECT_EQ(first->validator(), RangeServer::etag(0));

    // Same version: only the rest is asked for, and the chunk handler still sees the whole file.
    auto seen = std::make_shared<Seen>();
    auto resumed = fetch(first->validator(), seen);
    EXPECT_EQ(resumed->error(), "");
    EXPECT_EQ(resumed->responseCode(), 206);
    EXPECT_EQ(resumed->resumedFrom(), 100000u);
    EXPECT_EQ(resumed->bytesReceived(), 200000u);
    EXPECT_TRUE(fileBytes(out) == files.versions[0]);
    EXPECT_TRUE(seen->bytes == files.versions[0]);
    EXPECT_FALSE(std::filesystem::exists(partialFilePath(out)));
    EXPECT_EQ(files.lastSeen(), "bytes=100000-|" + RangeServer::etag(0));

    // The server moved on between the attempts: it sends the new version whole.
    std::filesystem::remove(out);
    files.cutAfter = 100000;
    auto broken = fetch("", std::make_shared<Seen>());
    files.current = 1;
    seen = std::make_shared<Seen>();
    auto replaced = fetch(broken->validator(), seen);
    EXPECT_EQ(replaced->error(), "");
    EXPECT_EQ(replaced->responseCode(), 200);
    EXPECT_EQ(replaced->resumedFrom(), 0u);
    EXPECT_TRUE(fileBytes(out) == files.versions[1]);
    EXPECT_TRUE(seen->bytes == files.versions[1]);

    // A range reply that starts elsewhere, and one the file cannot satisfy, end the request and
    // drop the partial file, so the next attempt starts over.
    files.cutAfter = 100000;
    auto again = fetch("", std::make_shared<Seen>());
    files.badRange = true;
    auto bad = fetch(again->validator(), std::make_shared<Seen>());
    EXPECT_NE(bad->error().find("Range reply starts at 'bytes 100001-"), std::string::npos) << bad->error();
    EXPECT_FALSE(std::filesystem::exists(partialFilePath(out)));
    files.badRange = false;
    std::filesystem::create_directories(dir / "content");
    std::ofstream(partialFilePath(out), std::ios::binary) << files.versions[1] << "more";
    auto tooLong = fetch(RangeServer::etag(1), std::make_shared<Seen>());
    EXPECT_EQ(tooLong->responseCode(), 416);
    EXPECT_NE(tooLong->error(), "");
    EXPECT_FALSE(std::filesystem::exists(partialFilePath(out)));
    EXPECT_TRUE(fileBytes(out) == files.versions[1]); // the complete file is untouched throughout

    // Without a validator nothing is resumed: the kept bytes could be of any version.
    std::ofstream(partialFilePath(out), std::ios::binary) << "stale";
    auto plain = fetch("", std::make_shared<Seen>());
    EXPECT_EQ(plain->resumedFrom(), 0u);
    EXPECT_EQ(files.lastSeen(), "|");
    EXPECT_TRUE(fileBytes(out) == files.versions[1]);
    rangeServer.stop();
}

TEST_F(WebRequestTest, ARangeForABodySinkIsCheckedBeforeTheSinkSeesIt)
{
    RangeServer files;
    server.stop();
    test::WebTestServer rangeServer;
    files.install(rangeServer.server);
    rangeServer.start();
    struct Sink : WebBodySink {
        long status = -1;
        uint64_t from = 0;
        std::string bytes;
        bool begin(long s, uint64_t f, const Headers&) override
        {
            status = s;
            from = f;
            return true;
        }
        bool write(std::string_view chunk) override
        {
            bytes.append(chunk);
            return true;
        }
        std::string error() const override { return {}; }
    };
    struct Case {
        const char* what;
        int version;
        bool badRange;
        long status;
        uint64_t from;
    } cases[] = {
        {"the same version continues", 0, false, 206, 1000},
        {"a changed file comes whole", 1, false, 200, 0},
        {"a range reply elsewhere never reaches the sink", 0, true, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files.current = c.version;
        files.badRange = c.badRange;
        auto sink = std::make_shared<Sink>();
        auto r = WebRequest::create("GET", rangeServer.url("/versioned"));
        r->setBodySink(sink);
        r->setRange(1000, RangeServer::etag(0));
        r->send();
        ASSERT_TRUE(pumpUntilDone(r));
        EXPECT_EQ(sink->status, c.status);
        EXPECT_EQ(sink->from, c.from);
        EXPECT_EQ(r->resumedFrom(), c.from);
        if (c.status < 0) {
            EXPECT_NE(r->error().find("Range reply starts at 'bytes 1001-"), std::string::npos) << r->error();
            EXPECT_TRUE(sink->bytes.empty());
        } else {
            EXPECT_EQ(r->error(), "");
            EXPECT_TRUE(sink->bytes == files.versions[c.version].substr(c.from));
        }
    }
    rangeServer.stop();
}

} // namespace
