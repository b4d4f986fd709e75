// The boot component: when the start-up scene starts, it drives the whole start-up as one
// routine: consent, services, content update, the bundle manifest, then the scripts.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace nacre {

class Routine;
class UpdateView;

class ClientProxy : public Behaviour {
public:
    void start() override;
    // The five steps of start-up; ends after step 4.
    Routine Init();
    // Adds the script runtime host, then the host bridge, to the boot object.
    void startLua();

    Handle<UpdateView> updateView;
    // The step Init is in (0 to 4), for the desktop player's progress and for tests.
    int step() const { return m_step; }
    bool finished() const { return m_finished; }

private:
    int m_step = 0;
    bool m_finished = false;
};

} // namespace nacre
