#include "engine/web/HttpPost.h"

#include "engine/web/WebTransport.h"

#include "WebTestServer.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {

class HttpPostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("Content-Length") +
                                "|" + req.body,
                            "text/plain");
        });
        server.server.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        server.server.Post("/utf16", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\xFF\xFEo\0k\0", 6), "application/octet-stream");
        });
        server.server.Post("/hang", [](const httplib::Request&, httplib::Response& res) {
            // Well past the stall setting: an idle transfer is checked about once a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        server.server.Post("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'h'), "application/octet-stream");
        });
        server.server.Post("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (offset >= 50 || !sink.is_writable()) {
                    sink.done();
                    return true;
                }
                return sink.write("x", 1);
            });
        });
        server.start();
    }

    test::WebTestServer server;
};

TEST_F(HttpPostTest, SendsJsonAndReturnsTheReplyText)
{
    std::string body = "{\"名字\":1}";
    EXPECT_EQ(HttpPost::send(server.url("/echo"), body),
              "application/json|" + std::to_string(body.size()) + "|" + body);
    EXPECT_EQ(HttpPost::send(server.url("/echo"), ""), "application/json|0|");
    EXPECT_EQ(HttpPost::send(server.url("/utf16"), "x"), "ok");
}

TEST_F(HttpPostTest, ErrorStatusAndNoServerThrowWithTheUrl)
{
    auto url = server.url("/fail");
    try {
        HttpPost::send(url, "{}");
        ADD_FAILURE() << "no exception";
    } catch (const HttpPostError& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to POST '" + url + "': 500 Internal Server Error");
    }
    server.stop();
    EXPECT_THROW(HttpPost::send(server.url("/echo"), "{}"), HttpPostError);
}

TEST_F(HttpPostTest, ASilentServerCannotHangTheCaller)
{
    auto saved = WebTransport::instance().settings();
    auto settings = saved;
    settings.stallTimeout = std::chrono::milliseconds(300);
    WebTransport::instance().configure(settings);
    try {
        HttpPost::send(server.url("/hang"), "{}");
        ADD_FAILURE() << "no exception";
    } catch (const HttpPostError& e) {
        EXPECT_NE(std::string(e.what()).find("Transfer stalled: no data received for 0.3 s"), std::string::npos)
            << e.what();
    }
    WebTransport::instance().configure(saved);
}

TEST_F(HttpPostTest, AnOversizedOrTricklingReplyThrows)
{
    auto saved = WebTransport::instance().settings();
    auto settings = saved;
    settings.maxBodyBytes = 100000;
    settings.minimumRate = 100;
    settings.minimumRateWindow = std::chrono::seconds(1);
    WebTransport::instance().configure(settings);
    const std::pair<const char*, const char*> cases[] = {
        {"/huge", "Reply too large: over the limit of 100000 bytes"},
        {"/trickle", "Transfer too slow: less than 100 bytes/s for 1 s"},
    };
    for (auto [path, error] : cases) {
        try {
            HttpPost::send(server.url(path), "{}");
            ADD_FAILURE() << path << ": no exception";
        } catch (const HttpPostError& e) {
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
        }
    }
    WebTransport::instance().configure(saved);
}

} // namespace
