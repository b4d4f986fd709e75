// Protocol-buffers wire format primitives: a growable byte writer and a bounds-checked reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nacre {

// The low three bits of a field's key; the field number sits above them. Field 1 as
// length-delimited bytes has the key 1 << 3 | 2 = 10. The values are fixed by the protobuf
// encoding.
enum PbWireType : uint32_t {
    PbWireVarint = 0,
    PbWireFixed64 = 1,
    PbWireBytes = 2,
    PbWireStartGroup = 3,
    PbWireEndGroup = 4,
    PbWireFixed32 = 5,
};

// The shift by 31 yields all ones for a negative v and zero otherwise, so small magnitudes of
// either sign get small codes: 0, -1, 1, -2 become 0, 1, 2, 3.
inline uint32_t pbZigZag32(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
// ~(v & 1) + 1 is zero for even codes and all ones for odd ones, which flips the halved value back
// to a negative: 3 gives 1 ^ 0xffffffff, that is -2.
inline int32_t pbUnZigZag32(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1)); }
inline uint64_t pbZigZag64(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t pbUnZigZag64(uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)); }

// Copying the bytes keeps the exact bit pattern without breaking the aliasing rules, as a pointer
// cast would.
inline uint32_t pbFloatBits(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u; }
inline float pbBitsFloat(uint32_t u) { float f; std::memcpy(&f, &u, 4); return f; }
inline uint64_t pbDoubleBits(double d) { uint64_t u; std::memcpy(&u, &d, 8); return u; }
inline double pbBitsDouble(uint64_t u) { double d; std::memcpy(&d, &u, 8); return d; }

// Seven bits travel per byte: 127 takes one byte, 128 takes two and 2^64-1 takes ten. Zero still
// takes one.
inline size_t pbVarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) { v >>= 7; ++n; }
    return n;
}

// Appends wire data to a malloc'd block. Plain storage so that it can live in Lua userdata and in
// long-lived state without running destructors in frames that may raise Lua errors.
class PbWriter {
public:
    PbWriter() = default;
    PbWriter(const PbWriter&) = delete;
    PbWriter& operator=(const PbWriter&) = delete;
    ~PbWriter() { std::free(m_data); }

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    // Keeps the block for the next message; release() gives it back.
    void clear() { m_size = 0; }
    void release() {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }
    // Bytes gained by growing are uninitialised until the caller fills them.
    void resize(size_t n) {
        if (n > m_size) reserve(n - m_size);
        m_size = n;
    }

    // Makes room for n more bytes; throws std::bad_alloc when memory runs out.
    void reserve(size_t n) {
        // m_size never exceeds m_capacity, so this subtraction cannot wrap. With 60 of 64 bytes
        // used, asking for 10 doubles the block to 128.
        if (m_capacity - m_size >= n) return;
        size_t cap = m_capacity ? m_capacity : 64;
        while (cap - m_size < n) cap *= 2;
        // The result is checked before it replaces m_data: a failed realloc leaves the old block
        // valid and still owned by the writer.
        char* p = static_cast<char*>(std::realloc(m_data, cap));
        if (!p) throw std::bad_alloc();
        m_data = p;
        m_capacity = cap;
    }

    void putByte(uint8_t b) { reserve(1); m_data[m_size++] = static_cast<char>(b); }

    void putVarint(uint64_t v) {
        // Ten bytes hold any 64-bit value, so the loop below can write without further checks.
        reserve(10);
        char* p = m_data + m_size;
        // The cast keeps the low eight bits, with the top one set to say that more follow: 300 is
        // written as 0xac 0x02.
        while (v >= 0x80) { *p++ = static_cast<char>(v | 0x80); v >>= 7; }
        *p++ = static_cast<char>(v);
        m_size = static_cast<size_t>(p - m_data);
    }

    void putFixed32(uint32_t v) {
        reserve(4);
        // Shifting puts the lowest byte first whatever the byte order of the host.
        for (int i = 0; i < 4; ++i) m_data[m_size++] = static_cast<char>(v >> (8 * i));
    }

    void putFixed64(uint64_t v) {
        reserve(8);
        for (int i = 0; i < 8; ++i) m_data[m_size++] = static_cast<char>(v >> (8 * i));
    }

    void putRaw(const void* p, size_t n) {
        reserve(n);
        // An empty range may come with a null pointer, which memcpy does not accept.
        if (n) std::memcpy(m_data + m_size, p, n);
        m_size += n;
    }

    void putBytes(const void* p, size_t n) { putVarint(n); putRaw(p, n); }

    // Length-delimited regions whose size is known only afterwards: one byte is kept for the
    // length and the body is moved when the length needs more.
    size_t beginLength() { putByte(0); return m_size; }
    // start is the offset beginLength returned, not a pointer, because the block may move while
    // the body is written. A body of 300 bytes needs a two-byte length: it moves up by one and
    // 0xac 0x02 goes in from start - 1. Nested regions must be closed innermost first, so that the
    // outer length counts the bytes added here.
    void endLength(size_t start) {
        size_t len = m_size - start;
        size_t extra = pbVarintSize(len) - 1;
        if (extra) {
            reserve(extra);
            std::memmove(m_data + start + extra, m_data + start, len);
            m_size += extra;
        }
        char* p = m_data + start - 1;
        while (len >= 0x80) { *p++ = static_cast<char>(len | 0x80); len >>= 7; }
        *p = static_cast<char>(len);
    }

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Reads wire data from [p, end); every read reports false instead of passing the end.
struct PbReader {
    const uint8_t* p;
    const uint8_t* end;

    bool atEnd() const { return p >= end; }
    size_t left() const { return static_cast<size_t>(end - p); }

    bool varint(uint64_t& out) {
        // Shortcut for values below 128, which fit in one byte.
        if (p < end && *p < 0x80) { out = *p++; return true; }
        uint64_t v = 0;
        for (int shift = 0; shift < 70 && p < end; shift += 7) {
            uint8_t b = *p++;
            // The tenth byte can supply only bit 63. Anything above 1, a continuation bit
            // included, would overflow 64 bits. After a failure p may already have moved.
            if (shift == 63 && b > 1) return false;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (b < 0x80) { out = v; return true; }
        }
        return false;
    }

    bool fixed32(uint32_t& out) {
        if (left() < 4) return false;
        out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        return true;
    }

    bool fixed64(uint64_t& out) {
        if (left() < 8) return false;
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
        p += 8;
        out = v;
        return true;
    }

    bool bytes(const uint8_t*& data, size_t& len) {
        uint64_t n;
        // Compared as 64 bits before narrowing, so a huge length cannot be cut down to a plausible
        // one. The data is not copied: it points into the reader's buffer and lives as long as
        // that does.
        if (!varint(n) || n > left()) return false;
        data = p;
        len = static_cast<size_t>(n);
        p += len;
        return true;
    }

    // Skips one field whose key has been read; groups are skipped with their nesting.
    bool skip(uint32_t wireType, uint32_t number, int depth = 0) {
        uint64_t v;
        const uint8_t* d;
        size_t n;
        switch (wireType) {
        case PbWireVarint: return varint(v);
        case PbWireFixed64: if (left() < 8) return false; p += 8; return true;
        case PbWireFixed32: if (left() < 4) return false; p += 4; return true;
        case PbWireBytes: return bytes(d, n);
        case PbWireStartGroup:
            // Nested groups recurse, so the depth is bounded to keep hostile or broken input from
            // exhausting the stack.
            if (depth > 100) return false;
            while (true) {
                uint64_t key;
                if (!varint(key) || key > 0xffffffffu) return false;
                uint32_t wt = static_cast<uint32_t>(key & 7), num = static_cast<uint32_t>(key >> 3);
                if (num == 0) return false;
                // A group ends only with the number it began with. An end marker outside a group
                // falls to the default case and fails.
                if (wt == PbWireEndGroup) return num == number;
                if (!skip(wt, num, depth + 1)) return false;
            }
        default: return false;
        }
    }
};

} // namespace nacre
