// Self-repair of the device content: the start-up check of the device files against the device
// list (cheap where the stamps of the last commit still hold, a digest where they do not), and
// the packaged copies that may stand in for damaged device bundles.
#pragma once

#include "shell/boot/ContentManifest.h"
#include "shell/boot/DeviceContent.h"

#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class ContentRepair {
public:
    // Worker thread. The listed files that are missing, or whose size or modification time differ
    // from their stamps: *missing gets the first, the second must be digested.
    static std::vector<FileEntry> changedSince(const DeviceContent& content, const std::vector<FileEntry>& list,
                                               const FileStamps& stamps, std::vector<FileEntry>* missing);
    // Worker thread. Digests the files: those that differ from their entry are damaged; those that
    // match get fresh stamps.
    static void digest(const DeviceContent& content, const std::vector<FileEntry>& entries,
                       std::vector<FileEntry>* damaged, FileStamps* fresh);

    // Main thread. The names for which the device and the package list the same digest, so that
    // the packaged copy can stand in when the device copy fails.
    static void setPackagedTwins(const std::vector<FileEntry>& device, const std::vector<FileEntry>& packaged);
    static bool packagedCopyMatches(std::string_view name);
    // Main thread. A device file that failed to load: its stamp goes, so that the next start
    // digests it and, if it is damaged, repairs it.
    static void reportDamaged(const std::string& name);
};

} // namespace nacre
