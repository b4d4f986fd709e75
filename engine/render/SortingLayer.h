// The named bands world renderers are drawn in, back to front, listed in app.json
// ("render.sortingLayers"); "Default" is always one of them (the first, unless the list places it).
// A layer's id is its place in the list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class SortingLayer {
public:
    static const std::vector<std::string>& names();
    // The id of a layer by name; nullopt for a name not listed.
    static std::optional<int> idOf(std::string_view name);
    // The name of an id; empty for an id out of range.
    static std::string nameOf(int id);
    static int defaultId();

    // Reads app.json again (tests, after loading another app.json).
    static void reset();
};

} // namespace nacre
