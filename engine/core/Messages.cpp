/*
 * Collects messages under a mutex and hands them out in batches. deliver() takes the whole queue,
 * looks up each target by name in the World, and calls the handlers that the target's component
 * types register for the method. A failure is logged and the rest of the batch goes on.
 */
#include "engine/core/Messages.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <exception>
#include <mutex>
#include <vector>

namespace nacre {

namespace {
struct Message {
    std::string object, method, text;
};
std::mutex g_mutex;
std::vector<Message> g_queue;
} // namespace

void Messages::send(std::string objectName, std::string method, std::string text)
{
    std::lock_guard lock(g_mutex);
    g_queue.push_back({std::move(objectName), std::move(method), std::move(text)});
}

void Messages::clear()
{
    std::lock_guard lock(g_mutex);
    g_queue.clear();
}

size_t Messages::deliver()
{
    // Handlers run without the lock, so one may call send() without a deadlock; its message waits
    // for the next deliver().
    std::vector<Message> batch;
    {
        std::lock_guard lock(g_mutex);
        batch.swap(g_queue);
    }
    size_t delivered = 0;
    for (auto& m : batch) {
        SceneObject* target = World::get().find(m.object);
        if (!target) {
            // The message is lost, and with it whatever event it carried: an error, not a warning.
            Log::error("Failed to deliver message '" + m.method + "' to '" + m.object + "': no such active object.");
            continue;
        }
        // Weak handles are gathered before the first call, because a handler may destroy
        // components; one that has died by its turn is skipped.
        std::vector<std::pair<Handle<Component>, const MessageHandler*>> receivers;
        for (auto& c : target->components()) {
            const ComponentType* type = c->componentType();
            if (const MessageHandler* h = type ? type->findMessage(m.method) : nullptr)
                receivers.emplace_back(c.get(), h);
        }
        if (receivers.empty()) {
            Log::error("Failed to deliver message '" + m.method + "' to '" + m.object + "': no component accepts it.");
            continue;
        }
        for (auto& [handle, handler] : receivers) {
            Component* c = handle.get();
            if (!c)
                continue;
            try {
                handler->call(*c, m.text);
            } catch (const std::exception& e) {
                Log::error("Failed to deliver message '" + m.method + "' to '" + m.object + "': " + e.what());
            }
        }
        // Counts messages, not calls: one with three receivers adds 1, even if a handler threw.
        ++delivered;
    }
    return delivered;
}

} // namespace nacre
