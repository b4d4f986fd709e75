// The per-frame ticker: calls the script tables UpdateBeat (with the frame's delta and unscaled
// delta), LateUpdateBeat and FixedUpdateBeat (with the fixed delta) as the frame runs.
#pragma once

#include "engine/core/Component.h"
#include "engine/lua/LuaRef.h"

#include <memory>

namespace nacre {

class LuaState;

class LuaLooper : public Behaviour {
public:
    // The state whose tables it ticks; the looper stops by itself once that state closes.
    void setState(LuaState& state);
    LuaState* state() const;

    // The first run looks the three tables up. A missing one raises "Lua table {name} not
    // exists" and destroys the looper, so that no tick ever runs.
    void start() override;
    void update() override;
    void lateUpdate() override;
    void fixedUpdate() override;
    void onDestroy() override;

private:
    bool ready();
    std::shared_ptr<LuaStateLife> m_life;
    LuaState* m_state = nullptr;
    LuaRef m_update, m_lateUpdate, m_fixedUpdate;
    bool m_looked = false;
    bool m_failed = false;
};

} // namespace nacre
