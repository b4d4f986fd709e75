/*
 * Keeps typed settings by key in memory and writes them as one JSON file. A single shared state
 * sits behind one mutex, which the public functions take before they call the helpers; the helpers
 * expect it held. Access by key loads the file on first use, and a change only marks the state
 * dirty. save() or flush() later writes the whole map, and a failed write leaves the state dirty
 * so that it is tried again.
 */
#include "engine/core/Settings.h"

#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <variant>

namespace nacre {

namespace {

using Stored = std::variant<int, float, std::string>;

struct SettingsState {
    std::mutex mutex;
    std::string directory;
    std::string path;
    std::map<std::string, Stored> values;
    bool loaded = false;
    bool dirty = false;
    // After a failed save (a full or read-only disk), the frame's flush waits before it tries
    // again: a second after the next change, else ten seconds. The error is logged once.
    double failedAt = -1;
    // Picks the shorter wait in flush(): changed() sets it and a failed save clears it.
    bool changedSinceFailure = false;
    std::string lastError;
};

constexpr double kRetryAfterChange = 1;
constexpr double kRetryAfter = 10;

void changed(SettingsState& s)
{
    s.dirty = true;
    s.changedSinceFailure = true;
}

SettingsState& st()
{
    static SettingsState s;
    return s;
}

// All or nothing: a single malformed entry empties the whole map, while a file that can't be read
// just leaves it empty without a log line.
void loadLocked(SettingsState& s)
{
    s.values.clear();
    // Set before anything can fail, so a missing or corrupt file is not read again on each access.
    s.loaded = true;
    if (s.path.empty())
        return;
    std::string text;
    if (!readFile(s.path, text))
        return;
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object())
            throw std::runtime_error("not a JSON object");
        for (auto& [key, entry] : j.items()) {
            // Each entry names its type, as in {"volume": {"float": 0.5}}, so the value comes back
            // as the same variant alternative.
            if (!entry.is_object() || entry.size() != 1)
                throw std::runtime_error("entry '" + key + "' is not a typed value");
            auto it = entry.begin();
            if (it.key() == "int" && it->is_number_integer())
                s.values[key] = it->get<int>();
            else if (it.key() == "float" && it->is_number())
                s.values[key] = it->get<float>();
            else if (it.key() == "string" && it->is_string())
                s.values[key] = it->get<std::string>();
            else
                throw std::runtime_error("entry '" + key + "' has an unknown type");
        }
    } catch (const std::exception& e) {
        Log::error("Failed to read settings '" + s.path + "': " + e.what() + ". Starting with empty settings.");
        s.values.clear();
    }
}

// Call with the mutex held. It must not lock by itself, as std::mutex can't be taken twice by one
// thread.
SettingsState& ready()
{
    auto& s = st();
    if (!s.loaded) {
        // A path given to open() wins; the application's directory is only the default.
        if (s.path.empty() && !Application::persistentDataPath().empty()) {
            s.directory = Application::persistentDataPath();
            s.path = (std::filesystem::path(s.directory) / "settings.json").string();
        }
        loadLocked(s);
    }
    return s;
}

// Types are not converted: after setInt("a", 3), getFloat("a", 1) returns the fallback 1.
template <class T>
T getTyped(const std::string& key, T fallback)
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    ready();
    auto it = s.values.find(key);
    if (it == s.values.end())
        return fallback;
    if (auto* v = std::get_if<T>(&it->second))
        return *v;
    return fallback;
}

template <class T>
void setTyped(const std::string& key, T value)
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    ready();
    // Setting what is stored already writes nothing: start-up sets its flags every time.
    auto it = s.values.find(key);
    // The type has to match as well: float 1 over a stored int 1 counts as a change and replaces
    // it.
    if (it != s.values.end())
        if (auto* v = std::get_if<T>(&it->second); v && *v == value)
            return;
    s.values[key] = std::move(value);
    changed(s);
}

} // namespace

// Unsaved changes are dropped, since the map is replaced by what the new file holds; call save()
// first to keep them.
void Settings::open(const std::string& directory)
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    s.directory = directory;
    s.path = (std::filesystem::path(directory) / "settings.json").string();
    s.dirty = false;
    s.failedAt = -1;
    s.lastError.clear();
    loadLocked(s);
}

const std::string& Settings::filePath()
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    ready();
    return s.path;
}

int Settings::getInt(const std::string& key, int fallback) { return getTyped<int>(key, fallback); }
float Settings::getFloat(const std::string& key, float fallback) { return getTyped<float>(key, fallback); }
std::string Settings::getString(const std::string& key, const std::string& fallback)
{
    return getTyped<std::string>(key, fallback);
}
void Settings::setInt(const std::string& key, int value) { setTyped<int>(key, value); }
void Settings::setFloat(const std::string& key, float value) { setTyped<float>(key, value); }
void Settings::setString(const std::string& key, const std::string& value) { setTyped<std::string>(key, value); }

bool Settings::hasKey(const std::string& key)
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    ready();
    return s.values.count(key) > 0;
}

void Settings::deleteKey(const std::string& key)
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    ready();
    if (s.values.erase(key) > 0)
        changed(s);
}

void Settings::deleteAll()
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    ready();
    if (!s.values.empty())
        changed(s);
    s.values.clear();
}

namespace {

// On failure dirty stays set, which is what makes a later flush() try again.
void saveLocked(SettingsState& s)
{
    nlohmann::json j = nlohmann::json::object();
    for (auto& [key, value] : s.values) {
        if (auto* i = std::get_if<int>(&value))
            j[key] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&value))
            j[key] = {{"float", *f}};
        else
            j[key] = {{"string", std::get<std::string>(value)}};
    }
    std::string error;
    if (AtomicFile::write(s.path, j.dump(1), &error)) {
        if (s.failedAt >= 0)
            Log::info("Saved settings '" + s.path + "' after an earlier failure");
        s.dirty = false;
        s.failedAt = -1;
        s.lastError.clear();
        return;
    }
    // A repeat of the same message stays quiet; a different reason is logged anew.
    if (error != s.lastError)
        Log::error("Failed to save settings '" + s.path + "': " + error + ". Trying again when they change, or in a while.");
    s.lastError = error;
    s.failedAt = Time::realtimeSinceStartup();
    s.changedSinceFailure = false;
}

} // namespace

// Ignores the wait after a failure and tries at once. An unloaded state has nothing to write,
// because changes are made only after loading.
void Settings::save()
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    if (s.dirty && !s.path.empty())
        saveLocked(s);
}

void Settings::flush()
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    if (!s.dirty || s.path.empty())
        return;
    // A negative failedAt means no failure is pending.
    if (s.failedAt >= 0) {
        double waited = Time::realtimeSinceStartup() - s.failedAt;
        // Both waits count from the failure. If a save fails at 100, the next try comes at 110; a
        // change at 100.3 brings it forward to 101, and one at 105 is written by the next flush. A
        // negative wait means the clock was set back, so it retries instead of waiting for the
        // clock to catch up.
        if (waited >= 0 && waited < (s.changedSinceFailure ? kRetryAfterChange : kRetryAfter))
            return;
    }
    saveLocked(s);
}

void Settings::reset()
{
    auto& s = st();
    std::lock_guard lock(s.mutex);
    s.values.clear();
    s.path.clear();
    s.directory.clear();
    // Makes the next access work out the path and read the file again.
    s.loaded = false;
    s.dirty = false;
    s.failedAt = -1;
    s.lastError.clear();
}

} // namespace nacre
