// The update screen component: binds the screen's elements, runs the consent and permission steps,
// and shows what the content-update engine (ContentUpdate) reports while it runs the version check,
// extraction and update.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "shell/boot/ContentUpdate.h"

#include <array>
#include <cstdint>
#include <string>

namespace nacre {

class Button;
class Image;
class Text;

class UpdateView : public Behaviour, public ContentUpdate::Listener {
public:
    // First run: binds the screen's elements and buttons, shows the agreement panel unless it was
    // accepted, and sets the initial texts. Stops, with an error naming it, at the first element
    // that is missing.
    void start() override;
    void onDestroy() override;
    // Waits for the agreement (polled every 0.1 s), then asks for each missing permission.
    Routine checkXieyi();
    // Destroys the "UpdatePanel" object with everything below it.
    void closeView();
    // Runs the engine's check on this object and shows its progress; sets needReDownload when
    // start-up must stop short of the scripts.
    Routine StartLoad();
    // The engine on this object, made on first use.
    ContentUpdate* updater();
    void updatePanelInfo();

    std::string updateUrl; // ends in "/"; every server file is this followed by its name
    std::string version = "version.txt";
    std::string files = "files.txt";
    int32_t current = 0;
    int32_t total = 0;
    bool needReDownload = false;
    std::array<std::string, 5> premissions{
        "android.permission.READ_PHONE_STATE", "android.permission.WRITE_EXTERNAL_STORAGE",
        "android.permission.ACCESS_COARSE_LOCATION", "android.permission.GET_TASKS", "android.permission.VIBRATE"};

    // The screen's elements, bound at first run.
    Handle<Image> loadBar;
    Handle<Text> desc;
    Handle<Text> count;
    Handle<Button> btnOk;
    Handle<Button> btnCancel;
    Handle<Text> versionText;
    Handle<Button> btnXieyiOk;
    Handle<Button> btnXieyiCancel;
    Handle<Button> btnPremissionOk;

    // What the screen shows; the text elements mirror these.
    std::string descText;
    std::string countText;
    std::string versionLabel;
    float fillAmount = 0.0f;

    void setStatus(const std::string& text);
    void setVersionLabel(const std::string& text);
    void showPanel(const std::string& path, bool shown);

    // ContentUpdate::Listener
    void onStatus(const std::string& text) override { setStatus(text); }
    void onVersionLabel(const std::string& text) override { setVersionLabel(text); }
    void onPanel(const std::string& path, bool shown) override { showPanel(path, shown); }
    void onProgress(int32_t current, int32_t total) override;

private:
    template <class T>
    bool bind(const char* path, Handle<T>& field, const char* kind);
};

} // namespace nacre
