// Stored settings: typed values, persistence across a restart, and a damaged file.
#include "engine/core/Settings.h"
#include "support/EngineFixture.h"

#include <filesystem>

#include <sys/stat.h>

using namespace nacre;

struct SettingsTest : test::EngineFixture {};

TEST_F(SettingsTest, ValuesSurviveARestart)
{
    Settings::open(temp->str());
    Settings::setInt("xieyi", 1);
    Settings::setFloat("volume", 0.25f);
    Settings::setString("name", "Zoë");
    Settings::setInt("gone", 3);
    Settings::deleteKey("gone");
    frames(1); // flushed at the end of the frame

    Settings::reset();
    Settings::open(temp->str());
    EXPECT_EQ(Settings::getInt("xieyi"), 1);
    EXPECT_FLOAT_EQ(Settings::getFloat("volume"), 0.25f);
    EXPECT_EQ(Settings::getString("name"), "Zoë");
    EXPECT_FALSE(Settings::hasKey("gone"));
    EXPECT_EQ(Settings::getInt("missing", 42), 42);
    EXPECT_EQ(Settings::getInt("name", -1), -1); // wrong type reads the fallback
    // No temporary files left beside the settings file.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(temp->path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, DamagedFileIsLoggedAndReadAsEmpty)
{
    for (const char* body : {"{\"xieyi\": {\"int\": ", "[1,2]", "{\"xieyi\": 1}"}) {
        Settings::reset();
        log->clear();
        temp->write("settings.json", body);
        Settings::open(temp->str());
        EXPECT_FALSE(Settings::hasKey("xieyi")) << body;
        EXPECT_TRUE(log->containsAt(LogLevel::Error, "settings.json")) << body;
        Settings::setInt("voice", 1); // still usable, and the next save repairs the file
        Settings::save();
        Settings::reset();
        Settings::open(temp->str());
        EXPECT_EQ(Settings::getInt("voice"), 1) << body;
    }
}

// Every start set the agreement flag again, and the unchanged settings were written and synced.
TEST_F(SettingsTest, SettingAStoredValueAgainWritesNothing)
{
    Settings::open(temp->str());
    Settings::setInt("xieyi", 1);
    Settings::setString("name", "nacre");
    Settings::save();
    const auto file = temp->path() / "settings.json";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    Settings::setInt("xieyi", 1);
    Settings::setString("name", "nacre");
    Settings::save();
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";

    Settings::setInt("xieyi", 2); // a change is still written
    Settings::setFloat("name", 1.5f); // as is the same key with another type
    Settings::save();
    Settings::reset();
    Settings::open(temp->str());
    EXPECT_EQ(Settings::getInt("xieyi"), 2);
    EXPECT_FLOAT_EQ(Settings::getFloat("name"), 1.5f);
}

// Fault guarded: a save that failed (a full or read-only disk) was tried, and logged, every frame.
TEST_F(SettingsTest, AFailedSaveIsLoggedOnceAndTriedAgainOnChangeOrAfterAPause)
{
    const auto dir = temp->path() / "data";
    const auto file = dir / "settings.json";
    // A file where the folder should be: every write fails, as on a disk that refuses them.
    auto refuse = [&] {
        std::filesystem::remove_all(dir);
        temp->write("data", "x");
    };
    auto accept = [&] {
        std::filesystem::remove(dir);
        std::filesystem::create_directories(dir);
    };
    refuse();
    Settings::open(dir.string());
    Settings::setInt("voice", 1);
    frames(300); // five seconds
    EXPECT_EQ(log->count("Failed to save settings"), 1u);

    accept(); // unchanged settings wait for the pause to end
    frames(180);
    EXPECT_FALSE(std::filesystem::exists(file));
    frames(180);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "after an earlier failure"));

    refuse(); // a change after a failure is tried again within a second
    Settings::setInt("voice", 2);
    frames(1);
    EXPECT_EQ(log->count("Failed to save settings"), 2u);
    accept();
    Settings::setInt("voice", 3);
    frames(90);
    EXPECT_TRUE(std::filesystem::exists(file));
    Settings::reset();
    Settings::open(dir.string());
    EXPECT_EQ(Settings::getInt("voice", -1), 3);
}

// What changed in the last moments before the end is saved at shutdown, whatever the pause.
TEST_F(SettingsTest, ShutdownSavesEvenDuringThePauseAfterAFailure)
{
    const auto dir = temp->path() / "data";
    temp->write("data", "x");
    Settings::open(dir.string());
    Settings::setInt("voice", 1);
    frames(1);
    std::filesystem::remove(dir);
    std::filesystem::create_directories(dir);
    Settings::setInt("voice", 2);
    player->shutdown();
    Settings::reset();
    Settings::open(dir.string());
    EXPECT_EQ(Settings::getInt("voice", -1), 2);
}
