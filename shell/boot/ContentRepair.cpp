/*
 * Finds out which device files still match the device list, and remembers where the packaged copy
 * is the same. changedSince sorts files by their stamps alone, digest reads what that leaves in
 * doubt, and a file that matches earns a new stamp that spares it the reading next time. Removing
 * a stamp is therefore the way to have a file read again.
 */
#include "shell/boot/ContentRepair.h"

#include "engine/core/Application.h"
#include "engine/core/WorkerPool.h"
#include "shell/services/Util.h"

#include <unordered_map>
#include <unordered_set>

namespace nacre {

namespace {

// Shared by setPackagedTwins and packagedCopyMatches without a lock, so both must stay on one
// thread.
std::unordered_set<std::string>& twins()
{
    static std::unordered_set<std::string> names;
    return names;
}

} // namespace

std::vector<FileEntry> ContentRepair::changedSince(const DeviceContent& content, const std::vector<FileEntry>& list,
                                                   const FileStamps& stamps, std::vector<FileEntry>* missing)
{
    std::vector<FileEntry> changed;
    std::unordered_set<std::string_view> seen;
    for (const auto& e : list) {
        // The first entry of a name is the one the device list stands for.
        if (!seen.insert(e.name).second || !DeviceContent::refusal(e.name).empty())
            continue;
        FileStamp now;
        if (!DeviceContent::stampOf(content.path(e.name), &now)) {
            missing->push_back(e);
            continue;
        }
        auto it = stamps.find(e.name);
        // A file without a stamp counts as changed, so it gets digested.
        if (it == stamps.end() || !(it->second == now))
            changed.push_back(e);
    }
    return changed;
}

void ContentRepair::digest(const DeviceContent& content, const std::vector<FileEntry>& entries,
                           std::vector<FileEntry>* damaged, FileStamps* fresh)
{
    for (const auto& e : entries) {
        const std::string path = content.path(e.name);
        FileStamp before, after;
        std::string got;
        try {
            if (DeviceContent::stampOf(path, &before))
                got = Util::md5file(path);
        } catch (const std::exception&) {
            got.clear();
        }
        // The second stamp catches a file that changed while it was being read: a stamp is stored
        // only when both agree.
        if (!got.empty() && ContentManifest::sameDigest(got, e.digest) && DeviceContent::stampOf(path, &after) && before == after)
            (*fresh)[e.name] = after;
        else
            damaged->push_back(e);
    }
}

void ContentRepair::setPackagedTwins(const std::vector<FileEntry>& device, const std::vector<FileEntry>& packaged)
{
    std::unordered_map<std::string_view, std::string_view> pack;
    // try_emplace keeps the first entry of a repeated name, as the loop over the device list does.
    for (const auto& e : packaged)
        pack.try_emplace(e.name, e.digest);
    auto& names = twins();
    names.clear();
    std::unordered_set<std::string_view> seen;
    for (const auto& e : device) {
        if (!seen.insert(e.name).second)
            continue;
        auto it = pack.find(e.name);
        if (it != pack.end() && ContentManifest::sameDigest(it->second, e.digest))
            names.insert(e.name);
    }
}

bool ContentRepair::packagedCopyMatches(std::string_view name) { return twins().count(std::string(name)) > 0; }

void ContentRepair::reportDamaged(const std::string& name)
{
    // The root path is read on the calling thread, before the job starts. Without a stamp for the
    // name nothing is written.
    WorkerPool::run([root = Application::persistentDataPath(), name] {
        DeviceContent content(root);
        FileStamps stamps = content.readStamps();
        if (stamps.erase(name))
            content.writeStamps(stamps, nullptr);
    });
}

} // namespace nacre
