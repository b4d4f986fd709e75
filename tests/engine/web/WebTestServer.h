// Helpers for web tests: an HTTP server on 127.0.0.1 in a thread of the test, and a frame pump that
// drains the main-thread queue until requests are done.
#pragma once

#include "engine/core/MainThread.h"
#include "engine/web/WebRequest.h"

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nacre::test {

class WebTestServer {
public:
    WebTestServer()
    {
        // Enough threads that parallel keep-alive connections never wait for one another.
        server.new_task_queue = [] { return new httplib::ThreadPool(128); };
        // One request per connection: an idle kept-alive connection would hold stop() for seconds.
        server.set_keep_alive_max_count(1);
    }
    ~WebTestServer() { stop(); }

    // Call after registering the handlers.
    void start()
    {
        m_port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    httplib::Server server;

private:
    int m_port = 0;
    std::thread m_thread;
};

// Runs frames (main-thread drains) until every request is done or `limit` has passed; returns
// whether all are done.
inline bool pumpUntilDone(const std::vector<WebRequestPtr>& requests,
                          std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MainThread::drain();
        bool all = true;
        for (auto& r : requests)
            all = all && r->isDone();
        if (all)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline bool pumpUntilDone(const WebRequestPtr& request, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return pumpUntilDone(std::vector<WebRequestPtr>{request}, limit);
}

} // namespace nacre::test
