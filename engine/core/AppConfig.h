// The application's settings file (app.json), readable by every subsystem: update server, store
// link, SDK identifiers and the desktop stand-ins' configuration.
#pragma once

#include "engine/core/Value.h"

#include <string>

namespace nacre {

class AppConfig {
public:
    // Reads and parses the file; returns false with the reason in *error.
    static bool load(const std::string& path, std::string* error);
    // From JSON text (tests, defaults).
    static bool loadText(const std::string& text, const std::string& source, std::string* error);
    static void reset();

    static const Value& root();
    // A member of the top level or a dotted path ("device.permissions"); null when absent.
    static const Value* find(std::string_view path);
    static std::string getString(std::string_view path, const std::string& fallback = "");
    static double getNumber(std::string_view path, double fallback = 0);
    static bool getBool(std::string_view path, bool fallback = false);
};

} // namespace nacre
