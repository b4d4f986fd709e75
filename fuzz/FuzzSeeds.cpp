// Writes the fuzz targets' first inputs, one folder per target: a bundle holding every object
// kind and the example game's packed bundles, manifests, socket streams, envelopes, protocol
// buffers and templates. Run by the build; the fuzzer grows its corpus from them.
#include "FuzzCommon.h"

#include "engine/bundle/BundleFile.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/lua/LuaState.h"
#include "shell/net/ByteBuffer.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace nacre;
namespace fs = std::filesystem;

namespace {

// The root of all output. main sets it from the first argument before any seed is written.
fs::path g_out;

// Writes one input as OUT_DIR/target/name, making the folder when needed. Bytes go out unchanged,
// NULs included, and a second seed of the same target and name replaces the first.
void seed(const std::string& target, const std::string& name, std::string_view bytes)
{
    fs::create_directories(g_out / target);
    std::ofstream(g_out / target / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Reads in binary mode, so line ends and NULs arrive as they are on disk. A file that cannot be
// opened gives empty text.
std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string png(int w, int h)
{
    // Four bytes a pixel, all 180, so the image is a half-transparent grey.
    std::string pixels(size_t(w * h * 4), char(180)), out;
    // The encoder hands its output to the callback, which appends it to the string passed as user.
    // The last argument is the row stride in bytes: 16 for a width of 4.
    stbi_write_png_to_func(
        [](void* user, void* data, int size) { static_cast<std::string*>(user)->append(static_cast<char*>(data), size_t(size)); },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

// Mono 16-bit PCM at 8 kHz: a few samples of a square wave.
std::string wav()
{
    std::string samples;
    for (int i = 0; i < 64; ++i) {
        // The sign flips every 8 samples: 0 to 7 are low, 8 to 15 high. The 64 samples make four
        // full periods and 128 bytes.
        int16_t v = (i / 8) % 2 ? 8000 : -8000;
        samples.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, so 128 bytes of samples give 164. The byte rate is 8000 samples
    // of 2 bytes.
    return "RIFF" + u32(uint32_t(36 + samples.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) +
           u32(16000) + u16(2) + u16(16) + "data" + u32(uint32_t(samples.size())) + samples;
}

// The assets "icon", "walk" and "moves" are named as bundles() adds them, so renaming one there
// breaks the reference here. "Every/Button" is a path inside the template itself, starting at its
// root.
const char kTemplate[] = R"({"name": "Every", "node": {"type": "RectNode", "sizeDelta": [200, 100]},
  "components": [{"type": "Image", "sprite": {"asset": "icon"}},
                 {"type": "Animator", "clips": [{"asset": "walk"}], "controller": {"asset": "moves"}}],
  "children": [{"name": "Label", "node": {"type": "RectNode"}, "components": [{"type": "Text", "text": "hi"}]},
               {"name": "Button", "node": {"type": "RectNode"},
                "components": [{"type": "Image"}, {"type": "Button", "targetGraphic": {"object": "Every/Button"}}]}]})";
const char kClip[] = R"({"loop": true, "tracks": [{"property": "position.y", "keys": [[0, 0], [1, 10]]}],
  "events": [{"time": 0.5, "function": "OnStep", "argument": "left"}]})";
// Both states play the same clip, so one clip entry serves the whole controller. The clip and
// parameter names must match those in the bundle and in the list above the states.
const char kController[] = R"({"parameters": [{"name": "speed", "type": "float"}],
  "states": [{"name": "idle", "clip": "walk"}, {"name": "run", "clip": "walk"}],
  "transitions": [{"from": "idle", "to": "run", "duration": 0.2, "conditions": [{"parameter": "speed", "greater": 0.5}]}]})";

void bundles(const fs::path& example)
{
    BundleWriter w("every");
    w.add("Every", "template", kTemplate);
    w.add("icon_tex", "texture", png(4, 4));
    // The rectangle covers the whole 4 by 4 texture made above; a border of 1 on each side leaves
    // a middle of 2 by 2.
    w.add("icon", "sprite", R"({"texture": "icon_tex", "rect": [0, 0, 4, 4], "pivot": [0.5, 0.5], "border": [1, 1, 1, 1]})");
    w.add("notes", "text", std::string(300, 'n')); // long enough to be compressed
    w.add("beep", "audio", wav());
    w.add("deps", "manifest", BundleManifest({{"every", {"common"}}, {"common", {}}}).toJson());
    w.add("walk", "clip", kClip);
    w.add("moves", "controller", kController);
    // The same template also goes alone to the template target, which parses it with no bundle
    // around it.
    seed("bundle", "every", w.finish());
    seed("template", "every.json", kTemplate);
    // The folder's name goes in front of the file's, as both folders may hold a bundle of the same
    // name.
    for (const char* folder : {"data", "Android"})
        for (auto& e : fs::directory_iterator(example / "content" / folder))
            seed("bundle", std::string(folder) + "_" + e.path().filename().string(), fileText(e.path()));
    for (auto& e : fs::recursive_directory_iterator(example / "src" / "bundles"))
        if (e.path().string().ends_with(".prefab.json"))
            seed("template", e.path().filename().string(), fileText(e.path()));
}

void manifests(const fs::path& example)
{
    seed("manifest", "files.txt", fileText(example / "content" / "files.txt"));
    seed("manifest", "version.txt", fileText(example / "content" / "version.txt"));
    // Windows line ends, a blank line, a short second field and a line without a separator, all in
    // one list.
    seed("manifest", "crlf", "data/common|0123456789abcdef0123456789abcdef\r\n\r\nversion.txt|x\r\nbroken line\r\n");
    seed("manifest", "version-spaces", " 12 . 34 .5");
}

void frames()
{
    ByteBuffer b;
    b.WriteInt(7);
    b.WriteShort(3);
    b.WriteString("你好");
    b.WriteLong(-1);
    b.WriteDouble(0.5);
    std::vector<uint8_t> body = b.ToBytes();
    std::string stream;
    for (int i = 0; i < 3; ++i) {
        // The length goes low byte first, as the framing target reads it, and does not count its
        // own two bytes: a body of 300 bytes would start with 44 and 1.
        stream += char(body.size() & 0xff);
        stream += char(body.size() >> 8);
        stream.append(body.begin(), body.end());
    }
    // The count is needed, since a string made from the bare literal would end at its first NUL.
    stream += std::string("\0\0", 2); // an empty message
    // The target takes the first byte off to set its read size, times 7 plus 1. Here 1 gives reads
    // of 8 bytes, which split the frames; 255 below gives 1786, enough for the whole stream at
    // once.
    seed("framing", "three", std::string(1, '\x01') + stream);
    seed("framing", "one-read", std::string(1, '\xff') + stream);
}

void envelopes()
{
    // The count carries the text past the NUL that parts name from parameters: 5 for the name, 1
    // for the NUL, 10 for the rest.
    seed("envelope", "login", std::string("Login\0plain text", 16));
    seed("envelope", "json-params", std::string("Pay\0{\"a\":1,\"b\":\"x\"}", 20));
    seed("envelope", "unicode", std::string("OpenApp\0{\"appId\":\"中文\"}"));
}

// compilefile gives the schema as bytes to save, while loadfile makes its types known to pb, which
// the encode after it needs. The results are left in the globals schema and message for
// protobufs() to read.
const char kPb[] = R"lua(
local dir = ...
local pb, protoc = require "pb", require "protoc"
local p = protoc.new()
p:addpath(dir)
p.include_imports = true
schema = p:compilefile(dir .. "/kinds.proto")
assert(p:loadfile(dir .. "/kinds.proto"))
message = pb.encode("kinds.All", {f_double = 1.5, f_int64 = -3, f_string = "hé", f_bytes = "a\0b",
  inner = {id = 1, label = "one"}, packed_ints = {1, -1, 300}, names = {"x", "y"},
  inners = {{id = 2}}, counts = {a = 1}, by_id = {[5] = {id = 5}}, choice_text = "c", colors = {1, 2}, maybe = 0})
)lua";

void protobufs()
{
    LuaState state;
    state.openLibraries(false);
    fuzz::runChunk(state, kPb, {NACRE_PB_FIXTURES});
    auto text = [&](const char* global) { return fuzz::globalText(state, global); };
    // The first byte picks what the target does with the rest: 0 loads it as a schema. For the
    // message, 3 % 3 + 1 is 1, the first listed type, kinds.All, which is the type it was encoded
    // as.
    seed("pb", "schema", std::string(1, '\0') + text("schema"));
    seed("pb", "all", std::string(1, '\x03') + text("message"));
}

} // namespace

int main(int argc, char** argv)
{
    // Wrong usage ends with status 2, before anything is written; an exception from a step below
    // ends with 1.
    if (argc != 3) {
        std::cerr << "usage: fuzz_seeds OUT_DIR EXAMPLE_DIR\n";
        return 2;
    }
    fuzz::setUp();
    g_out = argv[1];
    fs::path example = argv[2];
    // A missing example folder makes the directory iterators throw, which ends the run here. Seeds
    // written before that stay on disk.
    try {
        bundles(example);
        manifests(example);
        frames();
        envelopes();
        protobufs();
    } catch (const std::exception& e) {
        std::cerr << "fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
