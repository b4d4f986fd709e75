// The audio types in script: clips and sources.
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"

namespace nacre {

// After the scene types: the clip is an asset, the source a behaviour.
void bindAudioTypes(LuaState& state)
{
    LuaClass<AudioClip, Asset>(state, "AudioClip")
        .readonly<&AudioClip::length>("length")
        .readonly<&AudioClip::channels>("channels")
        .readonly<&AudioClip::frequency>("frequency");
    LuaClass<AudioSource, Behaviour>(state, "AudioSource")
        .property<&AudioSource::clip, &AudioSource::setClip>("clip")
        .property<&AudioSource::volume, &AudioSource::setVolume>("volume")
        .property<&AudioSource::mute>("mute")
        .property<&AudioSource::loop>("loop")
        .property<&AudioSource::playOnAwake>("playOnAwake")
        .property<&AudioSource::time, &AudioSource::setTime>("time")
        .readonly<&AudioSource::isPlaying>("isPlaying")
        .method<&AudioSource::play>("Play")
        .method<&AudioSource::stop>("Stop")
        .method<&AudioSource::pause>("Pause")
        .method<&AudioSource::unPause>("UnPause")
        .method<&AudioSource::playOneShot, [](AudioSource& s, AudioClipPtr clip) { s.playOneShot(std::move(clip)); }>(
            "PlayOneShot");
}

} // namespace nacre
