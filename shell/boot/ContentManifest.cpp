#include "shell/boot/ContentManifest.h"

#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace nacre {

namespace {

std::string_view trim(std::string_view s)
{
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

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
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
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
        minor = minor.substr(0, minor.find('.'));
        if (parseInt(text.substr(0, dot), &v.major) && parseInt(minor, &v.minor))
            v.valid = true;
    }
    if (!v.valid) {
        v = {};
        Log::warning("Failed to parse version '" + std::string(what) + "': \"" + printable(text) +
                     "\" is not major.minor; counting it as 0.0");
    }
    return v;
}

int32_t ContentManifest::outcome(const ContentVersion& s, const ContentVersion& d, const ContentVersion& p)
{
    if (d.value() >= s.value() && d.value() >= p.value())
        return 0;
    if (p.value() >= s.value())
        return 3;
    return s.major > p.major ? 1 : 2;
}

std::vector<FileEntry> ContentManifest::parseFileList(std::string_view text, std::string_view what)
{
    std::vector<FileEntry> out;
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        if (line.empty())
            continue;
        size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            Log::warning("Skipped line " + std::to_string(lineNo) + " of '" + std::string(what) +
                         "': no \"|\" between name and digest");
            continue;
        }
        std::string_view digest = line.substr(bar + 1);
        out.push_back({std::string(line.substr(0, bar)), std::string(digest.substr(0, digest.find('|')))});
    }
    return out;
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
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size() || dot > 9 || version.size() - dot - 1 > 4)
        return false;
    for (size_t i = 0; i < version.size(); ++i)
        if (i != dot && !(version[i] >= '0' && version[i] <= '9'))
            return false;
    return true;
}

bool ContentManifest::writeManifests(const std::string& root, const std::string& fileList, const std::string& version,
                                     std::string* error)
{
    return AtomicFile::write(root + "/" + kFileList, fileList, error) &&
           AtomicFile::write(root + "/" + kVersionFile, version, error);
}

std::vector<FileEntry> ContentManifest::changedEntries(const std::vector<FileEntry>& wanted,
                                                       const std::vector<FileEntry>& have)
{
    std::unordered_map<std::string_view, std::string_view> first;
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

bool ContentManifest::resolve(const std::string& root, std::string_view name, std::string* path, std::string* error)
{
    namespace fs = std::filesystem;
    auto fail = [&](const char* why) {
        *error = "Refused content name '" + printable(name) + "': " + why;
        return false;
    };
    if (name.empty())
        return fail("empty name");
    if (name.find('\0') != std::string_view::npos)
        return fail("holds a NUL character");
    if (name.find('\\') != std::string_view::npos)
        return fail("holds a backslash");
    if (name.front() == '/')
        return fail("absolute path");
    for (std::string_view rest = name; !rest.empty();) {
        size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..")
            return fail("holds a \"..\" segment");
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::path(root), ec);
    if (ec)
        return fail("the content root cannot be resolved");
    fs::path target = fs::weakly_canonical(base / fs::path(std::string(name)), ec);
    if (ec)
        return fail("cannot be resolved");
    auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (b != base.end() || t == target.end())
        return fail("resolves outside the content folder");
    *path = (fs::path(root) / std::string(name)).string();
    return true;
}

namespace {
bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool looksTemporary(std::string_view name)
{
    if (name.size() > 5 && name.substr(name.size() - 5) == ".part")
        return true;
    size_t part = name.rfind(".part");
    if (part != std::string_view::npos && allDigits(name.substr(part + 5)))
        return true;
    size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos)
        return false;
    std::string_view rest = name.substr(tmp + 4);
    size_t dot = rest.find('.');
    return dot != std::string_view::npos && allDigits(rest.substr(0, dot)) && allDigits(rest.substr(dot + 1));
}
} // namespace

size_t ContentManifest::removeStaleTemporaries(const std::string& root, const std::vector<FileEntry>& listed)
{
    namespace fs = std::filesystem;
    std::set<std::string> keep;
    for (auto& e : listed)
        keep.insert(e.name);
    size_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        std::string name = it->path().filename().string();
        if (!looksTemporary(name))
            continue;
        std::string relative = it->path().lexically_relative(root).generic_string();
        if (keep.count(relative))
            continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm))
            ++removed;
    }
    if (removed)
        Log::info("Removed " + std::to_string(removed) + " unfinished file(s) left by an interrupted write in '" + root + "'");
    return removed;
}

} // namespace nacre
