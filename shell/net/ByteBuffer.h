// The binary message buffer of the socket channel: written by scripts for sending, or read by
// them when a message arrives. Integers are little-endian, floating-point numbers big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class ByteBuffer {
public:
    // An empty buffer for writing.
    ByteBuffer();
    // A buffer for reading the given bytes.
    explicit ByteBuffer(std::string bytes);
    explicit ByteBuffer(std::vector<uint8_t> bytes);
    ByteBuffer(const uint8_t* data, size_t size);

    bool isReading() const { return m_reading; }
    bool isClosed() const { return m_closed; }

    // Writing mode only; a closed or reading buffer raises an error.
    void WriteByte(uint8_t v);
    void WriteShort(uint16_t v);
    void WriteInt(int32_t v);
    void WriteLong(int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    // A 2-byte count, then the UTF-8 bytes; a text over 65535 bytes raises an error.
    void WriteString(std::string_view v);
    void WriteBytes(const std::vector<uint8_t>& v);
    void WriteBuffer(std::string_view v);

    // Reading mode only. Reading past the end raises an error and leaves the position unchanged.
    // Texts and byte strings are views into the buffer, valid until it is closed.
    uint8_t ReadByte();
    uint16_t ReadShort();
    int32_t ReadInt();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    std::string_view ReadString();
    std::vector<uint8_t> ReadBytes();
    std::string_view ReadBuffer();

    // All bytes of the buffer, whatever the read position; 0 once closed.
    size_t GetLength() const { return m_closed ? 0 : m_bytes.size(); }
    std::vector<uint8_t> ToBytes() const;
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    // Writes go straight to the stream; kept for scripts that flush before reading back.
    void Flush() const {}
    void Close();

private:
    void needWrite() const;
    const uint8_t* take(size_t n, const char* what);
    void put(const void* data, size_t n);
    template <class T>
    void putLittle(T v);
    template <class T>
    T getLittle(const char* what);

    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_reading = false;
    bool m_closed = false;
};

} // namespace nacre
