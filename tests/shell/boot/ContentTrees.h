// Test helpers for content on disk: trees of named files with their file list, and a device that
// grants every permission.
#pragma once

#include "engine/device/Permissions.h"
#include "shell/boot/Md5.h"

#include <map>
#include <string>

namespace nacre::test {

struct AllGranted : Permissions {
    bool isGranted(const std::string&) override { return true; }
    void request(const std::string&) override {}
};

// A content tree: content-relative name -> bytes.
using Tree = std::map<std::string, std::string>;

// The tree's files.txt.
inline std::string listOf(const Tree& tree)
{
    std::string out;
    for (auto& [name, bytes] : tree)
        out += name + "|" + Md5::of(bytes) + "\n";
    return out;
}

// n bundles under data/ of growing sizes, their bytes starting with `tag`.
inline Tree numbered(int n, const std::string& tag)
{
    Tree t;
    for (int i = 0; i < n; ++i)
        t["data/bundle" + std::to_string(i)] = tag + std::to_string(i) + std::string(size_t(i) * 100, 'x');
    return t;
}

} // namespace nacre::test
