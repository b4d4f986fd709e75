// Signatures of the content manifests: what they vouch for, and everything an attacker could
// send in their place.
#include "shell/boot/ManifestSignature.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {

const std::string kVersion = "1.3";
const std::string kList = "data/common|0123456789abcdef0123456789abcdef\nAndroid/lua|fedcba9876543210fedcba9876543210\n";

// The two key pairs are made once for the whole suite and shared by its tests, so a test must not
// change them. `keys` signs and checks; `other` is a second signer whose well-formed signatures
// must still fail against keys->publicKey.
struct ManifestSignatureTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        keys = new ManifestSignature::KeyPair(ManifestSignature::generate());
        other = new ManifestSignature::KeyPair(ManifestSignature::generate());
    }
    static void TearDownTestSuite()
    {
        delete keys;
        delete other;
    }
    static ManifestSignature::KeyPair* keys;
    static ManifestSignature::KeyPair* other;
};
ManifestSignature::KeyPair* ManifestSignatureTest::keys = nullptr;
ManifestSignature::KeyPair* ManifestSignatureTest::other = nullptr;

// Only the first occurrence of `from` is exchanged, and a text without it comes back unchanged, so
// a case built with this needs a `from` that really occurs.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    auto at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

} // namespace

TEST_F(ManifestSignatureTest, ASignatureVouchesForExactlyItsTwoManifests)
{
    EXPECT_TRUE(ManifestSignature::isPublicKey(keys->publicKey));
    EXPECT_EQ(ManifestSignature::publicKeyOf(keys->privatePem), keys->publicKey);
    EXPECT_NE(keys->publicKey, other->publicKey);

    std::string text = ManifestSignature::sign(keys->privatePem, kVersion, kList);
    EXPECT_EQ(text.rfind("nacre-content-signature 1\nversion.txt ", 0), 0u) << text;
    std::string why;
    auto sig = ManifestSignature::check(keys->publicKey, text, &why);
    ASSERT_TRUE(sig) << why;
    EXPECT_TRUE(sig->vouchesForVersion(kVersion, &why));
    EXPECT_TRUE(sig->vouchesForFileList(kList, &why));
    EXPECT_FALSE(sig->vouchesForVersion("1.4", &why));
    EXPECT_EQ(why, "version.txt is not the one the signature vouches for");
    EXPECT_FALSE(sig->vouchesForFileList(kList + "data/evil|00000000000000000000000000000000\n", &why));
    EXPECT_EQ(why, "files.txt is not the one the signature vouches for");
}

TEST_F(ManifestSignatureTest, ForgedOrMalformedSignaturesAreRefused)
{
    const std::string good = ManifestSignature::sign(keys->privatePem, kVersion, kList);
    const std::string sigLine = good.substr(good.rfind("ed25519 "));
    std::string flipped = good;
    // A 64-byte signature is 88 base64 characters ending in two '=', then the line break. The
    // tenth character from the end lies before the padding and the letter next to it, so the text
    // still decodes and only the signature's bits differ.
    flipped[good.size() - 10] = flipped[good.size() - 10] == 'A' ? 'B' : 'A';
    std::string otherDigest = good;
    // The header line takes 26 characters and "version.txt " 12, so the digest starts at 38 and
    // this is its third digit. The new digit is hex too, which leaves the refusal to the signature
    // and not to the form.
    otherDigest[40] = otherDigest[40] == '0' ? '1' : '0'; // a digest of version.txt's line
    struct Case {
        const char* what;
        std::string key, text, why;
    } cases[] = {
        {"signed by another key", keys->publicKey, ManifestSignature::sign(other->privatePem, kVersion, kList),
         "the signature does not match the configured public key"},
        {"a byte of the signature changed", keys->publicKey, flipped, "the signature does not match"},
        {"a digest changed under the signature", keys->publicKey, otherDigest, "the signature does not match"},
        {"missing", keys->publicKey, "", "not of the expected form"},
        {"cut short", keys->publicKey, good.substr(0, good.size() - 1), "not complete"},
        {"a line more", keys->publicKey, good + "extra\n", "not of the expected form"},
        {"a web page", keys->publicKey, "<html>\n<body>Not Found</body>\n</html>\n\n", "not of the expected form"},
        {"signature not base64", keys->publicKey, replaced(good, sigLine, "ed25519 %%%%\n"), "not 64 bytes of base64"},
        {"signature too short", keys->publicKey, replaced(good, sigLine, "ed25519 AAAA\n"), "not 64 bytes of base64"},
        {"digest not hex", keys->publicKey, replaced(good, "version.txt ", "version.txt zz"), "not SHA-256 digests"},
        {"bad configured key", "ed25519:short", good, "the configured public key is not of the form"},
        {"key without its prefix", keys->publicKey.substr(8), good, "the configured public key is not of the form"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(ManifestSignature::check(c.key, c.text, &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

TEST_F(ManifestSignatureTest, KeysAreCheckedAndErrorsHoldNoKeyMaterial)
{
    // 32 bytes are 256 bits and 43 base64 characters hold 258, so two bits of the last character
    // carry nothing and must be zero; otherwise one key could be written in several ways.
    for (const char* bad : {"", "ed25519:", "ed25519:AAAA", "rsa:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
                            "ed25519:yAxtY5Xlk5ECzqe+eU8iRJ4NS6yLryBwW6/oYUc1O9R=" /* unused bits set */})
        EXPECT_FALSE(ManifestSignature::isPublicKey(bad)) << bad;
    // The header line with its line break is 28 characters, so 32 characters of the key remain
    // between intact markers: it looks like PEM and fails only when its content is read.
    const std::string cut = keys->privatePem.substr(0, 60) + "\n-----END PRIVATE KEY-----\n";
    for (const std::string& pem : {std::string("not a key"), cut}) {
        try {
            ManifestSignature::sign(pem, kVersion, kList);
            ADD_FAILURE() << "signed with a broken key";
        } catch (const SignatureError& e) {
            std::string what = e.what();
            EXPECT_EQ(what.find("PRIVATE"), std::string::npos) << what;
            // Characters 30 to 39 lie behind the header, inside the part that `cut` keeps, so a
            // message quoting its input would show them.
            EXPECT_EQ(what.find(keys->privatePem.substr(30, 10)), std::string::npos) << what;
        }
    }
    // A copy, because forget empties the string it is given and the suite's other tests share the
    // key.
    std::string secret = keys->privatePem;
    ManifestSignature::forget(secret);
    EXPECT_TRUE(secret.empty());
}
