/*
 * Carries socket events from background threads to the scripts. AddEvent puts them in the static
 * mEvents under the lock; once a frame update moves them to s_taken, which the main thread uses
 * without the lock, and delivers from the front until the time budget is spent. Received frames go
 * through deliverBatch and can be split over frames, other events go through deliver. Each event's
 * cost is added to s_queuedBytes when queued and taken off when it is popped, and the socket
 * client consults that sum to decide whether to go on reading.
 */
#include "shell/net/NetworkManager.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaState.h"
#include "shell/net/ByteBuffer.h"
#include "shell/net/Protocal.h"
#include "shell/net/SocketClient.h"
#include "shell/script/LuaClient.h"
#include "shell/script/NetBindings.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <type_traits>
#include <variant>

namespace nacre {

namespace {
constexpr size_t kEventCost = 64;

// Batches count by capacity, since that is the memory they hold however few bytes are used: a
// capacity of 4096 costs 4160. Texts and script values count only the fixed part.
size_t eventBytes(const MessgeEvent& event)
{
    if (auto* batch = std::get_if<std::unique_ptr<FrameBatch>>(&event.arg))
        return kEventCost + (*batch ? (*batch)->bytes.capacity() : 0);
    auto* buffer = std::get_if<std::shared_ptr<ByteBuffer>>(&event.arg);
    return kEventCost + (buffer && *buffer ? (*buffer)->GetLength() : 0);
}

// A batch of 10 frames with 4 delivered counts as 6; an event without a batch counts as 1.
size_t messages(const MessgeEvent& event)
{
    auto* batch = std::get_if<std::unique_ptr<FrameBatch>>(&event.arg);
    return batch && *batch ? (*batch)->waiting() : 1;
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
            // The swap keeps the locked part short: the events are destroyed with `stale`, after
            // the lock is released.
            std::lock_guard lock(m_lockObject);
            stale.swap(mEvents);
            s_queuedBytes = 0;
        }
        s_taken.clear();
    }
}

void NetworkManager::awake()
{
    s_instance = this;
    if (const Value* ms = AppConfig::find("socket.frameBudgetMs")) {
        // A value of 0 is allowed, because update looks at the clock only after handling an event.
        // A rejected value leaves the default in place.
        if (ms->isNumber() && ms->asNumber() >= 0 && ms->asNumber() <= 1000)
            deliveryBudget = ms->asNumber() / 1000;
        else
            Log::warning("Failed to read app.json 'socket.frameBudgetMs': a number of milliseconds from 0 to 1000 "
                         "expected; the socket channel keeps " + std::to_string(int(deliveryBudget * 1000 + 0.5)) +
                         " ms");
    }
}

void NetworkManager::onDestroy() { shutDown(); }

void NetworkManager::shutDown()
{
    // Both onDestroy and the destructor come here, so the second call must do nothing. Once set,
    // the flag also keeps ConnectServer and SendConnect from making a new client.
    if (m_down)
        return;
    m_down = true;
    Disconnect();
    socket.reset();
    // Scripts may have put another manager in s_instance, and that one must stay.
    if (s_instance.get() == this)
        s_instance = nullptr;
    Log::info("~NetworkManager was destroy");
}

SocketClient& NetworkManager::client()
{
    // Both callbacks capture nothing and use only static members, so they do not depend on this
    // object while the client's thread calls them.
    if (!socket)
        socket = std::make_unique<SocketClient>([](int32_t code, MessgeEventArg value) { AddEvent(code, std::move(value)); },
                                                [] { return queuedBytes() > maxQueuedBytes; });
    return *socket;
}

void NetworkManager::ConnectServer(const std::string& host, int32_t port, LuaFunction success, LuaFunction failure)
{
    // Stored before connecting, so they are in place when the outcome is delivered.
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
    // ToBytes throws on a closed buffer, so sending the same buffer twice raises an error. The
    // buffer is closed even when there is no connection, and the message is then dropped.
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
    // Added before the event becomes visible in a queue; otherwise update could subtract the cost
    // first and wrap the unsigned sum.
    s_queuedBytes += event.cost;
    // True only for calls made by scripts during delivery. They append to s_taken directly, which
    // needs no lock because only the main thread touches it.
    if (s_deliverer.load() == std::this_thread::get_id()) {
        s_taken.push_back(std::move(event));
        return;
    }
    std::lock_guard lock(m_lockObject);
    mEvents.push_back(std::move(event));
}

size_t NetworkManager::pendingEvents()
{
    size_t n = 0;
    for (const MessgeEvent& event : s_taken)
        n += messages(event);
    std::lock_guard lock(m_lockObject);
    for (const MessgeEvent& event : mEvents)
        n += messages(event);
    return n;
}

void NetworkManager::CallMethod(const std::string& func, const std::vector<LuaRef>& args)
{
    LuaState* state = LuaClient::GetMainState();
    lua_State* L = state ? state->running() : nullptr;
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
    // Lua guarantees only a small number of free stack slots, so room for all arguments is
    // reserved before they are pushed.
    lua_checkstack(L, int(args.size()) + 1);
    for (const LuaRef& arg : args)
        arg.push(L);
    LuaState::callTraced(L, guard.top, int(args.size()), 0);
}

void NetworkManager::OnInit() { LuaClient::Call("Start"); }

void NetworkManager::Unload() { LuaClient::Call("Unload"); }

void NetworkManager::update()
{
    double deadline = deliveryClock() + deliveryBudget;
    {
        // The whole queue at once: one lock a frame here, against one a read on the io thread.
        std::lock_guard lock(m_lockObject);
        // Events left over from the last frame are older, so new ones go behind them; with none
        // left, a swap avoids moving each element.
        if (s_taken.empty())
            s_taken.swap(mEvents);
        else
            std::move(mEvents.begin(), mEvents.end(), std::back_inserter(s_taken));
        mEvents.clear();
    }
    s_deliverer = std::this_thread::get_id();
    // Scripts run outside the lock; an event queued meanwhile by a script joins s_taken (whose
    // elements stay in place as it grows), one queued by the io thread waits for the next frame.
    while (!s_taken.empty()) {
        MessgeEvent& event = s_taken.front();
        if (auto* batch = std::get_if<std::unique_ptr<FrameBatch>>(&event.arg)) {
            deliverBatch(**batch, deadline);
            // Leaves before the pop, so the batch stays at the front with its position, and its
            // cost stays counted in full.
            if ((*batch)->waiting() > 0)
                break; // out of time within the read; the rest goes first next frame
            FrameBatch::give(std::move(*batch));
        } else {
            // A failing event is logged and still popped below, so it cannot hold up the events
            // behind it.
            try {
                deliver(event);
            } catch (const std::exception& e) {
                Log::error("Failed to deliver socket event " + std::to_string(event.evtId) + ": " + e.what());
            }
        }
        // Uses the cost stored at queueing, as the size may differ by now: the batch has been
        // given away, or a script has closed the buffer.
        s_queuedBytes -= event.cost;
        s_taken.pop_front();
        if (deliveryClock() >= deadline)
            break;
    }
    // A default id matches no running thread, so from here on the main thread's AddEvent calls go
    // to mEvents again.
    s_deliverer = std::thread::id();
}

void NetworkManager::deliverBatch(FrameBatch& batch, double deadline)
{
    // Marks every frame as delivered, so waiting() is 0 and update releases the batch instead of
    // trying it again each frame.
    auto drop = [&batch] {
        batch.delivered = batch.count;
        batch.at = batch.bytes.size();
    };
    LuaState* state = LuaClient::GetMainState();
    if (!state || !state->isOpen()) {
        Log::error("Failed to call Lua function onServerMessage: no script runtime is running");
        return drop();
    }
    // Caught here because update calls this outside its own try; an exception gives up the rest of
    // the batch.
    try {
        deliverFrames(*state, batch, deadline);
    } catch (const std::exception& e) {
        Log::error("Failed to deliver socket event " + std::to_string(Protocal::RecvData) + ": " + e.what());
        drop();
    }
}

void NetworkManager::deliver(MessgeEvent& event)
{
    // Calls the global function with the value in its own type; an event without a value passes
    // nil's counterpart, nullptr.
    auto callGlobal = [&event](const char* name) {
        std::visit(
            [name](auto& value) {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, std::monostate>)
                    LuaClient::Call(name, nullptr);
                else if constexpr (std::is_same_v<V, std::unique_ptr<FrameBatch>>)
                    return; // delivered by deliverBatch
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
