// Scene-object templates from a bundle or a game's source: parsed against every registered
// component type, copied into the scene, copied again, dumped, and taken away.
#include "FuzzCommon.h"

#include "engine/core/SceneObject.h"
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
    auto tpl = Template::parse(fuzz::bytes(data, size), LoadContext{"fuzz", "fuzz", nullptr}, &error);
    if (!tpl) {
        if (error.empty())
            fuzz::fail(); // a refusal always says why
        return 0;
    }
    if (SceneObject* object = tpl->instantiate(nullptr, &error)) {
        SceneObject* copy = instantiate(*object);
        dumpObject(*copy);
        World::get().destroyImmediate(copy);
        World::get().destroyImmediate(object);
    }
    World::get().clear();
    return 0;
}
