#include "engine/core/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nacre {

bool readFile(const std::string& path, std::string& out, std::string* reason)
{
    out.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        if (reason)
            *reason = std::strerror(errno);
        return false;
    }
    // Straight into the string when the size is known; pipes and the like are read in pieces.
    size_t have = 0;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        long size = std::ftell(f.get());
        std::rewind(f.get());
        if (size > 0) {
            out.resize(size_t(size));
            have = std::fread(out.data(), 1, out.size(), f.get());
            out.resize(have);
        }
    }
    char chunk[64 * 1024];
    size_t got;
    while (!std::ferror(f.get()) && (got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        out.append(chunk, got);
    if (std::ferror(f.get())) {
        if (reason)
            *reason = std::strerror(errno ? errno : EIO);
        out.clear();
        return false;
    }
    return true;
}

} // namespace nacre
