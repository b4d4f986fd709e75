// Bundle loading and packing against their plain-file baselines:
//  - load a 50 MB bundle of 500 entries and take one object, against the least a reader must do
//    (pread the header, the index and that entry) and against reading the whole file;
//  - `nacre pack` of a 200 MB source tree, against `tar cf` of the tree followed by `md5sum`.
// Wall-clock times, warm page cache; the ratio of each pair is the figure that matters.
#include "engine/Engine.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleFile.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "shell/boot/ContentPacker.h"

#include "Scratch.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace nacre;
using nacre::bench::writeFile;
namespace fs = std::filesystem;

namespace {

const bench::Scratch& workspace()
{
    static bench::Scratch w("nacre-bundle-bench-");
    return w;
}

// Fills the string four bytes to a draw. When n is not a multiple of four the tail stays zero: for
// n = 10 the loop writes bytes 0 to 7 and leaves 8 and 9.
std::string randomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t v = rng();
        std::memcpy(&s[i], &v, 4);
    }
    return s;
}

// ---- loading -----------------------------------------------------------------------------

const std::string& bigBundle()
{
    // Runs once for the process, so the three loading benchmarks read the same file. The constant
    // seed gives the same 500 payloads of 102,400 bytes in each run, 51.2 MB before header and
    // index.
    static std::string path = [] {
        std::mt19937 rng(7);
        BundleWriter w("big");
        for (int i = 0; i < 500; ++i)
            w.add("entry_" + std::to_string(i), "text", randomBytes(rng, 100 * 1024));
        std::string p = (workspace().root / "big.bundle").string();
        writeFile(p, w.finish());
        return p;
    }();
    return path;
}

void BM_ReadFileOnce(benchmark::State& state)
{
    // Fetched before the loop, since the first call writes the bundle and that must not be timed.
    const std::string& path = bigBundle();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        std::string bytes(size_t(std::ftell(f)), '\0');
        std::fseek(f, 0, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least any reader can do to take one object: open, pread the header, the index and the
// entry, close. The offsets are known beforehand; a real reader must parse them.
void BM_PreadHeaderIndexEntry(benchmark::State& state)
{
    const std::string& path = bigBundle();
    std::string all;
    readFile(path, all);
    const BundleFile file = BundleFile::parse(all, path);
    const BundleEntry& entry = file.entries()[250];
    const uint64_t indexOffset = BundleFile::kHeaderSize;
    // The index is taken to fill the gap from the end of the header to the first payload, so its
    // size follows from entry 0's offset. This holds only while entry 0 has the lowest offset; any
    // padding before it counts as index.
    const uint64_t indexSize = file.entries()[0].offset - indexOffset;
    // Sized once outside the loop, so the timed part is system calls alone. The payload buffer
    // takes the stored size, the length the entry has in the file.
    std::string header(BundleFile::kHeaderSize, '\0'), index(indexSize, '\0'), payload(entry.storedSize, '\0');
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::pread(fd, header.data(), header.size(), 0));
        benchmark::DoNotOptimize(::pread(fd, index.data(), index.size(), off_t(indexOffset)));
        benchmark::DoNotOptimize(::pread(fd, payload.data(), payload.size(), off_t(entry.offset)));
        ::close(fd);
    }
    state.counters["index_KB"] = double(indexSize) / 1024;
}
BENCHMARK(BM_PreadHeaderIndexEntry)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Bytes the allocator has handed out and not had back.
uint64_t heldBytes()
{
    // glibc reports the two apart: uordblks covers blocks in use from its heaps, hblkhd the large
    // ones mapped straight from the system. A sum without the second would miss big buffers.
    struct mallinfo2 m = mallinfo2();
    return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
}

void BM_LoadBundleTakeOne(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    const std::string& path = bigBundle();
    // What one open bundle with one object taken holds in memory: its index and that object.
    {
        // Taken once, ahead of the timing. Both handles are still in scope when the second reading
        // is made, so the difference includes the bundle and the object; the braces then end them
        // before the loop starts.
        const uint64_t before = heldBytes();
        auto bundle = AssetBundle::loadFromFile(path);
        auto text = bundle->loadAsset<TextAsset>("entry_250");
        state.counters["held_KB"] = double(heldBytes() - before) / 1024;
        state.counters["object_KB"] = double(text->bytes().size()) / 1024;
    }
    for (auto _ : state) {
        auto bundle = AssetBundle::loadFromFile(path);
        auto text = bundle->loadAsset<TextAsset>("entry_250");
        benchmark::DoNotOptimize(text->bytes().data());
        bundle->unload(false);
    }
}
BENCHMARK(BM_LoadBundleTakeOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- packing -----------------------------------------------------------------------------

std::string png(std::mt19937& rng, int w, int h)
{
    // Gradients with noise in the low bits: compresses like a painted texture, not like zeros.
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // One draw serves two channels: bits 0 to 2 disturb red and bits 3 to 5 green. At x =
            // 511 and w = 512 the red ramp gives 254, and noise of 7 turns it into 249.
            uint32_t n = rng();
            p[0] = (unsigned char)((x * 255 / w) ^ (n & 7));
            p[1] = (unsigned char)((y * 255 / h) ^ ((n >> 3) & 7));
            p[2] = (unsigned char)(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.05));
            p[3] = 255;
        }
    std::string out;
    stbi_write_png_to_func(
        [](void* user, void* data, int size) { static_cast<std::string*>(user)->append(static_cast<char*>(data), size_t(size)); },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

std::string wav(std::mt19937& rng, size_t dataBytes)
{
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own tag and length: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data chunk's head make 36. With 1,000,000 bytes of samples it is 1,000,036.
    u32(uint32_t(36 + dataBytes));
    w += "WAVEfmt ";
    // PCM, one channel, 22,050 samples a second, 16 bits each: two bytes a sample give the 44,100
    // bytes a second. The comma operator runs the calls left to right, which keeps the fields in
    // order.
    u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
    w += "data";
    u32(uint32_t(dataBytes));
    // Samples run from about -6000 to 6063, well inside 16 bits.
    for (size_t i = 0; i < dataBytes / 2; ++i)
        u16(uint16_t(int16_t(6000 * std::sin(double(i) * 0.03) + int(rng() % 64))));
    return w;
}

std::string text(std::mt19937& rng, size_t n)
{
    static const char* words[] = {"\"id\": ", "\"name\": \"sword\", ", "\"level\": ", "\"reward\": [", "], ",
                                  "\"desc\": \"a quest\", ", "{", "}, "};
    std::string s;
    // Whole pieces are added until the length reaches n, so the result may end a little past it.
    while (s.size() < n) {
        s += words[rng() % 8];
        s += std::to_string(rng() % 10000);
        s += ", ";
    }
    return s;
}

// About 200 MB: 25 bundles of pictures, sounds, data tables and templates, plus scripts.
const fs::path& sourceTree()
{
    // Built once, so tar and the packer work on the same files. Per bundle the sounds come to 3 MB
    // and the tables to 2 MB, 125 MB over 25 bundles; the scripts add 4 MB and the pictures supply
    // the rest.
    static fs::path src = [] {
        std::mt19937 rng(11);
        fs::path root = workspace().root / "src";
        for (int b = 0; b < 25; ++b) {
            fs::path dir = root / "bundles" / ("pack" + std::to_string(b));
            for (int i = 0; i < 4; ++i)
                writeFile(dir / ("tex" + std::to_string(i) + ".png"), png(rng, 512, 512));
            for (int i = 0; i < 3; ++i)
                writeFile(dir / ("sound" + std::to_string(i) + ".wav"), wav(rng, 1000 * 1000));
            for (int i = 0; i < 8; ++i)
                writeFile(dir / ("table" + std::to_string(i) + ".json"), text(rng, 250 * 1000));
            // tex0 and tex1 are two of the four pictures written above into the same folder;
            // change those names and the sprite references must follow.
            writeFile(dir / ("pack" + std::to_string(b) + ".prefab.json"),
                      R"({"name": "Panel", "node": {"type": "RectNode"}, "components": [{"type": "Image", "sprite": {"asset": "tex0"}}],
                          "children": [{"name": "Icon", "components": [{"type": "Image", "sprite": {"asset": "tex1"}}]}]})");
        }
        // Scripts must compile: the packer checks them. The table text never holds "]]".
        for (int i = 0; i < 200; ++i)
            writeFile(root / "lua" / ("mod" + std::to_string(i % 10)) / ("Script" + std::to_string(i) + ".lua"),
                      "return [[" + text(rng, 20 * 1000) + "]]\n");
        return root;
    }();
    return src;
}

// Counts file contents only, not tar's headers and padding, so both packing benchmarks state their
// rate against the same number of bytes.
uint64_t treeBytes(const fs::path& root)
{
    uint64_t total = 0;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            total += e.file_size();
    return total;
}

void BM_TarThenMd5sum(benchmark::State& state)
{
    const fs::path& src = sourceTree();
    const std::string tar = (workspace().root / "tree.tar").string();
    const std::string command = "tar cf '" + tar + "' -C '" + src.string() + "' . && md5sum '" + tar + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("tar or md5sum failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(treeBytes(src)));
}
BENCHMARK(BM_TarThenMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PackTree(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    const fs::path& src = sourceTree();
    PackOptions o;
    o.source = src.string();
    o.output = (workspace().root / "out").string();
    o.threads = unsigned(state.range(0));
    for (auto _ : state) {
        // A failed pack becomes this benchmark's error and ends its loop; a different kind of
        // exception would pass through.
        try {
            ContentPacker::pack(o);
        } catch (const PackError& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(treeBytes(src)));
    state.counters["tree_MB"] = double(treeBytes(src)) / 1e6;
}
BENCHMARK(BM_PackTree)->Arg(0)->Arg(2)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
