#include "engine/core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace nacre {

namespace {

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Fills a temporary file beside path through fill(fd, &why), then renames it over path.
bool replace(const std::string& path, std::string* error, bool sync,
             const std::function<bool(int fd, std::string* why)>& fill)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    if (ec)
        return fail(error, "cannot create folder '" + target.parent_path().string() + "': " + ec.message());
    static std::atomic<unsigned> counter{0};
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, std::string("cannot create '") + tmp + "': " + std::strerror(errno));
    std::string why;
    if (!fill(fd, &why)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(error, why);
    }
    if (sync ? ::fsync(fd) != 0 : false) {
        why = std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(error, "cannot write '" + path + "': " + why);
    }
    if (::close(fd) != 0) {
        why = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(error, "cannot write '" + path + "': " + why);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(error, "cannot replace '" + path + "': " + why);
    }
    return true;
}

} // namespace

bool AtomicFile::write(const std::string& path, std::string_view bytes, std::string* error, bool sync)
{
    return replace(path, error, sync, [&](int fd, std::string* why) {
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *why = "cannot write '" + path + "': " + std::strerror(errno);
                return false;
            }
            p += n;
            left -= size_t(n);
        }
        return true;
    });
}

bool AtomicFile::copy(const std::string& source, const std::string& path, std::string* error, bool sync,
                      uint64_t* size)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(error, "cannot open '" + source + "': " + std::strerror(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string why = S_ISDIR(st.st_mode) ? "is a folder" : std::strerror(errno);
        ::close(in);
        return fail(error, "cannot read '" + source + "': " + why);
    }
    uint64_t copied = 0;
    bool ok = replace(path, error, sync, [&](int out, std::string* why) {
        bool kernel = true;
        char buffer[1 << 16];
        for (;;) {
            ssize_t n;
            if (kernel) {
                n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
                // Across file systems or on ones that cannot: copy through the buffer instead.
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) &&
                    copied == 0) {
                    kernel = false;
                    continue;
                }
            } else {
                n = ::read(in, buffer, sizeof buffer);
                for (ssize_t done = 0; n > 0 && done < n;) {
                    ssize_t w = ::write(out, buffer + done, size_t(n - done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0) {
                        *why = "cannot write '" + path + "': " + std::strerror(errno);
                        return false;
                    }
                    done += w;
                }
            }
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *why = "cannot copy '" + source + "' to '" + path + "': " + std::strerror(errno);
                return false;
            }
            copied += uint64_t(n);
        }
        return true;
    });
    ::close(in);
    if (ok && size)
        *size = copied;
    return ok;
}

} // namespace nacre
