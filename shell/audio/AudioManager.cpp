/*
 * Plays sounds by name from a cache of loaded copies; a missing one is loaded by a routine that
 * works out on arrival who still wants it. The play methods write the wanted name into the music
 * record, the single-sound record or the wait list before the load starts, and LoadAudioSource
 * compares the arrived name with all three. These names are the only link between a request and
 * its load, so a sound replaced in the meantime is cached but takes no slot.
 */
#include "shell/audio/AudioManager.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Settings.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "shell/assets/BatchAsset.h"

#include <algorithm>

namespace nacre {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

void erase(std::vector<std::string>& list, const std::string& name)
{
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

void stopIfPlaying(AudioSource* source)
{
    if (source && source->isPlaying())
        source->stop();
}

} // namespace

AudioManager* AudioManager::instance()
{
    if (!mInst)
        mInst = SceneObject::createManager<AudioManager>("AudioManager");
    return mInst.get();
}

// Unless someone turned the switch on earlier it is still off here, so turning it on counts as a
// change and starts music whose name was recorded before the first frame.
void AudioManager::start() { setEnableAudio(Settings::getInt("voice", 0) == 0); }

void AudioManager::setEnableAudio(bool value)
{
    if (value == mEnableAudio)
        return;
    // Set before the call below, because PlayBackAudio only records the name while the flag is
    // false and would start nothing.
    mEnableAudio = value;
    if (value)
        PlayBackAudio(mBackAudioName);
    else
        DisableAudio();
}

void AudioManager::EnableAudio() { PlayBackAudio(mBackAudioName); }

void AudioManager::DisableAudio()
{
    stopIfPlaying(mSingleAudioSource.get());
    stopIfPlaying(mBackAudioSource.get());
}

AudioSource* AudioManager::lookUp(const std::string& audioName)
{
    auto it = mAudioList.find(audioName);
    if (it == mAudioList.end())
        return nullptr;
    AudioSource* source = it->second.get();
    // Destruction takes effect at the end of the frame, so a handle can still lead to a source on
    // its way out; dropping the entry makes the caller load a fresh copy.
    if (!source || source->destroyPending()) {
        mAudioList.erase(it);
        return nullptr;
    }
    return source;
}

void AudioManager::startLoad(const std::string& audioName) { startRoutine(LoadAudioSource(audioName)); }

// A slot (the music or the single sound) gives up what it holds for the named sound; one not
// loaded yet starts loading and takes the slot when it arrives. Returns the sound when it is here.
AudioSource* AudioManager::switchTo(Handle<AudioSource>& slot, const std::string& audioName)
{
    stopIfPlaying(slot.get());
    slot = nullptr;
    if (audioName.empty())
        return nullptr;
    AudioSource* source = lookUp(audioName);
    if (!source) {
        startLoad(audioName);
        return nullptr;
    }
    slot = source;
    return source;
}

void AudioManager::PlayBackAudio(const std::string& audioName)
{
    mBackAudioName = audioName;
    if (!mEnableAudio)
        return;
    if (AudioSource* current = mBackAudioSource.get()) {
        if (current->name() == audioName) {
            if (current->isPlaying())
                return;
            current->setVolume(1.0f);
            current->play();
            return;
        }
    }
    if (AudioSource* source = switchTo(mBackAudioSource, audioName)) {
        source->setVolume(1.0f);
        source->play();
    }
}

void AudioManager::PlaySingleAudio(const std::string& audioName)
{
    if (!mEnableAudio)
        return;
    // An empty name is recorded too: a load still under way then no longer matches on arrival and
    // does not start as the single sound.
    mSingleAudioName = audioName;
    if (AudioSource* current = mSingleAudioSource.get()) {
        if (current->name() == audioName) {
            stopIfPlaying(current);
            current->play();
            return;
        }
    }
    if (AudioSource* source = switchTo(mSingleAudioSource, audioName))
        source->play();
}

void AudioManager::PlayAudio(const std::string& audioName)
{
    if (audioName.empty() || !mEnableAudio)
        return;
    if (AudioSource* source = lookUp(audioName)) {
        source->play();
        return;
    }
    if (!contains(mWaitPlayAudio, audioName))
        mWaitPlayAudio.push_back(audioName);
    // Started even when the name already waits: LoadAudioSource turns away one that is still
    // loading, and one whose earlier load failed gets another try.
    startLoad(audioName);
}

// The name is taken by value because it is used after the wait, when the caller's string may have
// changed or gone; PlayBackAudio, for one, can be handed mBackAudioName itself.
Routine AudioManager::LoadAudioSource(std::string audioName)
{
    if (audioName.empty() || contains(mLoadingAudio, audioName))
        co_return;
    mLoadingAudio.push_back(audioName);
    BatchAssetPtr batch = BatchAsset::CreateBundleBatch(audioName);
    co_await batch->Wating();
    // Taken off the list ahead of the failure exits, or a failed name would count as loading from
    // then on and could not be tried again.
    erase(mLoadingAudio, audioName);
    AssetPtr main = batch->LoadMainObject();
    if (!main) {
        Log::warning("Failed to load sound '" + audioName + "': its bundle did not load or holds no objects.");
        co_return;
    }
    auto prefab = std::dynamic_pointer_cast<Template>(main);
    if (!prefab) {
        Log::warning("Failed to load sound '" + audioName + "': the main object '" + main->name() +
                     "' is no scene-object template.");
        co_return;
    }
    SceneObject* copy = prefab->instantiate();
    if (!copy)
        co_return;
    AudioSource* source = copy->getComponent<AudioSource>();
    if (!source) {
        Log::warning("Failed to load sound '" + audioName + "': the object '" + prefab->rootName() +
                     "' has no audio source.");
        World::get().destroy(copy);
        co_return;
    }
    // A script may load a name that is cached already: the cached sound stays, the new copy goes,
    // so a name never has two objects under the manager.
    if (AudioSource* existing = lookUp(audioName)) {
        World::get().destroy(copy);
        source = existing;
    } else {
        copy->setName(audioName);
        copy->node().setParent(&node(), false);
        mAudioList[audioName] = source;
    }
    if (contains(mWaitPlayAudio, audioName)) {
        erase(mWaitPlayAudio, audioName);
        source->play();
    }
    // Compared with the name wanted now, not at the time of the request: after music "a" and then
    // "b", an arriving "a" finds "b" recorded and is only cached, and "b" takes the slot when it
    // comes.
    if (audioName == mSingleAudioName) {
        mSingleAudioSource = source;
        if (!source->isPlaying())
            source->play();
    }
    if (audioName == mBackAudioName) {
        mBackAudioSource = source;
        if (!source->isPlaying())
            source->play();
    }
}

void AudioManager::Clear()
{
    for (auto& [name, handle] : mAudioList) {
        if (AudioSource* source = handle.get()) {
            stopIfPlaying(source);
            World::get().destroy(source->sceneObject());
        }
    }
    mAudioList.clear();
    // Destruction waits for the end of the frame; the sounds are gone for the manager at once.
    mSingleAudioSource = nullptr;
    mBackAudioSource = nullptr;
}

// Unlike lookUp this leaves the cache alone, so it can return a source that is already due for
// destruction.
AudioSource* AudioManager::cached(const std::string& audioName) const
{
    auto it = mAudioList.find(audioName);
    return it == mAudioList.end() ? nullptr : it->second.get();
}

AudioSource* AudioManager::singleSource() const { return mSingleAudioSource.get(); }
AudioSource* AudioManager::backSource() const { return mBackAudioSource.get(); }

} // namespace nacre
