/*
 * Computes how long a frame should last: refresh periods when a vsync count is set, otherwise the
 * target frame rate, with 60 standing in for a rate of zero or less.
 */
#include "engine/core/QualitySettings.h"

#include "engine/core/Application.h"

#include <stdexcept>
#include <string>

namespace nacre {

void QualitySettings::setVSyncCount(int count)
{
    if (count < 0 || count > kMaxVSyncCount)
        throw std::invalid_argument("vSyncCount must be 0 to " + std::to_string(kMaxVSyncCount) + ", not " +
                                    std::to_string(count));
    s_vSyncCount = count;
}

double QualitySettings::frameInterval()
{
    if (s_vSyncCount > 0)
        return double(s_vSyncCount) / Screen::refreshRate();
    int fps = Application::targetFrameRate();
    return 1.0 / (fps > 0 ? fps : 60);
}

} // namespace nacre
