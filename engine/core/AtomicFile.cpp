/*
 * Replaces files whole: bytes go to a temporary file beside the target, which is then renamed over
 * it, so a reader finds the old content or the complete new one. A writer is opened, written to
 * any number of times, then committed or discarded; write and copy wrap that sequence and create
 * the target's folder first. The temporary names follow a pattern that can be recognised later,
 * with the process that made them.
 */
#include "engine/core/AtomicFile.h"

#include "engine/core/Files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace nacre {

namespace {

constexpr std::string_view kPartialSuffix = ".tmp.part";

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool makeParent(const std::string& path, std::string* error)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    if (!target.has_parent_path())
        return true;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        // The library reports through ec, so the code is copied to errno, where the other failures
        // here leave theirs.
        errno = ec.value();
        return fail(error, "cannot create folder '" + target.parent_path().string() + "': " + ec.message());
    }
    return true;
}

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool AtomicFile::Writer::open(const std::string& path, std::string* error)
{
    // An earlier file still open in this writer is dropped, so its descriptor and temporary do not
    // leak.
    discard();
    m_path = path;
    m_temporary = AtomicFile::temporaryPath(path);
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return fail(error, "cannot create '" + m_temporary + "': " + std::strerror(errno));
    return true;
}

bool AtomicFile::Writer::write(std::string_view bytes, std::string* error)
{
    if (!writeAll(m_fd, bytes))
        return fail(error, "cannot write '" + m_path + "': " + std::strerror(errno));
    return true;
}

// Needs an open file, and ends the write whether it succeeds or not. With sync the data is flushed
// before the rename, so the new name does not appear ahead of its content. A failed close counts
// as a failed write, since some file systems report write errors only there.
bool AtomicFile::Writer::commit(bool sync, std::string* error)
{
    const char* what = "cannot write '";
    int err = 0;
    if (sync && ::fsync(m_fd) != 0)
        err = errno;
    if (::close(m_fd) != 0 && !err)
        err = errno;
    m_fd = -1;
    if (!err) {
        if (::rename(m_temporary.c_str(), m_path.c_str()) == 0)
            return true;
        err = errno;
        what = "cannot replace '";
    }
    ::unlink(m_temporary.c_str());
    // The unlink may have changed errno, so the first failure's code is put back.
    errno = err;
    return fail(error, what + m_path + "': " + std::strerror(err));
}

void AtomicFile::Writer::discard()
{
    if (m_fd < 0)
        return;
    // Kept across the clean-up calls, so discarding after a failure does not hide its cause.
    int err = errno;
    ::close(m_fd);
    ::unlink(m_temporary.c_str());
    m_fd = -1;
    errno = err;
}

// The name stays in the target's folder because rename cannot cross file systems. Process id and
// counter keep concurrent writers apart: the first call in process 4321 turns "save.json" into
// "save.json.tmp4321.0".
std::string AtomicFile::temporaryPath(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// Unlike temporaryPath, gives the same name on every call and holds no process id, so isTemporary
// reports pid 0 for it.
std::string AtomicFile::partialPath(const std::string& path) { return path + std::string(kPartialSuffix); }

bool AtomicFile::isTemporary(std::string_view name, long* pid)
{
    if (pid)
        *pid = 0;
    if (name.size() > kPartialSuffix.size() && name.substr(name.size() - kPartialSuffix.size()) == kPartialSuffix)
        return true;
    size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp == 0)
        return false;
    std::string_view rest = name.substr(tmp + 4);
    size_t dot = rest.find('.');
    // Both parts must be non-empty digits: "save.json.tmp4321.0" gives pid 4321, while
    // "notes.tmp.5" is refused. The limit of 18 digits keeps std::stol within a 64-bit long.
    if (dot == std::string_view::npos || dot > 18 || !allDigits(rest.substr(0, dot)) || !allDigits(rest.substr(dot + 1)))
        return false;
    if (pid)
        *pid = std::stol(std::string(rest.substr(0, dot)));
    return true;
}

bool AtomicFile::write(const std::string& path, std::string_view bytes, std::string* error, bool sync)
{
    Writer writer;
    return makeParent(path, error) && writer.open(path, error) && writer.write(bytes, error) &&
           writer.commit(sync, error);
}

bool AtomicFile::copy(const std::string& source, const std::string& path, std::string* error, bool sync,
                      uint64_t* size)
{
    // The source is opened and checked before any folder or temporary is made, so a missing source
    // leaves nothing behind.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(error, "cannot open '" + source + "': " + std::strerror(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string why = S_ISDIR(st.st_mode) ? "is a folder" : std::strerror(errno);
        ::close(in);
        return fail(error, "cannot read '" + source + "': " + why);
    }
    Writer writer;
    if (!makeParent(path, error) || !writer.open(path, error)) {
        ::close(in);
        return false;
    }
    uint64_t copied = 0;
    auto fill = [&]() {
        int out = writer.fd();
        bool kernel = true;
        char buffer[1 << 16];
        for (;;) {
            ssize_t n;
            if (kernel) {
                // With null offsets the call advances both files' own positions, so the loop just
                // repeats until it returns 0. One call may copy less than asked.
                n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
                // Across file systems or on ones that cannot: copy through the buffer instead.
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) &&
                    copied == 0) {
                    // Switching is allowed only while nothing has been copied; a later error ends
                    // the copy instead.
                    kernel = false;
                    continue;
                }
            } else {
                n = ::read(in, buffer, sizeof buffer);
                if (n > 0 && !writer.write(std::string_view(buffer, size_t(n)), error))
                    return false;
            }
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(error, "cannot copy '" + source + "' to '" + path + "': " + std::strerror(errno));
            }
            copied += uint64_t(n);
        }
        return true;
    };
    bool ok = fill() && writer.commit(sync, error);
    ::close(in);
    // The size is set only once the target is in place; on failure the caller's value is
    // untouched.
    if (ok && size)
        *size = copied;
    return ok;
}

} // namespace nacre
