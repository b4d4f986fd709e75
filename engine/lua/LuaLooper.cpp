/*
 * Drives three script tables from the engine's frame callbacks. Each callback goes through
 * ready(), which on its first pass turns the tables into registry references and afterwards only
 * checks that no lookup failed and the state is still open. setState() has to come first: until
 * then ready() answers false and the ticks do nothing.
 */
#include "engine/lua/LuaLooper.h"

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaState.h"

namespace nacre {

void LuaLooper::setState(LuaState& state)
{
    m_state = &state;
    m_life = state.life();
    m_looked = false;
}

// m_state is a raw pointer, so the shared life record decides whether it may still be used.
LuaState* LuaLooper::state() const { return m_life && m_life->L ? m_state : nullptr; }

bool LuaLooper::ready()
{
    if (m_failed || !state())
        return false;
    if (m_looked)
        return true;
    m_looked = true;
    lua_State* L = m_state->running();
    struct Target {
        const char* name;
        LuaRef* ref;
    } targets[] = {{"UpdateBeat", &m_update}, {"LateUpdateBeat", &m_lateUpdate}, {"FixedUpdateBeat", &m_fixedUpdate}};
    for (auto& t : targets) {
        // Drops the looked-up value after each pass; the LuaRef holds its own registry reference.
        LuaStackGuard guard(L);
        if (!LuaState::pushGlobal(L, t.name) || !lua_istable(L, -1)) {
            m_failed = true;
            World::get().destroy(this);
            throw LuaError(std::string("Lua table ") + t.name + " not exists");
        }
        *t.ref = LuaRef(L, -1);
    }
    return true;
}

void LuaLooper::start() { ready(); }

void LuaLooper::update()
{
    if (ready())
        m_update.call(Time::deltaTime(), Time::unscaledDeltaTime());
}

void LuaLooper::lateUpdate()
{
    if (ready())
        m_lateUpdate.call();
}

void LuaLooper::fixedUpdate()
{
    if (ready())
        m_fixedUpdate.call(Time::fixedDeltaTime());
}

void LuaLooper::onDestroy()
{
    m_update.release();
    m_lateUpdate.release();
    m_fixedUpdate.release();
}

} // namespace nacre
