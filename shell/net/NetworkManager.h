// The socket channel's component: what the scripts talk to. It owns the event queue that the
// socket client's background thread fills, and delivers it on the main thread once per frame,
// handing each event to the scripts within a time budget.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaTable.h"
#include "shell/net/MessgeEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nacre {

class SocketClient;

class NetworkManager : public Behaviour {
public:
    NetworkManager();
    ~NetworkManager() override;

    // The component; set when one is created, and scripts may set it.
    static NetworkManager* Instance() { return s_instance.get(); }
    static void setInstance(NetworkManager* manager) { s_instance = manager; }

    // Stores the two functions, then starts connecting; the outcome arrives in a later frame.
    void ConnectServer(const std::string& host, int32_t port, LuaFunction success, LuaFunction failure);
    bool IsConnected() const;
    // Closes the connection; the scripts hear "onDisconnectBySocket" once its read has ended.
    void Disconnect();
    // Sends exactly the buffer's bytes, then closes the buffer.
    void SendMessage(ByteBuffer& buffer);
    // Creates the socket client if there is none.
    void SendConnect();
    // Any thread: queues an event as if the channel had produced it. Queued by a script while
    // the delivery runs, it is delivered in the same frame.
    static void AddEvent(int32_t code, MessgeEventArg value, LuaTable table = {});
    // Calls the global script function `func` with the values.
    void CallMethod(const std::string& func, const std::vector<LuaRef>& args);
    // The global script functions "Start" and "Unload".
    void OnInit();
    void Unload();

    // Main thread. Events waiting for delivery, each received message counted.
    static size_t pendingEvents();
    // Memory the waiting events hold (the buffers of received frames and of queued ByteBuffers,
    // and a fixed cost per event); above maxQueuedBytes the socket stops reading until the
    // scripts have caught up.
    static size_t queuedBytes() { return s_queuedBytes.load(); }
    static inline size_t maxQueuedBytes = 4u << 20;
    // Real seconds a frame spends delivering: each frame delivers what was queued when it began
    // (and what scripts queue meanwhile) in order until this is spent; the rest waits, in order,
    // for the next frame. At least one event is delivered per frame.
    static inline double deliveryBudget = 0.004;

    LuaFunction OnConnectSuccFunc;
    LuaFunction OnConnectFailFunc;

    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    SocketClient& client();
    void deliver(MessgeEvent& event);
    static void deliverBatch(FrameBatch& batch, double deadline);
    void shutDown();

    static inline std::mutex m_lockObject;
    static inline std::deque<MessgeEvent> mEvents;
    // Main thread: events taken from mEvents and not yet delivered, oldest first.
    static inline std::deque<MessgeEvent> s_taken;
    // The main thread while it delivers, so that its own AddEvent calls join s_taken.
    static inline std::atomic<std::thread::id> s_deliverer{};
    static inline Handle<NetworkManager> s_instance;
    static inline int s_live = 0;
    static inline std::atomic<size_t> s_queuedBytes{0};
    std::unique_ptr<SocketClient> socket;
    bool m_down = false;
};

} // namespace nacre
