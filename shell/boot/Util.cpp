/*
 * Computes a file's MD5 by feeding it to Md5 in 64 KiB pieces, so memory use does not grow with
 * the file.
 */
#include "shell/boot/Util.h"

#include "shell/boot/Md5.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace nacre {

std::string Util::md5file(const std::string& file)
{
    auto fail = [&](const char* what, int err) {
        throw std::runtime_error("md5file() fail, error:" + std::string(what) + " '" + file +
                                 "': " + std::strerror(err));
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f)
        fail("cannot open", errno);
    Md5 md5;
    char buf[1 << 16];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f.get());
        md5.update(std::string_view(buf, n));
        // A short count means the end or an error, and ferror tells which; a file of exactly 65536
        // bytes takes a second read that returns 0.
        if (n < sizeof buf) {
            if (std::ferror(f.get()))
                fail("cannot read", errno ? errno : EIO);
            break;
        }
    }
    return md5.hex();
}

} // namespace nacre
