// The event codes of the socket channel's queue.
#pragma once

#include <cstdint>

namespace nacre {

struct Protocal {
    static constexpr int32_t Connect = 101;       // connected; value "connect succ"
    static constexpr int32_t Exception = 102;     // starting a connection failed; value the message
    static constexpr int32_t Disconnect = 103;    // an established connection ended; value the reason
    static constexpr int32_t ConnectFailed = 104; // the attempt ended without a connection
    static constexpr int32_t RecvData = 105;      // one message; value its ByteBuffer
};

} // namespace nacre
