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

constexpr int64_t kStreamBlock = 4096;

} // namespace

bool AudioSource::Voice::frame(int64_t index, float& left, float& right)
{
    const float* f = nullptr;
    if (samples) {
        if (index < 0 || index >= frames)
            return false;
        f = samples->data() + index * channels;
    } else if (index == 0 && !head.empty()) {
        f = head.data();
    } else {
        if (index < windowStart || index >= windowStart + windowFrames) {
            if (!stream)
                return false;
            if (streamAt != index) {
                if (!stream->seek(index))
                    return false;
                streamAt = index;
            }
            window.resize(size_t(kStreamBlock) * size_t(channels));
            windowStart = index;
            windowFrames = stream->read(window.data(), kStreamBlock);
            streamAt += windowFrames;
            if (windowFrames <= 0)
                return false;
        }
        f = window.data() + (index - windowStart) * channels;
    }
    left = f[0];
    right = f[channels > 1 ? 1 : 0];
    return true;
}

// Linear interpolation between neighbouring clip frames: cheap, and for game sounds between
// 22 and 48 kHz the aliasing it leaves is far below what a phone speaker shows.
bool AudioSource::Voice::mix(float* out, int count, double step, float voiceGain, bool loop)
{
    if (samples) {
        // Whole clips, the common case of many short effects: straight from the decoded frames.
        const float* data = samples->data();
        const int right = channels > 1 ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            if (position >= double(frames)) {
                if (!loop || frames <= 0)
                    return false;
                position = std::fmod(position, double(frames));
            }
            int64_t a = int64_t(position);
            int64_t b = a + 1 >= frames ? (loop ? 0 : a) : a + 1;
            float t = float(position - double(a));
            const float* fa = data + a * channels;
            const float* fb = data + b * channels;
            out[2 * i] += voiceGain * (fa[0] + (fb[0] - fa[0]) * t);
            out[2 * i + 1] += voiceGain * (fa[right] + (fb[right] - fa[right]) * t);
            position += step;
        }
        return loop || position < double(frames);
    }
    for (int i = 0; i < count; ++i) {
        if (frames <= 0)
            return false;
        if (position >= double(frames)) {
            if (!loop)
                return false;
            position = std::fmod(position, double(frames));
        }
        int64_t a = int64_t(position);
        int64_t b = a + 1 >= frames ? (loop ? 0 : a) : a + 1;
        float al, ar, bl, br;
        if (!frame(a, al, ar)) {
            // A stream shorter than its header said: it ends (or wraps) here.
            frames = a;
            --i;
            continue;
        }
        if (!frame(b, bl, br)) {
            bl = al;
            br = ar;
        }
        float t = float(position - double(a));
        out[2 * i] += voiceGain * (al + (bl - al) * t);
        out[2 * i + 1] += voiceGain * (ar + (br - ar) * t);
        position += step;
    }
    return loop || position < double(frames);
}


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
    voice = Voice{};
    voice.channels = clip->channels();
    voice.rate = clip->frequency();
    if (clip->streams()) {
        voice.stream = std::make_shared<AudioStream>(clip);
        if (!voice.stream->isOpen())
            return false;
        voice.frames = clip->frames();
        voice.window.resize(size_t(kStreamBlock) * size_t(voice.channels));
        voice.windowFrames = voice.stream->read(voice.window.data(), kStreamBlock);
        voice.streamAt = voice.windowFrames;
        if (voice.windowFrames <= 0)
            return false;
        voice.head.assign(voice.window.begin(), voice.window.begin() + voice.channels);
    } else {
        voice.samples = clip->samples();
        voice.frames = int64_t(voice.samples->size()) / voice.channels;
    }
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
        if (!m_main.mix(out, count, step, gain, loop)) {
            m_playing = false;
            m_main.position = 0;
        }
    }
    for (auto it = m_oneShots.begin(); it != m_oneShots.end();) {
        double step = double(it->rate) / outputRate;
        if (it->mix(out, count, step, gain * it->gain, false))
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
