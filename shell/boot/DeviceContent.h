// The device copy of the content as files below the persistent data folder: content names checked
// by their text against a root resolved once, folders made with one lstat each, the staging area in
// which an update gathers its files, the journaled commit that moves them into place, and the size
// and modification time each file had when it was last written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nacre {

struct FileStamp {
    uint64_t size = 0;
    int64_t mtime = 0; // nanoseconds
    bool operator==(const FileStamp&) const = default;
};
using FileStamps = std::unordered_map<std::string, FileStamp>;

class DeviceContent {
public:
    // The update's work folder beside the content (staging area, journal, stamps); no content
    // name may begin with it.
    static constexpr std::string_view kWorkFolder = ".update";

    // `root` is the persistent data folder; it is made if missing and resolved once here.
    explicit DeviceContent(const std::string& root);

    const std::string& root() const { return m_root; }
    std::string path(std::string_view name) const { return m_root + "/" + std::string(name); }
    const std::string& stagingRoot() const { return m_staging; }
    std::string stagedPath(std::string_view name) const { return m_staging + "/" + std::string(name); }
    bool hasStaging() const;
    // Makes the staging area; false with the reason when the data folder cannot take it
    // (read-only, full), so that nothing is fetched for nothing.
    bool ensureStaging(std::string* error);

    // Why a content name is refused ("Refused content name \"x\": why", the name quoted short),
    // or empty. Judged by the text alone: empty, absolute, a "..", "." or empty segment, a
    // backslash or NUL, or the work folder.
    static std::string refusal(std::string_view name);

    // Any thread. Makes the folders leading to `name` below `base` (the root or the staging
    // root): one lstat for each folder this object has not seen, none for the rest. A symbolic
    // link or a file on the way refuses the name, so nothing is ever written outside the root.
    bool makeFolders(const std::string& base, std::string_view name, std::string* error);

    // Worker thread. Copies the packaged file at `source` to `base` + "/" + name, straight to its
    // name (a symbolic link there is replaced, never followed). A failed copy leaves no file.
    // *unreadable tells that the source, not the device, failed.
    bool copyIn(const std::string& source, const std::string& base, std::string_view name, FileStamp* stamp,
                std::string* error, bool* unreadable);

    // Worker thread. Ends a first start's copies, which went straight to their names: one sync of
    // the file system (the copies had none of their own), then files.txt and version.txt, each
    // synced, the version file being the commit point; then the stamps.
    bool stampFirstCopy(const std::string& listText, const std::string& versionText, const FileStamps& stamps,
                        std::string* error);

    struct Commit {
        std::vector<std::string> names;                    // staged files to move into place
        std::optional<std::string> filesText, versionText; // the new manifests, written last
    };
    // Worker thread. Makes the staged bytes durable, writes the journal (the commit point), moves
    // every staged file into place, then writes the list and the version file, and records the
    // stamps of the moved files in *stamps. False with the reason when the journal cannot be
    // written (the device is unchanged) or the commit cannot be completed (the journal stays, and
    // the next start completes it).
    bool commit(const Commit& commit, FileStamps* stamps, std::string* error);
    // Worker thread, at start, before anything reads the content: completes the commit that a
    // journal describes. True when one was completed; *report says what happened either way.
    bool recover(FileStamps* stamps, std::string* report);

    // What the last commits recorded; unreadable or missing stamps read as none.
    FileStamps readStamps() const;
    bool writeStamps(const FileStamps& stamps, std::string* error) const;
    static bool stampOf(const std::string& path, FileStamp* stamp);

    // Removes the temporaries of the atomic-file helper that other processes left below the root.
    size_t removeTemporaries() const;
    // Removes the staging area and what it knows about partial downloads.
    void clearStaging();

    // Partial downloads that can be resumed: the validator the server gave and the full size.
    struct Resumable {
        std::string validator;
        uint64_t size = 0;
    };
    std::unordered_map<std::string, Resumable> readResumables() const;
    // Any thread; appended, so that a process killed mid-download leaves it behind.
    void noteResumable(std::string_view name, const Resumable& r);

    const std::string& workFolder() const { return m_work; }

    // Called, from any thread, after each step that changes the device: "copy" (a packaged file
    // written), "download" (a piece of a download written), "staged" (a download verified),
    // "journal", "move" (a staged file moved into place), "manifest", "committed". Tests end the
    // process there to show that any moment leaves one whole version; set before a run.
    static inline std::function<void(const char* step)> onStep;
    static void step(const char* name)
    {
        if (onStep)
            onStep(name);
    }

private:
    bool apply(const Commit& commit, FileStamps* stamps, std::string* error);

    std::string m_root, m_work, m_staging;
    std::mutex m_mutex;
    std::unordered_set<std::string> m_folders; // made or found in this run
};

} // namespace nacre
