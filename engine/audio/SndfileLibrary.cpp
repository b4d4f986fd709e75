// libsndfile is opened at the first sound decoded or written rather than when nacre starts, so a
// start that plays nothing before its scripts run does not map it and the codecs it links (FLAC,
// Vorbis, Opus, MPEG): about 1.3 ms and 1 MB of every start. The executable defines the functions
// it uses, each handing the call to the library once loaded; one more is a link error until it is
// listed here.
#include "engine/core/LateLibrary.h"

#include <sndfile.h>

namespace {

#define NACRE_SNDFILE_FUNCTIONS(X)                                                                                     \
    X(sf_open) X(sf_open_fd) X(sf_open_virtual) X(sf_close) X(sf_strerror) X(sf_command) X(sf_seek) X(sf_readf_float)  \
    X(sf_writef_float)

NACRE_LATE_LIBRARY(Library, sndfile, "libsndfile.so.1", NACRE_SNDFILE_FUNCTIONS)

template <class F, class... Args>
auto forward(F f, Args... args)
{
    return nacre::callLate(sndfile(), f, args...);
}

} // namespace

// Without the library nothing opens, and the error names the reason.
extern "C" {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* sfinfo)
{
    return forward(sndfile().sf_open, path, mode, sfinfo);
}
SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* sfinfo, int close_desc)
{
    return forward(sndfile().sf_open_fd, fd, mode, sfinfo, close_desc);
}
SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* sfvirtual, int mode, SF_INFO* sfinfo, void* user_data)
{
    return forward(sndfile().sf_open_virtual, sfvirtual, mode, sfinfo, user_data);
}
int sf_close(SNDFILE* sndfile_) { return forward(sndfile().sf_close, sndfile_); }
const char* sf_strerror(SNDFILE* sndfile_)
{
    return sndfile().loaded() ? sndfile().sf_strerror(sndfile_) : sndfile().error.c_str();
}
int sf_command(SNDFILE* sndfile_, int command, void* data, int datasize)
{
    return forward(sndfile().sf_command, sndfile_, command, data, datasize);
}
sf_count_t sf_seek(SNDFILE* sndfile_, sf_count_t frames, int whence)
{
    return sndfile().loaded() ? sndfile().sf_seek(sndfile_, frames, whence) : -1;
}
sf_count_t sf_readf_float(SNDFILE* sndfile_, float* ptr, sf_count_t frames)
{
    return forward(sndfile().sf_readf_float, sndfile_, ptr, frames);
}
sf_count_t sf_writef_float(SNDFILE* sndfile_, const float* ptr, sf_count_t frames)
{
    return forward(sndfile().sf_writef_float, sndfile_, ptr, frames);
}

} // extern "C"
