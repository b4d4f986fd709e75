/*
 * Plays interleaved stereo floats through an ALSA playback handle opened in non-blocking mode.
 * open() builds a device only once the handle is configured; after that framesWanted() reports the
 * room in the buffer and write() fills it. Both pass negative ALSA results to recover(), which
 * restarts the stream or, when that fails, closes the output. From then on m_pcm is null, so
 * framesWanted() answers 0 and write() does nothing.
 */
#include "engine/audio/AlsaAudioDevice.h"

#include "engine/core/Log.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace nacre {

namespace {

// ALSA prints its own complaints to stderr (a missing card is normal on build machines); the
// reason reaches the log through our error text instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kLatencyMicros = 100000;

} // namespace

std::unique_ptr<AlsaAudioDevice> AlsaAudioDevice::open(int rate, std::string* error)
{
    snd_lib_error_set_handler(quietAlsa);
    const char* name = "default";
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err >= 0)
        err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                                 unsigned(rate), 1, kLatencyMicros);
    if (err < 0) {
        // A failed snd_pcm_open leaves the handle null; only one whose parameters were refused has
        // to be closed here.
        if (pcm)
            snd_pcm_close(pcm);
        if (error)
            *error = std::string("Failed to open sound output '") + name + "': " + snd_strerror(err) + ".";
        return nullptr;
    }
    std::unique_ptr<AlsaAudioDevice> device(new AlsaAudioDevice());
    device->m_pcm = pcm;
    device->m_name = name;
    device->m_rate = rate;
    return device;
}

AlsaAudioDevice::~AlsaAudioDevice() { close(); }

bool AlsaAudioDevice::recover(long error)
{
    auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
    // On a non-blocking handle this only says the buffer is full; write() then returns with its
    // remaining frames unplayed instead of waiting.
    if (error == -EAGAIN)
        return false;
    // An underrun (a frame longer than the buffer) or a suspended card: start the stream again.
    if (snd_pcm_recover(pcm, int(error), 1) >= 0)
        return true;
    if (!m_warned) {
        m_warned = true;
        Log::warning(std::string("Sound output '") + m_name + "' failed: " + snd_strerror(int(error)) +
                     "; sounds play silently from now on.");
    }
    close();
    return false;
}

int AlsaAudioDevice::framesWanted(int)
{
    if (!m_pcm)
        return 0;
    snd_pcm_sframes_t room = snd_pcm_avail_update(static_cast<snd_pcm_t*>(m_pcm));
    if (room < 0) {
        if (!recover(room))
            return 0;
        room = m_pcm ? snd_pcm_avail_update(static_cast<snd_pcm_t*>(m_pcm)) : 0;
    }
    return room > 0 ? int(room) : 0;
}

void AlsaAudioDevice::write(const float* frames, int count)
{
    while (m_pcm && count > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(static_cast<snd_pcm_t*>(m_pcm), frames, snd_pcm_uframes_t(count));
        if (n < 0) {
            if (!recover(n))
                return;
            continue;
        }
        // A write may take fewer frames than offered: 300 of 480 moves the pointer on by 600
        // floats and leaves 180 frames for the next round.
        frames += n * kChannels;
        count -= int(n);
    }
}

void AlsaAudioDevice::close()
{
    if (!m_pcm)
        return;
    auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
    // Cleared first, so a second call, such as the destructor's after recover() has closed the
    // output, returns at once.
    m_pcm = nullptr;
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
}

} // namespace nacre
