// The script face of the audio manager.
#include "engine/core/Routine.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/audio/AudioManager.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

namespace {

// Bound by address as the getter of the instance property, so the manager is asked for when a
// script reads it, not while the types are being registered.
AudioManager* instance() { return AudioManager::instance(); }

// The routine runs on the manager; scripts only start it.
void loadAudioSource(AudioManager& am, const std::string& audioName)
{
    // LoadAudioSource only produces a routine, which has to be started to do its work. The script
    // gets no result and no signal that the sound is ready.
    am.startRoutine(am.LoadAudioSource(audioName));
}

} // namespace

// Binds the manager's methods directly except for LoadAudioSource, which goes through the wrapper
// above. enableAudio is given a getter and a setter, so a script's assignment runs setEnableAudio
// and its effect on playing sounds instead of merely storing a flag.
void bindAudioManagerTypes(LuaState& state)
{
    LuaClass<AudioManager, Behaviour>(state, "AudioManager",
                                      "Plays music, a single sound and effects, each loaded from the bundle of its name.")
        .method<&AudioManager::Clear>("Clear", "Stops and destroys every cached sound; recorded names stay.")
        .method<&AudioManager::PlayAudio>("PlayAudio", "audioName",
                                          "Plays an effect, restarting it if it plays; loads it first when needed.")
        .method<&AudioManager::PlaySingleAudio>("PlaySingleAudio", "audioName",
                                                "Plays one sound in place of the last; an empty name ends it.")
        .method<&AudioManager::PlayBackAudio>("PlayBackAudio", "audioName",
                                              "Plays one music track, remembered while sound is off; an empty name ends it.")
        .method<&loadAudioSource>("LoadAudioSource", "audioName",
                                  "Starts loading the sound's bundle (the name lower-cased) into the cache.")
        .property<&AudioManager::enableAudio, &AudioManager::setEnableAudio>(
            "enableAudio", "The sound switch; switching on restarts the music, off stops music and single sound.")
        .staticProperty<&instance>("instance", "The single manager, made on first use.");
}

} // namespace nacre
