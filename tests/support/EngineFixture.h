// Test fixture: a clean world on the simulated clock, a temporary folder and a log capture.
#pragma once

#include "engine/core/Log.h"
#include "engine/core/Player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace nacre::test {

// A folder under the system temp dir, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& p) const { return m_path / p; }
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;

private:
    std::filesystem::path m_path;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs frames on the simulated clock (1/60 s each).
    void frames(int n) { player->runFrames(n); }
    void seconds(double s) { player->runForSeconds(s); }

    std::unique_ptr<Player> player;
    std::unique_ptr<ScopedLogCapture> m_capture;
    CaptureSink* log = nullptr; // every log line of the test
    std::unique_ptr<TempDir> temp;
};

} // namespace nacre::test
