// Whole-file reads, with the reason in plain words when a read fails.
#pragma once

#include <string>

namespace nacre {

// Reads every byte of the file into out. On failure returns false with the system's reason
// ("No such file or directory") in *reason and leaves out empty.
bool readFile(const std::string& path, std::string& out, std::string* reason = nullptr);

} // namespace nacre
