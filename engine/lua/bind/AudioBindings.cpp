// The audio types in script: clips and sources.
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"

namespace nacre {

// After the scene types: the clip is an asset, the source a behaviour.
void bindAudioTypes(LuaState& state)
{
    // Length, channels and frequency have getters only, so a script cannot alter a clip through
    // these names.
    LuaClass<AudioClip, Asset>(state, "AudioClip", "A sound.")
        .readonly<&AudioClip::length>("length", "Its length in seconds.")
        .readonly<&AudioClip::channels>("channels", "Its number of channels.")
        .readonly<&AudioClip::frequency>("frequency", "Its sample rate in hertz.");
    // Clip, volume and time are written through setters, while mute, loop and playOnAwake are
    // members written directly, so assigning those three runs no further code at that moment.
    // PlayOneShot has two forms: with a volumeScale the member function is called as it is, and
    // without one the lambda calls it with the clip alone, so that the C++ default applies. The
    // lambda owns its clip pointer and moves it on, which spares a second copy of the pointer.
    LuaClass<AudioSource, Behaviour>(state, "AudioSource", "Plays a clip, or one-shot sounds over it.")
        .property<&AudioSource::clip, &AudioSource::setClip>("clip", "The clip it plays.")
        .property<&AudioSource::volume, &AudioSource::setVolume>("volume", "Its volume, 0 to 1.")
        .property<&AudioSource::mute>("mute", "Whether it is silenced.")
        .property<&AudioSource::loop>("loop", "Whether the clip starts over at its end.")
        .property<&AudioSource::playOnAwake>("playOnAwake", "Whether it plays when its object becomes active.")
        .property<&AudioSource::time, &AudioSource::setTime>("time", "The playing position, in seconds.")
        .readonly<&AudioSource::isPlaying>("isPlaying", "Whether the clip plays now.")
        .method<&AudioSource::play>("Play", "Plays the clip from the start.")
        .method<&AudioSource::stop>("Stop", "Stops the clip.")
        .method<&AudioSource::pause>("Pause", "Pauses the clip.")
        .method<&AudioSource::unPause>("UnPause", "Plays on after a pause.")
        .method<&AudioSource::playOneShot, [](AudioSource& s, AudioClipPtr clip) { s.playOneShot(std::move(clip)); }>(
            "PlayOneShot", "clip, volumeScale", "Plays a clip once over whatever plays.");
}

} // namespace nacre
