/*
 * Turns the texts of the version file and the file list into values, compares them and writes them
 * back. Parsed versions go into outcome, which decides where an update comes from, and parsed
 * lists into changedEntries, which picks the files that differ. Parsing does not fail as a whole:
 * a bad version counts as 0.0 and a bad line is dropped, each with a warning in the log.
 */
#include "shell/boot/ContentManifest.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"
#include "engine/core/Strings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <unordered_map>

namespace nacre {

namespace {

// Strips white space and one plus sign first, since from_chars accepts neither. The number must
// fill the rest of the text, so "12a" fails, yet *out may already hold 12 by then.
bool parseInt(std::string_view s, int32_t* out)
{
    s = trim(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::string printable(std::string_view s)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            out += char(c);
    }
    return out;
}

} // namespace

ContentVersion ContentManifest::parseVersion(std::string_view text, std::string_view what)
{
    ContentVersion v;
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        std::string_view minor = text.substr(dot + 1);
        // For "1.25.7" the text after the first dot is "25.7" and this keeps "25"; without a
        // second dot find gives npos and the whole rest stays.
        minor = minor.substr(0, minor.find('.'));
        if (parseInt(text.substr(0, dot), &v.major) && parseInt(minor, &v.minor))
            v.valid = true;
    }
    if (!v.valid) {
        // Needed because a half-parsed text leaves its mark: "3.x" has already stored 3 in major.
        v = {};
        Log::warning("Failed to parse version '" + std::string(what) + "': " + quoted(text) +
                     " is not major.minor; counting it as 0.0");
    }
    return v;
}

int32_t ContentManifest::outcome(const ContentVersion& s, const ContentVersion& d, const ContentVersion& p)
{
    if (d.value() >= s.value() && d.value() >= p.value())
        return 0;
    if (p.value() >= s.value())
        return 3;
    // The server is ahead of both others here, as a device at or above it would also have passed
    // the package and returned 0. With the package at 1.3, server 2.0 gives 1 and server 1.5 gives
    // 2.
    return s.major > p.major ? 1 : 2;
}

std::vector<FileEntry> ContentManifest::parseFileList(std::string_view text, std::string_view what, size_t* skipped)
{
    std::vector<FileEntry> out;
    size_t lineNo = 0, noDigest = 0, firstNoDigest = 0, manifests = 0;
    std::string_view firstNoDigestText;
    for (std::string_view line; takeLine(text, line);) {
        ++lineNo;
        if (line.empty())
            continue;
        size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            if (noDigest++ == 0) {
                firstNoDigest = lineNo;
                firstNoDigestText = line;
            }
            continue;
        }
        std::string_view name = line.substr(0, bar);
        if (isManifestName(name)) {
            ++manifests;
            continue;
        }
        std::string_view digest = line.substr(bar + 1);
        // Only the second field is the digest: "a|12ab|300" yields "12ab". A line that ends at its
        // bar is still an entry, with an empty digest.
        out.push_back({std::string(name), std::string(digest.substr(0, digest.find('|')))});
    }
    const std::string list = "'" + std::string(what) + "'";
    if (noDigest == 1)
        Log::warning("Skipped line " + std::to_string(firstNoDigest) + " of " + list +
                     ": no \"|\" between name and digest in " + quoted(firstNoDigestText));
    else if (noDigest > 1)
        Log::warning("Skipped " + std::to_string(noDigest) + " lines of " + list +
                     " without a \"|\" between name and digest; the first, line " + std::to_string(firstNoDigest) +
                     ": " + quoted(firstNoDigestText));
    if (manifests > 0)
        Log::warning("Skipped " + std::to_string(manifests) + (manifests == 1 ? " entry" : " entries") + " of " + list +
                     " naming " + kVersionFile + ", " + kFileList + " or " + kSignatureFile +
                     ": the manifests are transferred on their own, never as content");
    if (skipped)
        *skipped = noDigest + manifests;
    return out;
}

bool ContentManifest::isManifestName(std::string_view name)
{
    // A cheap test that spares most names the path work below. "sub/files.txt" passes it but stays
    // content, while "x/../files.txt" normalises to "files.txt" and counts as a manifest.
    if (!name.ends_with(kVersionFile) && !name.ends_with(kFileList) && !name.ends_with(kSignatureFile))
        return false;
    std::string normal = std::filesystem::path(std::string(name)).lexically_normal().generic_string();
    return normal == kVersionFile || normal == kFileList || normal == kSignatureFile;
}

std::string ContentManifest::quoted(std::string_view text)
{
    constexpr size_t kShown = 60;
    if (text.size() <= kShown)
        return "\"" + printable(text) + "\"";
    // Cut before a UTF-8 continuation byte, never inside a character.
    size_t cut = kShown;
    // If a three-byte character fills bytes 59 to 61, byte 60 is a continuation and the cut moves
    // back to 59, dropping the character whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return "\"" + printable(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

std::string ContentManifest::formatFileList(const std::vector<FileEntry>& entries)
{
    std::string text;
    for (const auto& e : entries)
        text += e.name + "|" + e.digest + "\n";
    return text;
}

bool ContentManifest::isWritableVersion(std::string_view version)
{
    auto dot = version.find('.');
    // Nine digits keep the major within int32_t, and four keep the minor below 10000, so that
    // 1.9999 (19999) still sorts before 2.0 (20000).
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size() || dot > 9 || version.size() - dot - 1 > 4)
        return false;
    for (size_t i = 0; i < version.size(); ++i)
        if (i != dot && !(version[i] >= '0' && version[i] <= '9'))
            return false;
    return true;
}

bool ContentManifest::writeManifests(const std::string& root, const std::string& fileList, const std::string& version,
                                     const std::string& signature, std::string* error)
{
    // The first failure ends the chain, so version.txt keeps its old text unless everything before
    // it was written.
    return AtomicFile::write(root + "/" + kFileList, fileList, error) &&
           (signature.empty() || AtomicFile::write(root + "/" + kSignatureFile, signature, error)) &&
           AtomicFile::write(root + "/" + kVersionFile, version, error);
}

std::vector<FileEntry> ContentManifest::changedEntries(const std::vector<FileEntry>& wanted,
                                                       const std::vector<FileEntry>& have)
{
    std::unordered_map<std::string_view, std::string_view> first;
    // The first of several equal names wins, as try_emplace leaves an existing key alone. The map
    // holds views into `have`, which must stay unchanged while it is used.
    for (const auto& e : have)
        first.try_emplace(e.name, e.digest);
    std::vector<FileEntry> out;
    for (const auto& e : wanted) {
        auto it = first.find(e.name);
        if (it == first.end() || it->second != e.digest)
            out.push_back(e);
    }
    return out;
}

// Looser than the exact comparison in changedEntries: "AB12 " and "ab12" are the same digest here
// but a changed entry there.
bool ContentManifest::sameDigest(std::string_view a, std::string_view b)
{
    return equalsIgnoreCase(trim(a), trim(b));
}

} // namespace nacre
