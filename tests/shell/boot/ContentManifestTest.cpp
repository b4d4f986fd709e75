// Version texts and their comparison, file lists, the content-root check and file digests.
#include "shell/boot/ContentManifest.h"
#include "shell/boot/Md5.h"
#include "shell/services/Util.h"

#include "support/EngineFixture.h"

#include <filesystem>
#include <stdexcept>

using namespace nacre;

namespace {

struct ContentManifestTest : test::EngineFixture {};

int32_t outcomeOf(const char* s, const char* d, const char* p)
{
    return ContentManifest::outcome(ContentManifest::parseVersion(s, "server"), ContentManifest::parseVersion(d, "device"),
                                    ContentManifest::parseVersion(p, "package"));
}

} // namespace

TEST_F(ContentManifestTest, OutcomeTable)
{
    struct Case {
        const char *server, *device, *package;
        int32_t outcome;
    } cases[] = {
        {"1.5", "1.5", "1.3", 0},   // device current
        {"1.6", "1.5", "1.3", 2},   // same major: download
        {"2.0", "1.9", "1.9", 1},   // new major: new application
        {"1.4", "1.2", "1.4", 3},   // package not older than server
        {"1.9", "1.12", "1.3", 0},  // minors compare as numbers
        {"1.12", "1.9", "1.3", 2},
        {"1.5\n", "1.5", "1.3", 0}, // a final line break does no harm
        {"1.6\r\n", " 1 . 5 ", "1.3.7", 2},
        {"1.5", "1.4", "1.6", 3},   // package newer than both
        {"2.0", "1.0", "2.1", 3},
        {"3.0", "1.0", "2.5", 1},   // the package's major counts, not the device's
        {"2.5", "1.0", "2.1", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(c.server, c.device, c.package), c.outcome)
            << c.server << " / " << c.device << " / " << c.package;
    EXPECT_FALSE(log->containsAt(LogLevel::Warning, "Failed to parse version"));
}

TEST_F(ContentManifestTest, UnparsableVersionCountsAsZeroAndIsLogged)
{
    for (const char* text : {"", "1", "x.2", "1.y", "1.", ".3", "1.2x"}) {
        auto v = ContentManifest::parseVersion(text, "server");
        EXPECT_FALSE(v.valid) << text;
        EXPECT_EQ(v.value(), 0) << text;
    }
    EXPECT_EQ(log->count("Failed to parse version 'server'"), 7u);
    auto v = ContentManifest::parseVersion("1.12.3", "device");
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.value(), 10012);
}

TEST_F(ContentManifestTest, FileListSkipsEmptyAndMalformedLines)
{
    auto list = ContentManifest::parseFileList("data/a|aaa\n\nnobar\nAndroid/b|bbb|extra|more\n|ccc\ndata/c|\n", "files.txt");
    std::vector<FileEntry> expected{{"data/a", "aaa"}, {"Android/b", "bbb"}, {"", "ccc"}, {"data/c", ""}};
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Skipped line 3 of 'files.txt'"));
    EXPECT_EQ(log->count("Skipped line"), 1u);
}

TEST_F(ContentManifestTest, AWebPageAsAFileListGivesOneShortWarning)
{
    // Before, every line of the page was a warning of its own: a million for a large page.
    std::string page = "<!DOCTYPE html>\n<html><head><title>Not Found</title></head>\n";
    for (int i = 0; i < 200000; ++i)
        page += "<p>The requested resource could not be found on this server, sorry.</p>\n";
    size_t skipped = 0;
    EXPECT_TRUE(ContentManifest::parseFileList(page, "http://cdn/files.txt", &skipped).empty());
    EXPECT_EQ(skipped, 200002u);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "Skipped 200002 lines of 'http://cdn/files.txt' without a \"|\" between name "
                                    "and digest; the first, line 1: \"<!DOCTYPE html>\"");

    log->clear();
    std::string huge = "1." + std::string(1 << 20, '9') + "x";
    EXPECT_FALSE(ContentManifest::parseVersion(huge, "server version.txt").valid);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_LT(log->lines()[0].text.size(), 200u);
    EXPECT_NE(log->lines()[0].text.find("\"1.99999"), std::string::npos) << log->lines()[0].text;
    EXPECT_NE(log->lines()[0].text.find("...\" (1048579 bytes)"), std::string::npos) << log->lines()[0].text;
    EXPECT_EQ(ContentManifest::quoted("a\x01\tb\n"), "\"a\\x01\\tb\\n\"");
    EXPECT_EQ(ContentManifest::quoted(std::string(59, 'x') + "名"), "\"" + std::string(59, 'x') + "...\" (62 bytes)");
}

TEST_F(ContentManifestTest, EntriesNamingTheManifestsAreSkippedWithOneWarning)
{
    // Before, a list naming version.txt stamped that version on the device even when an item failed.
    size_t skipped = 0;
    auto list = ContentManifest::parseFileList(
        "version.txt|aa\ndata/a|bb\n./files.txt|cc\ndata/version.txt|dd\ndata/../version.txt|ee\ncontent.sig|ff\n",
        "files.txt",
        &skipped);
    std::vector<FileEntry> expected{{"data/a", "bb"}, {"data/version.txt", "dd"}};
    EXPECT_EQ(list, expected);
    EXPECT_EQ(skipped, 4u);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "Skipped 4 entries of 'files.txt' naming version.txt, files.txt or content.sig: the manifests "
                                    "are transferred on their own, never as content");
}

TEST_F(ContentManifestTest, ChangedEntriesFollowTheFirstDeviceLineOfAName)
{
    std::vector<FileEntry> server{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"a", "1"}};
    std::vector<FileEntry> device{{"c", "3"}, {"b", "old"}, {"a", "1"}, {"b", "2"}, {"D", "4"}};
    std::vector<FileEntry> expected{{"b", "2"}, {"d", "4"}};
    EXPECT_EQ(ContentManifest::changedEntries(server, device), expected);
    EXPECT_EQ(ContentManifest::changedEntries(server, {}).size(), 5u); // a name listed twice comes twice
}

TEST_F(ContentManifestTest, Md5OfFilesAndBytes)
{
    EXPECT_EQ(Md5::of(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5::of("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    Md5 pieces;
    pieces.update("The quick brown ");
    pieces.update("fox jumps over the lazy dog");
    EXPECT_EQ(pieces.hex(), "9e107d9d372bb6826bd81d3542a419d6");

    std::string big(200000, 'x');
    temp->write("big.bin", big);
    EXPECT_EQ(Util::md5file(temp->str() + "/big.bin"), Md5::of(big));

    for (std::string bad : {temp->str() + "/missing", temp->str()}) {
        try {
            Util::md5file(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            std::string msg = e.what();
            EXPECT_EQ(msg.rfind("md5file() fail, error:", 0), 0u) << msg;
            EXPECT_NE(msg.find(bad), std::string::npos) << msg;
        }
    }
}
