// The script face of the socket channel: the channel component and the message buffer.
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/net/ByteBuffer.h"
#include "shell/net/NetworkManager.h"
#include "shell/script/ShellBindings.h"

#include <optional>

namespace nacre {

namespace {

NetworkManager* instance() { return NetworkManager::Instance(); }
void setInstance(NetworkManager* manager) { NetworkManager::setInstance(manager); }

// A script's value stays a script value, so the script gets back what it passed.
void addEvent(int32_t code, std::optional<LuaRef> value, std::optional<LuaTable> table)
{
    MessgeEventArg arg;
    if (value && value->isSet())
        arg = *value;
    NetworkManager::AddEvent(code, std::move(arg), table.value_or(LuaTable()));
}

void callMethod(NetworkManager& nm, const std::string& func, std::optional<std::vector<LuaRef>> args)
{
    nm.CallMethod(func, args.value_or(std::vector<LuaRef>()));
}

void sendMessage(NetworkManager& nm, ByteBuffer& buffer) { nm.SendMessage(buffer); }

void writeBytes(ByteBuffer& b, const LuaByteArray& bytes) { b.WriteBytes(bytes); }
void writeBuffer(ByteBuffer& b, std::string_view bytes) { b.WriteBuffer(bytes); }
void writeString(ByteBuffer& b, std::string_view text) { b.WriteString(text); }
LuaByteArray readBytes(ByteBuffer& b) { return b.ReadBytes(); }
LuaByteArray toBytes(ByteBuffer& b) { return b.ToBytes(); }
double getLength(ByteBuffer& b) { return double(b.GetLength()); }
double readLong(ByteBuffer& b) { return double(b.ReadLong()); }

} // namespace

void bindNetTypes(LuaState& state)
{
    LuaClass<ByteBuffer>(state, "ByteBuffer", "A binary message: written in order, or read from the start; integers little-endian, floats big-endian.")
        .constructor<ByteBuffer(), ByteBuffer(std::string), ByteBuffer(LuaByteArray)>(
            "bytes", "A buffer for writing, or with bytes one for reading them.")
        .method<&ByteBuffer::Close>("Close", "Closes the buffer; its length reads 0 from then on.")
        .method<&ByteBuffer::WriteByte>("WriteByte", "v", "Writes one byte.")
        .method<&ByteBuffer::WriteInt>("WriteInt", "v", "Writes a 4-byte signed integer.")
        .method<&ByteBuffer::WriteShort>("WriteShort", "v", "Writes a 2-byte unsigned integer.")
        .method<&ByteBuffer::WriteLong>("WriteLong", "v", "Writes an 8-byte signed integer.")
        .method<&ByteBuffer::WriteFloat>("WriteFloat", "v", "Writes a 4-byte float.")
        .method<&ByteBuffer::WriteDouble>("WriteDouble", "v", "Writes an 8-byte float.")
        .method<&writeString>("WriteString", "v", "Writes a 2-byte byte count, then the text's UTF-8 bytes.")
        .method<&writeBytes>("WriteBytes", "v", "Writes the bytes as they are, with no count.")
        .method<&writeBuffer>("WriteBuffer", "v", "Writes the string's bytes as they are, with no count.")
        .method<&ByteBuffer::ReadByte>("ReadByte", "Reads one byte.")
        .method<&ByteBuffer::ReadInt>("ReadInt", "Reads a 4-byte signed integer.")
        .method<&ByteBuffer::ReadShort>("ReadShort", "Reads a 2-byte unsigned integer.")
        .method<&readLong>("ReadLong", "Reads an 8-byte signed integer (exact up to 2^53).")
        .method<&ByteBuffer::ReadFloat>("ReadFloat", "Reads a 4-byte float.")
        .method<&getLength>("GetLength", "The number of bytes in the buffer, whatever the read position.")
        .method<&ByteBuffer::ReadDouble>("ReadDouble", "Reads an 8-byte float.")
        .method<&ByteBuffer::ReadString>("ReadString", "Reads a 2-byte byte count, then that many bytes as text.")
        .method<&readBytes>("ReadBytes", "Reads every byte left, as a byte array.")
        .method<&ByteBuffer::ReadBuffer>("ReadBuffer", "Reads every byte left, as a string.")
        .method<&toBytes>("ToBytes", "Every byte of the buffer, as a byte array.")
        .method<&ByteBuffer::Flush>("Flush", "Does nothing: writes go straight to the buffer.");

    LuaClass<NetworkManager, Behaviour>(state, "NetworkManager",
                                        "The TCP channel to the game server: messages of a 2-byte length and a body.")
        .method<&NetworkManager::ConnectServer>(
            "ConnectServer", "host, port, success: fun(), failure: fun()",
            "Connects to host:port; success or failure is called on a later frame.")
        .method<&NetworkManager::OnInit>("OnInit", "Calls the global script function \"Start\".")
        .method<&NetworkManager::Unload>("Unload", "Calls the global script function \"Unload\".")
        .method<&callMethod>("CallMethod", "func, args", "Calls the global script function func with the values of args.")
        .function<&addEvent>("AddEvent", "code, value, table", "Queues a channel event as if the channel had produced it.")
        .method<&NetworkManager::IsConnected>("IsConnected", "Whether the connection is open.")
        .method<&NetworkManager::Disconnect>("Disconnect", "Closes the connection; \"onDisconnectBySocket\" follows.")
        .method<&NetworkManager::SendConnect>("SendConnect", "Makes the socket client if there is none.")
        .method<&sendMessage>("SendMessage", "buffer", "Sends exactly the buffer's bytes, then closes the buffer.")
        .staticProperty<&instance, &setInstance>("Instance", "The channel start-up added; scripts may replace it.");
}

} // namespace nacre
