// Writes examples/demo.ppm, the flash file a new user tries every command on: a TEXT chunk, an ANIM chunk of
// the demo pictures and a few resources of other kinds, two more chunks and the dummy chunk, with 64 KiB of the
// flash area left free so that replacements and imports have room.
// Usage: make_demo <pictures folder> <output file> [copies]. The output is the same on every run; copies > 1
// repeats the ANIM resources that many times, for a long list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/builder.hpp"

namespace {

using tessaro::TBytes;
namespace test = tessaro::test;

constexpr uint32_t FlashStart = 0x01000000;
constexpr uint32_t FreeRoom = 64 * 1024;

// Deterministic filler bytes, so that opaque resources look like data and not like runs of one value.
TBytes Filler(size_t count, uint32_t seed) {
    TBytes out;
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out.push_back(static_cast<uint8_t>(state >> 24));
    }
    return out;
}

TBytes Join(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Texts with their closing zero bytes, as phones store string tables.
TBytes ZeroTerminated(const std::vector<std::string>& texts) {
    TBytes out;
    for (const std::string& text : texts) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return out;
}

// The region text shows the four bytes before the TEXT chunk and the chunk's first byte, the low byte of its
// checksum word. The head word of the last sub-section is picked so that this byte is zero and the region reads
// "EURO" alone.
TBytes TextChunk() {
    for (uint32_t head = 0x300;; ++head) {
        TBytes chunk = test::Chunk(
            {.Name = "TEXT",
             .Type = "TEXTDATA",
             .Body = {
                 test::SubSection("LANG", test::Text("English"), 0x00000001),
                 test::SubSection("STRS",
                                  ZeroTerminated({"Menu", "Messages", "Contacts", "Settings", "Games", "Camera",
                                                  "Gallery", "Clock"}),
                                  0x00000002),
                 test::SubSection("HELP", ZeroTerminated({"Press Menu to begin.", "Hold # for silent mode."}), head)}});
        if (chunk[0] == 0) return chunk;
    }
}

// The M3G file identifier is "«JSR184»" followed by CR LF ^Z LF; a scene of our own filler follows.
TBytes M3gScene() {
    const TBytes identifier{0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    return Join({identifier, Filler(500, 184)});
}

// Bytes that match no signature, listed and saved as "nif".
TBytes OpaqueBlob() {
    return Join({test::Text("TSRO-DEMO-BLOB"), Filler(114, 7)});
}

TBytes AnimChunk(const std::string& pictures, size_t copies) {
    const std::vector<std::string> names{
        "demo_01_star_16x16.png",    "demo_02_checker_24x24.gif",  "demo_03_sunset_32x32.jpg",
        "demo_04_rings_48x48.png",   "demo_05_spinner_64x64.gif",  "demo_06_waves_96x64.jpg",
        "demo_07_tiles_120x160.png", "demo_08_plasma_128x128.gif", "demo_09_sky_176x220.jpg",
        "demo_10_bars_128x96.png",   "demo_11_stripes_80x80.gif",  "demo_12_landscape_240x320.jpg"};
    std::vector<TBytes> bodies;
    for (const std::string& name : names)
        bodies.push_back(test::ReadFile(pictures + "/" + name));
    bodies.push_back(M3gScene());
    bodies.push_back(test::ReadFile(pictures + "/jpeg_exif_64x48.jpg")); // no JFIF marker: kind nif
    bodies.push_back(OpaqueBlob());

    const size_t once = bodies.size();
    for (size_t copy = 1; copy < copies; ++copy)
        for (size_t i = 0; i < once; ++i)
            bodies.push_back(bodies[i]);
    std::vector<test::TAnimEntry> entries;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Numbers with gaps as in real tables; every third resource has its data flag set.
        entries.push_back(
            {.Ident = static_cast<uint32_t>(10 * i + 1), .Bytes = bodies[i], .DataFlag = i % 3 == 0 ? 1u : 0u});
    }
    return test::AnimChunk(entries);
}

TBytes FontChunk() {
    return test::Chunk({.Name = "FONT",
                        .Type = "FONTDATA",
                        .Body = {test::SubSection("FHDR", test::Text("Demo Sans 12"), 0x00000010),
                                 test::SubSection("GLYF", Filler(256, 12), 0x00000011)}});
}

TBytes ToneChunk() {
    return test::Chunk({.Name = "TONE",
                        .Type = "TONEDATA",
                        .Body = {test::SubSection("LIST", ZeroTerminated({"Ring 1", "Ring 2", "Alarm"}), 0x00000020),
                                 test::SubSection("MIDI", Filler(97, 3), 0x00000021)}});
}

} // namespace

int main(int argc, char** argv) {
    const long copies = argc == 4 ? std::atol(argv[3]) : 1;
    if ((argc != 3 && argc != 4) || copies < 1 || copies > 1000) {
        std::fprintf(stderr, "usage: make_demo <pictures folder> <output file> [copies]\n");
        return 2;
    }
    try {
        test::TImageShape image;
        image.Name = "Demo Phone (c) Nokia";
        image.Region = "EURO";
        image.TextOffset = 64;
        image.Chunks = {TextChunk(), AnimChunk(argv[1], static_cast<size_t>(copies)), FontChunk(), ToneChunk(), test::DummyChunk()};
        const TBytes imageBytes = test::Image(image);

        test::TFlashShape flash;
        flash.FlashStart = FlashStart;
        flash.FlashEnd = FlashStart + static_cast<uint32_t>(imageBytes.size()) + FreeRoom;
        const TBytes file = test::FlashFile(imageBytes, flash);

        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        out.close();
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_demo: %s\n", failure.what());
        return 1;
    }
    return 0;
}
