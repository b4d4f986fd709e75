/*
 * Layer names are read from the configuration on first use, filtered, and kept in one process-wide
 * cache that the lookups go through. Ids are positions in the filtered list, so they hold only
 * until reset empties the cache and the next call reads it again.
 */
#include "engine/render/SortingLayer.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"

#include <algorithm>

namespace nacre {

namespace {

constexpr size_t kMaxLayers = 64;

std::optional<std::vector<std::string>>& cached()
{
    static std::optional<std::vector<std::string>> names;
    return names;
}

std::vector<std::string> readNames()
{
    std::vector<std::string> names;
    // A missing key gives no warning; like a value of the wrong type, it ends with Default alone.
    const Value* list = AppConfig::find("render.sortingLayers");
    if (list && !list->isArray()) {
        Log::warning("Failed to read app.json 'render.sortingLayers': a list of layer names expected; using \"Default\" alone");
        list = nullptr;
    }
    if (list) {
        for (const Value& v : list->asArray()) {
            if (!v.isString() || v.asString().empty()) {
                Log::warning("app.json 'render.sortingLayers': an entry that is not a name is skipped");
                continue;
            }
            if (std::find(names.begin(), names.end(), v.asString()) != names.end()) {
                Log::warning("app.json 'render.sortingLayers': '" + v.asString() + "' is listed twice; the first counts");
                continue;
            }
            if (names.size() == kMaxLayers) {
                Log::warning("app.json 'render.sortingLayers': more than " + std::to_string(kMaxLayers) +
                             " layers; the rest are skipped");
                // Stops instead of continuing, so the warning is given once.
                break;
            }
            names.push_back(v.asString());
        }
    }
    // Inserting in front shifts the listed names: Back, Front becomes Default 0, Back 1, Front 2.
    if (std::find(names.begin(), names.end(), "Default") == names.end())
        names.insert(names.begin(), "Default");
    return names;
}

} // namespace

const std::vector<std::string>& SortingLayer::names()
{
    // The returned reference is good until reset destroys the list.
    auto& c = cached();
    if (!c)
        c = readNames();
    return *c;
}

std::optional<int> SortingLayer::idOf(std::string_view name)
{
    const auto& list = names();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name)
            return int(i);
    return std::nullopt;
}

std::string SortingLayer::nameOf(int id)
{
    const auto& list = names();
    return id >= 0 && size_t(id) < list.size() ? list[size_t(id)] : std::string();
}

// Needs no check, because readNames puts Default in whenever the list lacks it.
int SortingLayer::defaultId() { return *idOf("Default"); }

void SortingLayer::reset() { cached().reset(); }

} // namespace nacre
