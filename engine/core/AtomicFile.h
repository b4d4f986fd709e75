// Whole-file writes that never leave a partial file: the bytes go to a temporary file beside the
// target, which is synced and renamed over the target once complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nacre {

class AtomicFile {
public:
    // Creates missing parent folders. On failure returns false with the reason in *error and
    // leaves the target as it was. Without sync the rename still keeps readers from ever seeing a
    // partial file, but a power cut may lose the newest bytes; bulk copies choose that for speed
    // and sync the whole file system once at the end.
    static bool write(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                      bool sync = true);
    // The same for a copy of the file at source, which the kernel copies without a trip through
    // user space where it can. *size gets the bytes copied.
    static bool copy(const std::string& source, const std::string& path, std::string* error = nullptr,
                     bool sync = true, uint64_t* size = nullptr);
};

} // namespace nacre
