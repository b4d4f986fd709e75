/*
 * Builds small bundles with BundleWriter, reads them back through BundleFile::parse and payload,
 * and damages them in known ways. Helpers make one fixed sample, overwrite numbers inside it and
 * turn a parse failure into its message. The patched offsets follow the layout of the header and
 * of the first entry, so a change to either needs them changed too. Damage must surface as a
 * BundleError; any other exception escapes the handlers and fails the test.
 */
#include "engine/bundle/BundleFile.h"

#include "BundleFixtures.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {

// The noise has a fixed seed, so repeated calls give the same bytes. The bundle name and the first
// entry also fix kFirstEntryNumbers: 32 + 8 + 7 + 9 + 1 = 57.
std::string sampleBundle()
{
    BundleWriter w("common");
    w.add("Panel", "template", std::string(2000, 'x'));            // compresses
    w.add("noise", "text", test::randomBytes(3000));                // does not
    w.add("tiny", "text", "hi");
    return w.finish();
}

void putU64(std::string& bytes, size_t at, uint64_t v)
{
    // Lowest byte first: 1 << 29 becomes 00 00 00 20 00 00 00 00 in hex.
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xff);
}

// Offset of the first entry's numbers: header, name length + "common", entry name + kind + flags.
constexpr size_t kFirstEntryNumbers = 32 + 2 + 6 + 2 + 5 + 1 + 8 + 1;

// An empty result means that the bytes parsed.
std::string parseError(const std::string& bytes)
{
    try {
        BundleFile::parse(bytes, "data/common");
    } catch (const BundleError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(BundleFileTest, RoundTripKeepsOrderBytesAndCompressesOnlyWhereItPays)
{
    std::string noise = test::randomBytes(3000);
    BundleWriter w("common");
    w.add("Panel", "template", std::string(2000, 'x'));
    w.add("noise", "text", noise);
    w.add("tiny", "text", "hi");
    std::string bytes = w.finish();

    BundleFile f = BundleFile::parse(bytes, "mem");
    EXPECT_EQ(f.bundleName(), "common");
    ASSERT_EQ(f.entries().size(), 3u);
    EXPECT_EQ(f.entries()[0].name, "Panel");
    EXPECT_EQ(f.entries()[0].kind, "template");
    EXPECT_TRUE(f.entries()[0].lz4);
    EXPECT_LT(f.entries()[0].storedSize, 200u);
    EXPECT_FALSE(f.entries()[1].lz4);
    EXPECT_EQ(f.payload(bytes, f.entries()[0]), std::string(2000, 'x'));
    EXPECT_EQ(f.payload(bytes, f.entries()[1]), noise);
    EXPECT_EQ(f.payload(bytes, f.entries()[2]), "hi");
    // Same input, same bytes: the packer's output digests depend on it.
    EXPECT_EQ(sampleBundle(), sampleBundle());
}

TEST(BundleFileTest, EmptyBundleIsValid)
{
    std::string bytes = BundleWriter("empty").finish();
    EXPECT_TRUE(BundleFile::parse(bytes, "x").entries().empty());
}

TEST(BundleFileTest, DamagedHeadersAndIndexesNameTheFileAndTheProblem)
{
    const std::string good = sampleBundle();
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* expected;
    };
    // Bytes 8, 12, 16 and 24 start the version, entry count, index offset and index size; the
    // first entry has its flags at 56, offset at 57 and full size at 73. An offset of 2^64 - 5
    // wraps past zero once a stored size of 5 or more is added, so a plain sum would look in
    // range. A size of 1 << 40 is refused outright, 1 << 29 only in relation to the stored bytes.
    const Case cases[] = {
        {"empty file", [](std::string& b) { b.clear(); }, "truncated"},
        {"bad magic", [](std::string& b) { b[0] = 'X'; }, "bad magic"},
        {"bad magic, short file", [](std::string& b) { b = "PNG\x89garbage"; }, "bad magic"},
        {"future version", [](std::string& b) { b[8] = 9; }, "unsupported format version 9"},
        {"index past the end", [](std::string& b) { putU64(b, 16, b.size()); }, "outside the file"},
        {"huge index size", [](std::string& b) { putU64(b, 24, ~uint64_t(0)); }, "outside the file"},
        {"absurd entry count", [](std::string& b) { b[12] = char(0xff), b[13] = char(0xff); }, "claims 65535 entries"},
        {"payload past the end", [](std::string& b) { putU64(b, kFirstEntryNumbers, b.size() - 10); }, "past the end"},
        {"offset overflow", [](std::string& b) { putU64(b, kFirstEntryNumbers, ~uint64_t(0) - 4); }, "past the end"},
        {"absurd size", [](std::string& b) { putU64(b, kFirstEntryNumbers + 16, uint64_t(1) << 40); }, "absurd size"},
        {"size beyond compression ratio", [](std::string& b) { putU64(b, kFirstEntryNumbers + 16, 1 << 29); },
         "stored bytes"},
        {"unknown flags", [](std::string& b) { b[kFirstEntryNumbers - 1] = 6; }, "unknown flags"},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        std::string error = parseError(bytes);
        EXPECT_NE(error.find("'data/common'"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(BundleFileTest, EveryTruncationIsAnErrorAndNoByteFlipCrashes)
{
    const std::string good = sampleBundle();
    // Stops short of the full length, the one length that must parse.
    for (size_t len = 0; len < good.size(); ++len)
        EXPECT_NE(parseError(good.substr(0, len)), "") << "truncated to " << len;

    // A flipped byte may still parse (it hit a payload); then reading every payload must either
    // work or throw, within the bounds the index allows.
    for (size_t at = 0; at < good.size(); ++at) {
        std::string bytes = good;
        // XOR with 0x5a inverts four bits, so the byte always changes.
        bytes[at] = char(bytes[at] ^ 0x5a);
        try {
            BundleFile f = BundleFile::parse(bytes, "x");
            for (const auto& e : f.entries()) {
                // The inner handler keeps one bad entry from skipping the payloads after it.
                try {
                    EXPECT_EQ(f.payload(bytes, e).size(), e.size);
                } catch (const BundleError&) {
                }
            }
        } catch (const BundleError&) {
        }
    }
}

TEST(BundleFileTest, DamagedCompressedDataIsAnError)
{
    std::string bytes = sampleBundle();
    // The index is read before the damage, so the entry's offset and sizes stay right and the
    // failure has to come from the payload.
    BundleFile f = BundleFile::parse(bytes, "data/common");
    const BundleEntry& e = f.entries()[0];
    ASSERT_TRUE(e.lz4);
    // In LZ4 a length byte of 255 means that another follows, so with nothing but 0xff the first
    // length never ends within the stored bytes.
    for (uint64_t i = 0; i < e.storedSize; ++i)
        bytes[e.offset + i] = char(0xff);
    try {
        f.payload(bytes, e);
        FAIL() << "damaged LZ4 data was accepted";
    } catch (const BundleError& err) {
        EXPECT_NE(std::string(err.what()).find("entry 'Panel' is damaged"), std::string::npos) << err.what();
    }
}
