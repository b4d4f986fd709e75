// SDL's own messages (a driver's complaints, the disk driver's notice) go to the engine log
// instead of stderr, so they reach the log file and tests' captures like every other line.
#pragma once

namespace nacre {

void routeSdlLog();

} // namespace nacre
