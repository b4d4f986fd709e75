// MD5 digests (RFC 1321) of content files, fed piece by piece from any one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nacre {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void update(std::string_view bytes);
    // 32 lower-case hexadecimal digits; the digest is finished and starts over.
    std::string hex();

    static std::string of(std::string_view bytes);

private:
    struct Ctx;
    std::unique_ptr<Ctx> m_ctx;
};

} // namespace nacre
