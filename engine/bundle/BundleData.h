// Where a loaded bundle's bytes come from: a file, read piece by piece as objects are taken, or
// bytes in memory (a download). A bundle keeps its file open only while it has entries left to
// take, and at most kMaxOpenFiles bundle files are open at once: one closed for that reason is
// opened again when read, and refused if it is no longer the file that was opened.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace nacre {

class BundleData {
public:
    // Small files are read whole at open and closed at once: one read costs less than several.
    static constexpr uint64_t kReadWholeBelow = 64 * 1024;
    static constexpr size_t kMaxOpenFiles = 64;

    static std::unique_ptr<BundleData> fromMemory(std::string bytes);
    // Opens the file and notes its size. Null with the system's reason in *reason.
    static std::unique_ptr<BundleData> openFile(const std::string& path, std::string* reason);
    ~BundleData();
    BundleData(const BundleData&) = delete;
    BundleData& operator=(const BundleData&) = delete;

    // The size when opened; every read lies inside it.
    uint64_t size() const { return m_size; }
    // `length` bytes from `offset` into out. False with the reason in *reason when the range lies
    // outside size(), the bytes have been released, or the file cannot give them (it shrank, was
    // replaced, or a read failed). Any thread.
    bool read(uint64_t offset, uint64_t length, std::string& out, std::string* reason);
    // Nothing more will be read: frees the bytes or closes the file.
    void release();
    // Whether the bytes are held in memory (a small file or a download) rather than read from a file.
    bool inMemory() const { return m_path.empty(); }
    // Bundle files open at this moment, process-wide.
    static size_t openFileCount();

private:
    BundleData() = default;
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    bool reopenLocked(std::string* reason);
    void addOpenLocked();
    void closeLocked();

    std::string m_path; // empty for bytes in memory
    std::string m_bytes;
    uint64_t m_size = 0;
    int m_fd = -1;
    Identity m_identity;
    bool m_released = false;
    // Bytes in memory have a lock of their own: the four loads parsing at once would otherwise
    // queue on the one every open file shares.
    std::mutex m_memoryMutex;
    uint64_t m_lastUse = 0; // for closing the least recently read file first
};

} // namespace nacre
