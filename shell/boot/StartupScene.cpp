/*
 * Examines the loaded world's start-up objects in two ways. checkStartupScene() gathers everything
 * wrong with the scene into errors and warnings instead of stopping at the first, while
 * startupWait() reads which panel is showing to tell what answer start-up is waiting for. Both
 * look the objects up afresh on each call and keep no state.
 */
#include "shell/boot/StartupScene.h"

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/boot/ClientProxy.h"
#include "shell/boot/UpdateView.h"

namespace nacre {

namespace {

// The elements the update screen binds when it first runs; a missing one stops start-up there.
struct Element {
    // Relative to the UpdatePanel object. kind carries its article because it completes the
    // message "is not a button".
    const char* path;
    const char* kind;
    bool (*has)(const SceneObject&);
};

template <class T>
bool has(const SceneObject& o)
{
    return o.getComponent<T>() != nullptr;
}

const Element kElements[] = {
    {"Panel/update/progress", "an image", &has<Image>},      {"Panel/update/desc", "a text", &has<Text>},
    {"Panel/update/count", "a text", &has<Text>},            {"Panel/version", "a text", &has<Text>},
    {"Panel/download/btnOk", "a button", &has<Button>},      {"Panel/download/btnCancel", "a button", &has<Button>},
    {"Panel/xieyi/btnOk", "a button", &has<Button>},         {"Panel/xieyi/btnCancel", "a button", &has<Button>},
    {"Panel/premissions/btnOk", "a button", &has<Button>},
};

bool shown(const SceneObject* panel, const char* path)
{
    // A missing panel or element counts as not shown. The hierarchy is asked, so an element under
    // an inactive parent is not shown either.
    Node* n = panel ? panel->node().find(path) : nullptr;
    return n && n->sceneObject()->activeInHierarchy();
}

} // namespace

StartupSceneCheck checkStartupScene(const std::string& scene)
{
    StartupSceneCheck out;
    auto error = [&](const std::string& what) { out.errors.push_back("'" + scene + "': " + what); };
    bool boot = false;
    World::get().forEachObject([&](SceneObject& o) { boot = boot || o.getComponent<ClientProxy>(); });
    if (!boot)
        error("no object carries the boot component ClientProxy, so start-up never runs "
              "(see docs/getting-started.md for the start-up scene)");

    SceneObject* panel = World::get().find("UpdatePanel");
    // The elements are looked at only once the panel and its component are found, so a missing
    // panel gives one error and not nine more for its contents.
    if (!panel)
        error("no active object named 'UpdatePanel' (the update screen)");
    else if (!panel->getComponent<UpdateView>())
        error("the object 'UpdatePanel' has no update screen component UpdateView");
    else
        for (const Element& e : kElements) {
            // Missing and wrong kind are told apart, and the loop goes on, so one run names every
            // faulty element.
            Node* n = panel->node().find(e.path);
            if (!n)
                error(std::string("the update screen has no element '") + e.path + "'");
            else if (!e.has(*n->sceneObject()))
                error(std::string("the update screen's '") + e.path + "' is not " + e.kind);
        }

    // Problems here are only warnings, kept apart from the errors. The layers are not checked when
    // the canvas itself is missing.
    SceneObject* canvas = World::get().find("Canvas");
    if (!canvas) {
        out.warnings.push_back("'" + scene + "': no active object named 'Canvas': windows cannot open");
    } else {
        for (const char* layer : {"layer1", "layer2", "layer3"})
            if (!canvas->node().find(layer))
                out.warnings.push_back("'" + scene + "': the 'Canvas' has no child '" + layer + "'");
    }
    return out;
}

StartupWait startupWait()
{
    SceneObject* panel = World::get().find("UpdatePanel");
    if (!panel)
        return StartupWait::None;
    // The order decides when several panels are showing: the agreement comes before the storage
    // permission, and both before the download.
    if (shown(panel, "Panel/xieyi"))
        return StartupWait::Agreement;
    if (shown(panel, "Panel/premissions"))
        return StartupWait::StoragePermission;
    UpdateView* view = panel->getComponent<UpdateView>();
    // A visible download panel is not enough by itself; unless the view's needReDownload is set
    // too, the answer is None.
    if (view && view->needReDownload && shown(panel, "Panel/download"))
        return StartupWait::NewPackage;
    return StartupWait::None;
}

} // namespace nacre
