// Ed25519 signatures of the two content manifests, kept in "content.sig" beside them
// (ContentManifest::kSignatureFile). The file
// names the SHA-256 of version.txt and of files.txt and signs those lines, so the version can be
// checked on its own (before acting on it) and the list once it has arrived:
//
//     nacre-content-signature 1
//     version.txt <sha256 hex>
//     files.txt <sha256 hex>
//     ed25519 <base64 of the signature over the three lines above, line feeds included>
//
// Public keys are written "ed25519:<base64 of the 32 raw bytes>", as app.json holds them; private
// keys are PKCS#8 PEM files that only `nacre keygen` writes.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nacre {

class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ManifestSignature {
public:
    struct KeyPair {
        std::string privatePem; // secret: never logged, written only with mode 0600
        std::string publicKey;  // "ed25519:<base64>"
    };
    // Throws SignatureError when the cryptography library cannot make a key.
    static KeyPair generate();
    // The public key of a private key file's text. Throws SignatureError (the message never
    // holds key material).
    static std::string publicKeyOf(std::string_view privatePem);
    // The text of content.sig for these two manifests. Throws SignatureError for a bad key.
    static std::string sign(std::string_view privatePem, std::string_view versionText, std::string_view fileListText);

    // Overwrites a secret in memory before it is let go.
    static void forget(std::string& secret);

    // Whether the text is a public key of the form app.json holds.
    static bool isPublicKey(std::string_view text);

    // A signature file whose signature checked out against `publicKey`; its digests vouch for
    // the manifests. Empty with the reason in *why for a malformed file, a bad key or a forged
    // signature.
    static std::optional<ManifestSignature> check(std::string_view publicKey, std::string_view signatureText,
                                                  std::string* why);
    bool vouchesForVersion(std::string_view versionText, std::string* why) const;
    bool vouchesForFileList(std::string_view fileListText, std::string* why) const;

private:
    std::string m_versionDigest;
    std::string m_fileListDigest;
};

} // namespace nacre
