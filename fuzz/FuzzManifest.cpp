// The content manifests from a server or a damaged device: the version text and the file list,
// with the comparisons an update makes of them.
#include "FuzzCommon.h"

#include "shell/boot/ContentManifest.h"

using namespace nacre;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text = fuzz::bytes(data, size);
    ContentVersion v = ContentManifest::parseVersion(text, "fuzz");
    ContentManifest::outcome(v, v, ContentVersion{});
    ContentManifest::isWritableVersion(text);
    ContentManifest::quoted(text);

    size_t skipped = 0;
    std::vector<FileEntry> list = ContentManifest::parseFileList(text, "fuzz", &skipped);
    // What the writer makes of a list, the reader reads back unchanged.
    std::vector<FileEntry> again = ContentManifest::parseFileList(ContentManifest::formatFileList(list), "fuzz");
    if (again != list)
        fuzz::fail();
    // Half of the list against the whole: every change found is an entry of the list.
    std::vector<FileEntry> half(list.begin(), list.begin() + long(list.size() / 2));
    for (const FileEntry& e : ContentManifest::changedEntries(list, half))
        if (std::find(list.begin(), list.end(), e) == list.end())
            fuzz::fail();
    for (const FileEntry& e : list)
        ContentManifest::isManifestName(e.name);
    return 0;
}
