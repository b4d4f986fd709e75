/*
 * Carries out the host's requests on a desktop: a URL has to pass a display test and a scheme test
 * before a child process opens it, and quitting is handed on to the application.
 */
#include "engine/device/desktop/DesktopHost.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace nacre {

void DesktopHost::openUrl(const std::string& url)
{
    Log::info("Open URL: " + url);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty text counts as no display; the URL has then been logged and
    // nothing more happens.
    if ((!display || !*display) && (!wayland || !*wayland))
        return;
    // Only web links; anything else could make the opener run a local file.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        Log::warning("Not opening '" + url + "': only http and https links are opened.");
        return;
    }
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        Log::warning("Failed to open '" + url + "': xdg-open is not available.");
        return;
    }
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach(); // reap it, nothing waits for the answer
}

void DesktopHost::quit()
{
    Log::info("Application quit requested");
    Application::quit();
}

} // namespace nacre
