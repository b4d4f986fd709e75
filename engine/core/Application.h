// Application and screen state that games and the shell read and set.
#pragma once

#include <string>

namespace nacre {

class Application {
public:
    static int targetFrameRate() { return s_targetFrameRate; }
    static void setTargetFrameRate(int fps) { s_targetFrameRate = fps; }

    // Asks the frame loop to stop after the current frame; the quit notification goes out once.
    static void quit();
    static bool isQuitRequested() { return s_quitRequested; }

    // Raised by the desktop player (window focus, minimise) and by tests.
    static void raiseFocus(bool focus);
    static void raisePause(bool paused);
    static bool isFocused() { return s_focused; }
    static bool isPaused() { return s_paused; }

    // Where the device copy of content and the stored settings live.
    static const std::string& persistentDataPath() { return s_persistentDataPath; }
    static void setPersistentDataPath(std::string path) { s_persistentDataPath = std::move(path); }
    // The content packaged with the application (read only).
    static const std::string& packagedContentPath() { return s_packagedContentPath; }
    static void setPackagedContentPath(std::string path) { s_packagedContentPath = std::move(path); }
    // The application directory (app.json, the start-up scene).
    static const std::string& applicationPath() { return s_applicationPath; }
    static void setApplicationPath(std::string path) { s_applicationPath = std::move(path); }
    static const std::string& identifier() { return s_identifier; }
    static void setIdentifier(std::string id) { s_identifier = std::move(id); }
    static const std::string& version() { return s_version; }
    static void setVersion(std::string v) { s_version = std::move(v); }
    // "android" on a device; "desktop" here.
    static const char* platform() { return "desktop"; }

    // Back to the defaults; tests call it between cases.
    static void reset();

private:
    friend class Player;
    static inline int s_targetFrameRate = -1;
    static inline bool s_quitRequested = false;
    static inline bool s_quitSent = false;
    static inline bool s_focused = true;
    static inline bool s_paused = false;
    static inline std::string s_persistentDataPath;
    static inline std::string s_packagedContentPath;
    static inline std::string s_applicationPath;
    static inline std::string s_identifier = "nacre.app";
    static inline std::string s_version = "1.0";
};

class Screen {
public:
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;

    static bool fullScreen() { return s_fullScreen; }
    static void setFullScreen(bool v) { s_fullScreen = v; }
    static int sleepTimeout() { return s_sleepTimeout; }
    static void setSleepTimeout(int v) { s_sleepTimeout = v; }
    static int width() { return s_width; }
    static int height() { return s_height; }
    static void setResolution(int w, int h)
    {
        s_width = w > 0 ? w : 1;
        s_height = h > 0 ? h : 1;
    }
    static float dpi() { return s_dpi; }
    static void setDpi(float dpi) { s_dpi = dpi; }
    // The display's refreshes a second (60 without a display or when the system does not say).
    static double refreshRate() { return s_refreshRate; }
    static void setRefreshRate(double hz) { s_refreshRate = hz >= 1 && hz <= 1000 ? hz : 60; }
    static void reset();

private:
    static inline bool s_fullScreen = false;
    static inline int s_sleepTimeout = SystemSetting;
    static inline int s_width = 1280;
    static inline int s_height = 720;
    static inline float s_dpi = 96;
    static inline double s_refreshRate = 60;
};

} // namespace nacre
