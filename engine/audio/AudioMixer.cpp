#include "engine/audio/AudioMixer.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Time.h"

#include <algorithm>
#include <cmath>

namespace nacre {

AudioMixer& AudioMixer::get()
{
    static AudioMixer* mixer = new AudioMixer(); // lives past static destruction: sources may outlive it
    return *mixer;
}

AudioMixer::AudioMixer() : m_device(std::make_unique<NullAudioDevice>()) {}

void AudioMixer::setDevice(std::unique_ptr<AudioDevice> device)
{
    if (m_device)
        m_device->close();
    m_device = device ? std::move(device) : std::make_unique<NullAudioDevice>();
    m_pendingFrames = 0;
}

void AudioMixer::add(AudioSource* source)
{
    source->m_inMixer = true;
    m_sources.push_back(source);
}

void AudioMixer::remove(AudioSource* source)
{
    source->m_inMixer = false;
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it == m_sources.end())
        return;
    if (m_mixing)
        *it = nullptr;
    else
        m_sources.erase(it);
}

void AudioMixer::mix(float* out, int count)
{
    std::fill(out, out + size_t(count) * AudioDevice::kChannels, 0.0f);
    const int rate = outputRate();
    m_mixing = true;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        AudioSource* s = m_sources[i];
        if (s && !s->mixInto(out, count, rate)) {
            s->m_inMixer = false;
            m_sources[i] = nullptr;
        }
    }
    m_mixing = false;
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), nullptr), m_sources.end());
    for (size_t i = 0; i < size_t(count) * AudioDevice::kChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void AudioMixer::update()
{
    double now = Time::unscaledTime();
    if (m_lastTime < 0 || now < m_lastTime) {
        m_lastTime = now;
        m_pendingFrames = 0;
        return;
    }
    // A stall longer than a second is not made up for in a burst of sound.
    double elapsed = std::min(now - m_lastTime, 1.0);
    m_lastTime = now;
    m_pendingFrames += elapsed * outputRate();
    int byClock = int(std::floor(m_pendingFrames + 1e-6));
    m_pendingFrames = std::max(0.0, m_pendingFrames - byClock);
    int count = std::min(m_device->framesWanted(byClock), outputRate());
    if (count <= 0)
        return;
    m_buffer.resize(size_t(count) * AudioDevice::kChannels);
    mix(m_buffer.data(), count);
    m_device->write(m_buffer.data(), count);
}

} // namespace nacre
