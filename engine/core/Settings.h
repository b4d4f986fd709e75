// Stored settings: integer, float and text values by key, kept in the persistent data directory
// and written atomically, so they survive a restart and a crash never leaves half a file.
#pragma once

#include <string>

namespace nacre {

class Settings {
public:
    // Where the file lives; reads it (a corrupt file is logged and read as empty).
    static void open(const std::string& directory);
    static const std::string& filePath();

    static int getInt(const std::string& key, int fallback = 0);
    static float getFloat(const std::string& key, float fallback = 0);
    static std::string getString(const std::string& key, const std::string& fallback = "");
    static void setInt(const std::string& key, int value);
    static void setFloat(const std::string& key, float value);
    static void setString(const std::string& key, const std::string& value);
    static bool hasKey(const std::string& key);
    static void deleteKey(const std::string& key);
    static void deleteAll();

    // Writes now if anything changed.
    static void save();
    // What the frame loop calls at the end of every frame: save() unless the last save failed
    // moments ago, so a full or read-only disk costs one error line instead of one a frame.
    static void flush();
    // Forgets everything in memory (not on disk) and the file location; for tests.
    static void reset();
};

} // namespace nacre
