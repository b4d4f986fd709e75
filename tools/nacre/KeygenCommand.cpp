// `nacre keygen KEY`: makes the Ed25519 key pair that signs content updates. The private key goes
// to KEY, readable by its owner only; the public key, for app.json, goes to standard output.
#include "tools/nacre/Commands.h"

#include "engine/core/Files.h"
#include "shell/boot/ManifestSignature.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

namespace nacre::tools {

namespace {

struct KeygenOptions {
    std::string keyFile;
    bool showPublic = false;
};

// Created with mode 0600 and never over an existing file: a key lost by overwriting would
// leave every installed game unable to accept updates.
bool writeSecret(const std::string& path, const std::string& bytes, std::string* why)
{
    // O_EXCL makes the test for an existing file and its creation one step, so no other process
    // can slip a file in between. Giving the mode here means the file is never readable by others,
    // not even briefly.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = errno == EEXIST ? "the file exists; a key is never overwritten" : std::strerror(errno);
        return false;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    // One write may take fewer bytes than asked. If 60 of 100 bytes go out, the pointer moves on
    // by 60 and the next round sends the other 40; an interrupted call is simply repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    // errno is saved at once, because the close and unlink that follow may change it.
    int err = left > 0 ? errno : 0;
    // Success is reported only after the key has been flushed to disk; a failed flush counts as a
    // failed write.
    if (left == 0 && ::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    // A partial key is removed, since it would be useless and O_EXCL would make the next attempt
    // fail on it. EIO stands in when the write stopped without an error number.
    if (left > 0 || err) {
        ::unlink(path.c_str());
        *why = std::strerror(err ? err : EIO);
        return false;
    }
    return true;
}

int runKeygen(const KeygenOptions& o)
{
    try {
        // Here the key file is read, not created, and only the public half derived from it is
        // printed.
        if (o.showPublic) {
            std::string pem, reason;
            if (!readFile(o.keyFile, pem, &reason)) {
                std::cerr << "nacre keygen: Failed to read key '" << o.keyFile << "': " << reason << ".\n";
                return 1;
            }
            std::string publicKey = ManifestSignature::publicKeyOf(pem);
            ManifestSignature::forget(pem);
            std::cout << publicKey << "\n";
            return 0;
        }
        auto pair = ManifestSignature::generate();
        std::string why;
        bool written = writeSecret(o.keyFile, pair.privatePem, &why);
        // This comes before the result is tested, so the private text is given up whether or not
        // the file was written.
        ManifestSignature::forget(pair.privatePem);
        if (!written) {
            std::cerr << "nacre keygen: Failed to write key '" << o.keyFile << "': " << why << ".\n";
            return 1;
        }
        // The advice goes to standard error, which leaves the public key alone on standard output
        // for a script to capture.
        std::cerr << "nacre keygen: wrote the private key to '" << o.keyFile
                  << "' (mode 0600). Keep it secret and out of the repository; sign with\n"
                  << "  nacre pack SRC OUT --sign " << o.keyFile << "\n"
                  << "and put the public key below in app.json as \"updatePublicKey\".\n";
        std::cout << pair.publicKey << "\n";
        return 0;
    } catch (const SignatureError& e) {
        std::cerr << "nacre keygen: Failed to use key '" << o.keyFile << "': " << e.what() << ".\n";
        return 1;
    }
}

} // namespace

void addKeygenCommand(CLI::App& app, int* status)
{
    auto opts = std::make_shared<KeygenOptions>();
    auto* cmd = app.add_subcommand("keygen", "Make the key pair that signs content updates");
    cmd->add_option("KEY", opts->keyFile, "Private key file to create (never overwritten)")->required();
    cmd->add_flag("--public", opts->showPublic, "Print the public key of an existing KEY instead");
    cmd->callback([opts, status] { *status = runKeygen(*opts); });
}

} // namespace nacre::tools
