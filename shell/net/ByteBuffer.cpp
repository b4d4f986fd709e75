/*
 * Builds or parses one binary message in a byte vector, in a mode fixed by the constructor. Writes
 * all end in put, which appends after checking the mode; reads all go through take, which checks
 * mode and remaining length before it moves m_pos. Integers share the little-endian helpers, while
 * float and double lay out their bytes themselves, high byte first. Close ends both modes for
 * good.
 */
#include "shell/net/ByteBuffer.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace nacre {

ByteBuffer::ByteBuffer() = default;
ByteBuffer::ByteBuffer(std::string bytes) : m_bytes(bytes.begin(), bytes.end()), m_reading(true) {}
ByteBuffer::ByteBuffer(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)), m_reading(true) {}
ByteBuffer::ByteBuffer(const uint8_t* data, size_t size) : m_bytes(data, data + size), m_reading(true) {}

void ByteBuffer::needWrite() const
{
    if (m_closed)
        throw std::runtime_error("ByteBuffer has been closed");
    if (m_reading)
        throw std::runtime_error("ByteBuffer was made for reading and cannot be written");
}

void ByteBuffer::put(const void* data, size_t n)
{
    needWrite();
    auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
}

// Works on the unsigned type of the same width, so negative values are written as their two's
// complement bits. The int 0x01020304 becomes the bytes 04 03 02 01.
template <class T>
void ByteBuffer::putLittle(T v)
{
    using U = std::make_unsigned_t<T>;
    uint8_t b[sizeof(T)];
    U u = U(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = uint8_t(u >> (8 * i));
    put(b, sizeof(T));
}

// Returns a pointer into m_bytes and steps past n bytes; `what` only names the item in the error.
// The pointer is good until Close releases the vector.
const uint8_t* ByteBuffer::take(size_t n, const char* what)
{
    if (m_closed)
        throw std::runtime_error("ByteBuffer has been closed");
    if (!m_reading)
        throw std::runtime_error("ByteBuffer was made for writing and cannot be read");
    // m_pos never exceeds the size, so the subtraction cannot wrap, whereas m_pos + n could for a
    // huge n.
    if (m_bytes.size() - m_pos < n)
        throw std::runtime_error(std::string("Failed to read ") + what + " from a ByteBuffer: " +
                                 std::to_string(n) + " bytes needed, " + std::to_string(m_bytes.size() - m_pos) +
                                 " left");
    const uint8_t* p = m_bytes.data() + m_pos;
    m_pos += n;
    return p;
}

template <class T>
T ByteBuffer::getLittle(const char* what)
{
    using U = std::make_unsigned_t<T>;
    const uint8_t* p = take(sizeof(T), what);
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u |= U(U(p[i]) << (8 * i));
    return T(u);
}

void ByteBuffer::WriteByte(uint8_t v) { put(&v, 1); }
void ByteBuffer::WriteShort(uint16_t v) { putLittle(v); }
void ByteBuffer::WriteInt(int32_t v) { putLittle(v); }
void ByteBuffer::WriteLong(int64_t v) { putLittle(v); }

void ByteBuffer::WriteFloat(float v)
{
    // The bits are taken unchanged, so NaN payloads and negative zero are kept. 1.0f is 0x3F800000
    // and is written as 3F 80 00 00.
    uint32_t u = std::bit_cast<uint32_t>(v);
    uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    put(b, 4);
}

void ByteBuffer::WriteDouble(double v)
{
    uint64_t u = std::bit_cast<uint64_t>(v);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(u >> (56 - 8 * i));
    put(b, 8);
}

void ByteBuffer::WriteString(std::string_view v)
{
    // Checked before anything is appended, so a text that is too long leaves no stray count
    // behind. "abc" is written as 03 00 61 62 63.
    if (v.size() > 0xFFFF)
        throw std::runtime_error("Failed to write a text to a ByteBuffer: " + std::to_string(v.size()) +
                                 " bytes, at most 65535 fit its 2-byte count");
    needWrite();
    putLittle(uint16_t(v.size()));
    put(v.data(), v.size());
}

void ByteBuffer::WriteBytes(const std::vector<uint8_t>& v) { put(v.data(), v.size()); }
void ByteBuffer::WriteBuffer(std::string_view v) { put(v.data(), v.size()); }

uint8_t ByteBuffer::ReadByte() { return *take(1, "a byte"); }
uint16_t ByteBuffer::ReadShort() { return getLittle<uint16_t>("a short"); }
int32_t ByteBuffer::ReadInt() { return getLittle<int32_t>("an int"); }
int64_t ByteBuffer::ReadLong() { return getLittle<int64_t>("a long"); }

float ByteBuffer::ReadFloat()
{
    const uint8_t* p = take(4, "a float");
    uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    return std::bit_cast<float>(u);
}

double ByteBuffer::ReadDouble()
{
    const uint8_t* p = take(8, "a double");
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u = u << 8 | p[i];
    return std::bit_cast<double>(u);
}

std::string_view ByteBuffer::ReadString()
{
    // Remembered before the count is read, since getLittle has already moved m_pos by 2 when the
    // text itself turns out to be cut short.
    size_t start = m_pos;
    uint16_t n = getLittle<uint16_t>("a text's length");
    try {
        const uint8_t* p = take(n, "a text");
        return std::string_view(reinterpret_cast<const char*>(p), n);
    } catch (...) {
        m_pos = start; // the count stays unread, as with any other failed read
        throw;
    }
}

std::vector<uint8_t> ByteBuffer::ReadBytes()
{
    // Asks for exactly what is left, so take can fail only on the mode or the closed state; at the
    // end of the buffer the result is empty.
    const uint8_t* p = take(m_closed ? 0 : m_bytes.size() - m_pos, "bytes");
    return std::vector<uint8_t>(p, static_cast<const uint8_t*>(m_bytes.data() + m_bytes.size()));
}

std::string_view ByteBuffer::ReadBuffer()
{
    size_t n = m_closed ? 0 : m_bytes.size() - m_pos;
    return std::string_view(reinterpret_cast<const char*>(take(n, "bytes")), n);
}

std::vector<uint8_t> ByteBuffer::ToBytes() const
{
    if (m_closed)
        throw std::runtime_error("ByteBuffer has been closed");
    return m_bytes;
}

void ByteBuffer::Close()
{
    // The flag is tested first by needWrite and take, so later calls report a closed buffer rather
    // than a wrong mode or missing bytes.
    m_closed = true;
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_pos = 0;
}

} // namespace nacre
