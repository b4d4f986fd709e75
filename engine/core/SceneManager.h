// Scene files: loading one replaces every object not marked to survive scene loads and raises
// the scene-loaded notification with the scene's build index.
#pragma once

#include "engine/core/Template.h"

#include <functional>
#include <string>

namespace nacre {

class SceneManager {
public:
    // Loads at once. The new objects are built and checked before the old ones go, so a broken
    // file leaves the current scene as it was; returns false and logs why.
    static bool loadSceneNow(const std::string& path, int buildIndex, const AssetResolver& resolver = {});
    // Loads at the end of the current frame (safe to call from a behaviour that the load destroys).
    static void loadScene(const std::string& path, int buildIndex);
    static void processPending();

    static int addLoadedListener(std::function<void(int buildIndex)> listener);
    static void removeLoadedListener(int id);
    static int activeSceneIndex();
    static const std::string& activeScenePath();
    // Resolves asset references of scene files loaded later (the bundle system installs one).
    static void setDefaultResolver(AssetResolver resolver);
};

} // namespace nacre
