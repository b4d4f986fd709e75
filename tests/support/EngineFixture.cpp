/*
 * Gives a test its own scratch folder and returns the engine's process-wide state to a known start
 * before the test body runs. SetUp clears the shared state first, then builds the folder, the log
 * capture and the player on top of it; TearDown empties the world and takes those three down in
 * reverse order. A derived fixture that overrides either method has to call this version too.
 */
#include "support/EngineFixture.h"

#include "engine/Engine.h"
#include "engine/core/Application.h"
#include "engine/core/MainThread.h"
#include "engine/core/QualitySettings.h"
#include "engine/core/Messages.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/device/desktop/DesktopDevice.h"
#include "engine/physics/Physics2D.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SortingLayer.h"
#include "engine/tween/TweenManager.h"

#include <fstream>
#include <random>
#include <sstream>

namespace nacre::test {

TempDir::TempDir()
{
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // An existing folder makes create_directory return false, so a clash just draws another
    // number. A real failure throws instead of looping.
    for (;;) {
        m_path = base / ("nacre-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempDir::~TempDir()
{
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const
{
    auto p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::string TempDir::read(const std::string& relative) const
{
    std::ifstream in(m_path / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void EngineFixture::SetUp()
{
    Log::setConsoleEnabled(std::getenv("NACRE_TEST_LOG") != nullptr);
    registerEngineTypes();
    installDesktopDevice();
    World::get().clear();
    Physics2D::reset();
    TweenManager::clear();
    MainThread::drain();
    Messages::clear();
    Time::reset();
    Application::reset();
    Screen::reset();
    QualitySettings::reset();
    RenderSettings::reset();
    RenderTexture::setActive(nullptr);
    SortingLayer::reset();
    Settings::reset();
    temp = std::make_unique<TempDir>();
    Application::setPersistentDataPath((temp->path() / "data").string());
    m_capture = std::make_unique<ScopedLogCapture>();
    log = &m_capture->sink();
    player = std::make_unique<Player>(std::make_unique<SimulatedClock>(1.0 / 60.0));
}

void EngineFixture::TearDown()
{
    World::get().clear();
    MainThread::drain();
    Settings::reset();
    player.reset();
    // The sink belongs to the capture, so the pointer is cleared before its owner goes.
    log = nullptr;
    m_capture.reset();
    temp.reset();
}

} // namespace nacre::test
