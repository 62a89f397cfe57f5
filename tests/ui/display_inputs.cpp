// Inputs of the real-display run (real_display_test.sh) that the demo file is too small for:
//   display_inputs FILE COUNT BIN MIB [MARK]
// writes FILE, a flash file whose ANIM chunk holds COUNT small resources and whose flash area has room for
// about a gigabyte more, and BIN, an ANIM chunk of MIB MiB (four resources) that imports into it. MARK, when
// given, goes into every resource's bytes: another version of the file, with the same resource numbers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/builder.hpp"

using namespace tessaro;
using namespace tessaro::test;

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: display_inputs FILE COUNT BIN MIB [MARK]\n");
        return 2;
    }
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    const unsigned long mib = std::strtoul(argv[4], nullptr, 10);
    if (count == 0 || count > 65535 || mib == 0 || mib > 512) {
        std::fprintf(stderr, "display_inputs: COUNT 1..65535, MIB 1..512\n");
        return 2;
    }
    std::vector<TAnimEntry> entries;
    for (unsigned long i = 0; i < count; ++i) {
        TBytes bytes = Text("resource " + std::to_string(i) + " of the display run" + (argc == 6 ? argv[5] : ""));
        entries.push_back({.Ident = static_cast<uint32_t>(i * 10 + 1), .Bytes = std::move(bytes), .DataFlag = 0});
    }
    TFlashShape shape;
    shape.FlashEnd = shape.FlashStart + (1u << 30);
    std::vector<TAnimEntry> large;
    for (uint32_t i = 0; i < 4; ++i)
        large.push_back({.Ident = i * 10 + 1, .Bytes = TBytes(mib * 1024 * 1024 / 4, static_cast<uint8_t>(i + 1)), .DataFlag = 0});
    try {
        const TBytes file = SampleFlashFile(entries, shape);
        const TBytes bin = AnimChunk(large);
        for (const auto& [path, bytes] : {std::pair<const char*, const TBytes*>{argv[1], &file}, {argv[3], &bin}}) {
            FILE* out = std::fopen(path, "wb");
            if (!out || std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size() || std::fclose(out) != 0) {
                std::fprintf(stderr, "display_inputs: cannot write %s\n", path);
                return 1;
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "display_inputs: %s\n", failure.what());
        return 1;
    }
    return 0;
}
