/*
 * Records mixed stereo frames as 16-bit WAV through libsndfile, on a descriptor owned by an atomic
 * file writer. Opening checks the rate and folder, write appends frames, and close finishes the
 * header before the writer commits the file to its final name. A failed write is remembered, so
 * close discards the recording instead of publishing it.
 */
#include "engine/audio/file/WavFileDevice.h"

#include "engine/core/Log.h"

#include <sndfile.h>

#include <cstring>
#include <filesystem>

namespace nacre {

std::unique_ptr<WavFileDevice> WavFileDevice::open(const std::string& path, int rate, std::string* error)
{
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& why) -> std::unique_ptr<WavFileDevice> {
        if (error)
            *error = "Failed to open audio output '" + path + "': " + why + ".";
        return nullptr;
    };
    if (rate <= 0)
        return fail("the sample rate " + std::to_string(rate) + " is not positive");
    fs::path target(path);
    std::error_code ec;
    // A bare name such as "out.wav" has no parent path and skips this check. With the error code,
    // is_directory answers false instead of throwing.
    if (target.has_parent_path() && !fs::is_directory(target.parent_path(), ec))
        return fail("the folder '" + target.parent_path().string() + "' does not exist");
    std::unique_ptr<WavFileDevice> device(new WavFileDevice());
    device->m_path = path;
    device->m_rate = rate;
    std::string why;
    if (!device->m_out.open(path, &why))
        return fail(why);
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor with m_out, which still has to commit or discard after
    // sf_close.
    SNDFILE* file = sf_open_fd(device->m_out.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file)
        return fail(sf_strerror(nullptr));
    // Float samples beyond full scale saturate instead of wrapping around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    device->m_file = file;
    return device;
}

WavFileDevice::~WavFileDevice() { close(); }

void WavFileDevice::write(const float* frames, int count)
{
    if (!m_file || count <= 0)
        return;
    sf_count_t written = sf_writef_float(static_cast<SNDFILE*>(m_file), frames, count);
    m_frames += written;
    // The flag limits the log to one message, and it stays set even if later writes succeed.
    if (written != count && !m_failed) {
        m_failed = true;
        Log::error("Failed to write audio output '" + m_path + "': " + sf_strerror(static_cast<SNDFILE*>(m_file)) + ".");
    }
}

void WavFileDevice::close()
{
    if (!m_file)
        return;
    // sf_close writes the header's final sizes through the writer's descriptor, which stays open.
    int status = sf_close(static_cast<SNDFILE*>(m_file));
    // Cleared at once, so the destructor's close after an explicit one does nothing.
    m_file = nullptr;
    if (status != 0 || m_failed) {
        m_out.discard();
        Log::error("Failed to complete audio output '" + m_path + "'; nothing was written under its name.");
        return;
    }
    std::string why;
    if (!m_out.commit(false, &why))
        Log::error("Failed to complete audio output '" + m_path + "': " + why + ".");
}

} // namespace nacre
