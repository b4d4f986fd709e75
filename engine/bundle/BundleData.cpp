/*
 * Serves byte ranges of a bundle through one read call, whether the bytes sit in a string or in an
 * open file. Objects that keep a file share a process-wide list, one mutex and a counter that
 * orders them by last use. Opening or reopening such a file adds it to the list and may close
 * others; a later read of a closed one opens it again, once its identity matches the one first
 * noted. Functions ending in Locked expect the caller to hold that mutex. Release is final: later
 * reads fail, and the destructor goes through it too.
 */
#include "engine/bundle/BundleData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nacre {

namespace {

// The bundle files open at this moment. Never destroyed: bundles held by long-lived statics may
// close their files after it otherwise.
struct OpenFiles {
    std::mutex mutex;
    // Plain pointers, not owners: closeLocked takes an object out, and the destructor gets there
    // through release, so no entry outlives its object.
    std::vector<BundleData*> files;
    // A counter rather than a time: it goes up at each open and read under the mutex, so a larger
    // m_lastUse means more recent use.
    uint64_t clock = 0;
};
OpenFiles& openFiles()
{
    static OpenFiles* o = new OpenFiles;
    return *o;
}

std::string systemReason(int error) { return std::strerror(error ? error : EIO); }

// pread until done: a regular file may still return fewer bytes than asked at a time.
bool readAt(int fd, uint64_t offset, char* out, uint64_t length, uint64_t& got, int& error)
{
    got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out + got, size_t(length - got), off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        // End of file is not an error here: the result is true with got below length, and the
        // callers compare the two.
        if (n == 0)
            break;
        got += uint64_t(n);
    }
    return true;
}

} // namespace

std::unique_ptr<BundleData> BundleData::fromMemory(std::string bytes)
{
    std::unique_ptr<BundleData> data(new BundleData());
    // Taken before the move, which leaves the string's contents unspecified.
    data->m_size = bytes.size();
    data->m_bytes = std::move(bytes);
    return data;
}

std::unique_ptr<BundleData> BundleData::openFile(const std::string& path, std::string* reason)
{
    // Non-blocking, so that a pipe in a bundle's place is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (reason)
            *reason = systemReason(errno);
        return nullptr;
    }
    struct stat st {};
    std::string why;
    // Opening a directory read-only succeeds, so the type has to be checked on the descriptor.
    if (::fstat(fd, &st) != 0)
        why = systemReason(errno);
    else if (S_ISDIR(st.st_mode))
        why = systemReason(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    if (!why.empty()) {
        ::close(fd);
        if (reason)
            *reason = why;
        return nullptr;
    }
    std::unique_ptr<BundleData> data(new BundleData());
    data->m_size = uint64_t(st.st_size);
    // On this path m_path stays empty, so inMemory() is true and the object never enters the open
    // list. A file of 65535 bytes is read whole; one of 65536 keeps its descriptor.
    if (data->m_size < kReadWholeBelow) {
        data->m_bytes.resize(size_t(data->m_size));
        uint64_t got = 0;
        int error = 0;
        bool ok = readAt(fd, 0, data->m_bytes.data(), data->m_size, got, error);
        ::close(fd);
        if (!ok || got != data->m_size) {
            if (reason)
                *reason = ok ? "the file shrank while it was read" : systemReason(error);
            return nullptr;
        }
        return data;
    }
    data->m_path = path;
    data->m_fd = fd;
    data->m_identity = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    std::lock_guard lock(openFiles().mutex);
    data->m_lastUse = ++openFiles().clock;
    data->addOpenLocked();
    return data;
}

BundleData::~BundleData() { release(); }

// Too many open: the least recently read other file gives its descriptor back; it reopens when read.
void BundleData::addOpenLocked()
{
    auto& o = openFiles();
    o.files.push_back(this);
    while (o.files.size() > kMaxOpenFiles) {
        // The object being added counts as newest whatever its m_lastUse: on a reopen that value
        // is still the old one, and without the exception it could be the minimum and lose the
        // descriptor just opened.
        auto oldest = std::min_element(o.files.begin(), o.files.end(), [this](const BundleData* a, const BundleData* b) {
            return (a == this ? UINT64_MAX : a->m_lastUse) < (b == this ? UINT64_MAX : b->m_lastUse);
        });
        (*oldest)->closeLocked();
    }
}

void BundleData::closeLocked()
{
    // Lets release run twice, or after the cap has already closed the file.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    auto& o = openFiles();
    o.files.erase(std::remove(o.files.begin(), o.files.end(), this), o.files.end());
}

bool BundleData::reopenLocked(std::string* reason)
{
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (reason)
            *reason = "the file cannot be opened again (" + systemReason(errno) + ")";
        return false;
    }
    struct stat st {};
    // m_fd is set only after this comparison, since the index was parsed from the earlier file and
    // its offsets mean nothing in another one.
    if (::fstat(fd, &st) != 0 ||
        Identity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                 int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec} != m_identity) {
        ::close(fd);
        if (reason)
            *reason = "the file has been replaced or changed since the bundle was opened";
        return false;
    }
    m_fd = fd;
    addOpenLocked();
    return true;
}

bool BundleData::read(uint64_t offset, uint64_t length, std::string& out, std::string* reason)
{
    out.clear();
    // Written as a subtraction because offset + length can wrap: 100 plus the largest uint64_t
    // gives 99 and would pass.
    if (offset > m_size || length > m_size - offset) {
        if (reason)
            *reason = "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                      " lie outside the file of " + std::to_string(m_size) + " bytes";
        return false;
    }
    if (inMemory()) {
        std::lock_guard lock(m_memoryMutex);
        if (m_released) {
            if (reason)
                *reason = "the bundle's bytes have been released";
            return false;
        }
        out.assign(m_bytes, size_t(offset), size_t(length));
        return true;
    }
    // One lock for every bundle file: reads are short (the page cache), and a descriptor the cap
    // takes away must not be closed while another thread reads through it.
    auto& o = openFiles();
    std::lock_guard lock(o.mutex);
    // Checked before reopening, otherwise a read after release would bring the file back.
    if (m_released) {
        if (reason)
            *reason = "the bundle's bytes have been released";
        return false;
    }
    if (m_fd < 0 && !reopenLocked(reason))
        return false;
    m_lastUse = ++o.clock;
    out.resize(size_t(length));
    uint64_t got = 0;
    int error = 0;
    if (!readAt(m_fd, offset, out.data(), length, got, error) || got != length) {
        out.clear();
        if (reason) {
            // A zero error means readAt stopped at end of file, so the file is now shorter than
            // m_size.
            if (error)
                *reason = "reading the file failed (" + systemReason(error) + ")";
            else
                *reason = "the file is shorter than when it was opened (" + std::to_string(m_size) +
                          " bytes); it was truncated or rewritten";
        }
        return false;
    }
    return true;
}

void BundleData::release()
{
    if (inMemory()) {
        std::lock_guard lock(m_memoryMutex);
        m_released = true;
        // Clearing alone keeps the capacity; the shrink asks for the memory back.
        m_bytes.clear();
        m_bytes.shrink_to_fit();
        return;
    }
    auto& o = openFiles();
    std::lock_guard lock(o.mutex);
    m_released = true;
    closeLocked();
}

size_t BundleData::openFileCount()
{
    auto& o = openFiles();
    std::lock_guard lock(o.mutex);
    return o.files.size();
}

} // namespace nacre
