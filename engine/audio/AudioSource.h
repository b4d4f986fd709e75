// A component that plays a clip on its object: one looping or single play at a time, paused or
// not, plus any number of one-shot plays of other clips that overlap it.
#pragma once

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

#include <memory>
#include <vector>

namespace nacre {

class AudioSource : public Behaviour {
public:
    ~AudioSource() override;

    const AudioClipPtr& clip() const { return m_clip; }
    // A new clip stops the current play.
    void setClip(AudioClipPtr clip);
    // 0..1; also scales the one-shots.
    float volume() const { return m_volume; }
    void setVolume(float volume);
    // A muted source keeps playing silently, so it is where it should be when unmuted.
    bool mute = false;
    bool loop = false;
    // Plays the clip as soon as the source is first enabled.
    bool playOnAwake = false;

    // From the beginning. Refused with a warning while the source is disabled or inactive.
    void play();
    // Ends the clip's play and every one-shot; the position goes back to the start.
    void stop();
    // Holds the clip's play where it is (one-shots play on); unPause or play continue it.
    void pause();
    void unPause();
    // The clip plays (one-shots do not count); false while paused.
    bool isPlaying() const { return m_playing && !m_paused; }
    bool isPaused() const { return m_playing && m_paused; }
    // Seconds into the clip; writes are held inside the clip.
    float time() const;
    void setTime(float seconds);
    // Plays another clip once over whatever plays, at volumeScale times the source's volume.
    void playOneShot(AudioClipPtr clip, float volumeScale = 1.0f);
    size_t oneShotCount() const { return m_oneShots.size(); }

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend class AudioMixer;
    struct Voice {
        std::shared_ptr<const std::vector<float>> samples; // a clip decoded whole
        std::shared_ptr<AudioStream> stream;               // or a long clip read as it plays
        std::vector<float> window;                         // the stream's frames read last
        std::vector<float> head;                           // its first frame, for a loop's seam
        int64_t windowStart = 0, windowFrames = 0, streamAt = 0;
        int channels = 1;
        int rate = 0;
        int64_t frames = 0;
        double position = 0; // in clip frames
        float gain = 1;
        bool frame(int64_t index, float& left, float& right);
        // Adds `count` output frames; false once a voice that does not loop has ended.
        bool mix(float* out, int count, double step, float gain, bool loop);
    };
    bool startVoice(Voice& voice, const AudioClipPtr& clip);
    // Adds `count` frames to out at the output rate; false once nothing of this source sounds any more.
    bool mixInto(float* out, int count, int outputRate);
    bool hasWork() const { return m_playing || !m_oneShots.empty(); }

    AudioClipPtr m_clip;
    float m_volume = 1;
    bool m_playing = false;
    bool m_paused = false;
    bool m_awakePlayed = false;
    bool m_inMixer = false;
    Voice m_main;
    std::vector<Voice> m_oneShots;
};

// Registers AudioSource and starts the per-frame mixing; called by registerEngineTypes().
void registerAudioTypes();

} // namespace nacre
