// The two content manifests, read and written: the version file (major "." minor) and the file list
// (name "|" digest per line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

struct ContentVersion {
    int32_t major = 0;
    int32_t minor = 0;
    bool valid = false; // false: the text did not parse and counts as 0.0
    int64_t value() const { return int64_t(major) * 10000 + minor; }
};

struct FileEntry {
    std::string name;
    std::string digest;
    bool operator==(const FileEntry&) const = default;
};

class ContentManifest {
public:
    static constexpr const char* kVersionFile = "version.txt";
    static constexpr const char* kFileList = "files.txt";
    // The detached signature of the two (ManifestSignature), when the content is signed.
    static constexpr const char* kSignatureFile = "content.sig";

    // White space around each number is allowed, further "."-separated parts are ignored. A text
    // that does not parse is logged as a warning naming `what` and counts as 0.0.
    static ContentVersion parseVersion(std::string_view text, std::string_view what);

    // 0: the device is current; 3: unpack the package; 1: a newer application is needed;
    // 2: download from the server. Values are compared as major * 10000 + minor.
    static int32_t outcome(const ContentVersion& server, const ContentVersion& device, const ContentVersion& package);

    // One entry per line of at least two "|"-separated fields; empty lines are skipped. Lines
    // without a digest, and entries that name the manifests themselves (they are transferred on
    // their own, never as content), are skipped with one warning each kind, naming `what`, however
    // many there are. *skipped gets the count of lines that were not entries, for callers that
    // refuse a text that is no file list (a web page, say).
    static std::vector<FileEntry> parseFileList(std::string_view text, std::string_view what, size_t* skipped = nullptr);
    // Whether a content-relative name is one of the manifests or their signature ("version.txt",
    // "./files.txt").
    static bool isManifestName(std::string_view name);
    // Text from outside, fit for a log line: its first few dozen characters, control characters
    // escaped, quoted, and its size when it was longer.
    static std::string quoted(std::string_view text);

    // The text of a file list: one "name|digest" line per entry, each ended by a line feed.
    static std::string formatFileList(const std::vector<FileEntry>& entries);
    // A version as the packer writes it: two decimal numbers "major.minor", minor below 10000.
    static bool isWritableVersion(std::string_view text);
    // Writes files.txt, the signature when there is one, then version.txt, below root, each
    // replaced whole and synced: a reader that finds the new version finds the list and signature
    // that go with it. False with the reason on failure.
    static bool writeManifests(const std::string& root, const std::string& fileList, const std::string& version,
                               const std::string& signature, std::string* error);

    // The entries of `wanted` that `have` lacks or lists with another digest: the first entry of
    // `have` with the same name decides, names and digests compared exactly.
    static std::vector<FileEntry> changedEntries(const std::vector<FileEntry>& wanted,
                                                 const std::vector<FileEntry>& have);

    // Whether two digests name the same bytes: compared without regard to letter case and
    // surrounding white space.
    static bool sameDigest(std::string_view a, std::string_view b);
};

} // namespace nacre
