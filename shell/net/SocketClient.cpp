/*
 * Drives asynchronous TCP on a background thread that runs the io_context, and reports outcomes
 * through the sink. The public calls post their work to that thread, so connection state needs no
 * lock; isConnected is atomic because both sides use it. An attempt passes through startConnect,
 * onResolved and onConnected, with failed as the exit when it does not get through. A connection
 * then loops through startRead, onRead and readWhenRoom until disconnected ends it.
 */
#include "shell/net/SocketClient.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "shell/net/Protocal.h"

#include <asio.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace nacre {

namespace {

using asio::ip::tcp;

// One connection attempt and, if it succeeds, the connection. Everything in it is touched on the
// io thread only, and each pending operation holds it alive.
struct Connection {
    explicit Connection(asio::io_context& io) : client(io), resolver(io), timer(io), byteBuffer(SocketClient::MAX_READ) {}

    tcp::socket client;
    tcp::resolver resolver;
    asio::steady_timer timer;
    std::vector<uint8_t> memStream; // a frame begun in an earlier read
    std::vector<uint8_t> byteBuffer;
    std::unique_ptr<FrameBatch> batch; // the frames of the read being cut
    // asio sends straight from the front vector's memory; a deque leaves that element in place
    // while others are pushed behind it.
    std::deque<std::vector<uint8_t>> writes; // the front one is being written
    std::string where;                       // host:port, for log lines
    bool connected = false;
    bool cancelled = false; // closed by the caller before the attempt settled
    bool ended = false;     // the disconnection has been reported
    bool workOpen = false;  // holds headless time until the attempt settles
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace

struct SocketClient::Impl {
    // The guard keeps io.run() from returning while nothing is pending. io is declared before work
    // so that it exists when the guard is made, and the thread starts in the body, after the other
    // members are built.
    Impl(EventSink s, std::function<bool()> full)
        : sink(std::move(s)), backlogFull(std::move(full)), work(asio::make_work_guard(io))
    {
        thread = std::thread([this] { io.run(); });
    }

    void queue(int32_t code, MessgeEventArg value)
    {
        if (sink)
            sink(code, std::move(value));
    }

    // The flag lets an attempt end its work only once, which keeps connect's beginWork and this
    // endWork paired.
    void settle(const ConnectionPtr& c)
    {
        if (c->workOpen) {
            c->workOpen = false;
            MainThread::endWork();
        }
    }

    void startConnect(const ConnectionPtr& c, const std::string& host, int32_t port)
    {
        if (current)
            closeConnection(current);
        current = c;
        c->where = host + ":" + std::to_string(port);
        c->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(connectTimeout)));
        // The timer queues no event itself. It marks the attempt cancelled and aborts the pending
        // resolve or connect, whose own handler then calls failed. The flags are tested besides ec
        // because an expiry already queued when the timer is cancelled still arrives without an
        // error.
        c->timer.async_wait([c](const asio::error_code& ec) {
            if (ec || c->connected || c->cancelled)
                return;
            Log::warning("Failed to connect to " + c->where + ": no answer after " +
                         std::to_string(connectTimeout) + " s");
            c->cancelled = true;
            asio::error_code ignored;
            c->resolver.cancel();
            c->client.close(ignored);
        });
        c->resolver.async_resolve(host, std::to_string(port),
                                  [this, c](const asio::error_code& ec, tcp::resolver::results_type results) {
                                      onResolved(c, ec, std::move(results));
                                  });
    }

    // A resolver error sends Exception and then ConnectFailed; an empty result without an error is
    // logged and sends ConnectFailed alone, as does a cancelled attempt.
    void onResolved(const ConnectionPtr& c, const asio::error_code& ec, tcp::resolver::results_type results)
    {
        if (c->cancelled)
            return failed(c);
        if (ec || results.empty()) {
            // Starting the connection failed. The scripts hear it as a failed attempt, like a
            // refused one: a game waiting on its connect functions must not wait for ever.
            std::string message = ec ? ec.message() : "host invalid";
            Log::error(message);
            if (ec)
                queue(Protocal::Exception, message);
            return failed(c);
        }
        asio::async_connect(c->client, results, [this, c](const asio::error_code& cec, const tcp::endpoint&) {
            onConnected(c, cec);
        });
    }

    void failed(const ConnectionPtr& c)
    {
        c->timer.cancel();
        asio::error_code ignored;
        c->client.close(ignored);
        // An older attempt can fail after a newer one has taken its place, so current is cleared
        // only if it is still this one.
        if (current == c)
            current = nullptr;
        queue(Protocal::ConnectFailed, std::string("connect failed"));
        settle(c);
    }

    void onConnected(const ConnectionPtr& c, const asio::error_code& ec)
    {
        // A successful connect may already be queued when the attempt is cancelled, so success
        // alone is not enough: such an attempt still counts as failed.
        if (ec || c->cancelled || current != c || !c->client.is_open())
            return failed(c);
        c->timer.cancel();
        c->connected = true;
        asio::error_code ignored;
        c->client.set_option(tcp::no_delay(true), ignored);
        // Blocking sends and receives time out after a second; the channel itself never blocks.
        timeval tv{1, 0};
        ::setsockopt(c->client.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(c->client.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Set before the Connect event goes out, so a listener that sends on hearing it is not
        // turned away. Starting the read first cannot put data ahead of that event, since the
        // read's handler runs later on this same thread.
        isConnected = true;
        startRead(c);
        queue(Protocal::Connect, std::string("connect succ"));
        settle(c);
    }

    void startRead(const ConnectionPtr& c)
    {
        c->client.async_read_some(asio::buffer(c->byteBuffer.data(), MAX_READ),
                                  [this, c](const asio::error_code& ec, size_t n) { onRead(c, ec, n); });
    }

    void onRead(const ConnectionPtr& c, const asio::error_code& ec, size_t n)
    {
        if (c->ended)
            return;
        if (ec == asio::error::eof || (!ec && n < 1)) {
            Log::warning(" byte read  <1");
            Log::warning("close ======");
            return disconnected(c, "bytesRead < 1");
        }
        if (ec)
            return disconnected(c, ec.message());
        // When no frame completes, cutFrames leaves the batch as it was, so it stays here for the
        // next read.
        if (!c->batch)
            c->batch = FrameBatch::take();
        if (size_t frames = cutFrames(c->memStream, c->byteBuffer.data(), n, c->batch->bytes)) {
            c->batch->count = frames;
            queue(Protocal::RecvData, std::move(c->batch));
        }
        readWhenRoom(c);
    }

    // While the backlog is full this looks again every 2 ms instead of reading. The connect timer
    // is free for that, its first wait having been cancelled in onConnected.
    void readWhenRoom(const ConnectionPtr& c)
    {
        if (!backlogFull || !backlogFull())
            return startRead(c);
        c->timer.expires_after(std::chrono::milliseconds(2));
        c->timer.async_wait([this, c](const asio::error_code&) {
            if (c->ended)
                return;
            // Closed while no read was outstanding: the end the read would have reported.
            if (!c->client.is_open())
                return disconnected(c, asio::error_code(asio::error::operation_aborted).message());
            readWhenRoom(c);
        });
    }

    void disconnected(const ConnectionPtr& c, const std::string& reason)
    {
        c->ended = true;
        closeSocket(c);
        queue(Protocal::Disconnect, reason);
    }

    void closeSocket(const ConnectionPtr& c)
    {
        asio::error_code ignored;
        c->client.close(ignored);
        c->memStream.clear();
        c->writes.clear();
        if (current == c) {
            current = nullptr;
            isConnected = false;
        }
    }

    // The caller's close: an attempt settles as failed, a connection as disconnected when its
    // outstanding read ends.
    void closeConnection(const ConnectionPtr& c)
    {
        if (!c->connected) {
            c->cancelled = true;
            c->timer.cancel();
            c->resolver.cancel();
        }
        c->memStream.clear();
        asio::error_code ignored;
        c->client.close(ignored);
        if (current == c) {
            current = nullptr;
            isConnected = false;
        }
    }

    void write(std::vector<uint8_t> bytes)
    {
        ConnectionPtr c = current;
        if (!c || !c->connected || c->ended) {
            Log::error("client.connected----->>false");
            return;
        }
        c->writes.push_back(std::move(bytes));
        // Only a push into an empty queue starts a write, because overlapping async_write calls
        // could mix their bytes. With A being written, pushing B makes the size 2 and starts
        // nothing; A's handler pops A and starts B.
        if (c->writes.size() == 1)
            startWrite(c);
    }

    void startWrite(const ConnectionPtr& c)
    {
        asio::async_write(c->client, asio::buffer(c->writes.front()), [this, c](const asio::error_code& ec, size_t) {
            if (ec) {
                Log::error("OnWrite--->>>" + ec.message());
                c->writes.clear();
                return;
            }
            // closeSocket may have emptied the queue while this completion was waiting to run.
            if (!c->writes.empty())
                c->writes.pop_front();
            if (!c->writes.empty())
                startWrite(c);
        });
    }

    EventSink sink;
    std::function<bool()> backlogFull;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    ConnectionPtr current; // io thread only
    std::atomic<bool> isConnected{false};
};

SocketClient::SocketClient(EventSink sink, std::function<bool()> backlogFull)
    : m(std::make_unique<Impl>(std::move(sink), std::move(backlogFull)))
{
}

// The close is posted before the guard is released, so run() still has it to do and returns once
// the aborted handlers are through. The sink is called on the io thread until join returns, so
// whatever it uses must live that long.
SocketClient::~SocketClient()
{
    Impl* impl = m.get();
    asio::post(impl->io, [impl] {
        if (impl->current)
            impl->closeConnection(impl->current);
    });
    impl->work.reset();
    impl->thread.join();
}

void SocketClient::connect(const std::string& host, int32_t port)
{
    auto c = std::make_shared<Connection>(m->io);
    c->workOpen = true;
    // Opened before the post, so that settle on the io thread cannot come first.
    MainThread::beginWork();
    Impl* impl = m.get();
    asio::post(impl->io, [impl, c, host, port] { impl->startConnect(c, host, port); });
}

bool SocketClient::connected() const { return m->isConnected; }

void SocketClient::send(std::vector<uint8_t> bytes)
{
    // An early test on the calling thread; the connection can still end before the lambda runs, so
    // write tests again.
    if (!m->isConnected) {
        Log::error("client.connected----->>false");
        return;
    }
    Impl* impl = m.get();
    asio::post(impl->io, [impl, b = std::move(bytes)]() mutable { impl->write(std::move(b)); });
}

void SocketClient::close()
{
    m->isConnected = false;
    Impl* impl = m.get();
    asio::post(impl->io, [impl] {
        if (impl->current)
            impl->closeConnection(impl->current);
    });
}

// With memStream {03} and data {00 61 62 63 01 00}, one byte completes the length 3, three more
// complete the 5-byte frame, and the remaining {01 00} is kept: the result is 1.
size_t SocketClient::cutFrames(std::vector<uint8_t>& memStream, const uint8_t* data, size_t n, std::vector<uint8_t>& out)
{
    // Little-endian, counting the body alone: 05 01 gives 5 + 256 = 261, so the whole frame takes
    // 263 bytes.
    auto length = [](const uint8_t* p) { return size_t(p[0]) | size_t(p[1]) << 8; };
    size_t frames = 0;
    if (!memStream.empty()) {
        // Finish the frame begun earlier with as few of the new bytes as it needs.
        auto takeBytes = [&](size_t want) {
            size_t t = std::min(n, want);
            memStream.insert(memStream.end(), data, data + t);
            data += t;
            n -= t;
        };
        if (memStream.size() < 2)
            takeBytes(2 - memStream.size());
        if (memStream.size() < 2)
            return 0;
        size_t whole = 2 + length(memStream.data());
        // The subtraction cannot wrap: what an earlier call kept is never longer than its own
        // frame.
        takeBytes(whole - memStream.size());
        // A length alone, even of an empty body, waits for a further byte.
        if (memStream.size() < whole || (whole == 2 && n == 0))
            return 0;
        out.insert(out.end(), memStream.begin(), memStream.end());
        memStream.clear();
        frames = 1;
    }
    size_t pos = 0;
    while (n - pos > 2) {
        size_t len = length(data + pos);
        if (n - pos - 2 < len)
            break;
        pos += 2 + len;
        ++frames;
    }
    out.insert(out.end(), data, data + pos);
    memStream.assign(data + pos, data + n);
    return frames;
}

} // namespace nacre
