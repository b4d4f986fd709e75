// A component that plays a clip on its object: one looping or single play at a time, paused or
// not, plus any number of one-shot plays of other clips that overlap it.
#pragma once

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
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
    bool isPlaying() const;
    bool isPaused() const;
    // Seconds into the clip; writes are held inside the clip. With a sound card the position is
    // the one its thread last reported, at most one of its buffers old.
    float time() const;
    void setTime(float seconds);
    // Plays another clip once over whatever plays, at volumeScale times the source's volume.
    void playOneShot(AudioClipPtr clip, float volumeScale = 1.0f);
    size_t oneShotCount() const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend class AudioMixer;
    // Hands mute, loop and volume to the voices and lets ended one-shots go; false once nothing
    // of this source sounds any more. The mixer calls it at the end of every frame.
    bool sync();
    float gain() const { return mute ? 0.0f : m_volume; }
    void listWithMixer();

    AudioClipPtr m_clip;
    float m_volume = 1;
    bool m_playing = false;
    bool m_paused = false;
    bool m_awakePlayed = false;
    bool m_inMixer = false;
    AudioMixer::Voice m_main;
    struct OneShot {
        AudioMixer::Voice voice;
        AudioClipPtr clip;
        float scale = 1;
    };
    std::vector<OneShot> m_oneShots;
};

// Registers AudioSource and starts the per-frame mixing; called by registerEngineTypes().
void registerAudioTypes();

} // namespace nacre
