// A game server's bytes: cut into length-prefixed frames across reads of any size, then each
// body read through ByteBuffer as a script would, in an order the bytes themselves choose.
#include "FuzzCommon.h"

#include "shell/net/ByteBuffer.h"
#include "shell/net/SocketClient.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace nacre;

namespace {

size_t lengthAt(const uint8_t* p) { return size_t(p[0]) | size_t(p[1]) << 8; }

// Reads the body with a program taken from its own bytes; reading past the end is an error the
// scripts see, never more.
void readBody(const uint8_t* body, size_t n)
{
    ByteBuffer buffer(body, n);
    // Up to two failed reads: a short read must leave the buffer as it was for a smaller one, and
    // the throws are what costs the time.
    int failures = 0;
    for (size_t step = 0; step < 64 && failures < 2; ++step) {
        try {
            switch ((n ? body[step % n] : 0) % 10) {
            case 0: buffer.ReadByte(); break;
            case 1: buffer.ReadShort(); break;
            case 2: buffer.ReadInt(); break;
            case 3: buffer.ReadLong(); break;
            case 4: buffer.ReadFloat(); break;
            case 5: buffer.ReadDouble(); break;
            case 6: buffer.ReadString(); break;
            case 7: buffer.ReadBytes(); break;
            case 8: buffer.ReadBuffer(); break;
            default: buffer.ToBytes(); break;
            }
        } catch (const std::exception&) {
            ++failures; // the script error of a read past the end
        }
    }
    buffer.Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of the reads the stream arrives in.
    size_t chunk = size_t(data[0]) * 7 + 1;
    const uint8_t* stream = data + 1;
    size_t n = size - 1;
    std::vector<uint8_t> memStream, out;
    for (size_t at = 0; at < n; at += chunk)
        SocketClient::cutFrames(memStream, stream + at, std::min(chunk, n - at), out);

    // Nothing lost, nothing invented: the frames cut and the bytes kept are the stream.
    if (out.size() + memStream.size() != n || !std::equal(out.begin(), out.end(), stream) ||
        !std::equal(memStream.begin(), memStream.end(), stream + out.size()))
        fuzz::fail();
    // What is kept is one frame that has not come whole, or an empty one at the very end.
    if (memStream.size() >= 2 && memStream.size() >= 2 + lengthAt(memStream.data()) &&
        !(memStream.size() == 2 && lengthAt(memStream.data()) == 0))
        fuzz::fail();
    for (size_t at = 0; at < out.size();) {
        if (out.size() - at < 2)
            fuzz::fail();
        size_t len = lengthAt(out.data() + at);
        if (out.size() - at - 2 < len)
            fuzz::fail();
        readBody(out.data() + at + 2, len);
        at += 2 + len;
    }
    return 0;
}
