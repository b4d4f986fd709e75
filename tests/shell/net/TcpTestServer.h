// A real TCP server on 127.0.0.1 for the socket channel's tests: plain blocking sockets, each
// wait bounded so that a fault fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace nacre::test {

class TcpTestServer {
public:
    // backlog 0 and a filler connection make a server whose queue is full: connects then hang.
    explicit TcpTestServer(int backlog = 8)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, backlog) != 0)
            throw std::runtime_error("test server: cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~TcpTestServer()
    {
        closeClient();
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    int port() const { return m_port; }

    // Fills the accept queue so that the next connect gets no answer: once the first filler is
    // in the queue (a slow machine may take its time), the queue of a backlog-0 server is full.
    void fillQueue()
    {
        for (int i = 0; i < 2; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(m_port));
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fillers.push_back(fd);
        }
        pollfd p{m_fillers.front(), POLLOUT, 0};
        if (::poll(&p, 1, 20000) != 1)
            throw std::runtime_error("test server: the accept queue did not fill");
    }

    // Waits up to `seconds` for a client; false when none came.
    bool accept(double seconds = 20)
    {
        if (!wait(m_listen, seconds))
            return false;
        m_client = ::accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }

    void send(const std::string& bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(m_client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("test server: send failed");
            at += size_t(n);
        }
    }

    // Up to `n` bytes, waiting at most `seconds` for them all.
    std::string receive(size_t n, double seconds = 20)
    {
        std::string out;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (out.size() < n) {
            double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !wait(m_client, left))
                break;
            char buf[4096];
            ssize_t got = ::recv(m_client, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buf, size_t(got));
        }
        return out;
    }

    // Any thread: ends the connection under a send or receive that is waiting on it.
    void shutdownClient()
    {
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
    }

    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

    // A frame of the wire format: 2-byte little-endian length, then the body.
    static std::string frame(const std::string& body)
    {
        std::string f;
        f += char(body.size() & 0xFF);
        f += char((body.size() >> 8) & 0xFF);
        return f + body;
    }

private:
    static bool wait(int fd, double seconds)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, int(seconds * 1000)) > 0;
    }

    int m_listen = -1;
    int m_client = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace nacre::test
