// The desktop platform over SDL: a resizable window showing the software renderer's frames, and
// SDL's mouse, touch, keyboard, text and input-method, window and application events turned into
// the engine's (PlatformEvents). Needs a display; without one open() fails with the reason.
#pragma once

#include "engine/core/Math.h"
#include "engine/platform/Platform.h"

#include <optional>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace nacre {

class SdlPlatform : public Platform {
public:
    struct Settings {
        int width = 1280; // the window's size in the desktop's units (pixels unless it scales)
        int height = 720;
        std::string title = "nacre";
    };
    // Events handled per frame; mouse motion beyond the first of a run is folded in and costs
    // nearly nothing, and at most kMaxPolledPerFrame are read at all. The rest wait.
    static constexpr int kMaxEventsPerFrame = 256;
    static constexpr int kMaxPolledPerFrame = 8192;

    static std::unique_ptr<SdlPlatform> open(const Settings& settings, std::string* error);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    std::string describe() const override;
    void pollEvents() override;
    bool hasWindow() const override { return true; }
    void present(const FrameBuffer& frame) override;
    std::unique_ptr<AudioDevice> openAudio(int rate, std::string* error) override;
    SDL_Window* window() const { return m_window; }

private:
    SdlPlatform() = default;
    void measure();
    Vector2 fromWindow(float x, float y) const;
    int fingerId(int64_t sdlFinger, bool create);
    void updateTextInput();

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_textureWidth = 0, m_textureHeight = 0;
    int m_windowWidth = 1, m_windowHeight = 1; // points
    int m_pixelWidth = 1, m_pixelHeight = 1;   // drawable pixels
    bool m_textInput = false;
    bool m_vSync = false;
    std::optional<Rect> m_textArea;
    int64_t m_fingers[10] = {};
    bool m_fingerUsed[10] = {};
};

} // namespace nacre
