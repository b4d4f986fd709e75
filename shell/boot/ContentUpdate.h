// The content-update engine: the version check against the update server, first-launch
// extraction, the remote update staged beside the content and switched in by a journaled commit,
// and the start-up repair of damaged device files. It has no screen: what a screen shows comes
// out through its Listener, so every step is testable on a bare object.
//
//   auto* update = object->addComponent<ContentUpdate>();
//   update->updateUrl = "http://cdn.example.com/update_tvqm/android/";
//   co_await update->startRoutine(update->StartLoad());
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "shell/boot/ContentManifest.h"
#include "shell/boot/DeviceContent.h"
#include "shell/boot/ManifestSignature.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nacre {

class BackgroundJob;
class WebRequest;

class ContentUpdate : public Behaviour {
public:
    // What a screen shows of the update; every call comes on the main thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onStatus(const std::string& /*text*/) {}
        virtual void onVersionLabel(const std::string& /*text*/) {}
        virtual void onPanel(const std::string& /*path*/, bool /*shown*/) {}
        // After every counted item, with the counters of this process.
        virtual void onProgress(int32_t /*current*/, int32_t /*total*/) {}
    };

    // The bounds on what an update server controls.
    struct Limits {
        // Real seconds of network work in one start (extraction does not count); past it
        // start-up goes on with the consistent content the device has.
        double deadline = 40;
        size_t versionCap = 4 << 10;  // bytes of version.txt
        size_t listCap = 32 << 20;    // bytes of files.txt
        size_t signatureCap = 4 << 10; // bytes of content.sig
        // Bytes of one content file: the list gives no sizes, so this bounds what an endless reply
        // can put on the disk within the deadline.
        uint64_t fileCap = uint64_t(1) << 30;
        // A manifest request that moves no byte for this long, or takes longer than
        // manifestTime in all, ends.
        std::chrono::milliseconds manifestStall{5000};
        double manifestTime = 10;
        // Tries of one content file, and the real seconds before the second; each later wait is
        // twice the one before.
        int attempts = 3;
        double backoff = 1.0;
    };

    // Outcome 0 to 3 of the three version texts (server, device, package); logs each text.
    static int32_t checkState(const std::string& updateVersionStr, const std::string& localVersionStr,
                              const std::string& streamVersionStr);

    // The whole check: device preparation (an interrupted commit completed, temporaries removed,
    // the device files checked), the version comparison, then extraction, update, repair or the
    // new-package stop. Ends within the deadline whatever the server does.
    Routine StartLoad();
    // Copies the packaged content: straight to the device names on a first start (the version
    // file written last vouches for them), through the staging area when the package is newer.
    Routine beginCopyLocalAssets();
    // Downloads the changed files into the staging area and commits them with the manifests.
    Routine beginUpdate();
    // One content file into the staging area, with retries and resume; counts its item.
    Routine StarDownloadAndWriteFile(FileEntry entry);
    // Reads what the device and the package hold, completes an interrupted commit, removes
    // temporaries and checks the device files; StartLoad does it first, beside the server's
    // version request, and the other steps when it has not run.
    Routine prepare();
    // The point where both server manifests are fetched and about to be trusted: false refuses
    // the update (the device keeps its content), with an error line saying why. With a public key
    // the signature fetched with them must vouch for both.
    bool acceptManifests(const std::string& versionText, const std::string& listText);

    std::string updateUrl; // ends in "/"; every server file is this followed by its name
    // The key that signs updates, "ed25519:<base64>" (app.json's updatePublicKey). Set: only
    // manifests that content.sig vouches for are acted on. Empty: unsigned servers are trusted.
    std::string publicKey;
    std::string version = "version.txt";
    std::string files = "files.txt";
    std::string localVersionStr = "0.0";
    int32_t current = 0;
    int32_t total = 0;
    bool needReDownload = false;
    bool fileDownloadOk = false;
    bool fileCopyOk = false;
    std::string storagePermission = "android.permission.WRITE_EXTERNAL_STORAGE";
    Limits limits;
    Listener* listener = nullptr;

    // Items of this process that failed (transport, digest, unsafe name, unreadable or unwritable).
    int32_t failedCount() const { return m_failedTotal; }
    // The version the device content is at, as it will run.
    const std::string& runningVersion() const { return m_running; }

private:
    struct Fetched {
        bool ok = false;
        std::string text; // the body, or the reason it failed
    };
    // A manifest request that the routine waiting for it steps once a frame (a nested routine
    // would cost a frame at its end): it ends on time and asks a busy server once more.
    struct Fetch {
        Fetch(std::string u, size_t c) : url(std::move(u)), cap(c) {}
        std::string url;
        size_t cap = 0;
        std::shared_ptr<WebRequest> req;
        std::chrono::steady_clock::time_point started{}, until{}, retryAt{};
        double allowed = 0;
        int attempt = 0;
        bool aborted = false, slowShown = false, done = false;
        Fetched result;
        std::shared_ptr<void> hold; // headless time stands still while it waits to ask again
    };
    // What an awaited condition steps: one pointer to it is all the condition captures, since
    // g++ 12 destroys a co_await operand twice, which only a small condition survives. Fetches
    // left null count as done.
    struct Fetches {
        ContentUpdate* self;
        std::array<Fetch*, 3> fetches;
        bool operator()()
        {
            bool all = true;
            for (Fetch* f : fetches)
                all = (!f || self->stepFetch(*f)) && all;
            return all;
        }
    };
    struct Copy;
    struct Prepared;

    void sendFetch(Fetch& f);
    // True once the fetch has its result.
    bool stepFetch(Fetch& f);
    // With a public key: sends the fetch of content.sig into *f; null without a key.
    Fetch* fetchSignature(std::optional<Fetch>* f);
    // With a public key: checks the fetched signature into m_signature.
    void checkSignature(const Fetch* f);
    // With a public key: whether the last checked signature vouches for the version (and the
    // list, when given); refuses the update when not. True without a key.
    bool signedFor(const std::string& versionText, const std::string* listText);
    // Logs that the update from the server is refused, and why.
    void refuse(const std::string& why);
    Routine copyFiles(std::vector<FileEntry> entries, bool staged, std::shared_ptr<Copy> copy);
    // Starts the downloads into the staging area, each its own routine, and the copies from the
    // package (the handle); the caller waits for stagedOrPastDeadline() itself: a nested routine
    // would cost a frame at its end.
    RoutineHandle stage(std::vector<FileEntry> downloads, std::vector<FileEntry> fromPackage);
    void stageEnded();
    // Runs m_whenStaged once every download of the run is counted.
    void whenStaged();
    std::shared_ptr<BackgroundJob> startCommit(std::vector<std::string> names, std::optional<std::string> filesText,
                                               std::optional<std::string> versionText);
    bool commitEnded(const BackgroundJob& job);
    Routine repair();
    // The entries whose names may be written; refused ones are logged and counted as failed items.
    std::vector<FileEntry> usable(std::vector<FileEntry> list);
    void status(const std::string& text);
    void label(const std::string& text);
    void panel(const std::string& path, bool shown);
    void setRunning(const std::string& text);
    void countItem(bool ok, uint64_t bytes);
    void count();
    void reportProgress(bool force);
    double networkLeft() const;
    bool pastDeadline() const { return networkLeft() <= 0; }
    bool stagedOrPastDeadline();
    // A failed item of this run: a warning line (the first few), and the first one goes into the
    // run's one error line.
    void failure(const std::string& text);
    void beginRun(const char* phase, bool copying);
    std::string failedSummary() const;

    std::shared_ptr<DeviceContent> m_content;
    std::shared_ptr<Prepared> m_prepared;
    bool m_copying = false;   // counts go to fileCopyOk, else to fileDownloadOk
    int32_t m_pending = 0;    // items started in the current run and not yet counted
    int32_t m_failedRun = 0;  // failures in the current run
    int32_t m_failedTotal = 0;
    int32_t m_loggedFailures = 0;
    std::string m_firstFailure;
    bool m_diskFailed = false; // a write to the device failed in this run: retrying cannot help
    std::string m_running;
    std::vector<std::shared_ptr<WebRequest>> m_inFlight;
    std::unordered_map<std::string, DeviceContent::Resumable> m_resume; // for the downloads of this run
    bool m_serverHasDeviceVersion = false;
    // The server's signature as last fetched and checked, or why it could not be.
    std::optional<ManifestSignature> m_signature;
    std::string m_signatureProblem;
    bool m_deadlineWarned = false;
    bool m_stagedEarlier = false; // the staging area held files when this run began
    int32_t m_keptStaged = 0;
    std::function<void()> m_whenStaged;
    std::shared_ptr<FileStamps> m_commitStamps;
    uint64_t m_bytes = 0;
    const char* m_phase = "";
    std::chrono::steady_clock::time_point m_phaseStart{}, m_lastReport{};
    std::chrono::steady_clock::time_point m_networkStart{};
    std::chrono::steady_clock::duration m_offNetwork{}; // extraction time, which the deadline leaves out
};

} // namespace nacre
