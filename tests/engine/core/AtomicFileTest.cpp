// Whole-file writes and copies: the target is either the old file or the complete new one.
#include "engine/core/AtomicFile.h"

#include "support/EngineFixture.h"

#include <filesystem>

using namespace nacre;
namespace fs = std::filesystem;

namespace {

// Counts files and folders directly inside, without descending, so a temporary left beside a
// target raises the number.
size_t entriesIn(const fs::path& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

} // namespace

TEST(AtomicFileTest, CopyReplacesTheTargetAndMakesItsFolders)
{
    test::TempDir dir;
    std::string big(3 << 20, 'x'); // several kernel copy rounds
    // One differing byte makes the position of the data matter; in a file of equal bytes, blocks
    // copied in the wrong order would still compare equal.
    big[12345] = 'y';
    dir.write("src/a.bin", big);
    dir.write("out/deep/a.bin", "old");
    uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(AtomicFile::copy(dir.str() + "/src/a.bin", dir.str() + "/out/deep/a.bin", &error, false, &size)) << error;
    EXPECT_EQ(dir.read("out/deep/a.bin"), big);
    EXPECT_EQ(size, big.size());
    ASSERT_TRUE(AtomicFile::copy(dir.str() + "/src/a.bin", dir.str() + "/new/folder/a.bin", &error));
    EXPECT_EQ(dir.read("new/folder/a.bin"), big);
    EXPECT_EQ(entriesIn(dir / "out/deep"), 1u); // no temporary file left beside it
}

TEST(AtomicFileTest, AFailedCopyLeavesTheOldTargetAndNoTemporaryFile)
{
    test::TempDir dir;
    dir.write("out/a.bin", "old");
    fs::create_directories(dir / "src/folder");
    // The two sources fail for different reasons, a path that does not exist and a folder, and
    // must leave the same result.
    for (const char* source : {"src/missing", "src/folder"}) {
        SCOPED_TRACE(source);
        std::string error;
        EXPECT_FALSE(AtomicFile::copy(dir.str() + "/" + source, dir.str() + "/out/a.bin", &error));
        EXPECT_NE(error.find(source), std::string::npos) << error;
        EXPECT_EQ(dir.read("out/a.bin"), "old");
        EXPECT_EQ(entriesIn(dir / "out"), 1u);
    }
}

TEST(AtomicFileTest, AWriterReplacesTheTargetOnlyWhenCommittedAndLeavesNoTemporaryEitherWay)
{
    test::TempDir dir;
    dir.write("a.txt", "old");
    {
        // The block ends without a commit, so the writer's destruction has to discard "half" and
        // its temporary file before the checks below.
        AtomicFile::Writer dropped;
        ASSERT_TRUE(dropped.open(dir.str() + "/a.txt"));
        ASSERT_TRUE(dropped.write("half"));
        EXPECT_TRUE(AtomicFile::isTemporary(dropped.temporaryPath()));
    }
    EXPECT_EQ(dir.read("a.txt"), "old");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    AtomicFile::Writer writer;
    ASSERT_TRUE(writer.open(dir.str() + "/a.txt"));
    ASSERT_TRUE(writer.write("new"));
    ASSERT_TRUE(writer.commit(true));
    EXPECT_EQ(dir.read("a.txt"), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    std::string error;
    AtomicFile::Writer nowhere;
    EXPECT_FALSE(nowhere.open(dir.str() + "/missing/a.txt", &error)); // folders are the caller's
    // Checked straight after the failed open, since later calls may overwrite errno.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(error.find("missing/a.txt"), std::string::npos) << error;
}

// The clean-up after a crash once guessed at names and took content files such as "level.part".
TEST(AtomicFileTest, OnlyTheNamesItGivesCountAsTemporaries)
{
    EXPECT_TRUE(AtomicFile::isTemporary(AtomicFile::temporaryPath("/data/settings.json")));
    EXPECT_TRUE(AtomicFile::isTemporary(AtomicFile::partialPath("data/login")));
    EXPECT_TRUE(AtomicFile::isTemporary("login.tmp1234.7"));
    // The .tmp names are near misses of the form in "login.tmp1234.7": "v.tmp12" lacks the second
    // number, "v.tmp1.x" has a letter there, "a.tmp1.2/login" has the suffix on its folder, and
    // ".tmp1.2" has no name in front.
    for (const char* name : {"level.part", "common.part3", "notes.tmp", "v.tmp12", "v.tmp1.x", "a.tmp1.2/login",
                             "login", ".tmp1.2"})
        EXPECT_FALSE(AtomicFile::isTemporary(name)) << name;
}
