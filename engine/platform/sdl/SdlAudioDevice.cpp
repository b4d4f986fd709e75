/*
 * Opens a sound output in SDL and lets SDL's audio thread fill its buffers through callback(). The
 * device opens paused and without a renderer; start() sets the renderer and lets the sound run,
 * and close() ends both. A nonzero m_device means that a device is open and the audio subsystem is
 * held.
 */
#include "engine/platform/sdl/SdlAudioDevice.h"
#include "engine/platform/sdl/SdlLog.h"

#include <SDL.h>

#include <cstring>

namespace nacre {

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(int rate, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<SdlAudioDevice> {
        if (error)
            *error = "No sound output: " + why + ".";
        return nullptr;
    };
    if (rate <= 0)
        return fail("the sample rate " + std::to_string(rate) + " is not positive");
    routeSdlLog();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return fail(SDL_GetError());
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice());
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kBufferFrames;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = device.get();
    // No format changes allowed: SDL converts to whatever the card takes, so the mixer's frames
    // always mean the same.
    device->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->m_device == 0) {
        // Copied before the shutdown, which could replace SDL's message. With m_device still 0 the
        // destructor's close() returns early, so the subsystem is released once.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return fail(why);
    }
    device->m_rate = rate;
    const char* driver = SDL_GetCurrentAudioDriver();
    device->m_driver = driver ? driver : "?";
    return device;
}

SdlAudioDevice::~SdlAudioDevice() { close(); }

bool SdlAudioDevice::start(AudioRenderer& renderer)
{
    if (!m_device)
        return false;
    // The lock keeps the callback from running while the pointer it reads changes.
    SDL_LockAudioDevice(m_device);
    m_renderer = &renderer;
    SDL_UnlockAudioDevice(m_device);
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlAudioDevice::callback(void* user, uint8_t* stream, int bytes)
{
    auto* self = static_cast<SdlAudioDevice*>(user);
    // A frame is one float per channel: with two channels, 8192 bytes make 1024 frames.
    int frames = bytes / int(sizeof(float) * kChannels);
    if (self->m_renderer)
        self->m_renderer->render(reinterpret_cast<float*>(stream), frames);
    else
        std::memset(stream, 0, size_t(bytes));
}

void SdlAudioDevice::close()
{
    // Makes a second close harmless, as when the destructor follows an explicit one.
    if (!m_device)
        return;
    // Returns once the callback has run for the last time.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_renderer = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace nacre
