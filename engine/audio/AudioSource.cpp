#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioMixer.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cmath>

namespace nacre {

namespace {

// Linear interpolation between neighbouring clip frames: cheap, and for game sounds between
// 22 and 48 kHz the aliasing it leaves is far below what a phone speaker shows.
// Returns false when a non-looping voice ran past its end.
bool addVoice(float* out, int count, const float* data, int64_t frames, int channels, double& position, double step,
              float gain, bool loop)
{
    if (frames <= 0)
        return false;
    const int right = channels > 1 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        if (position >= double(frames)) {
            if (!loop)
                return false;
            position = std::fmod(position, double(frames));
        }
        int64_t a = int64_t(position);
        int64_t b = a + 1;
        if (b >= frames)
            b = loop ? 0 : a;
        float t = float(position - double(a));
        const float* fa = data + a * channels;
        const float* fb = data + b * channels;
        out[2 * i] += gain * (fa[0] + (fb[0] - fa[0]) * t);
        out[2 * i + 1] += gain * (fa[right] + (fb[right] - fa[right]) * t);
        position += step;
    }
    if (position >= double(frames) && !loop)
        return false;
    return true;
}

} // namespace

AudioSource::~AudioSource()
{
    if (m_inMixer)
        AudioMixer::get().remove(this);
}

void AudioSource::setClip(AudioClipPtr clip)
{
    if (clip == m_clip)
        return;
    m_playing = m_paused = false;
    m_main = Voice{};
    m_clip = std::move(clip);
}

void AudioSource::setVolume(float volume)
{
    m_volume = std::isnan(volume) ? m_volume : std::clamp(volume, 0.0f, 1.0f);
}

bool AudioSource::startVoice(Voice& voice, const AudioClipPtr& clip)
{
    if (!clip || clip->isDestroyed() || clip->frequency() <= 0)
        return false;
    voice.samples = clip->samples();
    voice.channels = clip->channels();
    voice.rate = clip->frequency();
    voice.frames = int64_t(voice.samples->size()) / voice.channels;
    voice.position = 0;
    return voice.frames > 0;
}

void AudioSource::play()
{
    if (!isActiveAndEnabled()) {
        Log::warning("Cannot play the audio source of '" + (sceneObject() ? sceneObject()->path() : std::string("?")) +
                     "': it is disabled or inactive.");
        return;
    }
    m_paused = false;
    m_playing = startVoice(m_main, m_clip);
    if (m_playing && !m_inMixer)
        AudioMixer::get().add(this);
}

void AudioSource::stop()
{
    m_playing = m_paused = false;
    m_main.position = 0;
    m_oneShots.clear();
}

void AudioSource::pause()
{
    if (m_playing)
        m_paused = true;
}

void AudioSource::unPause() { m_paused = false; }

float AudioSource::time() const
{
    return m_playing && m_main.rate > 0 ? float(m_main.position / m_main.rate) : 0.0f;
}

void AudioSource::setTime(float seconds)
{
    if (!m_playing || m_main.rate <= 0 || std::isnan(seconds))
        return;
    double frame = std::clamp(double(seconds) * m_main.rate, 0.0, double(std::max<int64_t>(m_main.frames - 1, 0)));
    m_main.position = frame;
}

void AudioSource::playOneShot(AudioClipPtr clip, float volumeScale)
{
    if (!isActiveAndEnabled()) {
        Log::warning("Cannot play a one-shot on the audio source of '" +
                     (sceneObject() ? sceneObject()->path() : std::string("?")) + "': it is disabled or inactive.");
        return;
    }
    Voice voice;
    if (!startVoice(voice, clip))
        return;
    voice.gain = std::isnan(volumeScale) ? 1.0f : std::max(volumeScale, 0.0f);
    m_oneShots.push_back(std::move(voice));
    if (!m_inMixer)
        AudioMixer::get().add(this);
}

bool AudioSource::mixInto(float* out, int count, int outputRate)
{
    const float gain = mute ? 0.0f : m_volume;
    if (m_playing && !m_paused) {
        double step = double(m_main.rate) / outputRate;
        if (!addVoice(out, count, m_main.samples->data(), m_main.frames, m_main.channels, m_main.position, step, gain,
                      loop)) {
            m_playing = false;
            m_main.position = 0;
        }
    }
    for (auto it = m_oneShots.begin(); it != m_oneShots.end();) {
        double step = double(it->rate) / outputRate;
        if (addVoice(out, count, it->samples->data(), it->frames, it->channels, it->position, step, gain * it->gain,
                     false))
            ++it;
        else
            it = m_oneShots.erase(it);
    }
    return hasWork();
}

void AudioSource::onEnable()
{
    if (playOnAwake && !m_awakePlayed) {
        m_awakePlayed = true;
        play();
    }
}

void AudioSource::onDisable() { stop(); }

void AudioSource::onDestroy()
{
    stop();
    if (m_inMixer)
        AudioMixer::get().remove(this);
}

void registerAudioTypes()
{
    ComponentRegistry::add<AudioSource>("AudioSource")
        .property<AudioSource, AudioClipPtr>("clip", &AudioSource::clip, &AudioSource::setClip)
        .property<AudioSource, float>("volume", &AudioSource::volume, &AudioSource::setVolume)
        .field("mute", &AudioSource::mute)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake);
    static int hook = Player::addHook(FramePhase::EndOfFrame, [] { AudioMixer::get().update(); });
    (void)hook;
}

} // namespace nacre
