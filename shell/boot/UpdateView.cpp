#include "shell/boot/UpdateView.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Settings.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/device/DeviceHost.h"
#include "engine/device/Permissions.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/web/WebRequest.h"
#include "shell/assets/AssetManager.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/Md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>

namespace nacre {

namespace {

const char* kStatusOffline = "无法连接更新服务器，使用本地资源";

std::string trimmed(std::string s)
{
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool sameDigest(const std::string& a, const std::string& b)
{
    std::string x = trimmed(a), y = trimmed(b);
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

// Content files are renamed into place without their own sync, for speed; one sync of the whole
// file system, finished before the manifests are written, keeps a power cut from leaving a version
// file that vouches for content still in the page cache.
void syncFolder(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

} // namespace

int32_t UpdateView::checkState(const std::string& updateVersionStr, const std::string& localVersionStr,
                               const std::string& streamVersionStr)
{
    Log::info("updateVersionStr info: " + updateVersionStr);
    Log::info("localVersionStr info: " + localVersionStr);
    Log::info("streamVersionStr info: " + streamVersionStr);
    return ContentManifest::outcome(ContentManifest::parseVersion(updateVersionStr, "server version.txt"),
                                    ContentManifest::parseVersion(localVersionStr, "device version.txt"),
                                    ContentManifest::parseVersion(streamVersionStr, "packaged version.txt"));
}

template <class T>
bool UpdateView::bind(const char* path, Handle<T>& field, const char* kind)
{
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
    if (!bind("Panel/update/progress", loadBar, "image") || !bind("Panel/update/desc", desc, "text") ||
        !bind("Panel/update/count", count, "text") || !bind("Panel/download/btnOk", btnOk, "button") ||
        !bind("Panel/download/btnCancel", btnCancel, "button") || !bind("Panel/version", versionText, "text") ||
        !bind("Panel/xieyi/btnOk", btnXieyiOk, "button") || !bind("Panel/xieyi/btnCancel", btnXieyiCancel, "button"))
        return;
    Node* xieyi = node().find("Panel/xieyi");
    xieyi->sceneObject()->setActive(!Settings::hasKey("xieyi"));

    auto quit = [] { DeviceHost::instance().quit(); };
    Handle<UpdateView> self(this);
    btnXieyiOk->onClick.addListener([self] {
        if (self) {
            self->showPanel("Panel/xieyi", false);
            Settings::setInt("xieyi", 1);
        }
    });
    btnXieyiCancel->onClick.addListener(quit);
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

void UpdateView::setVersionInfo(const std::string& text)
{
    AssetManager::instance()->versionInfo = text;
}

void UpdateView::updatePanelInfo()
{
    countText = std::to_string(current) + "/" + std::to_string(total);
    fillAmount = float(current) / float(total);
    if (count)
        count->setText(countText);
    if (loadBar)
        loadBar->setFillAmount(fillAmount);
    if (onProgress)
        onProgress(current, total);
}

// Routines await the request itself: a child routine would cost a frame more for each manifest.
WebRequestPtr UpdateView::requestText(const std::string& url, bool noCache)
{
    auto req = WebRequest::create("GET", url);
    req->setStatusIsError(true);
    // A CDN must never hide a new version behind a cached manifest.
    if (noCache)
        req->setHeader("Cache-Control", "no-cache");
    req->send();
    return req;
}

bool UpdateView::textOf(const WebRequestPtr& request, std::string* text)
{
    bool ok = request->error().empty();
    *text = ok ? request->text() : request->error();
    return ok;
}

Routine UpdateView::StartLoad()
{
    co_await NextFrame{};
    showPanel("Panel", true);
    auto paths = AssetPath::GetInstance();

    // What a killed write left behind goes before anything is written again.
    auto cleanup = WorkerPool::run([root = paths->localNoWWWPath(), list = paths->localNoWWWPath() + files] {
        std::string text;
        readFile(list, text); // no device list yet: nothing is kept by name
        ContentManifest::removeStaleTemporaries(root, ContentManifest::parseFileList(text, list));
    });
    co_await cleanup;

    auto serverRequest = requestText(updateUrl + version, true);
    co_await serverRequest;
    std::string serverText;
    bool serverOk = textOf(serverRequest, &serverText);
    bool offline = !serverOk;
    if (!serverOk)
        Log::warning("Failed to fetch '" + updateUrl + version + "': " + serverText +
                     "; starting with the content on this device");
    else if (!ContentManifest::parseVersion(serverText, "server version.txt").valid) {
        offline = true;
        Log::warning("Starting with the content on this device: the server's version cannot be compared");
    }

    if (!Permissions::instance().isGranted(premissions[1])) {
        showPanel("Panel/premissions", true);
        needReDownload = true;
        co_await NextFrame{};
    }

    if (paths->LocalFileExistEx(version)) {
        auto deviceRequest = requestText(paths->localPath() + version, false);
        co_await deviceRequest;
        if (!textOf(deviceRequest, &localVersionStr))
            Log::error("Failed to read the device version: " + localVersionStr);
    } else {
        Log::info(" begin copy file ===========");
        showPanel("Panel/download", false);
        showPanel("Panel/update", true);
        setStatus("资源解析中(此过程不消耗流量)");
        setVersionLabel("version：v" + localVersionStr);
        co_await beginCopyLocalAssets();
    }

    setVersionLabel("version：v" + localVersionStr);
    auto packageRequest = requestText(paths->streamingAssetsPath() + version, false);
    co_await packageRequest;
    std::string packageText;
    if (!textOf(packageRequest, &packageText))
        Log::error("Failed to read the packaged version: " + packageText);

    int32_t outcome;
    if (offline) {
        auto d = ContentManifest::parseVersion(localVersionStr, "device version.txt");
        auto p = ContentManifest::parseVersion(packageText, "packaged version.txt");
        outcome = d.value() >= p.value() ? 0 : 3;
    } else {
        outcome = checkState(serverText, localVersionStr, packageText);
    }
    Log::info("StartLoad state: " + std::to_string(outcome));

    switch (outcome) {
    case 0:
        setVersionInfo(localVersionStr);
        co_await NextFrame{};
        break;
    case 1:
        showPanel("Panel/download", true);
        showPanel("Panel/update", false);
        needReDownload = true;
        co_await NextFrame{};
        break;
    case 2:
        Log::info(" begin update ======file ===========");
        showPanel("Panel/download", false);
        showPanel("Panel/update", true);
        setStatus("资源更新中...");
        setVersionInfo(serverText);
        setVersionLabel("version：v" + localVersionStr + "->v" + serverText);
        co_await beginUpdate();
        break;
    default:
        showPanel("Panel/download", false);
        showPanel("Panel/update", true);
        setStatus("资源解析中(此过程不消耗流量)");
        setVersionLabel("version：v" + localVersionStr);
        co_await beginCopyLocalAssets();
        break;
    }
    setStatus(offline ? kStatusOffline : "资源初始化中...");
}

Routine UpdateView::beginCopyLocalAssets()
{
    setStatus("资源初始化中(此过程不消耗流量)");
    m_phase = "Extracting content";
    m_phaseStart = m_lastReport = std::chrono::steady_clock::now();
    m_bytes = 0;
    m_failedRun = 0;
    auto paths = AssetPath::GetInstance();
    const std::string package = paths->streamingAssetsPath();
    const bool refresh = paths->LocalFileExistEx(version);

    // All three are read at once; the packaged version is wanted only after the copies have started.
    WebRequestPtr deviceRequest = refresh ? requestText(paths->localPath() + files, false) : nullptr;
    auto listRequest = requestText(package + files, false);
    auto versionRequest = requestText(package + version, false);
    std::vector<FileEntry> deviceList;
    if (deviceRequest) {
        co_await deviceRequest;
        std::string text;
        if (textOf(deviceRequest, &text))
            deviceList = ContentManifest::parseFileList(text, paths->localNoWWWPath() + files);
    }
    if (!listRequest->isDone())
        co_await listRequest;
    std::string packText;
    bool packOk = textOf(listRequest, &packText);
    if (!packOk) {
        Log::error("Failed to read the packaged file list: " + packText);
        ++m_failedRun;
    }
    auto copyList = packOk ? ContentManifest::parseFileList(packText, package + files) : std::vector<FileEntry>{};
    if (refresh)
        copyList = ContentManifest::changedEntries(copyList, deviceList);
    total += int32_t(copyList.size()) + 2;
    // On a first start the list goes with the content: without the version file it vouches for
    // nothing, and a remote update later in this start compares against it.
    int unwritten = 1;
    if (packOk && !refresh)
        copyList.push_back({files, {}});
    else
        ++unwritten;
    m_pending += int32_t(copyList.size());
    for (const auto& e : copyList)
        startRoutine(StartCopyFile(e.name));

    if (!versionRequest->isDone())
        co_await versionRequest;
    std::string versionText;
    if (textOf(versionRequest, &versionText)) {
        localVersionStr = versionText;
        if (refresh)
            setVersionInfo(localVersionStr);
    } else {
        Log::error("Failed to read the packaged version: " + versionText);
        ++m_failedRun;
    }

    co_await WaitUntil{[this] { return m_pending == 0; }};
    // The device manifests go last, and only over a complete copy: their presence is what tells
    // the next start that the device content is whole.
    if (m_failedRun == 0) {
        std::vector<std::pair<std::string, std::string>> stamp;
        if (refresh)
            stamp.emplace_back(files, packText);
        stamp.emplace_back(version, versionText);
        stampManifests(std::move(stamp));
        m_pending += unwritten;
        for (; unwritten > 0; --unwritten)
            countItem(true, 0, false);
    } else {
        Log::error("Extraction incomplete: " + std::to_string(m_failedRun) +
                   " item(s) failed; the device keeps its version.txt and files.txt and the next start extracts again");
        for (; unwritten > 0; --unwritten)
            OnFileCopyEnd();
    }
    reportProgress(true);
    if (!fileCopyOk)
        co_await WaitUntil{[this] { return fileCopyOk; }};
}

void UpdateView::stampManifests(std::vector<std::pair<std::string, std::string>> writes)
{
    // One stamp at a time, in order: an update's version file must not be overtaken by the
    // extraction's of the same start, whose sync may still be running.
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> previous = m_stamp;
    m_stamp = done->get_future().share();
    WorkerPool::run([root = Application::persistentDataPath(), writes = std::move(writes), previous, done] {
        struct Signal {
            std::promise<void>& p;
            ~Signal() { p.set_value(); }
        } signal{*done};
        if (previous.valid())
            previous.wait();
        syncFolder(root);
        for (const auto& [name, bytes] : writes) {
            std::string err;
            if (!AtomicFile::write(root + "/" + name, bytes, &err)) {
                Log::error("Failed to write '" + root + "/" + name + "': " + err +
                           "; the next start checks the content again");
                return;
            }
        }
    });
}

Routine UpdateView::StartCopyFile(std::string name)
{
    auto size = std::make_shared<uint64_t>(0);
    // The name check touches the file system (symbolic links), so it runs with the copy, off the
    // main thread: thousands of copies start in one frame.
    auto job = WorkerPool::run([src = AssetPath::GetInstance()->streamingAssetsPath() + name,
                                root = Application::persistentDataPath(), name, size] {
        std::string path, err;
        if (!ContentManifest::resolve(root, name, &path, &err))
            throw std::runtime_error(err);
        if (!AtomicFile::copy(src, path, &err, false, size.get()))
            throw std::runtime_error("Failed to extract '" + name + "': " + err);
    });
    co_await job;
    if (!job->succeeded())
        Log::error(job->error());
    countItem(job->succeeded(), *size, false);
}

void UpdateView::OnFileCopyEnd()
{
    ++current;
    updatePanelInfo();
    if (current >= total)
        fileCopyOk = true;
}

Routine UpdateView::beginUpdate()
{
    m_phase = "Updating content";
    m_phaseStart = m_lastReport = std::chrono::steady_clock::now();
    m_bytes = 0;
    m_failedRun = 0;
    auto paths = AssetPath::GetInstance();

    // All three at once; the server's version file is wanted only after the downloads have started.
    WebRequestPtr deviceRequest = paths->LocalFileExistEx(files) ? requestText(paths->localPath() + files, false) : nullptr;
    auto listRequest = requestText(updateUrl + files, true);
    auto versionRequest = requestText(updateUrl + version, true);
    std::string deviceText;
    if (deviceRequest) {
        co_await deviceRequest;
        if (!textOf(deviceRequest, &deviceText))
            deviceText.clear();
    }
    if (!listRequest->isDone())
        co_await listRequest;
    std::string serverList;
    bool listOk = textOf(listRequest, &serverList);
    std::vector<FileEntry> downloads;
    if (listOk) {
        downloads = ContentManifest::changedEntries(ContentManifest::parseFileList(serverList, updateUrl + files),
                                                    ContentManifest::parseFileList(deviceText, paths->localNoWWWPath() + files));
    } else {
        Log::error("Failed to fetch '" + updateUrl + files + "': " + serverList);
        ++m_failedRun;
    }
    total += int32_t(downloads.size()) + 2;
    m_pending += int32_t(downloads.size());
    for (const auto& e : downloads)
        startRoutine(StarDownloadAndWriteFile(e));

    if (!versionRequest->isDone())
        co_await versionRequest;
    std::string serverVersion;
    if (!textOf(versionRequest, &serverVersion)) {
        Log::error("Failed to fetch '" + updateUrl + version + "': " + serverVersion);
        ++m_failedRun;
    } else if (!ContentManifest::parseVersion(serverVersion, "server version.txt").valid) {
        ++m_failedRun;
    }

    co_await WaitUntil{[this] { return m_pending == 0; }};
    if (m_failedRun == 0) {
        // The list before the version: a version file on the device vouches for the list beside it.
        std::vector<std::pair<std::string, std::string>> stamp;
        stamp.emplace_back(files, serverList);
        stamp.emplace_back(version, serverVersion);
        stampManifests(std::move(stamp));
        m_pending += 2;
        countItem(true, serverList.size(), true);
        countItem(true, serverVersion.size(), true);
    } else {
        Log::error("Update incomplete: " + std::to_string(m_failedRun) +
                   " item(s) failed; the device keeps its version.txt and files.txt and the next start tries again");
        OnFileDownloadAndWriteEnd();
        OnFileDownloadAndWriteEnd();
    }
    reportProgress(true);
    if (!fileDownloadOk)
        co_await WaitUntil{[this] { return fileDownloadOk; }};
}

Routine UpdateView::StarDownloadAndWriteFile(FileEntry entry)
{
    // The name check touches the file system (symbolic links) and hundreds of downloads start in
    // one frame, so it runs off the main thread, before any byte is written.
    auto resolved = std::make_shared<std::string>();
    auto check = WorkerPool::run([root = Application::persistentDataPath(), name = entry.name, resolved] {
        std::string error;
        if (!ContentManifest::resolve(root, name, resolved.get(), &error))
            throw std::runtime_error(error);
    });
    co_await check;
    if (!check->succeeded()) {
        Log::error(check->error());
        countItem(false, 0, true);
        co_return;
    }
    const std::string path = *resolved;
    static uint64_t s_serial = 0;
    const std::string url = updateUrl + entry.name;
    // Each attempt fills its own file beside the target; only a checked file replaces the target.
    const std::string part = path + ".part" + std::to_string(++s_serial);
    std::string why;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        auto md5 = std::make_shared<Md5>();
        auto req = WebRequest::create("GET", url);
        req->setStatusIsError(true);
        req->setChunkHandler([md5](std::string_view chunk) {
            md5->update(chunk);
            return true;
        });
        req->setOutputFile(part);
        req->send();
        co_await req;
        if (!req->error().empty()) {
            why = req->error();
        } else if (std::string got = md5->hex(); !sameDigest(got, entry.digest)) {
            why = "its MD5 " + got + " differs from the list's " + entry.digest;
            std::error_code ec;
            std::filesystem::remove(part, ec);
        } else {
            uint64_t size = req->bytesReceived();
            // No sync of its own: the manifests are written only after one sync of the whole file
            // system, and until then the old ones send the next start to fetch this file again.
            auto job = WorkerPool::run([part, path] {
                std::error_code ec;
                std::filesystem::rename(part, path, ec);
                if (ec) {
                    std::filesystem::remove(part, ec);
                    throw std::runtime_error("Failed to write '" + path + "': " + ec.message());
                }
            });
            co_await job;
            if (!job->succeeded())
                Log::error(job->error());
            countItem(job->succeeded(), size, true);
            co_return;
        }
        Log::warning("Failed to download '" + url + "': " + why +
                     (attempt < attempts ? "; trying again" : ""));
        if (attempt < attempts)
            co_await WaitSeconds{retryDelay};
    }
    Log::error("Failed to update '" + entry.name + "' after " + std::to_string(attempts) + " attempts: " + why);
    countItem(false, 0, true);
}

Routine UpdateView::WriteFileAsync(std::string path, std::shared_ptr<const std::string> luaBuffer, bool* ok)
{
    auto job = WorkerPool::run([path, luaBuffer] {
        std::string err;
        if (!AtomicFile::write(path, *luaBuffer, &err))
            throw std::runtime_error("Failed to write '" + path + "': " + err);
    });
    co_await job;
    *ok = job->succeeded();
    if (!*ok)
        Log::error(job->error());
}

void UpdateView::OnFileDownloadAndWriteEnd()
{
    ++current;
    updatePanelInfo();
    if (current >= total)
        fileDownloadOk = true;
}

void UpdateView::countItem(bool ok, uint64_t bytes, bool download)
{
    --m_pending;
    if (!ok) {
        ++m_failedRun;
        ++m_failedTotal;
    }
    m_bytes += bytes;
    if (download)
        OnFileDownloadAndWriteEnd();
    else
        OnFileCopyEnd();
    reportProgress(false);
}

void UpdateView::reportProgress(bool force)
{
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastReport < std::chrono::milliseconds(500))
        return;
    m_lastReport = now;
    double secs = std::chrono::duration<double>(now - m_phaseStart).count();
    double mb = double(m_bytes) / (1024.0 * 1024.0);
    char line[160];
    std::snprintf(line, sizeof line, "%s: %d/%d items, %.1f MB, %.1f MB/s%s", m_phase, current, total, mb,
                  secs > 0 ? mb / secs : 0.0, m_failedRun ? (", " + std::to_string(m_failedRun) + " failed").c_str() : "");
    Log::info(line);
}

} // namespace nacre
