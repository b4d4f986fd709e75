/*
 * Checks the byte layout of ByteBuffer and its rules of use. Each case in the first test writes
 * its values, compares the bytes, then feeds them to a second buffer and reads them back; integers
 * and text counts are little-endian, floats and doubles big-endian. A buffer either writes (built
 * empty) or reads (built from bytes), and the wrong kind of call throws. The second test shows
 * that a refused call changes nothing, so the buffer can still be used.
 */
#include "shell/net/ByteBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nacre;

namespace {

// Two upper-case digits a byte with a space between: 0xAB gives 10 and 11, so "AB".
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace

TEST(ByteBufferTest, WritesTheWireFormatAndReadsItBack)
{
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> write;
        const char* bytes;
        std::function<void(ByteBuffer&)> check;
    };
    const Case cases[] = {
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, "AB", [](ByteBuffer& b) { EXPECT_EQ(b.ReadByte(), 0xAB); }},
        {"short 258", [](ByteBuffer& b) { b.WriteShort(258); }, "02 01",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadShort(), 258); }},
        {"short is unsigned", [](ByteBuffer& b) { b.WriteShort(65535); }, "FF FF",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadShort(), 65535); }},
        {"int 1", [](ByteBuffer& b) { b.WriteInt(1); }, "01 00 00 00", [](ByteBuffer& b) { EXPECT_EQ(b.ReadInt(), 1); }},
        {"int -2", [](ByteBuffer& b) { b.WriteInt(-2); }, "FE FF FF FF",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadInt(), -2); }},
        {"long", [](ByteBuffer& b) { b.WriteLong(-0x0102030405060708LL); }, "F8 F8 F9 FA FB FC FD FE",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadLong(), -0x0102030405060708LL); }},
        {"float 1.0 is big-endian", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, "3F 80 00 00",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadFloat(), 1.0f); }},
        {"double -2.5 is big-endian", [](ByteBuffer& b) { b.WriteDouble(-2.5); }, "C0 04 00 00 00 00 00 00",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadDouble(), -2.5); }},
        {"empty text", [](ByteBuffer& b) { b.WriteString(""); }, "00 00",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), ""); }},
        {"text counts UTF-8 bytes", [](ByteBuffer& b) { b.WriteString("h\xC3\xA9"); }, "03 00 68 C3 A9",
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), "h\xC3\xA9"); }},
        {"bytes and buffers have no count",
         [](ByteBuffer& b) {
             b.WriteBytes({1, 0, 2});
             // The length is given because the text starts with a zero byte, at which a plain
             // literal would end. ReadBuffer then returns all five bytes as one, since nothing on
             // the wire parts the two writes.
             b.WriteBuffer(std::string("\0z", 2));
         },
         "01 00 02 00 7A", [](ByteBuffer& b) { EXPECT_EQ(b.ReadBuffer(), std::string("\1\0\2\0z", 5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer w;
        c.write(w);
        EXPECT_EQ(hex(w.ToBytes()), c.bytes);
        ByteBuffer r(w.ToBytes());
        c.check(r);
        EXPECT_EQ(r.ReadBytes().size(), 0u) << "the read consumed every byte";
        EXPECT_EQ(r.GetLength(), w.GetLength()) << "the length ignores the read position";
    }
}

TEST(ByteBufferTest, MisuseRaisesAndLeavesTheBufferUsable)
{
    ByteBuffer r(std::string("\x05\x00hel", 5));
    // A text count past the end fails without consuming the count.
    EXPECT_THROW(r.ReadString(), std::runtime_error);
    EXPECT_EQ(r.ReadShort(), 5);
    // Three bytes are left and an int needs four; they stay for the next read.
    EXPECT_THROW(r.ReadInt(), std::runtime_error);
    EXPECT_EQ(r.ReadBuffer(), "hel");
    EXPECT_THROW(r.ReadByte(), std::runtime_error);
    EXPECT_THROW(r.WriteByte(1), std::runtime_error);

    ByteBuffer w;
    // The count has two bytes, so 65535 is the longest text; with its count it makes 65537 bytes.
    // One byte more is refused before anything is written.
    EXPECT_THROW(w.WriteString(std::string(65536, 'x')), std::runtime_error);
    EXPECT_EQ(w.GetLength(), 0u);
    w.WriteString(std::string(65535, 'x'));
    EXPECT_EQ(w.GetLength(), 65537u);
    EXPECT_THROW(w.ReadByte(), std::runtime_error);

    w.Close();
    EXPECT_EQ(w.GetLength(), 0u);
    EXPECT_THROW(w.WriteInt(1), std::runtime_error);
    EXPECT_THROW(w.ToBytes(), std::runtime_error);
}
