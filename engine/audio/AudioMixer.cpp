/*
 * Mixes a fixed number of voices, each with its own sample rate, into one stereo signal for the
 * current device. start() fills a free slot with a clip's samples or stream; render() resamples
 * and sums the running slots and passes the sum through the limiter. A device with its own clock
 * calls render() from its thread; for the others update() renders the frames that game time has
 * made due and writes them out. Running voices are steered through atomics in their slots, and
 * reclaim() frees ended ones on the main thread.
 */
#include "engine/audio/AudioMixer.h"

#include "engine/audio/AudioSource.h"
#include "engine/audio/Limiter.h"
#include "engine/audio/null/NullAudioDevice.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nacre {

namespace {

// Clip frames read from a stream at a time, about 85 ms of a 48 kHz clip.
constexpr int64_t kStreamBlock = 4096;

// A slot's hand-over: the main thread fills a free slot and marks it starting; the render side
// takes it, plays it and marks it done (at its end or when asked to stop); the main thread then
// lets its data go and frees it. Each side touches the other's fields only across these steps.
enum SlotState : int { kFree, kStarting, kPlaying, kDone };

} // namespace

struct AudioMixer::Slot {
    // Written by the main thread while free; the render side's from kStarting until kDone.
    std::shared_ptr<const std::vector<float>> samples; // a clip decoded whole
    std::unique_ptr<AudioStream> stream;               // or a long clip read as it plays
    std::vector<float> window;                         // the stream's frames read last
    std::vector<float> head;                           // its first frame, for a loop's seam
    // windowStart is the clip frame at the front of the window, windowFrames how many of its
    // frames are valid, and streamAt the frame the stream will read next, which tells whether a
    // seek is needed.
    int64_t windowStart = 0, windowFrames = 0, streamAt = 0;
    int channels = 1;
    int rate = 0;
    int64_t frames = 0;
    double position = 0; // in clip frames

    std::atomic<int> state{kFree};
    std::atomic<bool> stop{false};
    std::atomic<float> gain{1};
    std::atomic<bool> loop{false};
    std::atomic<bool> paused{false};
    // Frame to jump to, taken by the render side at its next block; negative means no request.
    std::atomic<double> seekTo{-1};
    // Position as of the last block, copied here because position itself belongs to the render
    // side while the voice runs.
    std::atomic<double> reported{0};

    // Raised each time the slot is reclaimed, so handles to its earlier sounds stop matching.
    uint32_t generation = 0; // main thread

    bool frame(int64_t index, float& left, float& right);
    // Adds `count` output frames; false once a voice that does not loop has ended.
    bool mix(float* out, int count, double step, float gain, bool loop);
};

struct AudioMixer::Counters {
    std::atomic<int64_t> calls{0}, frames{0}, nanos{0}, longest{0};
    std::atomic<float> limiterGain{1};
    Limiter limiter; // render side
};

// Fetches one clip frame as a stereo pair, moving a stream's window when the frame lies outside
// it. False means there is no such frame, or that the stream could not seek or read.
bool AudioMixer::Slot::frame(int64_t index, float& left, float& right)
{
    const float* f = nullptr;
    if (samples) {
        if (index < 0 || index >= frames)
            return false;
        f = samples->data() + index * channels;
    } else if (index == 0 && !head.empty()) {
        // At a loop's seam mix() needs the last frame and frame 0 together, often for several
        // output frames in a row. Keeping frame 0 apart leaves the window at the clip's end
        // instead of seeking back and forth.
        f = head.data();
    } else {
        if (index < windowStart || index >= windowStart + windowFrames) {
            if (!stream)
                return false;
            // Playing straight on finds the stream already at the wanted frame; only a seek or a
            // loop's return costs a real one.
            if (streamAt != index) {
                if (!stream->seek(index))
                    return false;
                streamAt = index;
            }
            window.resize(size_t(kStreamBlock) * size_t(channels));
            windowStart = index;
            windowFrames = stream->read(window.data(), kStreamBlock);
            streamAt += windowFrames;
            if (windowFrames <= 0)
                return false;
        }
        f = window.data() + (index - windowStart) * channels;
    }
    left = f[0];
    // A mono clip sounds on both sides; of more than two channels only the first two are heard.
    right = f[channels > 1 ? 1 : 0];
    return true;
}

// Linear interpolation between neighbouring clip frames: cheap, and for game sounds between
// 22 and 48 kHz the aliasing it leaves is far below what a phone speaker shows.
bool AudioMixer::Slot::mix(float* out, int count, double step, float voiceGain, bool looping)
{
    if (samples) {
        // Whole clips, the common case of many short effects: straight from the decoded frames.
        const float* data = samples->data();
        const int right = channels > 1 ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            if (position >= double(frames)) {
                if (!looping || frames <= 0)
                    return false;
                // The remainder keeps the loop in time: with 1000 frames, position 1000.4 goes on
                // at 0.4, not at 0.
                position = std::fmod(position, double(frames));
            }
            int64_t a = int64_t(position);
            // The last frame has no neighbour: it blends into frame 0 when looping and into itself
            // otherwise, so nothing past the end is read.
            int64_t b = a + 1 >= frames ? (looping ? 0 : a) : a + 1;
            float t = float(position - double(a));
            const float* fa = data + a * channels;
            const float* fb = data + b * channels;
            // Added, not assigned, since the voices share the buffer. At position 10.25, with
            // frames of 0.4 and 0.8, the blend is 0.5 before the gain.
            out[2 * i] += voiceGain * (fa[0] + (fb[0] - fa[0]) * t);
            out[2 * i + 1] += voiceGain * (fa[right] + (fb[right] - fa[right]) * t);
            position += step;
        }
        // Tells of the end in the block that reaches it, so the slot is done without waiting for
        // another call.
        return looping || position < double(frames);
    }
    for (int i = 0; i < count; ++i) {
        if (frames <= 0)
            return false;
        if (position >= double(frames)) {
            if (!looping)
                return false;
            position = std::fmod(position, double(frames));
        }
        int64_t a = int64_t(position);
        int64_t b = a + 1 >= frames ? (looping ? 0 : a) : a + 1;
        float al, ar, bl, br;
        if (!frame(a, al, ar)) {
            // A stream shorter than its header said: it ends (or wraps) here.
            frames = a;
            // The output frame is tried again with the shorter length, so the check above ends or
            // wraps the voice. If even frame 0 cannot be read, frames becomes 0 and the voice
            // ends, which keeps a looping one from retrying forever.
            --i;
            continue;
        }
        if (!frame(b, bl, br)) {
            // With no next frame to be had, the current one is held.
            bl = al;
            br = ar;
        }
        float t = float(position - double(a));
        out[2 * i] += voiceGain * (al + (bl - al) * t);
        out[2 * i + 1] += voiceGain * (ar + (br - ar) * t);
        position += step;
    }
    return looping || position < double(frames);
}

AudioMixer& AudioMixer::get()
{
    static AudioMixer* mixer = new AudioMixer(); // lives past static destruction: sources may outlive it
    return *mixer;
}

AudioMixer::AudioMixer()
    : m_device(std::make_unique<NullAudioDevice>()), m_slots(new Slot[kMaxVoices]), m_counters(std::make_unique<Counters>())
{
    // Filled from the top down because start() takes from the back, so slot 0 is used first.
    for (int i = kMaxVoices - 1; i >= 0; --i)
        m_free.push_back(i);
    m_counters->limiter.setRate(m_device->sampleRate());
}

// Swaps the output while voices go on. Closing the old device comes first because the limiter and
// the slots are changed here without a lock, which needs the render thread to have stopped. A null
// device selects the silent one.
void AudioMixer::setDevice(std::unique_ptr<AudioDevice> device)
{
    if (m_device)
        m_device->close(); // a pulling device renders no more after this
    m_device = device ? std::move(device) : std::make_unique<NullAudioDevice>();
    m_rate.store(m_device->sampleRate(), std::memory_order_relaxed);
    m_counters->limiter.setRate(m_device->sampleRate());
    m_counters->limiter.reset();
    m_pendingFrames = 0;
    // Nothing renders now: voices asked to stop end here, the others play on in the new device.
    for (int i = 0; i < kMaxVoices; ++i) {
        Slot& s = m_slots[i];
        int st = s.state.load(std::memory_order_acquire);
        if ((st == kStarting || st == kPlaying) && s.stop.load(std::memory_order_relaxed))
            s.state.store(kDone, std::memory_order_release);
    }
    reclaim();
    // Last, because a pulling device may call render() from its own thread at once, and the rate,
    // limiter and slots must be ready by then.
    m_pulls = m_device->start(*this);
}

void AudioMixer::setDeviceOpener(DeviceOpener opener) { m_opener = std::move(opener); }

void AudioMixer::openDevice()
{
    // Taken out before it runs, so the device is tried for once, at the first sound, and a failure
    // is not repeated with every start(). The explicit null is needed because a moved-from
    // function need not be empty.
    DeviceOpener opener = std::move(m_opener);
    m_opener = nullptr;
    std::string error;
    auto device = opener(&error);
    if (!device) {
        Log::warning((error.empty() ? std::string("No sound output opened.") : error) + " Sounds play silently.");
        return;
    }
    Log::info("Sound plays on the " + device->describe() + " at " + std::to_string(device->sampleRate()) + " Hz");
    setDevice(std::move(device));
}

// Sets up a voice and returns its handle, or an empty one when the clip cannot play or no slot is
// free. Everything the render side reads is written before the slot's state changes.
AudioMixer::Voice AudioMixer::start(const AudioClipPtr& clip, float gain, bool loop, bool paused)
{
    if (!clip || clip->isDestroyed() || clip->frequency() <= 0)
        return {};
    if (m_opener)
        openDevice();
    if (m_free.empty())
        reclaim();
    if (m_free.empty()) {
        if (!m_warnedFull)
            Log::warning("Cannot play '" + clip->name() + "': " + std::to_string(kMaxVoices) +
                         " sounds already play at once.");
        m_warnedFull = true;
        return {};
    }
    // Only looked at here and popped once the sound is ready, so the early returns below leave the
    // slot free.
    int index = m_free.back();
    Slot& s = m_slots[index];
    s.channels = clip->channels();
    s.rate = clip->frequency();
    s.position = 0;
    s.windowStart = s.windowFrames = s.streamAt = 0;
    if (clip->streams()) {
        auto stream = std::make_unique<AudioStream>(*clip);
        if (!stream->isOpen())
            return {};
        s.frames = clip->frames();
        s.window.resize(size_t(kStreamBlock) * size_t(s.channels));
        // The first block is read on the main thread, so the voice begins with frames in hand and
        // a stream that yields nothing is turned down here.
        s.windowFrames = stream->read(s.window.data(), kStreamBlock);
        s.streamAt = s.windowFrames;
        if (s.windowFrames <= 0)
            return {};
        s.head.assign(s.window.begin(), s.window.begin() + s.channels);
        s.stream = std::move(stream);
    } else {
        s.samples = clip->samples();
        s.frames = int64_t(s.samples->size()) / s.channels;
        if (s.frames <= 0) {
            s.samples.reset();
            return {};
        }
    }
    m_free.pop_back();
    s.stop.store(false, std::memory_order_relaxed);
    s.gain.store(gain, std::memory_order_relaxed);
    s.loop.store(loop, std::memory_order_relaxed);
    s.paused.store(paused, std::memory_order_relaxed);
    s.seekTo.store(-1, std::memory_order_relaxed);
    s.reported.store(0, std::memory_order_relaxed);
    // The release store publishes all fields written above; the render side's acquire load of the
    // state sees them complete.
    s.state.store(kStarting, std::memory_order_release);
    return {index, s.generation};
}

bool AudioMixer::alive(Voice v) const
{
    if (v.slot < 0)
        return false;
    const Slot& s = m_slots[v.slot];
    // After a slot of generation 7 is reclaimed it counts 8, so the old handle fails here even
    // while a new sound plays in it. A voice asked to stop counts as dead at once, before the
    // render side has noticed.
    if (s.generation != v.generation || s.stop.load(std::memory_order_relaxed))
        return false;
    int st = s.state.load(std::memory_order_acquire);
    return st == kStarting || st == kPlaying;
}

// Only raises a flag: the render side ends the voice at its next block, and reclaim() frees its
// data later. The caller's handle is emptied either way.
void AudioMixer::stop(Voice& v)
{
    if (alive(v))
        m_slots[v.slot].stop.store(true, std::memory_order_release);
    v = {};
}

void AudioMixer::set(Voice v, float gain, bool loop, bool paused)
{
    if (!alive(v))
        return;
    Slot& s = m_slots[v.slot];
    s.gain.store(gain, std::memory_order_relaxed);
    s.loop.store(loop, std::memory_order_relaxed);
    s.paused.store(paused, std::memory_order_relaxed);
}

void AudioMixer::seek(Voice v, double frame)
{
    if (!alive(v))
        return;
    Slot& s = m_slots[v.slot];
    // Set here as well, so position() can answer with the new frame before the next block is
    // mixed.
    s.reported.store(frame, std::memory_order_relaxed);
    s.seekTo.store(frame, std::memory_order_release);
}

double AudioMixer::position(Voice v) const
{
    return alive(v) ? m_slots[v.slot].reported.load(std::memory_order_relaxed) : 0.0;
}

size_t AudioMixer::voiceCount() const
{
    size_t n = 0;
    for (int i = 0; i < kMaxVoices; ++i) {
        int st = m_slots[i].state.load(std::memory_order_acquire);
        // The comparison adds 0 or 1; voices already asked to stop are not counted.
        n += (st == kStarting || st == kPlaying) && !m_slots[i].stop.load(std::memory_order_relaxed);
    }
    return n;
}

// Returns ended slots to the free list. It runs on the main thread, which alone uses m_free and
// the generations.
void AudioMixer::reclaim()
{
    if (m_free.size() == size_t(kMaxVoices))
        return; // no voice in use: nothing can have ended (the common frame)
    for (int i = 0; i < kMaxVoices; ++i) {
        Slot& s = m_slots[i];
        if (s.state.load(std::memory_order_acquire) != kDone)
            continue;
        // The sound's memory goes here, on the main thread, never on the sound card's.
        s.samples.reset();
        s.stream.reset();
        s.head.clear();
        ++s.generation;
        // Relaxed is enough: the render side skips a free slot without touching its other fields.
        s.state.store(kFree, std::memory_order_relaxed);
        m_free.push_back(i);
        // With a slot free again, the next time all are taken is worth a new warning.
        m_warnedFull = false;
    }
}

void AudioMixer::addSource(AudioSource* source)
{
    source->m_inMixer = true;
    // Kept as a bare pointer, so a source must leave the list before its memory goes, through
    // removeSource() or by sync() answering false.
    m_sources.push_back(source);
}

void AudioMixer::removeSource(AudioSource* source)
{
    source->m_inMixer = false;
    std::erase(m_sources, source);
}

void AudioMixer::mixVoices(float* out, int count)
{
    // Each voice adds to the buffer, so it has to start silent; with no voice running this is the
    // whole output.
    std::fill(out, out + size_t(count) * AudioDevice::kChannels, 0.0f);
    const double rate = m_rate.load(std::memory_order_relaxed);
    for (int i = 0; i < kMaxVoices; ++i) {
        Slot& s = m_slots[i];
        int st = s.state.load(std::memory_order_acquire);
        if (st != kStarting && st != kPlaying)
            continue;
        if (s.stop.load(std::memory_order_acquire)) {
            s.state.store(kDone, std::memory_order_release);
            continue;
        }
        if (st == kStarting)
            s.state.store(kPlaying, std::memory_order_relaxed);
        // The exchange takes a request and clears it in one step, so each seek is applied once and
        // one arriving meanwhile is not lost.
        double to = s.seekTo.exchange(-1, std::memory_order_acquire);
        if (to >= 0)
            s.position = to;
        // A paused voice adds nothing and keeps its place, but a seek is still applied above and
        // reported below.
        if (!s.paused.load(std::memory_order_relaxed)) {
            bool looping = s.loop.load(std::memory_order_relaxed);
            // The step is in clip frames per output frame: a 24000 Hz clip on a 48000 Hz device
            // moves by 0.5, so each of its frames covers two of the output.
            if (!s.mix(out, count, double(s.rate) / rate, s.gain.load(std::memory_order_relaxed), looping)) {
                s.state.store(kDone, std::memory_order_release);
                continue;
            }
        }
        s.reported.store(s.position, std::memory_order_relaxed);
    }
}

// Called by the device's thread or by update(), depending on the device, but never by both:
// update() returns early when the device pulls.
void AudioMixer::render(float* out, int count)
{
    if (count <= 0)
        return;
    auto begin = std::chrono::steady_clock::now();
    mixVoices(out, count);
    Counters& c = *m_counters;
    // Works on the finished sum, since voices within range can leave it together: two at 0.8 add
    // up to 1.6.
    c.limiter.process(out, count);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
    c.calls.fetch_add(1, std::memory_order_relaxed);
    c.frames.fetch_add(count, std::memory_order_relaxed);
    c.nanos.fetch_add(nanos, std::memory_order_relaxed);
    if (nanos > c.longest.load(std::memory_order_relaxed))
        c.longest.store(nanos, std::memory_order_relaxed);
    c.limiterGain.store(c.limiter.gain(), std::memory_order_relaxed);
}

// Each counter is loaded by itself, so while a device thread renders the values may come from
// neighbouring calls.
AudioMixer::Stats AudioMixer::stats() const
{
    const Counters& c = *m_counters;
    Stats s;
    s.calls = c.calls.load(std::memory_order_relaxed);
    s.frames = c.frames.load(std::memory_order_relaxed);
    s.seconds = double(c.nanos.load(std::memory_order_relaxed)) * 1e-9;
    s.longestCall = double(c.longest.load(std::memory_order_relaxed)) * 1e-9;
    s.limiterGain = c.limiterGain.load(std::memory_order_relaxed);
    return s;
}

void AudioMixer::update()
{
    // Changes to the sources' fields (mute, loop) reach their voices here, once a frame.
    for (size_t i = 0; i < m_sources.size();) {
        AudioSource* s = m_sources[i];
        if (s->sync())
            ++i;
        else {
            s->m_inMixer = false;
            // The next source moves into this index, so i stays where it is.
            m_sources.erase(m_sources.begin() + std::ptrdiff_t(i));
        }
    }
    reclaim();
    if (m_pulls)
        return;

    double now = Time::unscaledTime();
    // On the first call, or when the clock has gone back, there is no usable interval: only the
    // time is noted and nothing is written.
    if (m_lastTime < 0 || now < m_lastTime) {
        m_lastTime = now;
        m_pendingFrames = 0;
        return;
    }
    // A stall longer than a second is not made up for in a burst of sound.
    double elapsed = std::min(now - m_lastTime, 1.0);
    m_lastTime = now;
    const int rate = outputRate();
    // The fraction is carried over: at 44100 Hz a 16 ms frame is worth 705.6 frames, so 705 are
    // written and 0.6 stays, and the next one makes 706.2 and writes 706.
    m_pendingFrames += elapsed * rate;
    // The small addition keeps a sum like 799.9999999 from losing a frame to rounding; the carry
    // is held at 0 below because the count may then slightly exceed it.
    int count = std::min(int(std::floor(m_pendingFrames + 1e-6)), rate);
    m_pendingFrames = std::max(0.0, m_pendingFrames - count);
    if (count <= 0)
        return;
    m_buffer.resize(size_t(count) * AudioDevice::kChannels);
    render(m_buffer.data(), count);
    m_device->write(m_buffer.data(), count);
}

} // namespace nacre
