// Whole-file reads, with the reason in plain words when a read fails, and whole writes to a
// descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nacre {

// Reads every byte of the file into out. On failure returns false with the system's reason
// ("No such file or directory") in *reason and leaves out empty.
bool readFile(const std::string& path, std::string& out, std::string* reason = nullptr);

// Writes every byte to fd, through short writes and interruptions: at `offset` when it is not
// negative (the file position stays), else at the file position. False with errno set on failure.
bool writeAll(int fd, std::string_view bytes, int64_t offset = -1);

// A plain stat: a regular file is there (a folder, a missing path or one that cannot be looked at
// is not).
bool isRegularFile(const std::string& path);

} // namespace nacre
