#include "engine/core/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace nacre {

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readFile(const std::string& path, std::string& out, std::string* reason)
{
    out.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        if (reason)
            *reason = std::strerror(errno);
        return false;
    }
    // A folder opens like a file but has no bytes to read (and a nonsense size).
    struct stat st {};
    bool known = ::fstat(::fileno(f.get()), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        if (reason)
            *reason = std::strerror(EISDIR);
        return false;
    }
    // Straight into the string when the size is known; pipes and the like are read in pieces.
    if (known && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.resize(size_t(st.st_size));
        out.resize(std::fread(out.data(), 1, out.size(), f.get()));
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

bool writeAll(int fd, std::string_view bytes, int64_t offset)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = offset < 0 ? ::write(fd, p, left) : ::pwrite(fd, p, left, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // no progress and no reason: never loop on it
            return false;
        }
        p += n;
        left -= size_t(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

} // namespace nacre
