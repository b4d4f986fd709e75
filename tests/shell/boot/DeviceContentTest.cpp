// The device side of the content as files: name checks, folders, the start-up clean-up and the
// journal, on real files.
#include "shell/boot/DeviceContent.h"

#include "engine/core/AtomicFile.h"
#include "support/EngineFixture.h"

#include <unistd.h>

#include <filesystem>

using namespace nacre;
namespace fs = std::filesystem;

TEST(DeviceContentTest, NamesAreJudgedByTheirTextAndFoldersNeverLeadOutside)
{
    // The link and the plain file are set up on disk because no look at the text of link/x or
    // file/x could tell them from a good name.
    test::TempDir dir;
    std::string root = dir.str() + "/root";
    fs::create_directories(root + "/data");
    fs::create_directories(dir.str() + "/outside");
    fs::create_directory_symlink(dir.str() + "/outside", root + "/link");
    dir.write("root/file", "x");
    DeviceContent content(root);
    // Dots count only when they make up a whole part of the path, so ..data/x.. passes while
    // data/.. does not. The name with a NUL is built with its length, 8, since a plain literal
    // would end at data/x and pass.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"data/ui_main", true},
        {"Android/lua_ui_main", true},
        {"..data/x..", true},
        {"version.txt", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"data/../../x", false},
        {"data/..", false},
        {"a/./b", false},
        {"a//b", false},
        {"data/", false},
        {"data\\x", false},
        {std::string("data/x\0y", 8), false},
        {".update/journal", false},
        {".", false},
        {"link/x", false}, // a symbolic link on the way
        {"file/x", false}, // a file on the way
    };
    for (const auto& c : cases) {
        // The text is judged first and makeFolders runs only for names that pass, so link/x and
        // file/x are the cases it has to refuse itself. An empty error after both steps means the
        // name was accepted.
        std::string error = DeviceContent::refusal(c.name);
        if (error.empty() && !content.makeFolders(content.root(), c.name, &error)) {
            EXPECT_NE(error.find("Refused content name"), std::string::npos) << error;
        }
        EXPECT_EQ(error.empty(), c.ok) << c.name << ": " << error;
    }
    // The accepted name Android/lua_ui_main had its parent folder made.
    EXPECT_TRUE(fs::is_directory(root + "/Android"));
    EXPECT_TRUE(fs::is_empty(dir.str() + "/outside"));
}

// The clean-up used to judge files by their names alone and took a bundle called level.part.
TEST(DeviceContentTest, StartUpCleanUpRemovesOnlyTheTemporariesOfOtherProcesses)
{
    test::TempDir dir;
    // A temporary ends in .tmp, a process id, a dot and a number. This one carries the id of the
    // running test, so it must stay, while notes.tmp and v.tmp12 lack part of that ending.
    std::string mine = "data/login.tmp" + std::to_string(::getpid()) + ".3";
    std::vector<std::string> kept{mine,          "data/login",   "data/level.part", "data/common.part3",
                                  "data/notes.tmp", "data/v.tmp12", "Android/lua"};
    std::vector<std::string> gone{"data/login.tmp1234.7", "settings.json.tmp88.0", ".update/stamps.txt.tmp9.1"};
    for (const auto* list : {&kept, &gone})
        for (const auto& f : *list)
            dir.write(f, "x");
    DeviceContent content(dir.str());
    // The count covers the root, data and the dotted .update folder, one file from each.
    EXPECT_EQ(content.removeTemporaries(), 3u);
    for (const auto& f : gone)
        EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const auto& f : kept)
        EXPECT_TRUE(fs::exists(dir / f)) << f;
}

TEST(DeviceContentTest, ACommitMovesStagedFilesAndAJournalLeftBehindIsCompletedOrDropped)
{
    test::TempDir dir;
    DeviceContent content(dir.str());
    dir.write("data/a", "old a");
    dir.write("version.txt", "1.0");
    std::string error;
    ASSERT_TRUE(content.ensureStaging(&error)) << error;
    dir.write(".update/staging/data/a", "new a");
    dir.write(".update/staging/data/sub/b", "new b");
    FileStamps stamps;
    // The live tree has no data/sub yet, so the commit has to make that folder as well as replace
    // data/a.
    ASSERT_TRUE(content.commit({{"data/a", "data/sub/b"}, std::string("data/a|x\n"), std::string("1.1")}, &stamps, &error))
        << error;
    EXPECT_EQ(dir.read("data/a"), "new a");
    EXPECT_EQ(dir.read("data/sub/b"), "new b");
    EXPECT_EQ(dir.read("version.txt"), "1.1");
    EXPECT_EQ(dir.read("files.txt"), "data/a|x\n");
    EXPECT_FALSE(content.hasStaging());
    // The stamps handed back must equal those read from disk afterwards, with one entry for each
    // of the two names.
    EXPECT_EQ(content.readStamps(), stamps);
    EXPECT_EQ(stamps.size(), 2u);

    // A journal cut off part-way never began a commit: it goes, and nothing moves.
    ASSERT_TRUE(content.ensureStaging(&error));
    dir.write(".update/staging/data/a", "newer a");
    // The text stops before the version and end lines. The staged data/a written above must
    // outlive the dropped journal, as the second recovery below moves it.
    dir.write(".update/journal", "nacre-commit 1\nnames 1\ndata/a\nfiles -\n");
    std::string report;
    EXPECT_FALSE(content.recover(&stamps, &report));
    EXPECT_NE(report.find("damaged update journal"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(dir / ".update/journal"));
    EXPECT_EQ(dir.read("data/a"), "new a");

    // A whole one is completed, also when some of its files were moved already.
    dir.write(".update/journal", "nacre-commit 1\nnames 2\ndata/a\ndata/gone\nfiles -\nversion 3\n1.2\nend\n");
    // data/gone is neither staged nor live, which counts as already moved and not as a failure.
    EXPECT_TRUE(content.recover(&stamps, &report)) << report;
    EXPECT_EQ(dir.read("data/a"), "newer a");
    EXPECT_EQ(dir.read("version.txt"), "1.2");
    // The dash after files means no new list, so the text from the first commit stays.
    EXPECT_EQ(dir.read("files.txt"), "data/a|x\n");
    EXPECT_FALSE(fs::exists(dir / ".update/journal"));
}
