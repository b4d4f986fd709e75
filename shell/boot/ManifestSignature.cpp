/*
 * Ties the two manifests to a key pair through a short signed text. sign() hashes both manifests
 * into three lines and appends an Ed25519 signature over them; check() takes such a text apart,
 * verifies it and returns an object holding the two digests. The vouchesFor methods then hash a
 * manifest and compare it with its stored digest, so they mean something only on an object that
 * check() returned. Failures while making keys or signing throw SignatureError, while malformed
 * text given to check() is reported through *why.
 */
#include "shell/boot/ManifestSignature.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

namespace nacre {

namespace {

// sign() writes this line and check() compares against it exactly, so changing it makes earlier
// signature files fail the form test.
const char* const kHeader = "nacre-content-signature 1";
const char* const kKeyPrefix = "ed25519:";
constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string base64(const unsigned char* data, size_t size)
{
    // Four characters for each started group of three bytes: 32 bytes give 44 characters, 64 give
    // 88. The encoder also writes a closing NUL, which falls on the string's own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(size_t(n));
    return out;
}

// Strict: canonical padding, nothing but the alphabet, exactly `expected` bytes.
bool unbase64(std::string_view text, size_t expected, std::vector<unsigned char>* out)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() != 4 * ((expected + 2) / 3))
        return false;
    // For 32 bytes one '=' is expected, for 64 bytes two. If the text is nothing but '=', the
    // search returns npos, the arithmetic wraps round to the full length, and the comparison below
    // rejects it.
    size_t pad = text.size() - text.find_last_not_of('=') - 1;
    if (pad != (3 - expected % 3) % 3)
        return false;
    // Tested here because EVP_DecodeBlock itself tolerates white space around the text.
    for (char c : text.substr(0, text.size() - pad))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    out->assign(text.size() / 4 * 3, 0);
    int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return false;
    // The decoder counts padding as zero bytes, so 44 characters come back as 33 bytes; this cuts
    // them to the 32 wanted.
    out->resize(expected);
    // Re-encoding must give the same text, or the unused bits were set.
    return base64(out->data(), out->size()) == text;
}

std::string sha256Hex(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr))
        throw SignatureError("SHA-256 is not available");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

Key readPrivateKey(std::string_view pem)
{
    // The BIO reads the caller's bytes in place, so they must outlive it; the length is passed
    // because a view need not end in NUL.
    Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key)
        throw SignatureError("not a PEM private key");
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw SignatureError("not an Ed25519 key");
    return key;
}

std::string publicKeyText(EVP_PKEY* key)
{
    unsigned char raw[kKeyBytes];
    size_t len = sizeof raw;
    // len goes in as the room in the buffer and comes back as the bytes written.
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != kKeyBytes)
        throw SignatureError("the public half of the key cannot be read");
    return kKeyPrefix + base64(raw, len);
}

std::optional<Key> readPublicKey(std::string_view text)
{
    if (!text.starts_with(kKeyPrefix))
        return std::nullopt;
    std::vector<unsigned char> raw;
    if (!unbase64(text.substr(std::string_view(kKeyPrefix).size()), kKeyBytes, &raw))
        return std::nullopt;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()), EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    return key;
}

std::string signedLines(std::string_view versionText, std::string_view fileListText)
{
    // The last line feed belongs to the signed bytes. check() verifies the text as received
    // instead of rebuilding it here, so a change to this layout must be matched by its parsing.
    return std::string(kHeader) + "\nversion.txt " + sha256Hex(versionText) + "\nfiles.txt " + sha256Hex(fileListText) + "\n";
}

// Lower case only, since the digests are later compared as text with what sha256Hex() writes; an
// upper-case one could not match.
bool isHexDigest(std::string_view s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

ManifestSignature::KeyPair ManifestSignature::generate()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    if (!key)
        throw SignatureError("the cryptography library cannot make an Ed25519 key");
    // The secure-memory BIO is preferred for the private key's text; an ordinary memory BIO is the
    // fallback when it cannot be made.
    Bio bio(BIO_new(BIO_s_secmem()), BIO_free);
    if (!bio)
        bio.reset(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw SignatureError("the private key cannot be written out");
    char* data = nullptr;
    // data points into the BIO's own buffer and has no closing NUL, so it is copied by size while
    // the BIO is alive.
    long size = BIO_get_mem_data(bio.get(), &data);
    KeyPair pair;
    pair.privatePem.assign(data, size_t(size));
    pair.publicKey = publicKeyText(key.get());
    return pair;
}

std::string ManifestSignature::publicKeyOf(std::string_view privatePem)
{
    return publicKeyText(readPrivateKey(privatePem).get());
}

std::string ManifestSignature::sign(std::string_view privatePem, std::string_view versionText,
                                    std::string_view fileListText)
{
    Key key = readPrivateKey(privatePem);
    const std::string lines = signedLines(versionText, fileListText);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[kSignatureBytes];
    size_t len = sizeof sig;
    // Ed25519 hashes internally, so no digest is named, and it signs the whole message in one
    // call, not in pieces.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(lines.data()), lines.size()) != 1 ||
        len != kSignatureBytes)
        throw SignatureError("signing failed");
    return lines + "ed25519 " + base64(sig, len) + "\n";
}

void ManifestSignature::forget(std::string& secret)
{
    // Must come before clear(), which would set the size to zero and leave nothing to overwrite.
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
    secret.shrink_to_fit();
}

bool ManifestSignature::isPublicKey(std::string_view text) { return readPublicKey(text).has_value(); }

std::optional<ManifestSignature> ManifestSignature::check(std::string_view publicKey, std::string_view text,
                                                          std::string* why)
{
    // Writes through why without a test, so callers must pass a valid pointer.
    auto fail = [&](std::string reason) -> std::optional<ManifestSignature> {
        *why = std::move(reason);
        return std::nullopt;
    };
    auto key = readPublicKey(publicKey);
    if (!key)
        return fail("the configured public key is not of the form \"ed25519:<base64 of 32 bytes>\"");

    // Exactly four lines, each ended by a line feed.
    std::vector<std::string_view> lines;
    // Stops after a fifth line, which is enough to fail the count below, so a huge text is not
    // split to its end. Empty text yields no lines and fails the same test.
    for (std::string_view rest = text; !rest.empty() && lines.size() <= 4;) {
        size_t nl = rest.find('\n');
        if (nl == std::string_view::npos)
            return fail("the signature file is not complete");
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    if (lines.size() != 4 || lines[0] != kHeader || !lines[1].starts_with("version.txt ") ||
        !lines[2].starts_with("files.txt ") || !lines[3].starts_with("ed25519 "))
        return fail("the signature file is not of the expected form");
    ManifestSignature sig;
    // 12 and 10 are the lengths of the prefixes tested above, trailing space included; 8 does the
    // same for the signature line.
    sig.m_versionDigest = std::string(lines[1].substr(12));
    sig.m_fileListDigest = std::string(lines[2].substr(10));
    if (!isHexDigest(sig.m_versionDigest) || !isHexDigest(sig.m_fileListDigest))
        return fail("the signature file's digests are not SHA-256 digests");
    std::vector<unsigned char> raw;
    if (!unbase64(lines[3].substr(8), kSignatureBytes, &raw))
        return fail("the signature is not 64 bytes of base64");

    // The lines are views into text, so this distance is the size of the first three lines with
    // their line feeds: 26 + 77 + 75 = 178 bytes.
    const size_t signedSize = size_t(lines[3].data() - text.data());
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1)
        return fail("the cryptography library cannot check Ed25519 signatures");
    if (EVP_DigestVerify(ctx.get(), raw.data(), raw.size(), reinterpret_cast<const unsigned char*>(text.data()),
                         signedSize) != 1)
        return fail("the signature does not match the configured public key");
    return sig;
}

bool ManifestSignature::vouchesForVersion(std::string_view versionText, std::string* why) const
{
    // The exact bytes are hashed, so even a changed line ending is a mismatch. *why is written
    // only then.
    if (sha256Hex(versionText) == m_versionDigest)
        return true;
    *why = "version.txt is not the one the signature vouches for";
    return false;
}

bool ManifestSignature::vouchesForFileList(std::string_view fileListText, std::string* why) const
{
    if (sha256Hex(fileListText) == m_fileListDigest)
        return true;
    *why = "files.txt is not the one the signature vouches for";
    return false;
}

} // namespace nacre
