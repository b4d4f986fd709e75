// Bundles from outside: the header and the index, then every object inside decoded as a load
// decodes it (templates, textures, sprites, texts, sounds, manifests, clips, controllers), and
// each template copied into the scene and out again.
#include "FuzzCommon.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Template.h"

using namespace nacre;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    AssetBundlePtr bundle = AssetBundle::loadFromMemory(std::string(fuzz::bytes(data, size)), "fuzz", &error);
    if (!bundle) {
        if (error.empty())
            fuzz::fail(); // a refusal always says why
        return 0;
    }
    for (const AssetPtr& asset : bundle->loadAllAssets())
        if (auto tpl = std::dynamic_pointer_cast<Template>(asset))
            if (SceneObject* copy = tpl->instantiate())
                World::get().destroyImmediate(copy);
    bundle->unload(true);
    World::get().clear();
    return 0;
}
