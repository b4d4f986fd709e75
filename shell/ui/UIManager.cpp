/*
 * Adopts the scene object named "Canvas" as a lasting UI root and places windows loaded from
 * bundles under its layer nodes. The first access builds the root and runs Init, which fills the
 * canvas handles and the layer table before a caller sees them. A request for a window starts a
 * routine that loads the bundles, instantiates the first asset of the window's own bundle, hangs
 * it on a layer and adds the script bridge last. The steps that can fail throw std::runtime_error
 * with the reason.
 */
#include "shell/ui/UIManager.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Strings.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "shell/assets/AssetManager.h"
#include "shell/ui/UILuaBehaviour.h"

#include <stdexcept>

namespace nacre {

UIManager* UIManager::instance()
{
    if (UIManager* root = s_instance.get())
        return root;
    SceneObject* object = World::get().find("Canvas");
    if (!object)
        throw std::runtime_error("Failed to create the UI root: no active object named 'Canvas' in the scene.");
    object->dontDestroyOnLoad();
    object->node().setLocalScale({1, 1, 1});
    auto* root = object->addComponent<UIManager>();
    s_instance = root;
    // Init runs before the root is handed out, so callers find the layers already looked up.
    root->Init();
    return root;
}

void UIManager::Init()
{
    SceneObject* object = sceneObject();
    canvas = object->getComponent<Canvas>();
    canvasScaler = object->getComponent<CanvasScaler>();
    // Filled with empty entries first, so a layer the scene lacks stays null and LoadWindowAsync
    // can report it.
    layers.assign(kLayerCount, nullptr);
    // Found, never created: the scene decides what the layers are.
    for (int i = 0; i < kLayerCount; ++i) {
        // Names count from 1 and indices from 0: index 0 is "layer1". The first child of that name
        // wins.
        std::string name = "layer" + std::to_string(i + 1);
        for (Node* child : node().children())
            if (child->sceneObject()->name() == name) {
                layers[size_t(i)] = child;
                break;
            }
    }
}

Canvas* UIManager::getCanvas() const { return canvas.get(); }
CanvasScaler* UIManager::getCanvasScaler() const { return canvasScaler.get(); }

void UIManager::CreateWindow(const std::string& name, int32_t layer) { startRoutine(LoadWindowAsync(name, layer)); }

// Takes the name by value because the routine outlives the call: after the wait below, a reference
// to the caller's string could dangle.
Routine UIManager::LoadWindowAsync(std::string name, int32_t layer)
{
    // The bundle is found by the lower-case name; the window keeps the name as the script wrote it.
    std::string bundleName = toLower(name);
    AssetManager* assets = AssetManager::instance();
    BatchAssetPtr batch = assets->LoadBatchAsset(assets->GetAllDependencies(bundleName), AssetPathType::Type_RunAssets,
                                                 nullptr, AssetType::Default);
    // The window's own claim on its bundles: the batch gives its claim back once it is done, but
    // a window's pictures must not go with a released bundle while the window lives, so these
    // counts are kept for the rest of the process.
    for (int32_t i = 0; i < batch->assetCount(); ++i) {
        KelAssetPtr handle = batch->GetAsset(i);
        handle->setRefCount(handle->RefCount() + 1);
    }
    co_await batch->Wating();

    batch->LoadAll();
    // Counts on GetAllDependencies listing the window's own bundle first; the other entries are
    // what it depends on.
    KelAssetPtr own = batch->GetAsset(0);
    AssetBundlePtr bundle = own ? own->AssetBundle() : nullptr;
    if (!bundle) {
        auto error = own ? own->Error() : std::nullopt;
        throw std::runtime_error("Failed to open the window '" + name + "': the bundle '" + bundleName +
                                 "' did not load" + (error && !error->empty() ? ": " + *error : std::string(".")));
    }
    std::vector<std::string> names = bundle->getAllAssetNames();
    if (names.empty())
        throw std::runtime_error("Failed to open the window '" + name + "': the bundle '" + bundleName +
                                 "' holds no asset.");
    // The cast gives null both for an asset that failed to load and for one of another type, so
    // one check covers both.
    auto templ = std::dynamic_pointer_cast<Template>(bundle->loadAsset(names.front()));
    if (!templ)
        throw std::runtime_error("Failed to open the window '" + name + "': the first asset '" + names.front() +
                                 "' of the bundle '" + bundleName + "' is not a scene object.");
    std::string error;
    SceneObject* window = templ->instantiate(nullptr, &error);
    if (!window)
        throw std::runtime_error("Failed to open the window '" + name + "': " + error);
    // Must come before the bridge is added, since the bridge reports the window to the scripts by
    // this name.
    window->setName(name);
    // Layer 3 fails the range test (3 < 3), and a layer missing from the scene gives null; both
    // end in the same error.
    Node* parent = layer >= 0 && layer < int32_t(layers.size()) ? layers[size_t(layer)].get() : nullptr;
    if (!parent)
        throw std::runtime_error("Failed to place the window '" + name + "': there is no layer " + std::to_string(layer) +
                                 " (the layers are 0 to 2, children layer1 to layer3 of 'Canvas').");
    window->node().setParent(parent, false);
    window->node().setLocalPosition({0, 0, 0});
    window->node().setLocalScale({1, 1, 1});
    window->setActive(true);
    window->addComponent<UILuaBehaviour>();
}

} // namespace nacre
