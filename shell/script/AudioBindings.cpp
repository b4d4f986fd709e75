// The script face of the audio manager.
#include "engine/core/Routine.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/audio/AudioManager.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

namespace {

AudioManager* instance() { return AudioManager::instance(); }

// The routine runs on the manager; scripts only start it.
void loadAudioSource(AudioManager& am, const std::string& audioName)
{
    am.startRoutine(am.LoadAudioSource(audioName));
}

} // namespace

void bindAudioTypes(LuaState& state)
{
    LuaClass<AudioManager, Behaviour>(state, "AudioManager")
        .method<&AudioManager::Clear>("Clear")
        .method<&AudioManager::PlayAudio>("PlayAudio")
        .method<&AudioManager::PlaySingleAudio>("PlaySingleAudio")
        .method<&AudioManager::PlayBackAudio>("PlayBackAudio")
        .method<&loadAudioSource>("LoadAudioSource")
        .property<&AudioManager::enableAudio, &AudioManager::setEnableAudio>("enableAudio")
        .staticProperty<&instance>("instance");
}

} // namespace nacre
