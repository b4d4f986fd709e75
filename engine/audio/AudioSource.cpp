/*
 * Turns play, pause, seek and volume calls on a scene object into voices of the shared mixer: one
 * main voice for the clip, and a list of one-shot voices that each keep their own clip. Starting a
 * voice puts the source on the mixer's list, after which sync carries the current settings to the
 * voices and drops the one-shots that ended. A voice can end by itself, so m_playing records just
 * that a play was begun, and the queries ask the mixer as well.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioMixer.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cmath>

namespace nacre {

AudioSource::~AudioSource()
{
    stop();
    if (m_inMixer)
        AudioMixer::get().removeSource(this);
}

void AudioSource::listWithMixer()
{
    if (!m_inMixer)
        AudioMixer::get().addSource(this);
}

void AudioSource::setClip(AudioClipPtr clip)
{
    // Assigning the clip already held leaves its play running; a different one ends the main play
    // but not the one-shots.
    if (clip == m_clip)
        return;
    m_playing = m_paused = false;
    AudioMixer::get().stop(m_main);
    m_clip = std::move(clip);
}

void AudioSource::setVolume(float volume)
{
    // std::clamp would pass a NaN straight through, so a NaN keeps the previous volume.
    m_volume = std::isnan(volume) ? m_volume : std::clamp(volume, 0.0f, 1.0f);
    AudioMixer& mixer = AudioMixer::get();
    mixer.set(m_main, gain(), loop, m_paused);
    for (auto& shot : m_oneShots)
        mixer.set(shot.voice, gain() * shot.scale, false, false);
}

// m_playing stays true after a clip runs out, so the voice must also still be alive.
bool AudioSource::isPlaying() const { return m_playing && !m_paused && AudioMixer::get().alive(m_main); }

bool AudioSource::isPaused() const { return m_playing && m_paused && AudioMixer::get().alive(m_main); }

void AudioSource::play()
{
    if (!isActiveAndEnabled()) {
        Log::warning("Cannot play the audio source of '" + (sceneObject() ? sceneObject()->path() : std::string("?")) +
                     "': it is disabled or inactive.");
        return;
    }
    AudioMixer& mixer = AudioMixer::get();
    mixer.stop(m_main);
    m_paused = false;
    m_main = mixer.start(m_clip, gain(), loop, false);
    // A refused start gives a null voice, which leaves the source not playing.
    m_playing = bool(m_main);
    if (m_playing)
        listWithMixer();
}

void AudioSource::stop()
{
    m_playing = m_paused = false;
    AudioMixer& mixer = AudioMixer::get();
    mixer.stop(m_main);
    for (auto& shot : m_oneShots)
        mixer.stop(shot.voice);
    m_oneShots.clear();
}

void AudioSource::pause()
{
    if (!m_playing)
        return;
    m_paused = true;
    AudioMixer::get().set(m_main, gain(), loop, true);
}

void AudioSource::unPause()
{
    m_paused = false;
    AudioMixer::get().set(m_main, gain(), loop, false);
}

float AudioSource::time() const
{
    if (!m_playing || !m_clip || m_clip->frequency() <= 0)
        return 0.0f;
    return float(AudioMixer::get().position(m_main) / m_clip->frequency());
}

void AudioSource::setTime(float seconds)
{
    AudioMixer& mixer = AudioMixer::get();
    if (!m_playing || !mixer.alive(m_main) || std::isnan(seconds))
        return;
    const double rate = m_clip->frequency();
    // The last frame is the limit: with 88200 frames at 44100 Hz, 5 seconds asks for frame 220500
    // and gets 88199. An empty clip gives 0 rather than -1, which keeps the clamp's bounds in
    // order.
    double last = double(std::max<int64_t>(m_clip->frames() - 1, 0));
    mixer.seek(m_main, std::clamp(double(seconds) * rate, 0.0, last));
}

void AudioSource::playOneShot(AudioClipPtr clip, float volumeScale)
{
    if (!isActiveAndEnabled()) {
        Log::warning("Cannot play a one-shot on the audio source of '" +
                     (sceneObject() ? sceneObject()->path() : std::string("?")) + "': it is disabled or inactive.");
        return;
    }
    OneShot shot;
    // There is no upper bound here: a scale of 2 on a source at volume 0.5 starts at gain 1.
    shot.scale = std::isnan(volumeScale) ? 1.0f : std::max(volumeScale, 0.0f);
    shot.voice = AudioMixer::get().start(clip, gain() * shot.scale, false, false);
    if (!shot.voice)
        return;
    shot.clip = std::move(clip);
    m_oneShots.push_back(std::move(shot));
    listWithMixer();
}

size_t AudioSource::oneShotCount() const
{
    AudioMixer& mixer = AudioMixer::get();
    // Ended shots stay in the list until the next sync, so its size alone could be too high.
    return size_t(std::count_if(m_oneShots.begin(), m_oneShots.end(), [&](const OneShot& s) { return mixer.alive(s.voice); }));
}

bool AudioSource::sync()
{
    AudioMixer& mixer = AudioMixer::get();
    // A clip destroyed while it plays (its bundle unloaded with its objects) falls silent.
    if (m_clip && m_clip->isDestroyed())
        mixer.stop(m_main);
    // mute and loop are plain fields without a setter, so this is where a change to them reaches a
    // running voice.
    if (mixer.alive(m_main))
        mixer.set(m_main, gain(), loop, m_paused);
    std::erase_if(m_oneShots, [&](OneShot& s) {
        if (s.clip->isDestroyed())
            mixer.stop(s.voice);
        if (!mixer.alive(s.voice))
            return true;
        mixer.set(s.voice, gain() * s.scale, false, false);
        return false;
    });
    return mixer.alive(m_main) || !m_oneShots.empty();
}

void AudioSource::onEnable()
{
    if (playOnAwake && !m_awakePlayed) {
        // Set before play, so a later enable does not start the clip again even if this start is
        // refused.
        m_awakePlayed = true;
        play();
    }
}

void AudioSource::onDisable() { stop(); }

void AudioSource::onDestroy()
{
    stop();
    if (m_inMixer)
        AudioMixer::get().removeSource(this);
}

void registerAudioTypes()
{
    ComponentRegistry::add<AudioSource>("AudioSource")
        .property<AudioSource, AudioClipPtr>("clip", &AudioSource::clip, &AudioSource::setClip)
        .property<AudioSource, float>("volume", &AudioSource::volume, &AudioSource::setVolume)
        .field("mute", &AudioSource::mute)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake);
    // The static initialiser runs once, so a repeated call does not add a second mixing hook.
    static int hook = Player::addHook(FramePhase::EndOfFrame, [] { AudioMixer::get().update(); });
    (void)hook;
}

} // namespace nacre
