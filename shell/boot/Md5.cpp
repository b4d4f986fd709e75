/*
 * Computes MD5 digests through OpenSSL: the constructor readies a context, update() feeds it in
 * order, and hex() closes it into text.
 */
#include "shell/boot/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace nacre {

struct Md5::Ctx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : m_ctx(std::make_unique<Ctx>())
{
    if (!m_ctx->ctx || EVP_DigestInit_ex(m_ctx->ctx, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
}

// Defined here because deleting m_ctx needs the complete Ctx.
Md5::~Md5() = default;

void Md5::update(std::string_view bytes)
{
    EVP_DigestUpdate(m_ctx->ctx, bytes.data(), bytes.size());
}

std::string Md5::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_ctx->ctx, digest, &len);
    // A finished context takes no more input until it is initialised again; this lets the same
    // object digest another file.
    EVP_DigestInit_ex(m_ctx->ctx, EVP_md5(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string Md5::of(std::string_view bytes)
{
    Md5 md5;
    md5.update(bytes);
    return md5.hex();
}

} // namespace nacre
