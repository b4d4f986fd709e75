/*
 * Keeps a tree of content files that an update replaces as one unit. New bytes gather in a staging
 * folder below the work folder; commit() then records the names and manifest texts in a journal,
 * and apply() renames the staged files into place, writes the manifests and stamps, and drops the
 * journal. recover() sends a leftover journal through the same apply(), so it has to run before
 * the content is read. A commit checks its names by text in refusal() and on disk in makeFolders()
 * before it moves a file. m_mutex covers the set of known folders and the appends to the resume
 * list, which several threads may use at once.
 */
#include "shell/boot/DeviceContent.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Strings.h"
#include "shell/boot/ContentManifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace nacre {

namespace {

const char* kJournal = "journal";
const char* kStamps = "stamps.txt";
const char* kResumable = "resume.txt";
// parseJournal() compares this line exactly. If the text changes, a journal already on a device
// reads as damaged and recover() deletes it, even when its commit is half made.
const char* kJournalHead = "nacre-commit 1\n";

std::string reason(int err) { return std::strerror(err); }

// syncfs() flushes the whole file system that holds `dir`, so one call stands in for an fsync() of
// each file copied or staged before it.
void syncFileSystem(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Syncing a file does not by itself make its name in the folder durable; this syncs the folder's
// entries.
void syncFolder(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies the whole of `in` to `out`, through the kernel where it can.
bool copyAll(int in, int out, uint64_t size, int* err, bool* readFailed)
{
    uint64_t copied = 0;
    bool kernel = true;
    while (kernel && copied < size) {
        // With null offsets the call advances both descriptors' own positions, so the read loop
        // below can take over exactly where the kernel copy stopped.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size - copied, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // These errors mean that the kernel cannot copy between this pair of files. They lead to
        // the plain loop only while nothing is copied; after the first bytes they count as real
        // failures.
        if (n < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            kernel = false;
            break;
        }
        // The call does not say which end failed, so *readFailed stays as it is and copyIn()
        // reports a failure to write.
        if (n < 0) {
            *err = errno;
            return false;
        }
        if (n == 0)
            break; // the source shrank; the rest below notices
        copied += uint64_t(n);
    }
    // One more byte is asked for because `size` is only a snapshot. A file that reported 0 bytes
    // skips the loop above and is still read to its end here.
    if (kernel && copied >= size) {
        // A source that grew after its size was taken still copies whole.
        char probe;
        ssize_t more = ::read(in, &probe, 1);
        if (more <= 0)
            return true;
        if (!writeAll(out, std::string_view(&probe, 1))) {
            *err = errno;
            return false;
        }
    }
    // One buffer of 1 MiB per thread, kept between calls, so that copying many small files does
    // not allocate each time.
    static thread_local std::string buffer(1 << 20, '\0');
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = errno;
            *readFailed = true;
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(out, std::string_view(buffer.data(), size_t(n)))) {
            *err = errno;
            return false;
        }
    }
}

// The whole text must be the number: "12" passes, while "12a", " 12", "-1", an empty text and a
// value above 64 bits fail. After a failure *out may still have been written: "12a" leaves 12
// there.
bool parseNumber(std::string_view s, uint64_t* out)
{
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && p == s.data() + s.size();
}

// As parseNumber(), but with a leading minus allowed, since a modification time before 1970 is
// negative.
bool parseSigned(std::string_view s, int64_t* out)
{
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && p == s.data() + s.size();
}

// For the names a and b/c, no list and the version text "1.2", the lines are: nacre-commit 1,
// names 2, a, b/c, files -, version 3, 1.2, end. The byte counts let a manifest text hold line
// breaks of its own, and "-" keeps an absent text apart from an empty one, whose size is 0.
std::string journalText(const DeviceContent::Commit& c)
{
    std::string text = kJournalHead;
    text += "names " + std::to_string(c.names.size()) + "\n";
    for (const auto& n : c.names)
        text += n + "\n";
    for (auto [label, part] : {std::pair{"files", &c.filesText}, std::pair{"version", &c.versionText}}) {
        if (part->has_value())
            text += std::string(label) + " " + std::to_string((*part)->size()) + "\n" + **part + "\n";
        else
            text += std::string(label) + " -\n";
    }
    return text + "end\n";
}

// The commit a journal describes, or nothing when the text is not a whole journal.
std::optional<DeviceContent::Commit> parseJournal(std::string_view text)
{
    // Takes one line off the front of `text`. A last line without its line break counts as
    // missing, so a journal cut off in the middle of a line is rejected.
    auto line = [&](std::string_view* out) {
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos)
            return false;
        *out = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        return true;
    };
    std::string_view l;
    // line() strips the line break that kJournalHead ends with, so it is put back for the
    // comparison.
    if (!line(&l) || std::string(l) + "\n" != kJournalHead || !line(&l) || l.substr(0, 6) != "names ")
        return std::nullopt;
    uint64_t count = 0;
    if (!parseNumber(l.substr(6), &count))
        return std::nullopt;
    DeviceContent::Commit c;
    // A count larger than the lines present ends at the first missing line. The names are taken as
    // they are; apply() checks each of them again.
    for (uint64_t i = 0; i < count; ++i) {
        if (!line(&l))
            return std::nullopt;
        c.names.emplace_back(l);
    }
    for (auto [label, part] : {std::pair{std::string_view("files "), &c.filesText},
                               std::pair{std::string_view("version "), &c.versionText}}) {
        if (!line(&l) || l.substr(0, label.size()) != label)
            return std::nullopt;
        std::string_view size = l.substr(label.size());
        // The optional stays empty, and apply() then leaves that manifest on the device as it is.
        if (size == "-")
            continue;
        uint64_t n = 0;
        if (!parseNumber(size, &n) || text.size() < n + 1 || text[n] != '\n')
            return std::nullopt;
        *part = std::string(text.substr(0, n));
        text.remove_prefix(n + 1);
    }
    // The closing line shows that nothing was cut off after the version part.
    if (!line(&l) || l != "end")
        return std::nullopt;
    return c;
}

} // namespace

DeviceContent::DeviceContent(const std::string& root)
{
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    // realpath() allocates its result when given a null buffer, hence the free() below. If the
    // root cannot be resolved, the path is used as given.
    char* resolved = ::realpath(root.c_str(), nullptr);
    m_root = resolved ? resolved : root;
    std::free(resolved);
    // Paths are built as root + "/" + name, and makeFolders() counts on exactly one slash after
    // its base, so trailing slashes go. A root of "/" alone is kept.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    m_work = m_root + "/" + std::string(kWorkFolder);
    m_staging = m_work + "/staging";
}

bool DeviceContent::hasStaging() const
{
    struct stat st {};
    // lstat() looks at the name itself, so a symbolic link called staging does not count as a
    // staging area.
    return ::lstat(m_staging.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeviceContent::ensureStaging(std::string* error)
{
    // The work folder comes first because mkdir() makes one level only.
    for (const std::string* dir : {&m_work, &m_staging}) {
        if (::mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "Failed to make folder '" + *dir + "': " + reason(errno);
            return false;
        }
    }
    // A folder that exists may still refuse new files (a read-only remount).
    if (::access(m_staging.c_str(), W_OK) != 0) {
        *error = "Failed to write in '" + m_staging + "': " + reason(errno);
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_folders.insert(m_staging);
    return true;
}

std::string DeviceContent::refusal(std::string_view name)
{
    auto refuse = [&](const char* why) { return "Refused content name " + ContentManifest::quoted(name) + ": " + why; };
    if (name.empty())
        return refuse("empty name");
    if (name.find('\0') != std::string_view::npos)
        return refuse("holds a NUL character");
    if (name.find('\\') != std::string_view::npos)
        return refuse("holds a backslash");
    if (name.front() == '/')
        return refuse("absolute path");
    bool first = true;
    // Walks the segments between slashes. "a//b" and "a/" are refused for an empty segment.
    // ".update/x" is refused, while ".updates/x" and "a/.update" pass: the whole segment is
    // compared, and only the first one.
    for (std::string_view rest = name;;) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (segment == "..")
            return refuse("holds a \"..\" segment");
        if (segment.empty() || segment == ".")
            return refuse("holds an empty or \".\" segment");
        if (first && segment == kWorkFolder)
            return refuse("names the update's work folder");
        first = false;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return {};
}

bool DeviceContent::makeFolders(const std::string& base, std::string_view name, std::string* error)
{
    size_t last = name.rfind('/');
    // A name without a slash lies directly in `base`, which must already exist; this method does
    // not make it.
    if (last == std::string_view::npos)
        return true;
    const std::string folder = base + "/" + std::string(name.substr(0, last));
    // Each folder on the way from the shallowest, so that every one is looked at once per run.
    for (size_t end = folder.find('/', base.size() + 1);; end = folder.find('/', end + 1)) {
        std::string prefix = folder.substr(0, end);
        {
            // The lock is not held during the file system calls below, so two threads may look at
            // the same folder together. Both get through: mkdir() accepts EEXIST, and inserting a
            // prefix twice changes nothing.
            std::lock_guard lock(m_mutex);
            if (m_folders.count(prefix)) {
                if (end == std::string::npos)
                    return true;
                continue;
            }
        }
        struct stat st {};
        // Only a missing entry leads to mkdir(). The second lstat() fills `st` with what is there
        // now, which may have been made by another thread, so that the type check below covers it
        // too.
        if (::lstat(prefix.c_str(), &st) != 0 &&
            (errno != ENOENT || (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) ||
             ::lstat(prefix.c_str(), &st) != 0)) {
            *error = "Failed to make folder '" + prefix + "': " + reason(errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = "Refused content name " + ContentManifest::quoted(name) + ": '" + prefix + "' is " +
                     (S_ISLNK(st.st_mode) ? "a symbolic link" : "not a folder");
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_folders.insert(prefix);
        if (end == std::string::npos)
            return true;
    }
}

bool DeviceContent::copyIn(const std::string& source, const std::string& base, std::string_view name,
                           FileStamp* stamp, std::string* error, bool* unreadable)
{
    *unreadable = false;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Opening a folder for reading succeeds, so the type has to come from fstat().
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = in < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (in >= 0)
            ::close(in);
        *unreadable = true;
        *error = "Failed to read '" + source + "': " + (err == EINVAL ? std::string("not a regular file") : reason(err));
        return false;
    }
    if (!makeFolders(base, name, error)) {
        ::close(in);
        return false;
    }
    std::string target = base + "/" + std::string(name);
    // O_NOFOLLOW makes the open fail with ELOOP when the name is a symbolic link. unlink() then
    // removes the link, not its target, and the second open creates a regular file. O_TRUNC
    // empties an existing file at once, so an old version at this name is lost even if the copy
    // fails.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int out = ::open(target.c_str(), flags, 0644);
    if (out < 0 && errno == ELOOP && ::unlink(target.c_str()) == 0)
        out = ::open(target.c_str(), flags, 0644);
    if (out < 0) {
        *error = "Failed to write '" + target + "': " + reason(errno);
        ::close(in);
        return false;
    }
    int err = 0;
    bool readFailed = false;
    bool ok = copyAll(in, out, uint64_t(st.st_size), &err, &readFailed);
    // The disk starts on the bytes now, so the one sync at the end has little left to wait for.
    if (ok)
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    struct stat written {};
    if (ok && ::fstat(out, &written) != 0) {
        ok = false;
        err = errno;
    }
    // close() can be the first to report a failed write. It runs whatever `ok` is, and an earlier
    // error is kept.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(target.c_str());
        *unreadable = readFailed;
        *error = (readFailed ? "Failed to read '" + source + "': " : "Failed to write '" + target + "': ") + reason(err);
        return false;
    }
    stamp->size = uint64_t(written.st_size);
    // The same sum as in stampOf(), so that stamps from both compare equal: 5 s and 7 ns give
    // 5000000007.
    stamp->mtime = int64_t(written.st_mtim.tv_sec) * 1000000000 + written.st_mtim.tv_nsec;
    step("copy");
    return true;
}

bool DeviceContent::stampOf(const std::string& path, FileStamp* stamp)
{
    struct stat st {};
    // A symbolic link or a folder has no stamp; *stamp is then left unchanged.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp->size = uint64_t(st.st_size);
    stamp->mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool DeviceContent::stampFirstCopy(const std::string& listText, const std::string& versionText,
                                   const FileStamps& stamps, std::string* error)
{
    // The copies must be on the disk before the version file that vouches for them; in the other
    // order a power cut could leave a version file beside incomplete content.
    syncFileSystem(m_root);
    if (!ContentManifest::writeManifests(m_root, listText, versionText, {}, error))
        return false;
    step("manifest");
    writeStamps(stamps, nullptr);
    return true;
}

bool DeviceContent::commit(const Commit& commit, FileStamps* stamps, std::string* error)
{
    // The folders first: once the journal exists every step must go through, and a folder that
    // cannot be made is better found while the device is still unchanged.
    for (const auto& name : commit.names)
        if (!refusal(name).empty() || !makeFolders(m_root, name, error)) {
            // makeFolders() gives its own reason, but a name refused by its text has left *error
            // as it came in, so the reason is fetched here.
            if (error->empty())
                *error = refusal(name);
            return false;
        }
    // Staged files were written without syncs of their own; one sync of the file system makes
    // them durable before the journal can point at them.
    syncFileSystem(m_root);
    std::string why;
    if (!AtomicFile::write(m_work + "/" + kJournal, journalText(commit), &why)) {
        *error = "Failed to begin the update's commit: " + why;
        return false;
    }
    // The journal's name must be durable before the first move. Otherwise a power cut could keep
    // some moves and lose the journal, leaving old and new files mixed with nothing to complete
    // them.
    syncFolder(m_work);
    step("journal");
    return apply(commit, stamps, error);
}

// Runs for a new commit and again for a journal found at start, so each step must bear being
// repeated. A failed file does not stop the others: the rest still move, the failures are counted,
// and the first reason is the one reported.
bool DeviceContent::apply(const Commit& commit, FileStamps* stamps, std::string* error)
{
    std::string firstError;
    size_t failed = 0;
    auto note = [&](std::string text) {
        if (failed++ == 0)
            firstError = std::move(text);
    };
    for (const auto& name : commit.names) {
        // After a restart the names come from a file on the disk, so they are checked here as well
        // as in commit().
        std::string why = refusal(name);
        if (!why.empty() || !makeFolders(m_root, name, &why)) {
            note(why);
            continue;
        }
        // rename() replaces the target in one step: at that name there is either the old file or
        // the new one, never a part.
        std::string from = stagedPath(name), to = path(name);
        // A staged file that is gone was moved by an earlier try of this commit.
        if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            note("Failed to move '" + from + "' to '" + to + "': " + reason(errno));
            continue;
        }
        step("move");
        // Taken from the file now in place, also when an earlier try moved it. If no regular file
        // is there, the old stamp goes, so that it cannot vouch for a missing file.
        FileStamp stamp;
        if (stampOf(to, &stamp))
            (*stamps)[name] = stamp;
        else
            stamps->erase(name);
    }
    // The list before the version: a version file vouches for the list beside it.
    for (auto [name, part] : {std::pair{"files.txt", &commit.filesText}, std::pair{"version.txt", &commit.versionText}}) {
        std::string why;
        // One failed move holds back both manifests, and a failed list holds back the version, so
        // the version file never names content that did not arrive.
        if (failed == 0 && part->has_value()) {
            // The last argument leaves out the sync, as in writeStamps(); the syncFileSystem()
            // below covers both manifests.
            if (AtomicFile::write(path(name), **part, &why, false))
                step("manifest");
            else
                note("Failed to write '" + path(name) + "': " + why);
        }
    }
    // Returns with the journal and the staging area still in place, since the next try needs both.
    if (failed > 0) {
        *error = "Failed to complete the update's commit (" + std::to_string(failed) + " step(s)): " + firstError +
                 "; the next start completes it";
        return false;
    }
    std::string why;
    writeStamps(*stamps, &why);
    // Durable before the journal goes, so that a power cut replays the commit rather than losing
    // it. The removal needs no sync: a journal that outlives a power cut repeats a commit whose
    // moves are made, which changes nothing.
    syncFileSystem(m_root);
    ::unlink((m_work + "/" + kJournal).c_str());
    step("committed");
    clearStaging();
    return true;
}

bool DeviceContent::recover(FileStamps* stamps, std::string* report)
{
    std::string text, why;
    const std::string journal = m_work + "/" + kJournal;
    if (!readFile(journal, text, &why)) {
        // No journal is the normal case and leaves *report untouched. One that exists but cannot
        // be read is reported and kept.
        if (!std::filesystem::exists(journal))
            return false;
        *report = "Failed to read the update journal '" + journal + "': " + why;
        return false;
    }
    auto commit = parseJournal(text);
    if (!commit) {
        // The journal is written whole before any move, so a broken one never began a commit.
        ::unlink(journal.c_str());
        *report = "Removed a damaged update journal '" + journal + "'; no update was being committed";
        return false;
    }
    std::string error;
    if (!apply(*commit, stamps, &error)) {
        *report = error;
        return false;
    }
    *report = "Completed an update that was cut short while it was committed (" + std::to_string(commit->names.size()) +
              " file(s))";
    return true;
}

FileStamps DeviceContent::readStamps() const
{
    FileStamps out;
    std::string text;
    if (!readFile(m_work + "/" + kStamps, text))
        return out;
    std::string_view rest = text;
    for (std::string_view line; takeLine(rest, line);) {
        // The fields are split from the right, so a "|" inside a name does no harm: "a|b|120|5000"
        // gives the name "a|b", size 120 and time 5000.
        size_t a = line.rfind('|');
        // With the bar at position 0, a - 1 would wrap around and the next search would cover the
        // whole line.
        if (a == std::string_view::npos || a == 0)
            continue;
        size_t b = line.rfind('|', a - 1);
        if (b == std::string_view::npos)
            continue;
        FileStamp s;
        if (parseNumber(line.substr(b + 1, a - b - 1), &s.size) && parseSigned(line.substr(a + 1), &s.mtime))
            out[std::string(line.substr(0, b))] = s;
    }
    return out;
}

// Replaces the whole file, so `stamps` must hold every entry to be kept, not just the changed
// ones.
bool DeviceContent::writeStamps(const FileStamps& stamps, std::string* error) const
{
    std::string text;
    text.reserve(stamps.size() * 64);
    for (const auto& [name, s] : stamps)
        text += name + "|" + std::to_string(s.size) + "|" + std::to_string(s.mtime) + "\n";
    std::error_code ec;
    std::filesystem::create_directories(m_work, ec);
    // No sync: stamps that are lost or stale only make the next start digest those files again.
    return AtomicFile::write(m_work + "/" + kStamps, text, error, false);
}

size_t DeviceContent::removeTemporaries() const
{
    namespace fs = std::filesystem;
    // Temporaries carrying this process's number may be in use by another thread right now, so
    // they stay.
    const long self = long(::getpid());
    size_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(m_root, fs::directory_options::skip_permission_denied, ec), end;
    // increment(ec) reports an error instead of throwing; the walk then stops, and the count
    // covers what was removed so far.
    for (; !ec && it != end; it.increment(ec)) {
        long pid = 0;
        if (it->is_symlink(ec) || !AtomicFile::isTemporary(it->path().filename().string(), &pid) || pid == self ||
            !it->is_regular_file(ec))
            continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm))
            ++removed;
    }
    return removed;
}

void DeviceContent::clearStaging()
{
    std::error_code ec;
    std::filesystem::remove_all(m_staging, ec);
    ::unlink((m_work + "/" + kResumable).c_str());
    std::lock_guard lock(m_mutex);
    // The folders are gone from the disk, so they must be forgotten too; otherwise makeFolders()
    // would take them for present and the next staged file could not be created.
    std::erase_if(m_folders, [this](const std::string& f) { return f.rfind(m_staging, 0) == 0; });
}

std::unordered_map<std::string, DeviceContent::Resumable> DeviceContent::readResumables() const
{
    std::unordered_map<std::string, Resumable> out;
    std::string text;
    if (!readFile(m_work + "/" + kResumable, text))
        return out;
    std::string_view rest = text;
    // "<size>|<validator>|<name>" per line; the validator holds no line break, a name no "|".
    for (std::string_view line; takeLine(rest, line);) {
        // The first and the last bar bound the validator, which may hold bars itself:
        // 900|x|y|a/b.bin gives size 900, validator x|y and name a/b.bin. A line with a single bar
        // is skipped.
        size_t a = line.find('|');
        size_t b = a == std::string_view::npos ? a : line.rfind('|');
        Resumable r;
        if (b == std::string_view::npos || b == a || !parseNumber(line.substr(0, a), &r.size))
            continue;
        r.validator = std::string(line.substr(a + 1, b - a - 1));
        // Lines are appended, so the last one for a name is the newest and replaces those before
        // it.
        out[std::string(line.substr(b + 1))] = r;
    }
    return out;
}

void DeviceContent::noteResumable(std::string_view name, const Resumable& r)
{
    // A line break in the validator would split the entry into two lines, so such a download is
    // not noted.
    if (r.validator.find_first_of("\r\n") != std::string::npos)
        return;
    std::string line = std::to_string(r.size) + "|" + r.validator + "|" + std::string(name) + "\n";
    // The lock keeps lines from different threads from mixing when writeAll() needs more than one
    // write.
    std::lock_guard lock(m_mutex);
    int fd = ::open((m_work + "/" + kResumable).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, line);
    ::close(fd);
}

} // namespace nacre
