// Whole-file reads: the bytes, or the system's reason.
#include "engine/core/Files.h"

#include "support/EngineFixture.h"

using namespace nacre;

TEST(FilesTest, AFileIsReadWholeAndAnythingElseFailsWithTheSystemsReason)
{
    test::TempDir dir;
    std::string big(200000, 'x');
    big[199999] = '\0';
    dir.write("a.bin", big);
    std::string out, reason;
    ASSERT_TRUE(readFile(dir.str() + "/a.bin", out, &reason)) << reason;
    EXPECT_EQ(out, big);
    // A folder once opened like a file with a nonsense size, and the read ran out of memory.
    EXPECT_FALSE(readFile(dir.str(), out, &reason));
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(readFile(dir.str() + "/missing", out, &reason));
    EXPECT_EQ(reason, "No such file or directory");
}
