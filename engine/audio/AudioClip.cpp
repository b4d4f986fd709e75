/*
 * Opens encoded sounds held in memory with libsndfile and hands out their frames as interleaved
 * floats. fromEncoded() reads only the format and keeps the bytes; samples() decodes the whole
 * clip once through decode(), while AudioStream reads it piece by piece through a Reader of its
 * own. The encoded bytes are shared by pointer, so a stream goes on reading them after
 * onDestroyed() has emptied the clip.
 */
#include "engine/audio/AudioClip.h"

#include "engine/core/Log.h"

#include <sndfile.h>

#include <cstring>

namespace nacre {

namespace {

// libsndfile reads the clip's bytes in place through its virtual file interface.
struct MemoryFile {
    const std::string* bytes;
    sf_count_t pos = 0;
};

sf_count_t vioLength(void* user)
{
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes->size());
}

sf_count_t vioSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t size = sf_count_t(f->bytes->size());
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? size : 0;
    sf_count_t to = base + offset;
    // The end itself is a valid position: in 100 bytes, SEEK_END with offset 0 gives 100 and with
    // -10 gives 90, while offset 1 is refused and leaves pos as it was.
    if (to < 0 || to > size)
        return -1;
    f->pos = to;
    return f->pos;
}

sf_count_t vioRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t size = sf_count_t(f->bytes->size());
    // Cut to what is left: at position 90 of 100 bytes a request for 4096 copies 10, and the next
    // one returns 0, which means end of file.
    sf_count_t n = count < size - f->pos ? count : size - f->pos;
    if (n <= 0)
        return 0;
    std::memcpy(ptr, f->bytes->data() + f->pos, size_t(n));
    f->pos += n;
    return n;
}

// Fills the write entry of the callback table; sounds are opened with SFM_READ alone, so nothing
// is ever written.
sf_count_t vioWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t vioTell(void* user)
{
    return static_cast<MemoryFile*>(user)->pos;
}

// Owns one libsndfile handle over bytes it does not own: the string must outlive the reader,
// unmoved and unchanged. A failed open shows as a null handle().
class Reader {
public:
    explicit Reader(const std::string& bytes) : m_file{&bytes}
    {
        SF_VIRTUAL_IO io{vioLength, vioSeek, vioRead, vioWrite, vioTell};
        std::memset(&m_info, 0, sizeof m_info);
        m_sf = sf_open_virtual(&io, SFM_READ, &m_info, &m_file);
    }
    ~Reader()
    {
        if (m_sf)
            sf_close(m_sf);
    }
    // libsndfile keeps the address of m_file as its user pointer, so a copy would share the handle
    // and point into the first reader.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    SNDFILE* handle() const { return m_sf; }
    const SF_INFO& info() const { return m_info; }

private:
    MemoryFile m_file;
    SF_INFO m_info;
    SNDFILE* m_sf = nullptr;
};

} // namespace

std::shared_ptr<AudioClip> AudioClip::fromEncoded(std::string encoded, std::string* error)
{
    int channels = 0, rate = 0;
    int64_t frames = 0;
    {
        // The inner scope ends the reader before the string it reads in place is moved into the
        // clip.
        Reader reader(encoded);
        if (!reader.handle()) {
            // There is no handle to ask after a failed open; a null argument gives the reason of
            // the last one that failed.
            if (error)
                *error = std::string("not a sound that can be read (") + sf_strerror(nullptr) + ")";
            return nullptr;
        }
        channels = reader.info().channels;
        rate = reader.info().samplerate;
        frames = reader.info().frames;
    }
    // More than 64 channels is no game sound but a damaged header.
    if (channels <= 0 || channels > 64 || rate <= 0) {
        if (error)
            *error = "the sound has " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz";
        return nullptr;
    }
    auto clip = std::make_shared<AudioClip>();
    clip->m_encoded = std::make_shared<const std::string>(std::move(encoded));
    clip->m_channels = channels;
    clip->m_frequency = rate;
    clip->m_frames = frames;
    return clip;
}

std::vector<float> AudioClip::decode(std::string* error) const
{
    std::vector<float> samples;
    if (m_encoded->empty()) {
        if (error)
            *error = "the clip holds no sound";
        return samples;
    }
    Reader reader(*m_encoded);
    if (!reader.handle()) {
        if (error)
            *error = std::string("the sound cannot be read (") + sf_strerror(nullptr) + ")";
        return samples;
    }
    const int channels = reader.info().channels;
    // The frame count of some formats is an estimate; read in blocks until the end.
    std::vector<float> block(size_t(4096) * size_t(channels));
    for (;;) {
        sf_count_t got = sf_readf_float(reader.handle(), block.data(), 4096);
        if (got <= 0)
            break;
        // Blocks are counted in frames and the vector in floats: 1000 stereo frames add 2000
        // values, and what lies behind them in the block is left out.
        samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
    }
    return samples;
}

std::shared_ptr<const std::vector<float>> AudioClip::samples() const
{
    if (!m_samples) {
        std::string error;
        auto decoded = std::make_shared<std::vector<float>>(decode(&error));
        if (decoded->empty() && !m_encoded->empty())
            Log::warning("Failed to decode audio clip '" + name() + "': " + error + ".");
        // A failed decode is kept too, as an empty vector, so a broken clip is decoded and warned
        // about once, not at every play.
        m_samples = std::move(decoded);
    }
    return m_samples;
}

struct AudioStream::Impl {
    explicit Impl(std::shared_ptr<const std::string> b) : bytes(std::move(b)), reader(*bytes) {}
    // Declared before the reader because members are built in this order and destroyed in reverse:
    // the bytes exist before the reader opens them and go after it closes.
    std::shared_ptr<const std::string> bytes;
    Reader reader;
};

AudioStream::AudioStream(const AudioClip& clip)
{
    if (!clip.isDestroyed())
        m_impl = std::make_unique<Impl>(clip.m_encoded);
}

AudioStream::~AudioStream() = default;

bool AudioStream::isOpen() const { return m_impl && m_impl->reader.handle(); }

int AudioStream::channels() const { return isOpen() ? m_impl->reader.info().channels : 0; }

int64_t AudioStream::read(float* out, int64_t frames)
{
    if (!isOpen() || frames <= 0)
        return 0;
    sf_count_t got = sf_readf_float(m_impl->reader.handle(), out, frames);
    return got > 0 ? int64_t(got) : 0;
}

bool AudioStream::seek(int64_t frame)
{
    if (!isOpen())
        return false;
    // sf_seek returns the new frame, or -1 when it fails, so only an exact arrival counts as
    // success.
    return sf_seek(m_impl->reader.handle(), frame, SEEK_SET) == frame;
}

void AudioClip::onDestroyed()
{
    // Both pointers get empty objects instead of null: encoded() can still be dereferenced, and
    // samples() returns this vector without trying to decode.
    m_samples = std::make_shared<std::vector<float>>();
    m_encoded = std::make_shared<const std::string>();
}

} // namespace nacre
