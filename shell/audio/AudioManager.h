// Plays the game's sounds: background music, a single sound that replaces the previous one, and
// overlapping effects. Each sound is a bundle of its own whose main object carries an audio source;
// once loaded it stays cached by name, as a copy under the manager, for the rest of the run.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"

#include <map>
#include <string>
#include <vector>

namespace nacre {

class AudioSource;
class Routine;

class AudioManager : public Behaviour {
public:
    // The single manager, made on first use on an object of its own that survives scene changes.
    static AudioManager* instance();

    // The sound switch. Off until the manager's first frame, then it follows the stored setting
    // "voice" (0 or missing: on). Switching on restarts the recorded music; off stops music and
    // single sound.
    bool enableAudio() const { return mEnableAudio; }
    void setEnableAudio(bool value);
    // Restarts the recorded music; does nothing while sound is off.
    void EnableAudio();
    // Stops the single sound and the music; effects play on.
    void DisableAudio();

    // An effect: restarts the sound if cached, else plays it once it has loaded.
    void PlayAudio(const std::string& audioName);
    // One sound at a time; an empty name ends the current one.
    void PlaySingleAudio(const std::string& audioName);
    // One track at a time, remembered also while sound is off; an empty name ends the music.
    void PlayBackAudio(const std::string& audioName);
    // Loads the sound's bundle (the name lower-cased, with its dependencies) and caches a copy of its
    // main object under the name as given. Failures leave nothing cached and are logged.
    Routine LoadAudioSource(std::string audioName);
    // Stops and destroys every cached sound. Recorded names and pending plays stay.
    void Clear();

    void start() override;

    // Read access for tests and tools.
    AudioSource* cached(const std::string& audioName) const;
    size_t cacheSize() const { return mAudioList.size(); }
    AudioSource* singleSource() const;
    AudioSource* backSource() const;
    const std::string& singleAudioName() const { return mSingleAudioName; }
    const std::string& backAudioName() const { return mBackAudioName; }
    const std::vector<std::string>& waitPlayList() const { return mWaitPlayAudio; }
    const std::vector<std::string>& loadingList() const { return mLoadingAudio; }

private:
    static inline Handle<AudioManager> mInst;
    // A cached sound whose object was destroyed by someone else counts as absent.
    AudioSource* lookUp(const std::string& audioName);
    void startLoad(const std::string& audioName);
    AudioSource* switchTo(Handle<AudioSource>& slot, const std::string& audioName);

    std::map<std::string, Handle<AudioSource>> mAudioList;
    Handle<AudioSource> mSingleAudioSource;
    Handle<AudioSource> mBackAudioSource;
    std::string mSingleAudioName;
    std::string mBackAudioName;
    std::vector<std::string> mWaitPlayAudio;
    std::vector<std::string> mLoadingAudio;
    bool mEnableAudio = false;
};

} // namespace nacre
