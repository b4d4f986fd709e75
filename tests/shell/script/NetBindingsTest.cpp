// The socket channel's script face: integer fields written only when the value fits, and received
// messages, which are made in Lua, behaving in every member like a bound buffer over the same bytes.
#include "support/ShellScriptFixture.h"

#include "shell/net/FrameBatch.h"
#include "shell/script/NetBindings.h"

using namespace nacre;

namespace {

class NetBindingsTest : public test::ShellScriptFixture {
protected:
    // Hands bodies to "onServerMessage" as the channel does with the frames of one read.
    void receive(const std::vector<std::string>& bodies)
    {
        FrameBatch batch;
        for (const std::string& body : bodies) {
            batch.bytes.push_back(uint8_t(body.size() & 0xFF));
            batch.bytes.push_back(uint8_t(body.size() >> 8));
            batch.bytes.insert(batch.bytes.end(), body.begin(), body.end());
        }
        batch.count = bodies.size();
        deliverFrames(*LuaClient::GetMainState(), batch, deliveryClock() + 60);
        EXPECT_EQ(batch.delivered, bodies.size());
        EXPECT_EQ(batch.at, batch.bytes.size());
    }
};

} // namespace

// Hashes and colours are sent as unsigned values: a value that fits the field as signed or as
// unsigned writes its low bytes; anything else is refused, where it used to be cut to the nearest
// end of the signed range (0xFFFFFFFF became FF FF FF 7F, -1 as a short 00 00, 256 as a byte FF).
TEST_F(NetBindingsTest, IntegerFieldsTakeSignedAndUnsignedValuesAndRefuseTheRest)
{
    startScripts(R"(
        function Main() end
        function hex(s) return (s:gsub('.', function(c) return string.format('%02X', c:byte()) end)) end
        function write(call)
          local b = ByteBuffer.New()
          local ok, err = pcall(function() b[call[1]](b, call[2]) end)
          if not ok then return tostring(err) .. ' [' .. b:GetLength() .. ']' end
          return hex(b:ToBytes():ToString())
        end
    )");
    struct Case {
        const char* call;
        const char* result; // the bytes, or part of the error (with the bytes left in the buffer)
    };
    const Case cases[] = {
        {"{'WriteInt', 0xFFFFFFFF}", "FFFFFFFF"},
        {"{'WriteInt', -2^31}", "00000080"},
        {"{'WriteInt', 2^31}", "00000080"},
        {"{'WriteShort', -1}", "FFFF"},
        {"{'WriteShort', 65535}", "FFFF"},
        {"{'WriteShort', -32768}", "0080"},
        {"{'WriteByte', 255}", "FF"},
        {"{'WriteByte', -128}", "80"},
        {"{'WriteLong', -1}", "FFFFFFFFFFFFFFFF"},
        {"{'WriteLong', 2^63}", "0000000000000080"},
        {"{'WriteLong', 2^53 + 2}", "0200000000002000"},
        {"{'WriteByte', 256}", "ByteBuffer.WriteByte: 256 does not fit in 1 byte (-128 to 255) [0]"},
        {"{'WriteByte', -129}", "ByteBuffer.WriteByte: -129 does not fit in 1 byte"},
        {"{'WriteShort', 65536}", "ByteBuffer.WriteShort: 65536 does not fit in 2 bytes (-32768 to 65535)"},
        {"{'WriteInt', 2^32}", "ByteBuffer.WriteInt: 4294967296 does not fit in 4 bytes"},
        {"{'WriteInt', -2^31 - 1}", "ByteBuffer.WriteInt: -2147483649 does not fit in 4 bytes"},
        {"{'WriteLong', 2^64}", "ByteBuffer.WriteLong: 1.844674407371e+19 does not fit in 8 bytes"},
        {"{'WriteInt', 1.5}", "ByteBuffer.WriteInt: 1.5 is not a whole number [0]"},
        {"{'WriteByte', 0/0}", "ByteBuffer.WriteByte:"},
        {"{'WriteInt', math.huge}", "ByteBuffer.WriteInt: inf does not fit in 4 bytes"},
        {"{'WriteShort', 'x'}", "ByteBuffer.WriteShort: bad argument #1 (number expected, got string)"},
    };
    for (const Case& c : cases) {
        lua(std::string("Probe.Note(write(") + c.call + "))");
        EXPECT_NE(notes().back().find(c.result), std::string::npos) << c.call << " gave " << notes().back();
    }
}

// One table of reads, closes, writes and misuse, run on a received message and on a buffer made
// with ByteBuffer.New from the same bytes; results and error messages (positions included) must be
// the same. Byte arrays compare by their contents.
TEST_F(NetBindingsTest, AReceivedMessageBehavesLikeABufferMadeFromItsBytes)
{
    startScripts(R"lua(
        function Main() end
        local function describe(ok, ...)
          local out = { tostring(ok) }
          for i = 1, select('#', ...) do
            local v = select(i, ...)
            if type(v) == 'string' then v = string.format('%q', v)
            elseif type(v) == 'userdata' and not pcall(function() return v.Close end) then v = 'bytes:' .. v:ToString() end
            out[#out + 1] = tostring(v)
          end
          return table.concat(out, ' ')
        end
        -- Both kinds are called from these lines, so that error positions compare too.
        local function call(b, step) local r = { pcall(function() return b[step[1]](b, unpack(step, 2)) end) } return unpack(r) end
        local function field(b, step) return pcall(function() if step[2] then b[step[1]] = 1 else return b[step[1]] end end) end
        local reads = {
          { 'ReadByte' }, { 'ReadShort' }, { 'ReadInt' }, { 'ReadLong' }, { 'ReadFloat' }, { 'ReadDouble' },
          { 'GetLength' }, { 'ReadBuffer' }, { 'ReadByte' }, { 'ReadBuffer' }, { 'ReadBytes' },
          { 'ToBytes' }, { 'Flush' }, { 'WriteInt', 1 }, { 'WriteString', 'x' }, { 'ReadInt', 1 },
          { 'Close' }, { 'GetLength' }, { 'ReadByte' }, { 'ReadBuffer' }, { 'ReadBytes' }, { 'ToBytes' },
          { 'WriteByte', 1 }, { 'Flush' },
        }
        local texts = { { 'ReadString' }, { 'ReadString' }, { 'ReadShort' }, { 'ReadBytes' }, { 'ReadString' },
                        { 'ReadShort' } }
        local plans = { reads, reads, reads, texts, reads }
        received = 0
        function onServerMessage(m)
          received = received + 1
          local b = ByteBuffer.New(ByteBuffer.New(m:ToBytes()):ReadBuffer())
          for i, step in ipairs(plans[received]) do
            local got, want = describe(call(m, step)), describe(call(b, step))
            if got ~= want then Probe.Note(step[1] .. ' #' .. i .. ': ' .. got .. ' ~= ' .. want) end
          end
          for _, step in ipairs({ { 'Missing' }, { 'Missing', true }, { 'ReadInt', true } }) do
            local got, want = describe(field(m, step)), describe(field(b, step))
            if got ~= want then Probe.Note('field ' .. step[1] .. ': ' .. got .. ' ~= ' .. want) end
          end
          Probe.Note(tostring(m):match('^ByteBuffer: ') and 'named' or tostring(m))
          Probe.Note(tostring(ByteBuffer.ReadInt == m.ReadInt))
          if received == 4 then kept = m end
        end
    )lua");
    std::string numbers;
    for (int i = 0; i < 30; ++i)
        numbers += char(0x81 + i * 37);
    receive({numbers, std::string(8, '\xFF') + std::string("\x3F\x80\0\0\xC0\x04\0\0\0\0\0\0", 12), "",
             std::string("\x03\0abc\x05\0xy", 9), std::string(3, '\x7F')});
    lua("Probe.Note('received ' .. received)");
    EXPECT_EQ(joined(), "named,true,named,true,named,true,named,true,named,true,received 5");
    // A message kept past its call owns its bytes: later reads see them, whatever came since.
    lua("kept:Close() collectgarbage() Probe.Note(tostring(kept:GetLength()))");
    receive({"later"});
    EXPECT_EQ(notes().back(), "0");
    lua(R"(
        kept = nil
        function onServerMessage(m) kept = kept or m end
    )");
    receive({std::string("\x02\0hi", 4)});
    receive({"other bytes"});
    lua("collectgarbage() Probe.Note(kept:ReadString())");
    EXPECT_EQ(notes().back(), "hi");
}
