#include "shell/net/NetworkManager.h"

#include "engine/core/Log.h"
#include "engine/lua/LuaState.h"
#include "shell/net/ByteBuffer.h"
#include "shell/net/Protocal.h"
#include "shell/net/SocketClient.h"
#include "shell/script/LuaClient.h"

#include <exception>
#include <type_traits>
#include <variant>

namespace nacre {

namespace {
constexpr size_t kEventCost = 64;

size_t eventBytes(const MessgeEvent& event)
{
    auto* buffer = std::get_if<std::shared_ptr<ByteBuffer>>(&event.arg);
    return kEventCost + (buffer && *buffer ? (*buffer)->GetLength() : 0);
}
} // namespace

NetworkManager::NetworkManager() { ++s_live; }

NetworkManager::~NetworkManager()
{
    shutDown();
    if (--s_live == 0) {
        // Nobody is left to deliver them, and a later channel must not hear this one's events.
        std::deque<MessgeEvent> stale;
        {
            std::lock_guard lock(m_lockObject);
            stale.swap(mEvents);
            s_queuedBytes = 0;
        }
    }
}

void NetworkManager::awake() { s_instance = this; }

void NetworkManager::onDestroy() { shutDown(); }

void NetworkManager::shutDown()
{
    if (m_down)
        return;
    m_down = true;
    Disconnect();
    socket.reset();
    if (s_instance.get() == this)
        s_instance = nullptr;
    Log::info("~NetworkManager was destroy");
}

SocketClient& NetworkManager::client()
{
    if (!socket)
        socket = std::make_unique<SocketClient>([](int32_t code, MessgeEventArg value) { AddEvent(code, std::move(value)); },
                                                [] { return queuedBytes() > maxQueuedBytes; });
    return *socket;
}

void NetworkManager::ConnectServer(const std::string& host, int32_t port, LuaFunction success, LuaFunction failure)
{
    OnConnectSuccFunc = std::move(success);
    OnConnectFailFunc = std::move(failure);
    if (m_down)
        return;
    client().connect(host, port);
}

bool NetworkManager::IsConnected() const { return socket && socket->connected(); }

void NetworkManager::Disconnect()
{
    if (socket)
        socket->close();
}

void NetworkManager::SendMessage(ByteBuffer& buffer)
{
    std::vector<uint8_t> bytes = buffer.ToBytes();
    buffer.Close();
    if (!IsConnected()) {
        Log::error("client.connected----->>false");
        return;
    }
    socket->send(std::move(bytes));
}

void NetworkManager::SendConnect()
{
    if (!m_down)
        client();
}

void NetworkManager::AddEvent(int32_t code, MessgeEventArg value, LuaTable table)
{
    MessgeEvent event{code, std::move(value), std::move(table)};
    event.cost = eventBytes(event);
    std::lock_guard lock(m_lockObject);
    s_queuedBytes += event.cost;
    mEvents.push_back(std::move(event));
}

size_t NetworkManager::pendingEvents()
{
    std::lock_guard lock(m_lockObject);
    return mEvents.size();
}

void NetworkManager::CallMethod(const std::string& func, const std::vector<LuaRef>& args)
{
    LuaState* state = LuaClient::GetMainState();
    lua_State* L = state ? state->L() : nullptr;
    if (!L) {
        Log::error("Failed to call Lua function " + func + ": no script runtime is running");
        return;
    }
    LuaStackGuard guard(L);
    LuaState::pushTraceback(L);
    if (!LuaState::pushGlobal(L, func) || lua_type(L, -1) != LUA_TFUNCTION) {
        LuaState::logMissingFunction(func);
        return;
    }
    lua_checkstack(L, int(args.size()) + 1);
    for (const LuaRef& arg : args)
        arg.push(L);
    LuaState::callTraced(L, guard.top, int(args.size()), 0);
}

void NetworkManager::OnInit() { LuaClient::Call("Start"); }

void NetworkManager::Unload() { LuaClient::Call("Unload"); }

void NetworkManager::update()
{
    // One event at a time, so that events queued meanwhile (by a script or the io thread) are
    // delivered in this frame too, and no script runs under the lock.
    for (;;) {
        MessgeEvent event;
        {
            std::lock_guard lock(m_lockObject);
            if (mEvents.empty())
                return;
            event = std::move(mEvents.front());
            mEvents.pop_front();
            s_queuedBytes -= event.cost;
        }
        try {
            deliver(event);
        } catch (const std::exception& e) {
            Log::error("Failed to deliver socket event " + std::to_string(event.evtId) + ": " + e.what());
        }
    }
}

void NetworkManager::deliver(MessgeEvent& event)
{
    auto callGlobal = [&event](const char* name) {
        std::visit(
            [name](auto& value) {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, std::monostate>)
                    LuaClient::Call(name, nullptr);
                else
                    LuaClient::Call(name, value);
            },
            event.arg);
    };
    switch (event.evtId) {
    case Protocal::Connect:
        if (OnConnectSuccFunc)
            OnConnectSuccFunc.call();
        break;
    case Protocal::ConnectFailed:
        if (OnConnectFailFunc)
            OnConnectFailFunc.call();
        break;
    case Protocal::Disconnect:
        callGlobal("onDisconnectBySocket");
        break;
    case Protocal::RecvData:
        callGlobal("onServerMessage");
        break;
    default: // Exception and unknown codes reach no script
        break;
    }
}

} // namespace nacre
