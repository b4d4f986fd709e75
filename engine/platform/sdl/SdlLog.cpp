/*
 * Gives SDL a callback that marks each message with "SDL: " and logs warnings and worse as
 * warnings, the rest as information.
 */
#include "engine/platform/sdl/SdlLog.h"

#include "engine/core/Log.h"

#include <SDL.h>

#include <string>

namespace nacre {

namespace {

void toLog(void*, int, SDL_LogPriority priority, const char* message)
{
    std::string line = std::string("SDL: ") + (message ? message : "");
    if (priority >= SDL_LOG_PRIORITY_WARN)
        Log::warning(line);
    else
        Log::info(line);
}

} // namespace

void routeSdlLog() { SDL_LogSetOutputFunction(&toLog, nullptr); }

} // namespace nacre
