// Files built into the nacre binary: the application `nacre new` writes (its start-up scene and
// click sound are the example's own, so the two cannot drift apart).
#pragma once

#include <cstddef>
#include <vector>

namespace nacre::tools {

struct EmbeddedFile {
    const char* path; // relative to the new application's folder
    const unsigned char* bytes;
    size_t size;
};

const std::vector<EmbeddedFile>& newGameFiles();

} // namespace nacre::tools
