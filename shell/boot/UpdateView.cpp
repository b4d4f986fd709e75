/*
 * Drives the update screen as the listener of a ContentUpdate engine on the same object. start
 * binds the elements and wires the buttons, checkXieyi waits for the key that the agreement button
 * stores and then goes through the permissions, and StartLoad hands the settings to the engine and
 * waits for its routine. Engine reports come back through the listener calls, which keep the value
 * in a field and copy it to the element if one is bound.
 */
#include "shell/boot/UpdateView.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Settings.h"
#include "engine/core/World.h"
#include "engine/device/DeviceHost.h"
#include "engine/device/Permissions.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace nacre {

template <class T>
bool UpdateView::bind(const char* path, Handle<T>& field, const char* kind)
{
    // The path is relative to this component's node. A missing node and a node without a T both
    // leave the field untouched and return false, but are logged with different texts.
    Node* n = node().find(path);
    T* element = n ? n->sceneObject()->getComponent<T>() : nullptr;
    if (!element) {
        Log::error(std::string("Failed to set up the update screen: ") +
                   (n ? "'" + std::string(path) + "' below '" + sceneObject()->name() + "' is no " + kind
                      : "no element '" + std::string(path) + "' below '" + sceneObject()->name() + "'") +
                   "; the rest of the screen stays unbound.");
        return false;
    }
    field = element;
    return true;
}

void UpdateView::start()
{
    // The || chain stops at the first failure, so one error is logged and no listener is added.
    if (!bind("Panel/update/progress", loadBar, "image") || !bind("Panel/update/desc", desc, "text") ||
        !bind("Panel/update/count", count, "text") || !bind("Panel/download/btnOk", btnOk, "button") ||
        !bind("Panel/download/btnCancel", btnCancel, "button") || !bind("Panel/version", versionText, "text") ||
        !bind("Panel/xieyi/btnOk", btnXieyiOk, "button") || !bind("Panel/xieyi/btnCancel", btnXieyiCancel, "button"))
        return;
    // No null check is needed, because btnOk was just found below this node.
    Node* xieyi = node().find("Panel/xieyi");
    // Only the key's presence counts, not its value.
    xieyi->sceneObject()->setActive(!Settings::hasKey("xieyi"));

    auto quit = [] { DeviceHost::instance().quit(); };
    // The listener holds a Handle rather than a bare this, and tests it before use in case the
    // component is gone when the click arrives.
    Handle<UpdateView> self(this);
    btnXieyiOk->onClick.addListener([self] {
        if (self) {
            self->showPanel("Panel/xieyi", false);
            Settings::setInt("xieyi", 1);
        }
    });
    btnXieyiCancel->onClick.addListener(quit);
    // Bound after the agreement buttons are wired: if this one is missing, those still work, but
    // the download buttons get no listeners and the initial texts are not set.
    if (!bind("Panel/premissions/btnOk", btnPremissionOk, "button"))
        return;
    btnPremissionOk->onClick.addListener(quit);
    btnOk->onClick.addListener([] {
        std::string link = AppConfig::getString("storeUrl");
        if (link.empty())
            Log::error("Failed to open the store page: the application settings give no 'storeUrl'.");
        else
            DeviceHost::instance().openUrl(link);
    });
    btnCancel->onClick.addListener(quit);

    fillAmount = 0.0f;
    loadBar->setFillAmount(0.0f);
    setStatus("版本比对中");
    countText.clear();
    count->setText(countText);
    setVersionLabel("");
}

Routine UpdateView::checkXieyi()
{
    for (;;) {
        // Read before the wait, so even an agreement accepted earlier costs one 0.1 s pause.
        bool accepted = Settings::hasKey("xieyi");
        co_await WaitSeconds{0.1f};
        if (accepted)
            break;
    }
    for (const auto& permission : premissions) {
        if (Permissions::instance().isGranted(permission))
            continue;
        Permissions::instance().request(permission);
        co_await WaitSeconds{0.5f};
    }
}

void UpdateView::closeView()
{
    World::get().destroy(sceneObject());
}

void UpdateView::setStatus(const std::string& text)
{
    descText = text;
    if (desc)
        desc->setText(text);
}

void UpdateView::setVersionLabel(const std::string& text)
{
    versionLabel = text;
    if (versionText)
        versionText->setText(text);
}

void UpdateView::showPanel(const std::string& path, bool shown)
{
    if (Node* n = node().find(path))
        n->sceneObject()->setActive(shown);
}

void UpdateView::onDestroy()
{
    // The engine keeps a plain pointer to its listener, so it is cleared here, but only if no
    // other listener has taken its place.
    if (auto* engine = sceneObject()->getComponent<ContentUpdate>(); engine && engine->listener == this)
        engine->listener = nullptr;
}

ContentUpdate* UpdateView::updater()
{
    ContentUpdate* engine = sceneObject()->getComponent<ContentUpdate>();
    if (!engine)
        engine = sceneObject()->addComponent<ContentUpdate>();
    return engine;
}

Routine UpdateView::StartLoad()
{
    ContentUpdate* engine = updater();
    engine->updateUrl = updateUrl;
    // A key already set on the engine wins over the application settings.
    if (engine->publicKey.empty())
        engine->publicKey = AppConfig::getString("updatePublicKey");
    engine->version = version;
    engine->files = files;
    engine->storagePermission = premissions[1];
    engine->listener = this;
    co_await engine->startRoutine(engine->StartLoad());
    // Copied only once the engine's routine has ended; until then the field keeps its old value.
    needReDownload = engine->needReDownload;
}

void UpdateView::onProgress(int32_t c, int32_t t)
{
    current = c;
    total = t;
    updatePanelInfo();
}

void UpdateView::updatePanelInfo()
{
    countText = std::to_string(current) + "/" + std::to_string(total);
    // With current 3 and total 12 the text is "3/12" and the bar is filled to 0.25.
    fillAmount = float(current) / float(total);
    if (count)
        count->setText(countText);
    if (loadBar)
        loadBar->setFillAmount(fillAmount);
}

} // namespace nacre
