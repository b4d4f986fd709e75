// A benchmark's scratch folder and the files it writes there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace nacre::bench {

// A folder of its own under the system temp dir (or under the folder a variable names, to measure
// another disk), removed when the benchmark exits.
struct Scratch {
    std::filesystem::path root;
    explicit Scratch(const std::string& prefix, const char* baseVariable = nullptr)
    {
        const char* base = baseVariable ? std::getenv(baseVariable) : nullptr;
        root = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
               (prefix + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root);
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace nacre::bench
