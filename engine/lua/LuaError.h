// A script error seen from C++: the script's message, with its traceback when it has one.
#pragma once

#include <stdexcept>
#include <string>

namespace nacre {

class LuaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace nacre
