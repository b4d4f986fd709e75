// The TCP client behind the socket channel: one connection at a time, driven on one background
// io thread, with the receive buffer that cuts the incoming bytes into length-prefixed messages.
// Every outcome leaves as an event through the sink; nothing else crosses threads.
#pragma once

#include "shell/net/MessgeEvent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nacre {

class SocketClient {
public:
    // Called on the io thread with each event: a Protocal code and its text, or for RecvData the
    // frames of one read.
    using EventSink = std::function<void(int32_t code, MessgeEventArg value)>;

    static constexpr size_t MAX_READ = 32768;
    // Real seconds an attempt may take before it counts as failed; a dead server must not keep the
    // scripts waiting on the system's own time-out of minutes.
    static inline double connectTimeout = 10.0;

    // While `backlogFull` says so, no further read starts: the server's writes then wait in the
    // kernel (TCP flow control) instead of in memory, however fast it sends.
    explicit SocketClient(EventSink sink, std::function<bool()> backlogFull = {});
    // Closes the connection and waits for the io thread; the last events go to the sink first.
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Main thread. Starts resolving and connecting; a connection still open is closed first.
    void connect(const std::string& host, int32_t port);
    // True once connected, until the connection ends or close is called.
    bool connected() const;
    // Main thread. Queues the bytes for writing in order; without a connection they are dropped
    // with a log line.
    void send(std::vector<uint8_t> bytes);
    // Main thread. Drops the receive buffer and closes the connection (or the attempt); the read
    // that was outstanding then reports the disconnection.
    void close();

    // Framing of one read: each frame that completes with `data` is appended to `out` as it came
    // on the wire, and a partial frame is kept in `memStream` for the next read. The frames of a
    // read that are whole within it are copied in one piece. Returns the frames appended.
    static size_t cutFrames(std::vector<uint8_t>& memStream, const uint8_t* data, size_t n, std::vector<uint8_t>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace nacre
