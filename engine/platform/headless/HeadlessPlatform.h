// No window, no system events, no sound card: tests, `--headless` and machines without a display.
// Input comes from the input replay; sound goes to the null device unless a file was asked for.
#pragma once

#include "engine/audio/null/NullAudioDevice.h"
#include "engine/platform/Platform.h"

namespace nacre {

class HeadlessPlatform : public Platform {
public:
    std::string describe() const override { return "headless"; }
    void pollEvents() override {}
    std::unique_ptr<AudioDevice> openAudio(int rate, std::string*) override
    {
        return std::make_unique<NullAudioDevice>(rate);
    }
};

} // namespace nacre
