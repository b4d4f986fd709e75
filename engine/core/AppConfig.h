// The application's settings file (app.json), readable by every subsystem: update server, store
// link, SDK identifiers and the desktop stand-ins' configuration.
#pragma once

#include "engine/core/Value.h"

#include <string>
#include <vector>

namespace nacre {

// One documented key of app.json. Every key an application may set is in one table
// (AppConfigKeys.cpp), which the check below and the documentation follow.
struct AppConfigKey {
    enum class Kind {
        Text,
        Number,
        Flag,
        List,
        Table, // its members are keys of this table too ("screen" holds "screen.width")
        Free,  // an object whose members belong to its reader (a stand-in's configuration)
    };
    const char* path; // dotted: "screen.width"
    Kind kind;
    const char* text;
    // Settles a value the reader can use as it is meant ("updateServer" gains its final "/");
    // returns a warning when it changed something.
    std::string (*settle)(Value& v) = nullptr;
};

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

    static const std::vector<AppConfigKey>& keys();
    // Checks what was loaded against the keys: a wrong type is an error naming the key; an unknown
    // key is a warning naming it and the closest known one. Settles values as their keys say.
    struct Check {
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    static Check check(const std::string& source);
};

} // namespace nacre
