// The update screen component: consent and permissions, the version check against the update
// server, first-launch extraction of the packaged content and the remote update of changed files.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "shell/boot/ContentManifest.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nacre {

class Button;
class Image;
class Text;
class WebRequest;

class UpdateView : public Behaviour {
public:
    // Outcome 0 to 3 of the three version texts (server, device, package); logs each text.
    static int32_t checkState(const std::string& updateVersionStr, const std::string& localVersionStr,
                              const std::string& streamVersionStr);

    // First run: binds the screen's elements and buttons, shows the agreement panel unless it was
    // accepted, and sets the initial texts. Stops, with an error naming it, at the first element
    // that is missing.
    void start() override;
    // Waits for the agreement (polled every 0.1 s), then asks for each missing permission.
    Routine checkXieyi();
    // Destroys the "UpdatePanel" object with everything below it.
    void closeView();

    Routine StartLoad();
    Routine beginUpdate();
    Routine StarDownloadAndWriteFile(FileEntry entry);
    // Writes atomically on a worker thread; *ok tells whether the file is in place.
    Routine WriteFileAsync(std::string path, std::shared_ptr<const std::string> luaBuffer, bool* ok);
    void OnFileDownloadAndWriteEnd();
    Routine beginCopyLocalAssets();
    Routine StartCopyFile(std::string name);
    void OnFileCopyEnd();
    void updatePanelInfo();

    std::string updateUrl; // ends in "/"; every server file is this followed by its name
    std::string version = "version.txt";
    std::string files = "files.txt";
    std::string localVersionStr = "0.0";
    int32_t current = 0;
    int32_t total = 0;
    bool needReDownload = false;
    bool fileDownloadOk = false;
    bool fileCopyOk = false;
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
    // Called with current and total after every counted item (terminal progress, tests).
    std::function<void(int32_t, int32_t)> onProgress;

    // Items of this process that failed (transport, digest, unsafe name, unreadable or unwritable).
    int32_t failedCount() const { return m_failedTotal; }
    // Seconds between attempts of a failed download and how many attempts there are.
    float retryDelay = 1.0f;
    int attempts = 3;

    void setStatus(const std::string& text);
    void setVersionLabel(const std::string& text);
    void showPanel(const std::string& path, bool shown);

private:
    static std::shared_ptr<WebRequest> requestText(const std::string& url, bool noCache);
    // The body, or the reason the request failed.
    static bool textOf(const std::shared_ptr<WebRequest>& request, std::string* text);
    // Writes the device manifests in the background, in order, each synced, after one sync of the
    // whole file system, so that they never reach the disk before the content they vouch for.
    // Nothing in this start reads them back, so start-up does not wait for the disk; a process cut
    // short before they land leaves the old ones, and the next start transfers again.
    void stampManifests(std::vector<std::pair<std::string, std::string>> writes);
    void countItem(bool ok, uint64_t bytes, bool download);
    void reportProgress(bool force);
    void setVersionInfo(const std::string& text);
    template <class T>
    bool bind(const char* path, Handle<T>& field, const char* kind);

    std::shared_future<void> m_stamp; // the latest manifest write
    int32_t m_pending = 0;         // items started in the current run and not yet counted
    int32_t m_failedRun = 0;       // failures in the current run
    int32_t m_failedTotal = 0;
    uint64_t m_bytes = 0;
    const char* m_phase = "";
    std::chrono::steady_clock::time_point m_phaseStart{}, m_lastReport{};
};

} // namespace nacre
