/*
 * Brings the content up to date at start-up: it compares the versions of server, device and
 * package, then keeps, repairs, copies or downloads. StartLoad drives the other routines, and disk
 * work goes to worker jobs whose results are read once they have ended. prepare fills m_prepared,
 * which later steps read and amend. New files for a device that already has a version are staged
 * first and then committed, and a commit is started only while the failure counter m_failedRun is
 * zero. beginRun resets that counter, so it has to come first in each run.
 */
#include "shell/boot/ContentUpdate.h"

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/WorkerPool.h"
#include "engine/device/Permissions.h"
#include "engine/web/Url.h"
#include "engine/web/WebRequest.h"
#include "shell/assets/AssetManager.h"
#include "shell/boot/ContentRepair.h"
#include "shell/boot/DownloadSink.h"
#include "shell/services/Util.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace nacre {

namespace {

using Clock = std::chrono::steady_clock;

const char* kStatusOffline = "无法连接更新服务器，使用本地资源";
const char* kStatusRetrying = "网络异常，正在重试...";
const char* kStatusConnecting = "正在连接更新服务器...";
const char* kStatusRepairing = "资源修复中...";
// Failures of one run that get a line of their own; the rest are counted in the summary.
constexpr int kLoggedFailures = 5;
// Files of one folder that one worker copies in a go; a bigger folder is shared out in such parts.
constexpr size_t kFilesPerJob = 256;
constexpr size_t kCopyLanes = 2;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits real time: back-off is about the network, which the game clock knows nothing of.
// Held with a HoldTime, so that the simulated clock of headless runs waits as it does for the
// transfers themselves.
WaitUntil realSeconds(double s)
{
    // The end is fixed when this is called, not when the result is awaited. The cast turns
    // fractional seconds into clock ticks.
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    return WaitUntil{[until] { return Clock::now() >= until; }};
}

// Ties the begin and end calls to a scope, so an early exit cannot leave the work open. It is not
// copyable, because a copy would end the same work twice.
struct HoldTime {
    HoldTime() { MainThread::beginWork(); }
    ~HoldTime() { MainThread::endWork(); }
    HoldTime(const HoldTime&) = delete;
    HoldTime& operator=(const HoldTime&) = delete;
};

// "data/common" gives "data". A name without a slash gives the empty string, which copyFiles then
// uses as the key for files at the root.
std::string folderOf(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// The list's text without the lines of the given names: what the device holds when some of the
// listed files could not be placed.
std::string listWithout(std::string_view text, const std::unordered_set<std::string>& names)
{
    if (names.empty())
        return std::string(text);
    std::string out;
    while (!text.empty()) {
        // Each line is cut together with its newline and copied whole, so the lines that stay are
        // unchanged to the byte. With data/a in names, the lines "data/a|11" and "data/b|22" leave
        // only the second. A last line without a newline works too.
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
        text.remove_prefix(line.size());
        if (!names.count(std::string(line.substr(0, line.find('|')))))
            out += line;
    }
    return out;
}

// Compares by name alone, whatever digest either list gives. Taking the damaged files out of the
// device list this way makes a later comparison treat them as files the device does not have.
std::vector<FileEntry> without(const std::vector<FileEntry>& list, const std::vector<FileEntry>& drop)
{
    if (drop.empty())
        return list;
    std::unordered_set<std::string> names;
    for (const auto& e : drop)
        names.insert(e.name);
    std::vector<FileEntry> out;
    for (const auto& e : list)
        if (!names.count(e.name))
            out.push_back(e);
    return out;
}

// Tells passing trouble from a final answer: 408, 429 and the 5xx codes may go away, while another
// 4xx such as 404 would most likely come again. Codes below 400 count as retryable too, which
// covers a transfer that broke off after a good status.
bool retryable(const WebRequest& req)
{
    long code = req.responseCode();
    return code < 400 || code == 408 || code == 429 || code >= 500;
}

} // namespace

// What the device and the package hold, read once per start off the main thread.
struct ContentUpdate::Prepared {
    // Also true when the version file is there but cannot be read. deviceVersionRead tells the two
    // cases apart, and deviceVersion then holds the reason instead of a version.
    bool deviceHasVersion = false;
    bool deviceVersionRead = false;
    std::string deviceVersion;
    std::string deviceListText;
    std::vector<FileEntry> deviceList;
    bool packageListRead = false;
    std::string packageListText; // or why it could not be read
    std::vector<FileEntry> packageList;
    bool packageVersionRead = false;
    std::string packageVersion;  // or why it could not be read
    FileStamps stamps;
    std::vector<FileEntry> damaged; // listed device files that are missing or differ from their digest
    std::vector<FileEntry> changed; // to be digested
    std::string recovery;
    size_t temporaries = 0;
};

// One run of packaged copies: per-job results, gathered on the main thread once every job ended.
struct ContentUpdate::Copy {
    struct Result {
        std::string name;
        bool ok = false;
        // Set when the packaged source is to blame. A failure without it is taken as a failure of
        // the device's disk.
        bool unreadable = false;
        FileStamp stamp;
        std::string error;
    };
    // Raised with release order after a result is stored, and read with acquire order on the other
    // side, so a count that has been seen guarantees that the results behind it can be read.
    std::atomic<size_t> done{0};
    // One part per job, sized before the jobs start, so the workers fill separate vectors without
    // a lock.
    std::vector<std::vector<Result>> parts;
    std::unordered_set<std::string> unreadable;
    FileStamps stamps;
};

int32_t ContentUpdate::checkState(const std::string& updateVersionStr, const std::string& localVersionStr,
                                  const std::string& streamVersionStr)
{
    Log::info("updateVersionStr info: " + updateVersionStr);
    Log::info("localVersionStr info: " + localVersionStr);
    Log::info("streamVersionStr info: " + streamVersionStr);
    return ContentManifest::outcome(ContentManifest::parseVersion(updateVersionStr, "server version.txt"),
                                    ContentManifest::parseVersion(localVersionStr, "device version.txt"),
                                    ContentManifest::parseVersion(streamVersionStr, "packaged version.txt"));
}

bool ContentUpdate::acceptManifests(const std::string& versionText, const std::string& listText)
{
    return signedFor(versionText, &listText);
}

// Without a configured key there is nothing to check and the content is accepted. Otherwise there
// must be a signature that vouches for the version and, when a list is given, for the list as
// well. StartLoad passes null because it has no list yet; acceptManifests passes both.
bool ContentUpdate::signedFor(const std::string& versionText, const std::string* listText)
{
    if (publicKey.empty())
        return true;
    // Starts with the problem noted while the signature was fetched or checked, which is the only
    // explanation there is when m_signature is empty.
    std::string why = m_signatureProblem;
    if (m_signature && m_signature->vouchesForVersion(versionText, &why) &&
        (!listText || m_signature->vouchesForFileList(*listText, &why)))
        return true;
    refuse(why);
    return false;
}

void ContentUpdate::refuse(const std::string& why)
{
    Log::error("Refused the update from '" + updateUrl + "': " + why + "; starting with the content on this device");
}

// Forgets the previous signature, then sends a new request from the caller's optional. The
// returned pointer points into that optional and is valid only as long as it. Null means nothing
// was sent: either no key is configured, or the key is malformed, and then m_signatureProblem is
// set and signedFor refuses.
ContentUpdate::Fetch* ContentUpdate::fetchSignature(std::optional<Fetch>* f)
{
    m_signature.reset();
    m_signatureProblem.clear();
    if (publicKey.empty())
        return nullptr;
    if (!ManifestSignature::isPublicKey(publicKey)) {
        m_signatureProblem = "the configured public key (app.json's updatePublicKey) is not of the form "
                             "\"ed25519:<base64 of 32 bytes>\"";
        return nullptr;
    }
    f->emplace(Url::withPath(updateUrl, ContentManifest::kSignatureFile), limits.signatureCap);
    sendFetch(**f);
    return &**f;
}

// To be called once the fetch has ended. A null f leaves the state as fetchSignature set it, so
// the note about a malformed key is still there when signedFor reports it.
void ContentUpdate::checkSignature(const Fetch* f)
{
    if (!f)
        return;
    if (!f->result.ok) {
        m_signatureProblem = "no signature: failed to fetch '" + f->url + "': " + f->result.text;
        return;
    }
    m_signature = ManifestSignature::check(publicKey, f->result.text, &m_signatureProblem);
}

void ContentUpdate::status(const std::string& text)
{
    if (listener)
        listener->onStatus(text);
}

void ContentUpdate::label(const std::string& text)
{
    if (listener)
        listener->onVersionLabel(text);
}

void ContentUpdate::panel(const std::string& path, bool shown)
{
    if (listener)
        listener->onPanel(path, shown);
}

void ContentUpdate::setRunning(const std::string& text)
{
    m_running = text;
    AssetManager::instance()->versionInfo = text;
}

// Seconds left for the network, negative once they are used up. Time in m_offNetwork is given
// back: with a deadline of 60 s, 50 s since the start and 20 s of packaged copying, 30 s are left.
// Before m_networkStart is set, the whole deadline is left.
double ContentUpdate::networkLeft() const
{
    if (m_networkStart == Clock::time_point{})
        return limits.deadline;
    double spent = std::chrono::duration<double>(Clock::now() - m_networkStart - m_offNetwork).count();
    return limits.deadline - spent;
}

// Keeps the first text for the summary. Five failures are logged in full, the sixth gives one
// notice, and later ones only raise the log counter. m_failedRun is not touched here; callers
// raise it themselves.
void ContentUpdate::failure(const std::string& text)
{
    if (m_firstFailure.empty())
        m_firstFailure = text;
    if (m_loggedFailures < kLoggedFailures)
        Log::warning(text);
    else if (m_loggedFailures == kLoggedFailures)
        Log::warning("Further failures of this run are counted, not logged one by one");
    ++m_loggedFailures;
}

// Resets what belongs to a single run. current, total and m_failedTotal are left alone, so they
// carry on when one start goes through several runs. phase is stored as given and printed later,
// which is why callers pass string literals.
void ContentUpdate::beginRun(const char* phase, bool copying)
{
    m_phase = phase;
    m_phaseStart = m_lastReport = Clock::now();
    m_bytes = 0;
    m_failedRun = 0;
    m_loggedFailures = 0;
    m_firstFailure.clear();
    m_diskFailed = false;
    m_copying = copying;
}

std::string ContentUpdate::failedSummary() const
{
    return std::to_string(m_failedRun) + " item(s) failed" + (m_firstFailure.empty() ? "" : " (first: " + m_firstFailure + ")");
}

// One step of progress, whether the item worked or not. m_copying selects which of the two flags
// is raised when current reaches total.
void ContentUpdate::count()
{
    ++current;
    if (listener)
        listener->onProgress(current, total);
    if (current >= total) {
        if (m_copying)
            fileCopyOk = true;
        else
            fileDownloadOk = true;
    }
}

// Ends one download, and must be called once for each unit that stage added to m_pending.
// whenStaged comes last, so the failure counter already includes this item when the callback
// decides about the commit.
void ContentUpdate::countItem(bool ok, uint64_t bytes)
{
    --m_pending;
    if (!ok) {
        ++m_failedRun;
        ++m_failedTotal;
    }
    m_bytes += bytes;
    count();
    reportProgress(false);
    whenStaged();
}

// Runs the stored callback once, when no download is pending. It is moved out and cleared before
// the call, so a nested call finds nothing to run a second time.
void ContentUpdate::whenStaged()
{
    if (m_pending == 0 && m_whenStaged) {
        auto next = std::move(m_whenStaged);
        m_whenStaged = nullptr;
        next();
    }
}

// Logs at most every half second unless forced. The rate is the average since the run began, not
// since the last line: 30 MB after 10 s prints 3.0 MB/s.
void ContentUpdate::reportProgress(bool force)
{
    auto now = Clock::now();
    if (!force && now - m_lastReport < std::chrono::milliseconds(500))
        return;
    m_lastReport = now;
    double secs = std::chrono::duration<double>(now - m_phaseStart).count();
    double mb = double(m_bytes) / (1024.0 * 1024.0);
    char line[200];
    std::snprintf(line, sizeof line, "%s: %d/%d items, %.1f MB, %.1f MB/s%s", m_phase, current, total, mb,
                  secs > 0 ? mb / secs : 0.0, m_failedRun ? (", " + std::to_string(m_failedRun) + " failed").c_str() : "");
    Log::info(line);
}

// Drops entries whose names DeviceContent refuses and counts each as a failed item. This has
// consequences later: an update or a refresh commits only while m_failedRun is zero, so a single
// refused name keeps the device at its old version, whereas a first copy can still be stamped.
std::vector<FileEntry> ContentUpdate::usable(std::vector<FileEntry> list)
{
    std::vector<FileEntry> out;
    out.reserve(list.size());
    size_t refused = 0;
    for (auto& e : list) {
        if (std::string why = DeviceContent::refusal(e.name); !why.empty()) {
            failure(why);
            ++refused;
            continue;
        }
        out.push_back(std::move(e));
    }
    for (size_t i = 0; i < refused; ++i) {
        ++total;
        ++m_failedRun;
        ++m_failedTotal;
        count();
    }
    return out;
}

Routine ContentUpdate::prepare()
{
    if (!m_content)
        m_content = std::make_shared<DeviceContent>(Application::persistentDataPath());
    // Shared with the worker job, which fills it. m_prepared is set only at the end of this
    // routine, so a set m_prepared means that reading and digesting are over.
    auto p = std::make_shared<Prepared>();
    const std::string package = Application::packagedContentPath() + "/";
    // One job for what must come first and in order: a commit cut short is completed before
    // anything reads the device content.
    auto read = WorkerPool::run([p, content = m_content, package, version = version, files = files] {
        p->stamps = content->readStamps();
        // recover works on a copy, so what it does to the stamps counts only when it reports
        // success.
        FileStamps recovered = p->stamps;
        if (content->recover(&recovered, &p->recovery))
            p->stamps = std::move(recovered);
        p->temporaries = content->removeTemporaries();
        std::string why;
        // Anything but a folder at the version file's name counts: a version file that cannot
        // be read still says the device holds content.
        std::error_code ec;
        // symlink_status looks at the name itself and not at what a link points to, so even a
        // dangling link counts as a version file.
        auto kind = std::filesystem::symlink_status(content->path(version), ec).type();
        p->deviceHasVersion = !ec && kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::directory;
        if (p->deviceHasVersion) {
            p->deviceVersionRead = readFile(content->path(version), p->deviceVersion, &why);
            if (!p->deviceVersionRead)
                p->deviceVersion = why;
            // If the list cannot be read, deviceList stays empty: no device file is checked now,
            // and later comparisons run against an empty list.
            if (readFile(content->path(files), p->deviceListText))
                p->deviceList = ContentManifest::parseFileList(p->deviceListText, content->path(files));
        }
        p->packageListRead = readFile(package + files, p->packageListText, &why);
        if (p->packageListRead)
            p->packageList = ContentManifest::parseFileList(p->packageListText, package + files);
        else
            p->packageListText = "Cannot read file '" + package + files + "': " + why;
        p->packageVersionRead = readFile(package + version, p->packageVersion, &why);
        if (!p->packageVersionRead)
            p->packageVersion = "Cannot read file '" + package + version + "': " + why;
        if (p->deviceHasVersion) {
            // Missing files go straight to damaged, as there is nothing to digest. Files with a
            // doubtful stamp go to changed and are read below.
            p->changed = ContentRepair::changedSince(*content, p->deviceList, p->stamps, &p->damaged);
        }
    });
    co_await read;
    if (!read->succeeded())
        Log::error("Failed to check the device content: " + read->error());
    if (!p->recovery.empty())
        Log::warning(p->recovery);
    if (p->temporaries)
        Log::info("Removed " + std::to_string(p->temporaries) + " unfinished file(s) left by an interrupted write in '" +
                  m_content->root() + "'");

    // Files whose stamps no longer hold are digested again, shared out over the workers.
    if (!p->changed.empty()) {
        size_t parts = std::min<size_t>(WorkerPool::threadCount(), p->changed.size());
        std::vector<std::shared_ptr<BackgroundJob>> jobs;
        // The jobs write through pointers into these two vectors. That holds because the vectors
        // are not resized, each job has its own element, and all jobs are awaited before the
        // results are merged.
        std::vector<std::vector<FileEntry>> damaged(parts);
        std::vector<FileStamps> fresh(parts);
        for (size_t i = 0; i < parts; ++i) {
            std::vector<FileEntry> slice;
            // Deals the files out in turn: 10 files over 4 parts give the indices 0, 4, 8, then 1,
            // 5, 9, then 2, 6 and 3, 7.
            for (size_t j = i; j < p->changed.size(); j += parts)
                slice.push_back(p->changed[j]);
            jobs.push_back(WorkerPool::run([content = m_content, slice = std::move(slice), d = &damaged[i], f = &fresh[i]] {
                ContentRepair::digest(*content, slice, d, f);
            }));
        }
        for (auto& job : jobs)
            co_await job;
        for (size_t i = 0; i < parts; ++i) {
            p->damaged.insert(p->damaged.end(), damaged[i].begin(), damaged[i].end());
            for (auto& [name, stamp] : fresh[i])
                p->stamps[name] = stamp;
        }
        if (!fresh.empty())
            WorkerPool::run([content = m_content, stamps = p->stamps] { content->writeStamps(stamps, nullptr); });
    }
    if (!p->damaged.empty()) {
        std::string names;
        for (size_t i = 0; i < p->damaged.size() && i < 5; ++i)
            names += (i ? ", " : "") + p->damaged[i].name;
        Log::warning(std::to_string(p->damaged.size()) + " device file(s) are missing or damaged (" + names +
                     (p->damaged.size() > 5 ? ", ..." : "") + "); they are repaired at this update check");
    }
    ContentRepair::setPackagedTwins(p->deviceList, p->packageList);
    m_prepared = p;
}

// Used for the first attempt and for the repeat. Each attempt gets a time limit of its own, while
// started keeps the time of the first, so the connecting message reflects the whole wait.
void ContentUpdate::sendFetch(Fetch& f)
{
    f.req = WebRequest::create("GET", f.url);
    f.req->setStatusIsError(true);
    // A CDN must never hide a new version behind a cached manifest.
    f.req->setHeader("Cache-Control", "no-cache");
    f.req->setStallTimeout(limits.manifestStall);
    f.req->setMaxBodyBytes(f.cap);
    f.req->send();
    m_inFlight.push_back(f.req);
    if (f.started == Clock::time_point{})
        f.started = Clock::now();
    // With 10 s allowed per manifest but only 4 s of network time left, this attempt gets 4 s. A
    // negative rest becomes 0, so the request is aborted at the first step that finds it
    // unfinished.
    f.allowed = std::max(0.0, std::min(limits.manifestTime, networkLeft()));
    f.until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(f.allowed));
    f.aborted = false;
    ++f.attempt;
}

// Moves a fetch one step on without blocking, and is called again until it returns true. Its
// fields tell the state: done is set, or there is no request because a repeat is waiting for
// retryAt, or a request is in flight. Once it returns true, result holds the reply's text or the
// reason for the failure.
bool ContentUpdate::stepFetch(Fetch& f)
{
    if (f.done)
        return true;
    if (!f.req) {
        if (Clock::now() < f.retryAt)
            return false;
        f.hold.reset();
        sendFetch(f);
    }
    // The time limit is looked at only while the request is running, so a reply that is complete
    // is taken even if its time is over. This matters in StartLoad, where prepare runs between
    // sending the request and looking at it.
    if (!f.req->isDone()) {
        if (!f.slowShown && secondsSince(f.started) > 2.0) {
            f.slowShown = true;
            status(kStatusConnecting);
        }
        if (!f.aborted && Clock::now() >= f.until) {
            f.aborted = true;
            f.req->abort(); // done at the next frame
        }
        return false;
    }
    // Moving the request out leaves f.req empty, which the next call reads as a repeat that waits
    // for its time. It also leaves m_inFlight, so a deadline no longer aborts it.
    WebRequestPtr req = std::move(f.req);
    std::erase(m_inFlight, req);
    if (req->error().starts_with("Reply too large")) {
        // The shift turns bytes into KiB: a cap of 65536 is shown as 64.
        f.result = {false, "it is larger than the " + std::to_string(f.cap >> 10) + " KiB a manifest may have"};
    } else if (req->error().empty()) {
        f.result = {true, req->text()};
    } else {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%g", f.allowed);
        f.result = {false, f.aborted ? std::string("no complete reply within ") + secs + " s" : req->error()};
        // A busy server is asked once more; an unreachable one means this start is offline.
        if (!f.aborted && f.attempt < 2 && req->isHttpError() && retryable(*req) && networkLeft() > limits.backoff) {
            // sendFetch has already counted the first attempt, so the limit of 2 lets a fetch get
            // here only once. A final answer such as 404 does not get here, nor does a request
            // this code aborted, nor one whose pause would use up the network time.
            Log::warning("Failed to fetch '" + f.url + "': " + f.result.text + "; trying again");
            status(kStatusRetrying);
            f.retryAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.backoff));
            // Held over the pause only; the next call drops it just before it sends the request
            // again.
            f.hold = std::make_shared<HoldTime>();
            return false;
        }
    }
    f.done = true;
    return true;
}

Routine ContentUpdate::StartLoad()
{
    co_await NextFrame{};
    panel("Panel", true);
    m_networkStart = Clock::now();
    m_offNetwork = {};
    // The requests go out before prepare starts, so the network and the disk check overlap. Both
    // fetches live in this coroutine's frame and stay put across each co_await, so pointers to
    // them remain valid.
    Fetch serverFetch{Url::withPath(updateUrl, version), limits.versionCap};
    sendFetch(serverFetch);
    std::optional<Fetch> signature;
    Fetch* signatureFetch = fetchSignature(&signature);
    co_await prepare();
    Fetches waiting{this, {&serverFetch, signatureFetch, nullptr}};
    co_await WaitUntil{[w = &waiting] { return (*w)(); }};
    checkSignature(signatureFetch);
    const Fetched& server = serverFetch.result;
    Prepared& p = *m_prepared;

    // Offline here means that the server has no say in the decision. A failed fetch, a version
    // that cannot be parsed and a refused signature all lead to the same comparison of device and
    // package below.
    bool offline = !server.ok;
    if (!server.ok)
        Log::warning("Failed to fetch '" + updateUrl + version + "': " + server.text +
                     "; starting with the content on this device");
    else if (!ContentManifest::parseVersion(server.text, "server version.txt").valid) {
        offline = true;
        Log::warning("Starting with the content on this device: the server's version cannot be compared");
    } else if (!signedFor(server.text, nullptr)) {
        // Nothing is decided on a version the signature does not vouch for: not an update, and
        // not the new-package prompt either.
        offline = true;
    }

    if (!Permissions::instance().isGranted(storagePermission)) {
        panel("Panel/premissions", true);
        needReDownload = true;
        co_await NextFrame{};
    }

    if (p.deviceHasVersion) {
        if (p.deviceVersionRead) {
            localVersionStr = p.deviceVersion;
        } else {
            // An unreadable version file vouches for nothing: the device counts as oldest.
            Log::error("Failed to read the device version: " + p.deviceVersion + "; counting it as 0.0");
            localVersionStr = "0.0";
        }
    } else {
        // Without a version file the device counts as empty, whatever files lie there.
        // beginCopyLocalAssets takes over the packaged version into localVersionStr as soon as it
        // can be read, even if the copy then fails, because the packaged content is what runs in
        // that case.
        Log::info(" begin copy file ===========");
        panel("Panel/download", false);
        panel("Panel/update", true);
        status("资源解析中(此过程不消耗流量)");
        label("version：v" + localVersionStr);
        co_await beginCopyLocalAssets();
    }

    label("version：v" + localVersionStr);
    std::string packageText = p.packageVersionRead ? p.packageVersion : std::string();
    if (!p.packageVersionRead)
        Log::error("Failed to read the packaged version: " + p.packageVersion);

    int32_t outcome;
    if (offline) {
        auto d = ContentManifest::parseVersion(localVersionStr, "device version.txt");
        auto pk = ContentManifest::parseVersion(packageText, "packaged version.txt");
        // Without the server the newer of the two local versions wins. Device 1.5 with package 1.5
        // gives 0 and nothing is copied; device 1.4 with package 1.5 gives 3, and the package
        // replaces the older content with no network at all.
        outcome = d.value() >= pk.value() ? 0 : 3;
    } else {
        outcome = checkState(server.text, localVersionStr, packageText);
    }
    Log::info("StartLoad state: " + std::to_string(outcome));

    setRunning(localVersionStr);
    // 0 keeps the device content and repairs it where needed, 1 shows the download panel and sets
    // needReDownload, 2 updates from the server, and any other value, such as the 3 chosen above,
    // copies from the package.
    switch (outcome) {
    case 0:
        if (!m_prepared->damaged.empty()) {
            // The server's list describes the server's version, so it can help a repair only when
            // the device has that same version. Offline this is false, and only packaged copies
            // are left as a source.
            bool sameAsServer = !offline && ContentManifest::parseVersion(server.text, "server version.txt").value() ==
                                                ContentManifest::parseVersion(localVersionStr, "device version.txt").value();
            m_serverHasDeviceVersion = sameAsServer;
            co_await repair();
        }
        co_await NextFrame{};
        break;
    case 1:
        panel("Panel/download", true);
        panel("Panel/update", false);
        needReDownload = true;
        co_await NextFrame{};
        break;
    case 2:
        Log::info(" begin update ======file ===========");
        panel("Panel/download", false);
        panel("Panel/update", true);
        status("资源更新中...");
        label("version：v" + localVersionStr + "->v" + server.text);
        co_await beginUpdate();
        break;
    default:
        panel("Panel/download", false);
        panel("Panel/update", true);
        status("资源解析中(此过程不消耗流量)");
        label("version：v" + localVersionStr);
        co_await beginCopyLocalAssets();
        break;
    }
    // Staged files wait for an update that this server no longer offers.
    if (!offline && outcome != 2 && m_content->hasStaging())
        WorkerPool::run([content = m_content] { content->clearStaging(); });
    // Done again because a copy or an update may have replaced the device list since prepare, and
    // the names with equal digests change with it.
    ContentRepair::setPackagedTwins(m_prepared->deviceList, m_prepared->packageList);
    status(offline ? kStatusOffline : "资源初始化中...");
}

Routine ContentUpdate::copyFiles(std::vector<FileEntry> entries, bool staged, std::shared_ptr<Copy> copy)
{
    // Each folder goes to one worker (a big one in parts), so that workers do not queue on one
    // folder's lock, and the folders are made once.
    std::map<std::string, std::vector<std::string>> byFolder;
    for (auto& e : entries)
        byFolder[folderOf(e.name)].push_back(std::move(e.name));
    std::vector<std::vector<std::string>> jobs;
    // A folder of 600 files becomes three jobs of 256, 256 and 88 names; a folder with a single
    // file is a job of its own.
    for (auto& [folder, names] : byFolder)
        for (size_t i = 0; i < names.size(); i += kFilesPerJob)
            jobs.emplace_back(names.begin() + long(i), names.begin() + long(std::min(names.size(), i + kFilesPerJob)));
    copy->parts.resize(jobs.size());
    const std::string package = Application::packagedContentPath() + "/";
    const std::string base = staged ? m_content->stagingRoot() : m_content->root();
    // Summed up before jobs is moved into shared below. The waiting loop ends when this many files
    // have been counted.
    size_t started = 0;
    for (const auto& names : jobs)
        started += names.size();
    // Two writers at once: more bring large files in no sooner and spend up to a quarter more CPU
    // on the file system's locks (many small files gain from more, but are well within time).
    auto shared = std::make_shared<std::vector<std::vector<std::string>>>(std::move(jobs));
    // Both lanes draw their next job from this counter, so a lane that gets small jobs simply
    // takes more of them. An empty list starts no lane, and the waiting loop ends at once.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    for (size_t lane = 0; lane < std::min(shared->size(), kCopyLanes); ++lane)
        WorkerPool::run([content = m_content, copy, package, base, shared, next] {
            for (size_t i; (i = next->fetch_add(1)) < shared->size();) {
                auto& out = copy->parts[i];
                out.reserve((*shared)[i].size());
                for (const auto& name : (*shared)[i]) {
                    Copy::Result r;
                    r.name = name;
                    r.ok = content->copyIn(package + name, base, name, &r.stamp, &r.error, &r.unreadable);
                    out.push_back(std::move(r));
                    copy->done.fetch_add(1, std::memory_order_release);
                }
            }
        });
    // One look a frame; every finished file is counted as its own item.
    for (size_t counted = 0; counted < started;) {
        co_await NextFrame{};
        // Catches up with the workers: if ten files ended since the last frame, count() runs ten
        // times, so the listener sees each step.
        for (size_t done = copy->done.load(std::memory_order_acquire); counted < done; ++counted)
            count();
        reportProgress(false);
    }
    // Each job fills its part before it counts a file, so every part is whole by now.
    for (auto& part : copy->parts)
        for (auto& r : part) {
            if (r.ok) {
                copy->stamps[r.name] = r.stamp;
                m_bytes += r.stamp.size;
                continue;
            }
            ++m_failedRun;
            ++m_failedTotal;
            failure("Failed to extract '" + r.name + "': " + r.error);
            // A packaged file that cannot be read is only noted by name, and a first copy leaves
            // it out of the device list. Other failures set m_diskFailed, which keeps a first copy
            // from being stamped at all.
            if (r.unreadable)
                copy->unreadable.insert(r.name);
            else
                m_diskFailed = true;
        }
}

Routine ContentUpdate::beginCopyLocalAssets()
{
    status("资源初始化中(此过程不消耗流量)");
    beginRun("Extracting content", true);
    if (!m_prepared)
        co_await prepare();
    Prepared& p = *m_prepared;
    const auto started = Clock::now();
    // Kept in a constant because a successful first copy sets deviceHasVersion below, while the
    // rest of the routine still has to know how it began.
    const bool refresh = p.deviceHasVersion;

    if (!p.packageListRead) {
        failure("Failed to read the packaged file list: " + p.packageListText);
        ++m_failedRun;
        ++m_failedTotal;
    }
    std::vector<FileEntry> copyList = usable(p.packageList);
    // A refresh copies only what differs from the device list. Damaged files are taken out of that
    // list first, so they are copied even where both lists give the same digest.
    if (refresh)
        copyList = ContentManifest::changedEntries(copyList, without(p.deviceList, p.damaged));
    // The extra two stand for the file list and the version file, and the two count() calls near
    // the end answer for them: 40 files make 42 steps.
    total += int32_t(copyList.size()) + 2;
    std::vector<std::string> names;
    names.reserve(copyList.size());
    for (const auto& e : copyList)
        names.push_back(e.name);

    // A newer package replaces a whole version, so it goes through the staging area like an
    // update; a first start has nothing to keep and writes the device names directly.
    auto copy = std::make_shared<Copy>();
    if (refresh) {
        auto error = std::make_shared<std::string>();
        auto ready = WorkerPool::run([content = m_content, error] {
            // Emptied first, so that files left by an earlier download do not mix with the
            // packaged copies.
            content->clearStaging();
            if (!content->ensureStaging(error.get()))
                throw std::runtime_error(*error);
        });
        co_await ready;
        if (!ready->succeeded()) {
            ++m_failedRun;
            ++m_failedTotal;
            m_diskFailed = true;
            failure(ready->error());
            // Nothing will be copied, but the planned files are still counted, so that the
            // progress can reach its total. The cleared list then makes copyFiles end at once.
            for (size_t i = 0; i < copyList.size(); ++i)
                count();
            copyList.clear();
        }
    }
    co_await copyFiles(std::move(copyList), refresh, copy);

    std::string versionText;
    if (p.packageVersionRead) {
        versionText = p.packageVersion;
        if (!refresh)
            localVersionStr = versionText;
    } else {
        failure("Failed to read the packaged version: " + p.packageVersion);
        ++m_failedRun;
        ++m_failedTotal;
    }

    // The device manifests go last, and only over content that is all in place: the version file
    // is what tells the next start that the device content is whole.
    bool stamped = false;
    // m_failedRun is deliberately not part of this test: an unreadable packaged file raises it,
    // and yet the copy is stamped, with a list that leaves the file out.
    if (!refresh && !m_diskFailed && p.packageVersionRead && p.packageListRead) {
        // Packaged files that cannot be read are left out of the device list, which tells what the
        // device holds; they are not copied again at every start.
        std::string listText = listWithout(p.packageListText, copy->unreadable);
        FileStamps stamps = copy->stamps;
        auto write = WorkerPool::run([content = m_content, listText, versionText, stamps] {
            std::string why;
            if (!content->stampFirstCopy(listText, versionText, stamps, &why))
                throw std::runtime_error(why);
        });
        co_await write;
        if (write->succeeded()) {
            stamped = true;
            p.deviceHasVersion = true;
            p.deviceVersionRead = true;
            p.deviceVersion = versionText;
            p.deviceListText = std::move(listText);
            p.deviceList = ContentManifest::parseFileList(p.deviceListText, files);
            p.stamps = std::move(stamps);
            p.damaged.clear();
            if (!copy->unreadable.empty())
                Log::error(std::to_string(copy->unreadable.size()) + " packaged file(s) cannot be read; the device list leaves "
                           "them out and the packaged copies stay in use");
        } else {
            m_diskFailed = true;
            ++m_failedRun;
        failure("Failed to write the device manifests: " + write->error());
        }
    } else if (refresh && m_failedRun == 0) {
        // A refresh is stricter than a first copy. There is no shortened list here: one failed
        // file rules out the commit, and the device stays at its old version.
        auto commit = startCommit(names, p.packageListText, versionText);
        co_await commit;
        if (commitEnded(*commit)) {
            stamped = true;
            p.deviceVersion = versionText;
            p.deviceListText = p.packageListText;
            p.deviceList = p.packageList;
            p.damaged.clear();
            localVersionStr = versionText;
            setRunning(localVersionStr);
        }
    }
    if (!stamped)
        Log::error("Extraction incomplete: " + failedSummary() + "; the device " +
                   (refresh ? "stays at version " + localVersionStr : std::string("uses the packaged content")) +
                   " and the next start extracts again");
    m_pending = 0;
    count();
    count();
    reportProgress(true);
    fileCopyOk = fileCopyOk || current >= total;
    m_copying = false;
    // Copying from the package uses no network, so its time is handed back to networkLeft() and
    // does not shorten later transfers.
    m_offNetwork += Clock::now() - started;
}

std::shared_ptr<BackgroundJob> ContentUpdate::startCommit(std::vector<std::string> names, std::optional<std::string> filesText,
                                                         std::optional<std::string> versionText)
{
    // The job changes a copy of the stamps, and commitEnded takes the copy over only after
    // success, so a failed commit leaves m_prepared as it was. There is a single m_commitStamps,
    // so one commit has to be ended before the next is started.
    m_commitStamps = std::make_shared<FileStamps>(m_prepared->stamps);
    return WorkerPool::run([content = m_content, names = std::move(names), filesText = std::move(filesText),
                            versionText = std::move(versionText), stamps = m_commitStamps] {
        std::string error;
        if (!content->commit({names, filesText, versionText}, stamps.get(), &error))
            throw std::runtime_error(error);
    });
}

// To be called once per commit, and only when its job is done, because it moves the stamps out of
// m_commitStamps. A failure sets m_diskFailed, as the files themselves had already been staged.
bool ContentUpdate::commitEnded(const BackgroundJob& job)
{
    if (!job.succeeded()) {
        ++m_failedRun;
        failure(job.error());
        m_diskFailed = true;
        return false;
    }
    m_prepared->stamps = std::move(*m_commitStamps);
    return true;
}

// Starts bringing files into the staging area and returns before they are there. Downloads are
// tracked by m_pending and end through countItem. Packaged copies are tracked only by the returned
// handle, so a caller that passes both kinds has to wait for both.
RoutineHandle ContentUpdate::stage(std::vector<FileEntry> downloads, std::vector<FileEntry> fromPackage)
{
    m_deadlineWarned = false;
    m_keptStaged = 0;
    // Raised for all downloads before the first one starts. Otherwise one that ended early could
    // bring the counter to zero, and run the callback, while others were still to come.
    m_pending += int32_t(downloads.size());
    // An update may change nothing but the manifests. With no file to fetch the callback runs
    // right away, and the commit can still follow.
    if (downloads.empty() && fromPackage.empty()) {
        whenStaged();
        return {};
    }
    // Files staged by an earlier start are looked at by each download first.
    m_stagedEarlier = m_content->hasStaging();
    if (m_stagedEarlier)
        m_resume = m_content->readResumables();
    // Two folders made, or not: found here, nothing is fetched for nothing.
    std::string error;
    if (!m_content->ensureStaging(&error)) {
        m_diskFailed = true;
        failure(error);
        // Failing each download through countItem brings m_pending back to zero, so that the
        // routine waiting for it can go on. The callback of beginUpdate runs as well, but sees the
        // failures and starts no commit.
        for (size_t i = 0; i < downloads.size(); ++i)
            countItem(false, 0);
        for (size_t i = 0; i < fromPackage.size(); ++i) {
            ++m_failedRun;
            ++m_failedTotal;
            count();
        }
        return {};
    }
    for (auto& e : downloads)
        startRoutine(StarDownloadAndWriteFile(std::move(e)));
    if (fromPackage.empty()) {
        // Does nothing while downloads are pending, or if the last of them has already run the
        // callback.
        whenStaged();
        return {};
    }
    return startRoutine(copyFiles(std::move(fromPackage), true, std::make_shared<Copy>()));
}

// Has to run before the routine that set m_whenStaged ends, since that callback refers to the
// routine's locals. The notes about resumable files are dropped too; the next stage reads them
// again if it finds staged files.
void ContentUpdate::stageEnded()
{
    m_whenStaged = nullptr;
    if (m_keptStaged)
        Log::info("Kept " + std::to_string(m_keptStaged) + " file(s) that an earlier start downloaded and verified");
    m_resume.clear();
}

// Polled while a routine waits. The transfers are aborted once, but the result stays false until
// each download has passed through countItem, so none is still running when the caller goes on.
bool ContentUpdate::stagedOrPastDeadline()
{
    if (!m_deadlineWarned && m_pending > 0 && pastDeadline()) {
        // Past the deadline the transfers end; what verified stays staged for the next start.
        m_deadlineWarned = true;
        char secs[32];
        std::snprintf(secs, sizeof secs, "%g", limits.deadline);
        Log::warning(std::string("The update did not finish within ") + secs + " s; starting with the content on this device");
        for (auto& req : m_inFlight)
            req->abort();
    }
    return m_pending == 0;
}

// Takes one file from the request to a verified staged copy. Each way out calls countItem once,
// which is what m_pending relies on: a file kept from an earlier start, a finished download, or
// the failure at the end.
Routine ContentUpdate::StarDownloadAndWriteFile(FileEntry entry)
{
    const std::string path = m_content->stagedPath(entry.name);
    // The digest in the query keeps a cache keyed on the URL from handing back an older copy;
    // static servers ignore it.
    const std::string url = Url::withPath(updateUrl, entry.name, "md5=" + entry.digest);
    DeviceContent::Resumable resume;
    if (auto it = m_resume.find(entry.name); it != m_resume.end())
        resume = it->second;
    if (m_stagedEarlier) {
        // What an earlier start staged: kept when it verifies, continued when it was cut short.
        auto found = std::make_shared<FileStamp>();
        auto kept = std::make_shared<bool>(false);
        auto check = WorkerPool::run([path, digest = entry.digest, full = resume.size, found, kept] {
            // full is the size noted for a resumable download, or 0 without a note. With 1000
            // noted and 400 bytes on disk the digest is skipped and the file stays, to be
            // continued. With 1000 on disk, or without a note, the digest decides, and a file that
            // fails it is removed.
            if (!DeviceContent::stampOf(path, found.get()) || found->size < full)
                return;
            std::string got;
            try {
                got = Util::md5file(path);
            } catch (const std::exception&) {
            }
            *kept = !got.empty() && ContentManifest::sameDigest(got, digest);
            if (!*kept)
                ::unlink(path.c_str());
        });
        co_await check;
        if (*kept) {
            ++m_keptStaged;
            countItem(true, found->size);
            co_return;
        }
        // From here on size is the offset to continue from, no longer the noted size: 400 bytes of
        // 1000 give 400. A file that had its full size but failed the digest gives 0, a fresh
        // start.
        resume.size = found->size < resume.size ? found->size : 0;
    }
    double wait = limits.backoff;
    std::string why;
    for (int attempt = 1; attempt <= limits.attempts; ++attempt) {
        // Without a validator there is no way to ask whether the server still has the same file,
        // so the download begins at 0.
        uint64_t from = resume.validator.empty() ? 0 : resume.size;
        auto sink = std::make_shared<DownloadSink>(path);
        // The callbacks hold the content object by shared pointer and the name by value, so they
        // do not depend on this routine's frame.
        sink->prepare = [content = m_content, name = entry.name](std::string* error) {
            return content->makeFolders(content->stagingRoot(), name, error);
        };
        sink->onResumable = [content = m_content, name = entry.name](const std::string& validator, uint64_t size) {
            content->noteResumable(name, {validator, size});
        };
        auto req = WebRequest::create("GET", url);
        req->setStatusIsError(true);
        req->setBodySink(sink);
        req->setMaxBodyBytes(limits.fileCap);
        // Ranges count stored bytes, and bundles are compressed already.
        req->setHeader("Accept-Encoding", "identity");
        if (from > 0) {
            Log::info("Resuming '" + entry.name + "' after its first " + std::to_string(from) + " bytes");
            req->setRange(from, resume.validator);
        }
        req->send();
        m_inFlight.push_back(req);
        co_await req;
        std::erase(m_inFlight, req);
        // Often written in the frame the request ended; an await would cost the next one.
        if (!sink->written()->isDone())
            co_await sink->written();

        bool retry = true;
        if (req->error().empty() && sink->error().empty()) {
            if (ContentManifest::sameDigest(sink->digest(), entry.digest)) {
                DeviceContent::step("staged");
                // Counts only the bytes this request brought: a file of 1000 bytes resumed at 400
                // adds 600.
                countItem(true, sink->size() - req->resumedFrom());
                co_return;
            }
            // A complete file with the wrong digest is no base to continue from. It is removed,
            // and the next attempt asks for the whole file.
            why = "its MD5 " + sink->digest() + " differs from the list's " + entry.digest;
            ::unlink(path.c_str());
            resume = {};
        } else if (sink->diskFailed()) {
            why = sink->error();
            // The flag is shared: other downloads that fail after this stop trying as well, since
            // they write to the same disk.
            m_diskFailed = true;
            retry = false;
        } else {
            why = req->error().empty() ? sink->error() : req->error();
            // A reply over the cap is no glitch: asking again brings it again.
            retry = retryable(*req) && !req->error().starts_with("Reply too large");
            // What arrived stays, and the next try asks only for the rest, as long as the server
            // still has the same file; a reply that never reached the file changes nothing.
            if (sink->touched())
                resume = !sink->validator().empty() && sink->size() > 0 ? DeviceContent::Resumable{sink->validator(), sink->size()}
                                                                         : DeviceContent::Resumable{};
        }
        // Ends the attempts when another one is pointless: a final answer, the last attempt, a
        // failed disk, the deadline, or a pause longer than the network time that is left.
        if (!retry || attempt == limits.attempts || m_diskFailed || pastDeadline() || networkLeft() < wait)
            break;
        Log::warning("Failed to download '" + url + "': " + why + "; trying again");
        status(kStatusRetrying);
        {
            HoldTime hold;
            co_await realSeconds(wait);
        }
        // The pause doubles with each attempt: a back-off of 1 s gives waits of 1, 2 and 4 s, as
        // far as the attempts and the network time allow.
        wait *= 2;
    }
    failure("Failed to update '" + entry.name + "': " + why);
    countItem(false, 0);
}

Routine ContentUpdate::beginUpdate()
{
    beginRun("Updating content", false);
    // Already set when StartLoad leads here, so the update shares that deadline and does not get a
    // new one.
    if (m_networkStart == Clock::time_point{})
        m_networkStart = Clock::now();

    // Both manifests at once; nothing is downloaded before both are in hand.
    Fetch listFetch{Url::withPath(updateUrl, files), limits.listCap};
    Fetch versionFetch{Url::withPath(updateUrl, version), limits.versionCap};
    sendFetch(listFetch);
    sendFetch(versionFetch);
    // Fetched again with the manifests: the server may have moved on since the version check.
    std::optional<Fetch> signature;
    Fetch* signatureFetch = fetchSignature(&signature);
    if (!m_prepared)
        co_await prepare();
    Prepared& p = *m_prepared;
    Fetches waiting{this, {&listFetch, &versionFetch, signatureFetch}};
    co_await WaitUntil{[w = &waiting] { return (*w)(); }};
    checkSignature(signatureFetch);
    const Fetched& list = listFetch.result;
    const Fetched& serverVersion = versionFetch.result;
    // From here on trusted only goes from true to false. Each check that fails also raises
    // m_failedRun, and that alone keeps the commit from starting, even though the code below still
    // runs with an empty download list.
    bool trusted = list.ok && serverVersion.ok;
    if (!list.ok) {
        failure("Failed to fetch '" + updateUrl + files + "': " + list.text);
        ++m_failedRun;
    }
    if (!serverVersion.ok) {
        failure("Failed to fetch '" + updateUrl + version + "': " + serverVersion.text);
        ++m_failedRun;
    } else if (!ContentManifest::parseVersion(serverVersion.text, "server version.txt").valid) {
        ++m_failedRun;
        trusted = false;
    }
    // Both manifests are here and about to be trusted.
    if (trusted && !acceptManifests(serverVersion.text, list.text)) {
        ++m_failedRun;
        trusted = false;
    }

    std::vector<FileEntry> downloads;
    if (trusted) {
        size_t skipped = 0;
        auto parsed = ContentManifest::parseFileList(list.text, updateUrl + files, &skipped);
        // A list that is empty with no line skipped passes as a list without files. Only lines
        // that were there but could not be used make it suspect.
        if (parsed.empty() && skipped > 0) {
            // A web page or an error text served as the list: committing it would stamp the new
            // version over content that never came.
            refuse("'" + updateUrl + files + "' is not a file list: none of its lines is \"name|digest\"");
            ++m_failedRun;
        } else {
            // usable sees the whole list before the comparison, so a refused name counts as a
            // failure even if its file has not changed. Damaged files are taken out of the device
            // list and are therefore downloaded again.
            downloads = ContentManifest::changedEntries(usable(std::move(parsed)), without(p.deviceList, p.damaged));
        }
    }
    total += int32_t(downloads.size()) + 2;
    // Collected before downloads is moved into stage, because the commit needs the names
    // afterwards.
    std::vector<std::string> names;
    for (const auto& e : downloads)
        names.push_back(e.name);
    // The commit starts from the last download's count, not a frame later when this routine
    // looks again.
    std::shared_ptr<BackgroundJob> commit;
    // Refers to this frame's locals. That holds because the routine waits below until no download
    // is pending, and stageEnded then clears the callback. If a failure was counted, commit stays
    // null and the device content is not touched.
    m_whenStaged = [&] {
        if (m_failedRun == 0)
            commit = startCommit(names, list.text, serverVersion.text);
    };
    stage(std::move(downloads), {});
    co_await WaitUntil{[this] { return stagedOrPastDeadline(); }};
    stageEnded();

    bool committed = false;
    if (commit) {
        if (!commit->isDone())
            co_await commit;
        committed = commitEnded(*commit);
        if (committed) {
            // Brings m_prepared in line with the disk; StartLoad compares the device list with the
            // package's again afterwards.
            p.deviceVersion = serverVersion.text;
            p.deviceListText = list.text;
            p.deviceList = ContentManifest::parseFileList(list.text, files);
            p.damaged.clear();
            localVersionStr = serverVersion.text;
            setRunning(serverVersion.text);
        }
    }
    if (!committed) {
        Log::error("Update incomplete: " + failedSummary() + "; the device stays at version " +
                   localVersionStr + (m_diskFailed ? "" : " and keeps the verified files for the next start"));
        // What the player sees is what runs.
        label("version：v" + localVersionStr);
    }
    m_bytes += list.text.size() + serverVersion.text.size();
    count();
    count();
    reportProgress(true);
}

Routine ContentUpdate::repair()
{
    Prepared& p = *m_prepared;
    beginRun("Repairing content", false);
    status(kStatusRepairing);
    // An identical packaged copy is preferred, as it needs no network. The other files have to
    // come from the server.
    std::vector<FileEntry> fromPackage, fromServer;
    for (const auto& e : p.damaged)
        (ContentRepair::packagedCopyMatches(e.name) ? fromPackage : fromServer).push_back(e);

    // The server can mend only what it lists with the same digest: the same version.
    std::vector<FileEntry> downloads;
    if (!fromServer.empty() && m_serverHasDeviceVersion) {
        Fetch listFetch{Url::withPath(updateUrl, files), limits.listCap};
        sendFetch(listFetch);
        Fetches waiting{this, {&listFetch, nullptr, nullptr}};
        co_await WaitUntil{[w = &waiting] { return (*w)(); }};
        const Fetched& list = listFetch.result;
        if (list.ok) {
            auto server = ContentManifest::parseFileList(list.text, updateUrl + files);
            // stillWrong holds the files for which the server's list has no matching entry, and
            // downloads gets the others. fromServer keeps the remainder, which becomes the new
            // damaged list if the commit succeeds.
            auto stillWrong = ContentManifest::changedEntries(fromServer, server);
            downloads = without(fromServer, stillWrong);
            fromServer = std::move(stillWrong);
        } else {
            Log::warning("Failed to fetch '" + updateUrl + files + "': " + list.text);
        }
    }
    total += int32_t(fromPackage.size() + downloads.size());
    std::vector<std::string> names;
    for (const auto* part : {&fromPackage, &downloads})
        for (const auto& e : *part)
            names.push_back(e.name);
    // Both lists are passed as copies. The wait below covers only the downloads, so packaged
    // copies are awaited through their handle; m_failedRun is final only when both have ended.
    RoutineHandle copies = stage(downloads, fromPackage);
    co_await WaitUntil{[this] { return stagedOrPastDeadline(); }};
    if (copies.isRunning())
        co_await copies;
    stageEnded();
    bool ok = false;
    if (m_failedRun == 0 && !names.empty()) {
        // Passes no manifest texts: the repaired files match the entries the device list already
        // has, so list and version stay as they are.
        auto commit = startCommit(names, std::nullopt, std::nullopt);
        co_await commit;
        ok = commitEnded(*commit);
    }
    // What neither source could supply remains damaged. If nothing was committed, the whole
    // damaged list stays as it was, even if some of the files had been staged.
    if (ok)
        p.damaged = fromServer;
    if (!p.damaged.empty())
        Log::error(std::to_string(p.damaged.size()) + " damaged device file(s) could not be repaired now (first: '" +
                   p.damaged.front().name + "'" + (m_firstFailure.empty() ? "" : ": " + m_firstFailure) +
                   "); the next start tries again");
    else
        Log::info("Repaired " + std::to_string(names.size()) + " device file(s)");
}

} // namespace nacre
