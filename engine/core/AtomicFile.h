// Whole-file writes that never leave a partial file: the bytes go to a temporary file beside the
// target, which is synced and renamed over the target once complete. This class owns the names of
// those temporaries, so that a clean-up after a crash can tell them from real files.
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

    // A file being written in place of its target: filled under a fresh temporary name beside it
    // and renamed over the target by commit(). Dropped without commit, the temporary goes. Every
    // failure returns false with a message in *error and leaves errno at the system's reason.
    class Writer {
    public:
        Writer() = default;
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        ~Writer() { discard(); }

        // The target's folder must exist.
        bool open(const std::string& path, std::string* error = nullptr);
        bool write(std::string_view bytes, std::string* error = nullptr);
        // Syncs when asked, closes and renames; the writer is done either way.
        bool commit(bool sync, std::string* error = nullptr);
        void discard();

        bool isOpen() const { return m_fd >= 0; }
        int fd() const { return m_fd; }
        const std::string& path() const { return m_path; }
        const std::string& temporaryPath() const { return m_temporary; }

    private:
        std::string m_path, m_temporary;
        int m_fd = -1;
    };

    // A name beside `path` that no other write uses: "<path>.tmp<pid>.<n>".
    static std::string temporaryPath(const std::string& path);
    // The one partial file of `path` that a resumable download keeps across runs:
    // "<path>.tmp.part".
    static std::string partialPath(const std::string& path);
    // Whether a file name (or path) is one of the two above: what a clean-up after a crash may
    // remove. A content file such as "level.part" is not. *pid gets the process that made a
    // temporary (0 for a partial file, which outlives its process on purpose).
    static bool isTemporary(std::string_view name, long* pid = nullptr);
};

} // namespace nacre
