// Static helpers that scripts see; this file holds the file digest.
#pragma once

#include <string>

namespace nacre {

class Util {
public:
    // The MD5 of the whole file as 32 lower-case hexadecimal digits. Throws std::runtime_error
    // "md5file() fail, error:" followed by the reason; never returns a partial digest.
    static std::string md5file(const std::string& file);
};

} // namespace nacre
