// The complete frames of one socket read, kept as they came on the wire (2-byte length, body), so
// that the io thread queues one event per read and the main thread hands the messages to the
// scripts without a buffer object per message. Batches are pooled: the io thread takes one per
// read and the main thread gives it back once its messages are delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nacre {

struct FrameBatch {
    std::vector<uint8_t> bytes; // whole frames only
    size_t count = 0;           // frames in bytes
    size_t at = 0;              // offset of the first frame not yet delivered
    size_t delivered = 0;       // frames before `at`

    size_t waiting() const { return count - delivered; }

    // Any thread. An empty batch, reused when one is free.
    static std::unique_ptr<FrameBatch> take();
    // Any thread. Keeps the batch's memory for a later take (up to a few batches).
    static void give(std::unique_ptr<FrameBatch> batch);
};

} // namespace nacre
