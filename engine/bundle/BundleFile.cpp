/*
 * Turns a bundle's bytes into a checked list of entries, hands out one entry's payload at a time,
 * and writes the same layout: header, index, then payloads. Both parse overloads feed one index
 * parser and differ in how the index bytes are fetched. That parser checks each entry's range
 * against the file size before keeping it, and the payload methods rely on this. Damage found
 * while reading is thrown as a BundleError naming the source. For writing, payloads are added
 * first, compressed where that pays, and finish then lays everything out in one string.
 */
#include "engine/bundle/BundleFile.h"

#include "engine/bundle/BundleData.h"

#include <lz4.h>

#include <algorithm>
#include <limits>

namespace nacre {

namespace {

// Smallest index record: one-byte name and kind, the flags and the three numbers.
constexpr uint64_t kMinEntryBytes = 2 + 1 + 1 + 1 + 1 + 24;

// Adds the closing full stop itself, so problem texts come without one. It never returns, which is
// why the checks below need no else branch.
[[noreturn]] void fail(const std::string& source, const std::string& problem)
{
    throw BundleError("Failed to load bundle '" + source + "': " + problem + ".");
}

// Reads little-endian fields and reports a short read instead of running past the end.
class Cursor {
public:
    // Keeps a view and a reference, not copies: both the bytes and the source string must outlive
    // the cursor.
    Cursor(std::string_view bytes, const std::string& source) : m_bytes(bytes), m_source(source) {}

    // Builds the value from the lowest byte up, so the bytes 34 12 (hex) read with width 2 give
    // 0x1234. The width may be at most 8.
    uint64_t number(int width, const char* what)
    {
        need(uint64_t(width), what);
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= uint64_t(uint8_t(m_bytes[m_pos + i])) << (8 * i);
        m_pos += width;
        return v;
    }
    std::string text(uint64_t length, const char* what)
    {
        need(length, what);
        std::string s(m_bytes.substr(m_pos, length));
        m_pos += length;
        return s;
    }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_bytes.size() - m_pos; }

private:
    // Called before the position moves, so m_pos never passes the end and the subtraction in
    // remaining() cannot wrap.
    void need(uint64_t n, const char* what)
    {
        if (n > remaining())
            fail(m_source, std::string("the index ends inside ") + what);
    }
    std::string_view m_bytes;
    const std::string& m_source;
    size_t m_pos = 0;
};

// The counterpart of Cursor::number. Bits above the given width are dropped silently, so finish
// checks name and kind lengths before writing them.
void putNumber(std::string& out, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

} // namespace

// A view shorter than the header is passed on as it is, because substr clamps the length, and
// parseIndex reports it.
BundleFile BundleFile::parse(std::string_view bytes, const std::string& source)
{
    return parseIndex(bytes.substr(0, kHeaderSize), bytes.size(), source,
                      [&](uint64_t offset, uint64_t size) { return bytes.substr(offset, size); });
}

BundleFile BundleFile::parse(BundleData& data, const std::string& source)
{
    // One read brings the header and a small index behind it; a bigger index takes one more.
    constexpr uint64_t kHead = 4096;
    std::string head, index, reason;
    if (!data.read(0, std::min(kHead, data.size()), head, &reason))
        fail(source, reason);
    // parseIndex has checked offset and size against the file before calling this, so their sum
    // cannot wrap. An index at offset 100 with 3000 bytes ends at 3100 and comes from head; with
    // 5000 bytes it is read in full into index. The views returned point into those two strings,
    // which live until parseIndex is done.
    return parseIndex(head, data.size(), source, [&](uint64_t offset, uint64_t size) {
        if (offset + size <= head.size())
            return std::string_view(head).substr(offset, size);
        if (!data.read(offset, size, index, &reason))
            fail(source, "the index cannot be read: " + reason);
        return std::string_view(index);
    });
}

// `header` holds the file's first bytes (all of them when the file is shorter than a header).
BundleFile BundleFile::parseIndex(std::string_view bytes, uint64_t fileSize, const std::string& source,
                                  const std::function<std::string_view(uint64_t offset, uint64_t size)>& readIndex)
{
    BundleFile file;
    file.m_source = source;
    // A short file with the wrong first bytes is reported as no bundle at all; one with the right
    // magic, or too short to hold it, as truncated.
    if (fileSize < kHeaderSize) {
        if (fileSize >= kMagic.size() && bytes.substr(0, kMagic.size()) != kMagic)
            fail(source, "not a bundle file (bad magic)");
        fail(source, "the file is truncated (" + std::to_string(fileSize) + " bytes, shorter than the header)");
    }
    if (bytes.substr(0, kMagic.size()) != kMagic)
        fail(source, "not a bundle file (bad magic)");

    Cursor header(bytes.substr(0, kHeaderSize), source);
    header.text(kMagic.size(), "the header");
    const uint64_t version = header.number(4, "the header");
    const uint64_t count = header.number(4, "the header");
    const uint64_t indexOffset = header.number(8, "the header");
    const uint64_t indexSize = header.number(8, "the header");
    if (version != kFormatVersion)
        fail(source, "unsupported format version " + std::to_string(version) + " (this build reads " +
                         std::to_string(kFormatVersion) + ")");
    // The order matters: indexOffset is known not to exceed fileSize before it is subtracted, so a
    // huge offset or size cannot wrap past the check.
    if (indexOffset < kHeaderSize || indexOffset > fileSize || indexSize > fileSize - indexOffset)
        fail(source, "the index (offset " + std::to_string(indexOffset) + ", " + std::to_string(indexSize) +
                         " bytes) lies outside the file of " + std::to_string(fileSize) + " bytes; the file may be truncated");
    if (indexSize > kMaxIndexSize)
        fail(source, "the header claims an index of " + std::to_string(indexSize) + " bytes, more than any bundle's (" +
                         std::to_string(kMaxIndexSize) + ")");
    // Bounds the count before reserve uses it, so a damaged header cannot ask for a huge
    // allocation. The smallest record takes 30 bytes, so an index of 100 bytes allows at most 3
    // entries. The bundle name is left out of this sum; the cursor catches what that lets through.
    if (count > indexSize / kMinEntryBytes)
        fail(source, "the header claims " + std::to_string(count) + " entries, more than an index of " +
                         std::to_string(indexSize) + " bytes can hold");

    Cursor index(readIndex(indexOffset, indexSize), source);
    file.m_bundleName = index.text(index.number(2, "the bundle name"), "the bundle name");
    file.m_entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        BundleEntry e;
        e.name = index.text(index.number(2, "an entry name"), "an entry name");
        e.kind = index.text(index.number(1, "an entry kind"), "an entry kind");
        const uint64_t flags = index.number(1, "an entry");
        e.offset = index.number(8, "an entry");
        e.storedSize = index.number(8, "an entry");
        e.size = index.number(8, "an entry");
        e.lz4 = (flags & 1) != 0;
        auto which = [&] { return "entry " + std::to_string(i) + (e.name.empty() ? "" : " '" + e.name + "'"); };
        if (e.name.empty() || e.kind.empty())
            fail(source, which() + " has an empty name or kind");
        // Only bit 0 has a meaning here; an entry with any other bit set is refused rather than
        // read wrongly.
        if (flags & ~uint64_t(1))
            fail(source, which() + " has unknown flags " + std::to_string(flags));
        if (e.offset > fileSize || e.storedSize > fileSize - e.offset)
            fail(source, which() + " (offset " + std::to_string(e.offset) + ", " + std::to_string(e.storedSize) +
                             " bytes) lies past the end of the file of " + std::to_string(fileSize) + " bytes");
        if (e.size > kMaxEntrySize)
            fail(source, which() + " claims an absurd size of " + std::to_string(e.size) + " bytes");
        // LZ4 cannot shrink data by more than about 255:1; a bigger claim is damage.
        if (e.lz4 ? e.size > e.storedSize * 255 + 64 : e.size != e.storedSize)
            fail(source, which() + " claims " + std::to_string(e.size) + " bytes from " +
                             std::to_string(e.storedSize) + " stored bytes");
        file.m_entries.push_back(std::move(e));
    }
    // The entries must use up the index exactly; leftover bytes mean that the count and the size
    // disagree.
    if (index.remaining() != 0)
        fail(source, "the index holds " + std::to_string(index.remaining()) + " bytes past its last entry");
    return file;
}

// Expects the same bytes that were parsed, since the entry's range was checked against their size.
// The result is a copy and does not depend on them afterwards.
std::string BundleFile::payload(std::string_view bytes, const BundleEntry& e) const
{
    std::string_view stored = bytes.substr(e.offset, e.storedSize);
    return e.lz4 ? inflate(stored, e) : std::string(stored);
}

std::string BundleFile::payload(BundleData& data, const BundleEntry& e) const
{
    std::string stored, reason;
    if (!data.read(e.offset, e.storedSize, stored, &reason))
        fail(m_source, "entry '" + e.name + "' cannot be read: " + reason);
    if (e.lz4)
        return inflate(stored, e);
    return stored;
}

std::string BundleFile::inflate(std::string_view stored, const BundleEntry& e) const
{
    std::string out(e.size, '\0');
    int n = LZ4_decompress_safe(stored.data(), out.data(), int(stored.size()), int(out.size()));
    // A negative result is malformed input; a smaller count is a stream that ended early. Both are
    // refused, so a returned payload has exactly e.size bytes.
    if (n < 0 || uint64_t(n) != e.size)
        fail(m_source, "the compressed data of entry '" + e.name + "' is damaged");
    return out;
}

// Needs no writer state, so the result can be made ahead and handed to add later. Payloads under
// 64 bytes are stored raw, and the upper limit keeps the casts to int in range.
BundleWriter::Prepared BundleWriter::prepare(std::string_view payload, bool allowLz4)
{
    Prepared p;
    p.size = payload.size();
    if (allowLz4 && payload.size() >= 64 && payload.size() < uint64_t(LZ4_MAX_INPUT_SIZE)) {
        std::string packed(size_t(LZ4_compressBound(int(payload.size()))), '\0');
        int n = LZ4_compress_default(payload.data(), packed.data(), int(payload.size()), int(packed.size()));
        // Compression must save at least a tenth: for 100 bytes, 90 packed bytes are kept (900 <=
        // 900), while 91 are dropped (910 > 900) and the payload is stored raw.
        if (n > 0 && uint64_t(n) * 10 <= payload.size() * 9) {
            packed.resize(size_t(n));
            p.stored = std::move(packed);
            p.lz4 = true;
            return p;
        }
    }
    p.stored.assign(payload);
    return p;
}

void BundleWriter::add(std::string name, std::string kind, std::string_view payload, bool allowLz4)
{
    add(std::move(name), std::move(kind), prepare(payload, allowLz4));
}

void BundleWriter::add(std::string name, std::string kind, Prepared prepared)
{
    m_entries.push_back({std::move(name), std::move(kind), std::move(prepared)});
}

// Makes two passes over the entries: the first checks them and sums the sizes, because the header
// and the first payload offset need the index size before any record is written.
std::string BundleWriter::finish() const
{
    auto check = [&](const std::string& text, size_t limit, const char* what) {
        if (text.empty() || text.size() > limit)
            throw BundleError("Failed to write bundle '" + m_bundleName + "': " + what + " '" + text.substr(0, 64) +
                              "' is empty or longer than " + std::to_string(limit) + " bytes.");
    };
    // An empty bundle name is allowed, unlike an empty entry name or kind, and parse accepts it
    // too.
    if (m_bundleName.size() > std::numeric_limits<uint16_t>::max())
        throw BundleError("Failed to write bundle: the bundle name is too long.");
    uint64_t indexSize = 2 + m_bundleName.size();
    uint64_t payloadBytes = 0;
    for (const auto& e : m_entries) {
        check(e.name, std::numeric_limits<uint16_t>::max(), "entry name");
        check(e.kind, std::numeric_limits<uint8_t>::max(), "kind");
        // Must match what the record loop below writes, field by field; a difference would shift
        // every payload offset and make parse fail.
        indexSize += 2 + e.name.size() + 1 + e.kind.size() + 1 + 24;
        payloadBytes += e.data.stored.size();
    }

    std::string out;
    out.reserve(BundleFile::kHeaderSize + indexSize + payloadBytes);
    out.append(BundleFile::kMagic);
    putNumber(out, BundleFile::kFormatVersion, 4);
    putNumber(out, m_entries.size(), 4);
    putNumber(out, BundleFile::kHeaderSize, 8);
    putNumber(out, indexSize, 8);

    putNumber(out, m_bundleName.size(), 2);
    out.append(m_bundleName);
    // Payloads follow the index without gaps: if it ends at byte 200 and the first payload stores
    // 10 bytes, the offsets are 200 and 210.
    uint64_t offset = BundleFile::kHeaderSize + indexSize;
    for (const auto& e : m_entries) {
        putNumber(out, e.name.size(), 2);
        out.append(e.name);
        putNumber(out, e.kind.size(), 1);
        out.append(e.kind);
        putNumber(out, e.data.lz4 ? 1 : 0, 1);
        putNumber(out, offset, 8);
        putNumber(out, e.data.stored.size(), 8);
        putNumber(out, e.data.size, 8);
        offset += e.data.stored.size();
    }
    // Same order as the index loop, since the offsets written there assume it.
    for (const auto& e : m_entries)
        out.append(e.data.stored);
    return out;
}

} // namespace nacre
