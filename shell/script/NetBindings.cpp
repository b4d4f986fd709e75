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
    LuaClass<ByteBuffer>(state, "ByteBuffer")
        .constructor<ByteBuffer(), ByteBuffer(std::string), ByteBuffer(LuaByteArray)>()
        .method<&ByteBuffer::Close>("Close")
        .method<&ByteBuffer::WriteByte>("WriteByte")
        .method<&ByteBuffer::WriteInt>("WriteInt")
        .method<&ByteBuffer::WriteShort>("WriteShort")
        .method<&ByteBuffer::WriteLong>("WriteLong")
        .method<&ByteBuffer::WriteFloat>("WriteFloat")
        .method<&ByteBuffer::WriteDouble>("WriteDouble")
        .method<&writeString>("WriteString")
        .method<&writeBytes>("WriteBytes")
        .method<&writeBuffer>("WriteBuffer")
        .method<&ByteBuffer::ReadByte>("ReadByte")
        .method<&ByteBuffer::ReadInt>("ReadInt")
        .method<&ByteBuffer::ReadShort>("ReadShort")
        .method<&readLong>("ReadLong")
        .method<&ByteBuffer::ReadFloat>("ReadFloat")
        .method<&getLength>("GetLength")
        .method<&ByteBuffer::ReadDouble>("ReadDouble")
        .method<&ByteBuffer::ReadString>("ReadString")
        .method<&readBytes>("ReadBytes")
        .method<&ByteBuffer::ReadBuffer>("ReadBuffer")
        .method<&toBytes>("ToBytes")
        .method<&ByteBuffer::Flush>("Flush");

    LuaClass<NetworkManager, Behaviour>(state, "NetworkManager")
        .method<&NetworkManager::ConnectServer>("ConnectServer")
        .method<&NetworkManager::OnInit>("OnInit")
        .method<&NetworkManager::Unload>("Unload")
        .method<&callMethod>("CallMethod")
        .function<&addEvent>("AddEvent")
        .method<&NetworkManager::IsConnected>("IsConnected")
        .method<&NetworkManager::Disconnect>("Disconnect")
        .method<&NetworkManager::SendConnect>("SendConnect")
        .method<&sendMessage>("SendMessage")
        .staticProperty<&instance, &setInstance>("Instance");
}

} // namespace nacre
