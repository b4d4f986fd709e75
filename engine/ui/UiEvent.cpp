/*
 * Delivers the calls that a template stores in an event, and converts them to and from Value. A
 * call goes from its target handle to a message lookup on each component of the target; a missing
 * target or an unhandled message ends in a warning, and a std::exception from a handler is logged,
 * so UiEvent::invoke() goes on to its next call. Loading is stricter than running: a malformed
 * call throws FieldError.
 */
#include "engine/ui/UiEvent.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

#include <cmath>

namespace nacre {

namespace detail {

namespace {
std::string ownerText(const Component* owner)
{
    return owner && owner->sceneObject() ? " of '" + owner->sceneObject()->path() + "'" : std::string();
}
} // namespace

void reportListenerFailure(const Component* owner, const char* event, const char* what)
{
    Log::error(std::string("Failed to run a listener of ") + event + ownerText(owner) + ": " + what);
}

void invokePersistent(const PersistentCall& call, const Component* owner, const char* event)
{
    SceneObject* target = call.target.get();
    if (!target) {
        Log::warning(std::string("A call of ") + event + ownerText(owner) + " to '" + call.method +
                     "' has no target (it was destroyed or never set); skipped.");
        return;
    }
    try {
        if (call.method == "SetActive") {
            // Anything but "false" and "0" activates, so an empty argument does too.
            target->setActive(call.argument != "false" && call.argument != "0");
            return;
        }
        bool handled = false;
        // Handles are collected first because a handler may add or destroy components; one
        // destroyed by an earlier handler then reads as null and is passed over.
        std::vector<Handle<Component>> comps;
        for (auto& c : target->components())
            comps.emplace_back(c.get());
        for (auto& h : comps) {
            Component* c = h.get();
            const ComponentType* t = c ? c->componentType() : nullptr;
            const MessageHandler* m = t ? t->findMessage(call.method) : nullptr;
            if (!m)
                continue;
            handled = true;
            m->call(*c, call.argument);
        }
        if (!handled)
            Log::warning(std::string("A call of ") + event + ownerText(owner) + " to '" + call.method + "' on '" +
                         target->path() + "': no component there takes that message.");
    } catch (const std::exception& e) {
        reportListenerFailure(owner, event, e.what());
    }
}

} // namespace detail

namespace {
std::string numberText(double d)
{
    // Whole numbers lose their decimals, 3.0 giving "3" and 0.5 giving "0.500000"; the bound keeps
    // the cast inside long long, and infinity and NaN fall through to the last line.
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<long long>(d));
    return std::to_string(d);
}
} // namespace

Value ValueTraits<PersistentCall>::to(const PersistentCall& c)
{
    Value::Members m;
    m.emplace_back("target", c.target ? Value(c.target) : Value());
    m.emplace_back("method", c.method);
    m.emplace_back("argument", c.argument);
    return m;
}

void ValueTraits<PersistentCall>::from(const Value& v, PersistentCall& out)
{
    if (!v.isObject())
        throw FieldError(std::string("expected a call {\"target\", \"method\", \"argument\"}, got ") + v.typeName());
    // Clears what an earlier load left, so a call without target or argument does not keep the old
    // ones.
    out = {};
    if (const Value* t = v.find("target"))
        ValueTraits<Handle<SceneObject>>::from(*t, out.target);
    const Value* m = v.find("method");
    if (!m || !m->isString() || m->asString().empty())
        throw FieldError("a call needs a \"method\" name");
    out.method = m->asString();
    if (const Value* a = v.find("argument")) {
        if (a->isString())
            out.argument = a->asString();
        else if (a->isNumber() || a->isBool())
            out.argument = a->isBool() ? (a->asBool() ? "true" : "false") : numberText(a->asNumber());
        else if (!a->isNull())
            throw FieldError(std::string("a call's \"argument\" must be text, got ") + a->typeName());
    }
}

} // namespace nacre
