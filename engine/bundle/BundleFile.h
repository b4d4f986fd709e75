// The bundle container as stored: a header, an index of named entries and their payloads.
// Parsing checks every offset and size against the bytes at hand, so a damaged file is an error
// that names the file and the problem, never a crash or a huge allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class BundleData;

class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BundleEntry {
    std::string name;
    std::string kind;
    uint64_t offset = 0;     // from the start of the file
    uint64_t storedSize = 0; // bytes in the file
    uint64_t size = 0;       // bytes once inflated
    bool lz4 = false;
};

// Layout, all integers little-endian:
//   header  "NACREBND", u32 format version, u32 entry count, u64 index offset, u64 index size
//   index   u16 length + bundle name, then per entry: u16 length + name, u8 length + kind,
//           u8 flags (bit 0: LZ4), u64 offset, u64 stored size, u64 size
//   payloads
class BundleFile {
public:
    static constexpr std::string_view kMagic = "NACREBND";
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr size_t kHeaderSize = 32;
    // The largest entry we agree to inflate: a damaged index must not make us allocate gigabytes.
    static constexpr uint64_t kMaxEntrySize = uint64_t(1) << 30;
    // An index is read whole before anything else: a header claiming more (about a million
    // entries) is damage, not a reason to allocate what it says.
    static constexpr uint64_t kMaxIndexSize = uint64_t(64) << 20;

    // Reads the header and the index. `source` names the file in error messages. Throws BundleError.
    static BundleFile parse(std::string_view bytes, const std::string& source);
    // The same, reading only the header and the index from `data`.
    static BundleFile parse(BundleData& data, const std::string& source);

    const std::string& bundleName() const { return m_bundleName; }
    const std::vector<BundleEntry>& entries() const { return m_entries; }

    // The entry's bytes, inflated when compressed; `bytes` must be those given to parse.
    // Throws BundleError when the compressed data is damaged.
    std::string payload(std::string_view bytes, const BundleEntry& entry) const;
    // The same, reading just that entry from `data`; a failed read is a BundleError too.
    std::string payload(BundleData& data, const BundleEntry& entry) const;

private:
    static BundleFile parseIndex(std::string_view header, uint64_t fileSize, const std::string& source,
                                 const std::function<std::string_view(uint64_t offset, uint64_t size)>& readIndex);
    std::string inflate(std::string_view stored, const BundleEntry& entry) const;

    std::string m_source;
    std::string m_bundleName;
    std::vector<BundleEntry> m_entries;
};

// Builds a bundle file in memory; the first entry added is the bundle's main object.
class BundleWriter {
public:
    explicit BundleWriter(std::string bundleName) : m_bundleName(std::move(bundleName)) {}

    // Compresses with LZ4 when that saves at least a tenth of the payload.
    void add(std::string name, std::string kind, std::string_view payload, bool allowLz4 = true);
    // An entry whose payload the caller has already prepared (see prepare), so that several
    // threads can compress the entries of one bundle.
    struct Prepared {
        std::string stored;
        uint64_t size = 0;
        bool lz4 = false;
    };
    static Prepared prepare(std::string_view payload, bool allowLz4 = true);
    void add(std::string name, std::string kind, Prepared prepared);

    size_t entryCount() const { return m_entries.size(); }
    // The whole file. Throws BundleError for a name or kind too long for the index.
    std::string finish() const;

private:
    struct Item {
        std::string name;
        std::string kind;
        Prepared data;
    };
    std::string m_bundleName;
    std::vector<Item> m_entries;
};

} // namespace nacre
