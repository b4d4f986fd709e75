// Whole-file writes that never leave a partial file: the bytes go to a temporary file beside the
// target, which is synced and renamed over the target once complete.
#pragma once

#include <string>
#include <string_view>

namespace nacre {

class AtomicFile {
public:
    // Creates missing parent folders. On failure returns false with the reason in *error and
    // leaves the target as it was. Without sync the rename still keeps readers from ever seeing a
    // partial file, but a power cut may lose the newest bytes; bulk copies choose that for speed.
    static bool write(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                      bool sync = true);
};

} // namespace nacre
