// The content-update engine without a screen: version check, extraction, staged update with its
// commit, repair and the bounds on what a server controls, against a real HTTP server on
// 127.0.0.1 and real files.
#include "shell/assets/AssetManager.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/ContentUpdate.h"
#include "shell/boot/ManifestSignature.h"
#include "shell/boot/Md5.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorkerPool.h"
#include "engine/device/Permissions.h"
#include "engine/web/WebTestServer.h"
#include "support/EngineFixture.h"
#include "ContentTrees.h"

#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace nacre;
using namespace nacre::test;
namespace fs = std::filesystem;
using Wall = std::chrono::steady_clock;

namespace {

struct Recorder : ContentUpdate::Listener {
    std::vector<std::string> progress, statuses, labels;
    void onStatus(const std::string& t) override { statuses.push_back(t); }
    void onVersionLabel(const std::string& t) override { labels.push_back(t); }
    void onProgress(int32_t c, int32_t t) override { progress.push_back(std::to_string(c) + "/" + std::to_string(t)); }
};

// How the server answers one file.
enum class Serve { Normal, Fail, Corrupt, Trickle, Silent, DropHalfway, Huge };

struct ContentUpdateTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        device = Application::persistentDataPath();
        package = temp->str() + "/app/content";
        Application::setPackagedContentPath(package);
        AssetPath::DestroyInstance();
        Permissions::setInstance(std::make_unique<AllGranted>());
        server.server.Get(R"(/update_tvqm/android/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res);
        });
        server.start();
        url = server.url("/update_tvqm/android/");
    }
    void TearDown() override
    {
        stopping = true;
        server.stop();
        Permissions::setInstance(nullptr);
        AssetPath::DestroyInstance();
        EngineFixture::TearDown();
    }

    void answer(const httplib::Request& req, httplib::Response& res)
    {
        std::string name = req.matches[1];
        Serve how;
        std::string bytes;
        {
            std::lock_guard lock(mutex);
            int n = ++hits[name];
            queries[name] = req.get_param_value("md5");
            if (req.get_header_value("Cache-Control") == "no-cache")
                noCache.insert(name);
            ranges[name].push_back(req.get_header_value("Range") + " " + req.get_header_value("If-Range"));
            auto b = behaviour.find(name + "#" + std::to_string(n));
            how = b != behaviour.end() ? b->second : behaviour.count(name) ? behaviour[name] : Serve::Normal;
            auto it = served.find(name);
            if (it == served.end() && how == Serve::Normal) {
                res.status = 404;
                return;
            }
            if (it != served.end())
                bytes = it->second;
        }
        std::string etag = "\"" + Md5::of(bytes) + "\"";
        res.set_header("ETag", etag);
        switch (how) {
        case Serve::Fail:
            res.status = 500;
            return;
        case Serve::Corrupt:
            res.set_content(bytes + "!", "application/octet-stream");
            return;
        case Serve::Silent:
            for (int i = 0; i < 100 && !stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            res.status = 500;
            return;
        // Endless bodies go out as binary: the server would compress text, holding its output back
        // for as long as the compressor likes (seconds of work on a loaded machine).
        case Serve::Trickle:
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return !stopping && sink.write("1", 1);
            });
            return;
        case Serve::Huge:
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string block(64 << 10, '7');
                return !stopping && sink.write(block.data(), block.size());
            });
            return;
        case Serve::DropHalfway:
            res.set_content_provider(bytes.size(), "application/octet-stream",
                                     [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                         size_t half = bytes.size() / 3;
                                         if (offset >= half)
                                             return false; // the connection drops
                                         sink.write(bytes.data() + offset, half - offset);
                                         return true;
                                     });
            return;
        case Serve::Normal:
            break;
        }
        // Ranges as a static server serves them: only while If-Range still names this file.
        // The server library cuts the range out of the body itself and answers 206; a chunked
        // reply with a set status is the way to send the whole file instead.
        std::string range = req.get_header_value("Range");
        std::string ifRange = req.get_header_value("If-Range");
        size_t from = range.rfind("bytes=", 0) == 0 ? std::stoul(range.substr(6)) : 0;
        if (!range.empty() && !ifRange.empty() && ifRange != etag) {
            res.status = 200;
            res.set_chunked_content_provider("application/octet-stream", [bytes, done = false](size_t, httplib::DataSink& sink) mutable {
                if (done) {
                    sink.done();
                    return true;
                }
                done = true;
                return sink.write(bytes.data(), bytes.size());
            });
            from = 0;
        } else {
            res.set_content(bytes, "application/octet-stream");
        }
        std::lock_guard lock(mutex);
        sent[name] += bytes.size() - std::min(from, bytes.size());
    }

    void writePackage(const Tree& tree, const std::string& ver)
    {
        for (auto& [name, bytes] : tree)
            temp->write("app/content/" + name, bytes);
        temp->write("app/content/files.txt", listOf(tree));
        temp->write("app/content/version.txt", ver);
    }
    // The device as a commit of this version leaves it.
    void writeDevice(const Tree& tree, const std::string& ver)
    {
        for (auto& [name, bytes] : tree)
            temp->write("data/" + name, bytes);
        temp->write("data/files.txt", listOf(tree));
        temp->write("data/version.txt", ver);
    }
    void serve(const Tree& tree, const std::string& ver)
    {
        std::lock_guard lock(mutex);
        served = tree;
        served["files.txt"] = listOf(tree);
        served["version.txt"] = ver;
    }
    void serveFile(const std::string& name, const std::string& bytes)
    {
        std::lock_guard lock(mutex);
        served[name] = bytes;
    }
    void setBehaviour(const std::string& name, Serve b)
    {
        std::lock_guard lock(mutex);
        behaviour[name] = b;
    }
    int hitsOf(const std::string& name)
    {
        std::lock_guard lock(mutex);
        return hits[name];
    }
    void resetCounts()
    {
        std::lock_guard lock(mutex);
        hits.clear();
        ranges.clear();
        sent.clear();
    }
    std::string deviceFile(const std::string& name) const { return temp->read("data/" + name); }
    size_t warnings(const std::string& fragment) const
    {
        size_t n = 0;
        for (auto& line : log->lines())
            n += line.level == LogLevel::Warning && line.text.find(fragment) != std::string::npos;
        return n;
    }
    // Every listed device file holds the bytes of `tree`, and the manifests say `ver`.
    void expectDeviceAt(const Tree& tree, const std::string& ver)
    {
        EXPECT_EQ(deviceFile("version.txt"), ver);
        EXPECT_EQ(deviceFile("files.txt"), listOf(tree));
        for (auto& [name, bytes] : tree)
            EXPECT_EQ(deviceFile(name), bytes) << name;
    }

    // One start: a fresh engine runs the version check to its end.
    ContentUpdate* start(const std::function<void(ContentUpdate&)>& configure = {})
    {
        auto* object = SceneObject::create("Updater");
        auto* update = object->addComponent<ContentUpdate>();
        update->updateUrl = url;
        update->limits.backoff = 0.02;
        if (configure)
            configure(*update);
        recorder = Recorder{};
        update->listener = &recorder;
        auto t0 = Wall::now();
        auto handle = update->startRoutine(update->StartLoad());
        while (handle.isRunning() && Wall::now() - t0 < std::chrono::seconds(30)) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        took = std::chrono::duration<double>(Wall::now() - t0).count();
        EXPECT_FALSE(handle.isRunning()) << "the version check did not end";
        WorkerPool::waitIdle();
        frames(1);
        return update;
    }

    std::string device, package, url;
    test::WebTestServer server;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    Tree served;
    std::map<std::string, int> hits;
    std::map<std::string, std::string> queries;
    std::map<std::string, std::vector<std::string>> ranges;
    std::map<std::string, size_t> sent;
    std::map<std::string, Serve> behaviour;
    std::set<std::string> noCache;
    Recorder recorder;
    double took = 0;
};

bool contains(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

} // namespace

TEST_F(ContentUpdateTest, FirstStartExtractsThenUpdatesAndTheNextStartIsCurrent)
{
    Tree pack = numbered(40, "v1-");
    writePackage(pack, "1.0");
    Tree next = pack;
    next["data/bundle3"] = "changed 3";
    next["data/bundle17"] = "changed 17";
    next["Android/lua_new"] = "new script bundle";
    serve(next, "1.1\n");
    temp->write("data/extra/keep.txt", "mine"); // named by no list

    ContentUpdate* update = start();
    auto& progress = recorder.progress;
    auto extracted = std::find(progress.begin(), progress.end(), "42/42");
    ASSERT_NE(extracted, progress.end());
    ASSERT_NE(extracted + 1, progress.end());
    EXPECT_EQ(extracted[1], "43/47");
    EXPECT_EQ(progress.back(), "47/47");
    EXPECT_TRUE(update->fileCopyOk);
    EXPECT_TRUE(update->fileDownloadOk);
    EXPECT_FALSE(update->needReDownload);
    EXPECT_EQ(update->failedCount(), 0);
    EXPECT_EQ(AssetManager::instance()->versionInfo, "1.1\n");
    EXPECT_EQ(recorder.labels.back(), "version：v1.0->v1.1\n");
    EXPECT_EQ(recorder.statuses.back(), "资源初始化中...");
    EXPECT_TRUE(log->contains("StartLoad state: 2"));
    expectDeviceAt(next, "1.1\n");
    EXPECT_EQ(deviceFile("extra/keep.txt"), "mine");
    EXPECT_EQ(hitsOf("data/bundle0"), 0);
    // Content is asked for by its digest, the manifests past any cache.
    EXPECT_EQ(queries["data/bundle3"], Md5::of("changed 3"));
    EXPECT_EQ(noCache, (std::set<std::string>{"version.txt", "files.txt"}));
    // Nothing of the update is left beside the content.
    EXPECT_FALSE(fs::exists(device + "/.update/staging"));
    EXPECT_FALSE(fs::exists(device + "/.update/journal"));
    for (auto& entry : fs::recursive_directory_iterator(device))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    log->clear();
    update = start();
    EXPECT_TRUE(log->contains("StartLoad state: 0"));
    EXPECT_EQ(AssetManager::instance()->versionInfo, "1.1\n");
    EXPECT_EQ(hitsOf("files.txt"), 1);
    EXPECT_EQ(hitsOf("version.txt"), 3);
    EXPECT_FALSE(log->contains("damaged"));
}

// A failed item used to leave the verified new files beside the old ones, so every later start
// ran new scripts against old bundles; and a list naming version.txt stamped the new version.
TEST_F(ContentUpdateTest, AFailedItemLeavesTheOldVersionWholeAndTheNextStartFetchesOnlyWhatIsMissing)
{
    Tree old = numbered(3, "v1-");
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    Tree next = old;
    next["data/bundle1"] = "new one";
    next["data/bundle2"] = "new two";
    serve(next, "1.1");
    {
        std::lock_guard lock(mutex);
        served["files.txt"] += "version.txt|" + Md5::of("1.1") + "\n";
    }
    setBehaviour("data/bundle1", Serve::Corrupt);

    ContentUpdate* update = start();
    EXPECT_TRUE(update->fileDownloadOk);
    EXPECT_EQ(update->failedCount(), 1);
    EXPECT_EQ(hitsOf("data/bundle1"), 3); // two retries
    expectDeviceAt(old, "1.0");
    EXPECT_EQ(AssetManager::instance()->versionInfo, "1.0");
    EXPECT_EQ(update->runningVersion(), "1.0");
    EXPECT_EQ(recorder.labels.back(), "version：v1.0");
    EXPECT_EQ(log->count("entry of '" + url + "files.txt' naming version.txt, files.txt"), 1u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Update incomplete: 1 item(s) failed"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "the device stays at version 1.0"));

    setBehaviour("data/bundle1", Serve::Normal);
    resetCounts();
    update = start();
    EXPECT_EQ(update->failedCount(), 0);
    EXPECT_EQ(hitsOf("data/bundle1"), 1);
    EXPECT_EQ(hitsOf("data/bundle2"), 0); // verified and kept by the first try
    EXPECT_EQ(deviceFile("version.txt"), "1.1");
    for (auto& [name, bytes] : next)
        EXPECT_EQ(deviceFile(name), bytes) << name;
    EXPECT_EQ(AssetManager::instance()->versionInfo, "1.1");
}

TEST_F(ContentUpdateTest, AFailedServerManifestKeepsBothDeviceManifests)
{
    for (std::string failing : {"files.txt", "version.txt#2"}) {
        SCOPED_TRACE(failing);
        fs::remove_all(device);
        resetCounts();
        {
            // Failing twice, as the second ask of a busy server fails too.
            std::lock_guard lock(mutex);
            behaviour = {{failing, Serve::Fail}, {"version.txt#3", Serve::Fail}};
            if (failing == "files.txt")
                behaviour.erase("version.txt#3");
        }
        Tree pack = numbered(2, "v1-");
        writePackage(pack, "1.0");
        Tree next = pack;
        next["data/bundle0"] = "new";
        serve(next, "1.1");
        ContentUpdate* update = start();
        EXPECT_TRUE(update->fileDownloadOk);
        expectDeviceAt(pack, "1.0");
        EXPECT_EQ(hitsOf("data/bundle0"), 0); // nothing is fetched on half the manifests
    }
}

TEST_F(ContentUpdateTest, RefreshBranchCopiesOnlyChangedFilesThroughTheStagingArea)
{
    Tree old = numbered(3, "v1-");
    writeDevice(old, "1.0");
    temp->write("data/extra/keep.txt", "mine");
    Tree pack = old;
    pack["data/bundle2"] = "packaged two";
    writePackage(pack, "1.2");
    serve(pack, "1.2");

    start();
    EXPECT_TRUE(log->contains("StartLoad state: 3"));
    EXPECT_EQ(recorder.progress, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    EXPECT_EQ(AssetManager::instance()->versionInfo, "1.2");
    EXPECT_EQ(recorder.labels.back(), "version：v1.0");
    expectDeviceAt(pack, "1.2");
    EXPECT_EQ(deviceFile("extra/keep.txt"), "mine");
    EXPECT_FALSE(fs::exists(device + "/.update/staging"));
    EXPECT_EQ(hitsOf("version.txt"), 1);
    EXPECT_EQ(hitsOf("files.txt"), 0);
}

TEST_F(ContentUpdateTest, HostileNamesAreRefusedAndWriteNothing)
{
    Tree pack = numbered(2, "v1-");
    writePackage(pack, "1.0");
    writeDevice(pack, "1.0");
    serve(pack, "1.1");
    {
        std::lock_guard lock(mutex);
        for (std::string name : {"../../evil", "/tmp/abs", "data\\win", ".update/journal", "data/./x"})
            served["files.txt"] += name + "|" + Md5::of("x") + "\n";
    }
    ContentUpdate* update = start();
    EXPECT_EQ(update->failedCount(), 5);
    EXPECT_EQ(warnings("Refused content name"), 5u);
    EXPECT_EQ(deviceFile("version.txt"), "1.0");
    EXPECT_FALSE(fs::exists(temp->str() + "/evil"));

    // A folder of the device that is a symbolic link never leads a write outside.
    fs::create_directories(temp->str() + "/outside");
    fs::create_symlink(temp->str() + "/outside", device + "/data/link");
    serve(pack, "1.1");
    {
        std::lock_guard lock(mutex);
        served["files.txt"] += "data/link/evil|" + Md5::of("x") + "\n";
        served["data/link/evil"] = "x";
    }
    log->clear();
    start();
    EXPECT_TRUE(log->contains("Refused content name \"data/link/evil\""));
    EXPECT_TRUE(log->contains("is a symbolic link"));
    EXPECT_EQ(deviceFile("version.txt"), "1.0");
    EXPECT_TRUE(fs::is_empty(temp->str() + "/outside"));
    EXPECT_FALSE(fs::exists(device + "/.update/journal"));
}

TEST_F(ContentUpdateTest, WithoutAServerVersionStartUpGoesOnOffline)
{
    writePackage(numbered(2, "v1-"), "1.0");
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        serve({}, "not a version");
        if (stopped)
            server.stop();
        log->clear();
        start();
        EXPECT_EQ(AssetManager::instance()->versionInfo, "1.0");
        EXPECT_EQ(recorder.statuses.back(), "无法连接更新服务器，使用本地资源");
        EXPECT_TRUE(log->contains("starting with the content on this device") ||
                    log->contains("Starting with the content on this device"));
        EXPECT_EQ(deviceFile("version.txt"), "1.0");
    }
}

// Before, whoever answered for the server (a hostile network, a hijacked CDN) could serve their
// own list and scripts; with a key configured only what the studio signed is acted on.
TEST_F(ContentUpdateTest, WithAKeyOnlySignedManifestsAreActedOn)
{
    const auto studio = ManifestSignature::generate();
    const auto attacker = ManifestSignature::generate();
    const Tree old = numbered(2, "v1-");
    Tree next = old;
    next["data/bundle1"] = "new one";
    Tree evil = old;
    evil["Android/lua"] = "os.execute('rm -rf ~')";
    struct Case {
        const char* what;
        std::function<void()> serveIt;
        std::string key;
        std::string says; // empty: the update goes through
    } cases[] = {
        {"signed by the studio",
         [&] {
             serve(next, "1.1");
             serveFile("content.sig", ManifestSignature::sign(studio.privatePem, "1.1", listOf(next)));
         },
         studio.publicKey, ""},
        {"no signature", [&] { serve(next, "1.1"); }, studio.publicKey, "no signature: failed to fetch '"},
        {"signed by another key",
         [&] {
             serve(evil, "1.1");
             serveFile("content.sig", ManifestSignature::sign(attacker.privatePem, "1.1", listOf(evil)));
         },
         studio.publicKey, "the signature does not match the configured public key"},
        {"a list the signature does not cover",
         [&] {
             serve(evil, "1.1");
             serveFile("content.sig", ManifestSignature::sign(studio.privatePem, "1.1", listOf(next)));
         },
         studio.publicKey, "files.txt is not the one the signature vouches for"},
        {"a version the signature does not cover",
         [&] {
             serve(next, "2.0"); // would raise the new-package prompt and stop start-up
             serveFile("content.sig", ManifestSignature::sign(studio.privatePem, "1.1", listOf(next)));
         },
         studio.publicKey, "version.txt is not the one the signature vouches for"},
        {"a key that is not one", [&] { serve(next, "1.1"); }, "ed25519:nonsense",
         "the configured public key (app.json's updatePublicKey) is not of the form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(device);
        writePackage(old, "1.0");
        writeDevice(old, "1.0");
        c.serveIt();
        log->clear();
        ContentUpdate* update = start([&](ContentUpdate& u) { u.publicKey = c.key; });
        if (c.says.empty()) {
            expectDeviceAt(next, "1.1");
            continue;
        }
        EXPECT_TRUE(log->containsAt(LogLevel::Error, "Refused the update from '" + url + "': " + c.says)) << c.says;
        EXPECT_TRUE(log->contains("; starting with the content on this device"));
        expectDeviceAt(old, "1.0");
        EXPECT_EQ(update->runningVersion(), "1.0");
        EXPECT_FALSE(update->needReDownload);
        EXPECT_EQ(deviceFile("Android/lua"), "");
    }

    // Without a key nothing changes: no signature is asked for.
    fs::remove_all(device);
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    serve(next, "1.1");
    resetCounts();
    start();
    expectDeviceAt(next, "1.1");
    EXPECT_EQ(hitsOf("content.sig"), 0);
}

// Before, a web page served as files.txt was committed as the device's list under the new version.
TEST_F(ContentUpdateTest, AWebPageServedAsTheFileListIsRefused)
{
    const Tree old = numbered(2, "v1-");
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    serve(old, "1.1");
    serveFile("files.txt", "<!DOCTYPE html>\n<html><body>\n<h1>Welcome to nginx!</h1>\n</body></html>\n");
    start();
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "is not a file list: none of its lines is \"name|digest\""));
    EXPECT_EQ(warnings("without a \"|\" between name and digest"), 1u);
    expectDeviceAt(old, "1.0");
}

// A truncated or deleted device bundle used to stay broken while the versions matched.
TEST_F(ContentUpdateTest, DamagedDeviceFilesAreRepairedAtStart)
{
    struct Case {
        const char* name;
        bool updated; // the device holds the server's copy, not the packaged one
        bool remove;
    } cases[] = {
        {"packaged copy truncated", false, false},
        {"packaged copy deleted", false, true},
        {"updated copy truncated", true, false},
        {"updated copy deleted", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(device);
        resetCounts();
        Tree pack = numbered(3, "v1-");
        writePackage(pack, "1.0");
        Tree deviceTree = pack;
        if (c.updated)
            deviceTree["data/bundle1"] = "updated one, longer than the packaged one";
        serve(deviceTree, c.updated ? "1.1" : "1.0");
        writeDevice(deviceTree, c.updated ? "1.1" : "1.0");
        start(); // records the stamps
        if (c.remove)
            fs::remove(device + "/data/bundle1");
        else
            fs::resize_file(device + "/data/bundle1", 3);
        log->clear();
        resetCounts();
        ContentUpdate* update = start();
        EXPECT_EQ(update->failedCount(), 0);
        EXPECT_EQ(deviceFile("data/bundle1"), deviceTree["data/bundle1"]);
        EXPECT_EQ(hitsOf("data/bundle1"), c.updated ? 1 : 0);
        EXPECT_TRUE(log->contains("Repaired 1 device file(s)"));
        log->clear();
        start();
        EXPECT_FALSE(log->contains("damaged"));
    }
}

// An unreadable device version.txt used to show its error text as the version label.
TEST_F(ContentUpdateTest, AnUnreadableDeviceVersionCountsAsZero)
{
    Tree pack = numbered(2, "v1-");
    writePackage(pack, "1.0");
    writeDevice(pack, "1.0");
    serve(pack, "1.0");
    // A version file whose read fails: it points at the process's own memory, which reads as an
    // I/O error at offset 0.
    fs::remove(device + "/version.txt");
    fs::create_symlink("/proc/self/mem", device + "/version.txt");
    start();
    EXPECT_TRUE(contains(recorder.labels, "version：v0.0"));
    for (auto& l : recorder.labels)
        EXPECT_EQ(l.find("Cannot"), std::string::npos) << l;
    EXPECT_TRUE(log->contains("StartLoad state: 3"));
    EXPECT_EQ(AssetManager::instance()->versionInfo, "1.0");
    EXPECT_FALSE(fs::is_symlink(device + "/version.txt"));
    EXPECT_EQ(deviceFile("version.txt"), "1.0");
}

// A listed packaged file that could not be read used to make every start extract everything again.
TEST_F(ContentUpdateTest, AnUnreadablePackagedFileIsLeftOutOnceNotExtractedAtEveryStart)
{
    Tree pack = numbered(3, "v1-");
    writePackage(pack, "1.0");
    fs::remove(package + "/data/bundle1");
    serve(pack, "1.0");
    start();
    EXPECT_EQ(deviceFile("version.txt"), "1.0");
    Tree present = pack;
    present.erase("data/bundle1");
    EXPECT_EQ(deviceFile("files.txt"), listOf(present));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "1 packaged file(s) cannot be read"));

    log->clear();
    start();
    EXPECT_FALSE(log->contains(" begin copy file"));
    EXPECT_TRUE(log->contains("StartLoad state: 0"));
    for (auto& line : log->lines())
        EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

// A trickling, silent or oversized manifest used to hold the update screen up for ever, or fill
// the memory with its body.
TEST_F(ContentUpdateTest, MisbehavingManifestServersEndWithinTheirLimits)
{
    Tree pack = numbered(2, "v1-");
    writePackage(pack, "1.0");
    writeDevice(pack, "1.0");
    struct Case {
        const char* file;
        Serve how;
        const char* says;
        double time; // for the whole request: short to show the limit, else ample
    } cases[] = {
        {"version.txt", Serve::Trickle, "no complete reply within 1 s", 1},
        {"version.txt", Serve::Silent, "no complete reply within 1 s", 1},
        {"version.txt", Serve::Huge, "larger than the 4 KiB a manifest may have", 3},
        {"files.txt", Serve::Huge, "larger than the 64 KiB a manifest may have", 3},
        {"files.txt", Serve::Trickle, "no complete reply within 1 s", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.says);
        Tree next = pack;
        next["data/bundle0"] = "new";
        serve(next, "1.1");
        {
            std::lock_guard lock(mutex);
            behaviour = {{c.file, c.how}};
        }
        log->clear();
        start([&](ContentUpdate& u) {
            u.limits.manifestTime = c.time;
            u.limits.listCap = 64 << 10;
        });
        EXPECT_LT(took, c.time + 3.0);
        EXPECT_TRUE(log->contains(c.says));
        expectDeviceAt(pack, "1.0");
        EXPECT_EQ(AssetManager::instance()->versionInfo, "1.0");
    }
}

// A stalled content file used to hold start-up for three 30 s stalls.
TEST_F(ContentUpdateTest, TheUpdatePhaseEndsAtItsDeadlineWithTheOldContentWhole)
{
    Tree old = numbered(4, "v1-");
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    Tree next = old;
    next["data/bundle1"] = "new one";
    next["data/bundle2"] = "new two";
    serve(next, "1.1");
    setBehaviour("data/bundle1", Serve::Silent);
    ContentUpdate* update = start([](ContentUpdate& u) { u.limits.deadline = 1.5; });
    EXPECT_LT(took, 4.0);
    EXPECT_TRUE(log->contains("did not finish within 1.5 s"));
    expectDeviceAt(old, "1.0");
    EXPECT_EQ(update->runningVersion(), "1.0");
    EXPECT_TRUE(fs::exists(device + "/.update/staging/data/bundle2")); // verified, kept for the next start
}

TEST_F(ContentUpdateTest, AnEndlessContentFileEndsAtItsCapAndIsNotAskedForAgain)
{
    Tree old = numbered(2, "v1-");
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    Tree next = old;
    next["data/bundle1"] = "new one";
    serve(next, "1.1");
    setBehaviour("data/bundle1", Serve::Huge);
    ContentUpdate* update = start([](ContentUpdate& u) { u.limits.fileCap = 256 << 10; });
    EXPECT_EQ(update->failedCount(), 1);
    EXPECT_EQ(hitsOf("data/bundle1"), 1);
    EXPECT_TRUE(log->contains("Reply too large"));
    expectDeviceAt(old, "1.0");
    EXPECT_LE(fs::file_size(device + "/.update/staging/data/bundle1"), size_t(256 << 10));
}

TEST_F(ContentUpdateTest, FailedDownloadsAreRetriedAfterAGrowingPauseWithAStatusLine)
{
    Tree old = numbered(2, "v1-");
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    Tree next = old;
    next["data/bundle1"] = "new one";
    serve(next, "1.1");
    setBehaviour("data/bundle1#1", Serve::Fail);
    setBehaviour("data/bundle1#2", Serve::DropHalfway);
    auto t0 = Wall::now();
    ContentUpdate* update = start([](ContentUpdate& u) { u.limits.backoff = 0.2; });
    EXPECT_GE(std::chrono::duration<double>(Wall::now() - t0).count(), 0.6); // 0.2 s, then 0.4 s
    EXPECT_EQ(update->failedCount(), 0);
    EXPECT_EQ(hitsOf("data/bundle1"), 3);
    EXPECT_TRUE(contains(recorder.statuses, "网络异常，正在重试..."));
    EXPECT_EQ(deviceFile("data/bundle1"), "new one");
}

// A large file cut off part-way used to start over from its first byte.
TEST_F(ContentUpdateTest, AnInterruptedLargeFileResumesWithARangeRequestGuardedByItsValidator)
{
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + (i >> 12));
    struct Case {
        const char* name;
        bool sameStart;      // the resume comes within the same start
        bool changedBetween; // the server's file changed before the resume
        bool errorBetween;   // an error page answers the first try to resume
    } cases[] = {
        {"next start", false, false, false},
        {"same start", true, false, false},
        {"changed on the server", false, true, false},
        {"error page before the resume", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(device);
        resetCounts();
        Tree old = numbered(2, "v1-");
        writePackage(old, "1.0");
        writeDevice(old, "1.0");
        Tree next = old;
        next["data/big"] = big;
        serve(next, "1.1");
        {
            std::lock_guard lock(mutex);
            behaviour.clear();
        }
        setBehaviour("data/big#1", Serve::DropHalfway);
        if (c.errorBetween)
            setBehaviour("data/big#2", Serve::Fail);
        if (!c.sameStart) {
            start([](ContentUpdate& u) { u.limits.attempts = 1; });
            ASSERT_EQ(deviceFile("version.txt"), "1.0");
            ASSERT_TRUE(fs::exists(device + "/.update/staging/data/big"));
        }
        Tree final = next;
        if (c.changedBetween) {
            final["data/big"] = big.substr(1) + "?";
            serve(final, "1.1");
        }
        ContentUpdate* update = start();
        EXPECT_EQ(update->failedCount(), 0);
        EXPECT_EQ(Md5::of(deviceFile("data/big")), Md5::of(final["data/big"]));
        std::lock_guard lock(mutex);
        const auto& asked = ranges["data/big"];
        ASSERT_EQ(asked.size(), c.errorBetween ? 3u : 2u);
        EXPECT_EQ(asked.back().rfind("bytes=", 0), 0u) << asked.back();
        EXPECT_EQ(asked.back(), asked[1]) << "an error page lost the part already here";
        EXPECT_NE(asked.back().find("\"" + Md5::of(big) + "\""), std::string::npos) << asked.back();
        // Resumed: only the rest came again; changed: all of the new file.
        if (c.changedBetween)
            EXPECT_EQ(sent["data/big"], big.size());
        else
            EXPECT_LT(sent["data/big"], big.size());
    }
}

// kill -9 at any moment of extraction, download, staging or commit: the next start, even offline,
// runs exactly one version, whole; and an online one then finishes the update.
TEST_F(ContentUpdateTest, AProcessKilledAtAnyStepLeavesOneWholeVersion)
{
    Tree pack = numbered(30, "v1-");
    std::string big(6 << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char(i >> 12);
    pack["data/big"] = big;
    writePackage(pack, "1.0");
    Tree next = pack;
    for (int i = 0; i < 30; i += 3)
        next["data/bundle" + std::to_string(i)] = "v2-" + std::to_string(i);
    next["data/big"] = big + "v2";
    next["Android/lua_new"] = "new scripts";
    serve(next, "1.1");

    struct Point {
        const char* step;
        int n;
    } points[] = {{"copy", 1},     {"copy", 20},  {"download", 1}, {"download", 4}, {"staged", 1},
                  {"staged", 6},   {"journal", 1}, {"move", 1},     {"move", 7},     {"manifest", 1},
                  {"manifest", 2}, {"committed", 1}};
    for (const Point& point : points) {
        std::string at = std::string(point.step) + ":" + std::to_string(point.n);
        SCOPED_TRACE(at);
        fs::remove_all(device);
        std::vector<std::string> env{"NACRE_TEST_KILL_AT=" + at};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("NACRE_TEST_KILL_AT=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {NACRE_UPDATE_HELPER, package.c_str(), device.c_str(), url.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run never reached " << at;

        // The next start finds one version, whole, with no server to help.
        log->clear();
        start([](ContentUpdate& u) { u.updateUrl = "http://127.0.0.1:9/update_tvqm/android/"; });
        std::string ver = deviceFile("version.txt");
        ASSERT_TRUE(ver == "1.0" || ver == "1.1") << ver;
        expectDeviceAt(ver == "1.0" ? pack : next, ver);
        EXPECT_EQ(AssetManager::instance()->versionInfo, ver);
        start();
        expectDeviceAt(next, "1.1");
    }
}

namespace {

// A small file system of its own for the data folder, so that it can fill up or turn read-only;
// needs the right to mount (root, as in CI containers), else the test is skipped.
struct SmallDisk {
    std::string dir;
    bool mounted = false;
    SmallDisk(const std::string& at, const char* size) : dir(at)
    {
        fs::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    bool readOnly() { return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
};

size_t errorLines(const CaptureSink& log)
{
    size_t n = 0;
    for (auto& line : log.lines())
        n += line.level == LogLevel::Error;
    return n;
}

} // namespace

// A full or read-only data folder while an update is staged: the old content stays whole, the run
// says so in one error line, and nothing is fetched again and again.
TEST_F(ContentUpdateTest, AFullOrReadOnlyDataFolderKeepsTheOldContentWithOneErrorLine)
{
    SmallDisk disk(device, "1m");
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small file system here";
    Tree old = numbered(3, "v1-");
    writePackage(old, "1.0");
    writeDevice(old, "1.0");
    Tree next = old;
    for (int i = 0; i < 3; ++i)
        next["data/bundle" + std::to_string(i)] = std::string(400 << 10, char('a' + i));
    serve(next, "1.1");

    ContentUpdate* update = start();
    expectDeviceAt(old, "1.0");
    EXPECT_EQ(update->runningVersion(), "1.0");
    EXPECT_EQ(errorLines(*log), 1u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "No space left on device"));
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(hitsOf("data/bundle" + std::to_string(i)), 1) << i; // a full disk is not retried

    log->clear();
    resetCounts();
    fs::remove_all(device + "/.update/staging");
    ASSERT_TRUE(disk.readOnly());
    update = start();
    expectDeviceAt(old, "1.0");
    EXPECT_EQ(errorLines(*log), 1u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Read-only file system"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hitsOf("data/bundle" + std::to_string(i)), 0) << i; // nothing fetched for nothing
}
