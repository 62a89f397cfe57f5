// The scale run's helper (bench/scale.sh):
//   bench_flash_tool make OUT MIB COUNT [ORDER]
//                                         writes a flash file of about MIB MiB holding COUNT resources, half of
//                                         them the test pictures; ORDER of the table: reverse (the default),
//                                         plain or equal (every entry at offset 0)
//   bench_flash_tool make-table OUT COUNT BYTES [ORDER]
//                                         writes a flash file whose table holds COUNT blobs of BYTES bytes in all,
//                                         spread evenly: one-byte resources, or millions of empty and one-byte ones
//   bench_flash_tool read-crc FILE        the reference for info: reads FILE in 64 KiB pieces through zlib's crc32
//   bench_flash_tool save-vs-cp FILE OUT ROUNDS [flag]
//                                         Save of FILE (opened once, not timed; a data flag flipped first with
//                                         "flag") to OUT against cp + sync of FILE, pair by pair, and the median ratio
//   bench_flash_tool picture-sizes FILE   seconds GetPictureSize takes over the resources of FILE (best of 3)
//   bench_flash_tool apply-folder FILE DIR
//                                         seconds ApplyFolderPlan takes to replace the changed files of DIR (a
//                                         folder extract --all wrote and edited since) in FILE, and their count;
//                                         the open, the list and the plan are not timed
//   bench_flash_tool make-limit OUT MIB [COUNT]
//                                         writes, streamed, a flash file of about MIB MiB (up to the format's limit,
//                                         near 4 GiB) with COUNT resources (default 65535) and the flash area at
//                                         the top of the 32-bit range (bench/limit.sh)
//   bench_flash_tool make-declared OUT MIB
//                                         writes a flash file of about MIB MiB made of tiny pictures that declare
//                                         huge sizes (bench/declared.sh times verify and list over it)
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_inputs.hpp"
#include "limit_file.hpp"
#include "core/format/picture.hpp"
#include "support/pictures.hpp"
#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"
#include "core/edit/workbench.hpp"

namespace tessaro::bench {
namespace {

int Usage() {
    std::fprintf(stderr, "usage: bench_flash_tool make OUT MIB COUNT [ORDER] | make-table OUT COUNT BYTES [ORDER] | "
                         "make-limit OUT MIB [COUNT] | read-crc FILE | save-vs-cp FILE OUT ROUNDS [flag] | picture-sizes FILE | apply-folder FILE DIR | "
                         "make-declared OUT MIB\n"
                         "ORDER: reverse (default), plain or equal\n");
    return 2;
}

std::optional<TTableOrder> OrderNamed(const std::string& name) {
    if (name == "reverse") return TTableOrder::Reverse;
    if (name == "plain") return TTableOrder::Plain;
    if (name == "equal") return TTableOrder::Equal;
    return std::nullopt;
}

int Written(const std::string& out, const TBytes& file, uint32_t count) {
    WriteFileAtomic(out, file);
    std::printf("%s: %zu bytes, %u resources\n", out.c_str(), file.size(), count);
    return 0;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Save (the window's and the edit commands' write) against `cp` + `sync` of the same file, pair by pair: the file
// is opened once (not timed); each round removes both outputs, then saves (after a data flag flipped, when `edit`
// is "flag") and copies. Both outputs go next to OUT on the same file system.
int SaveVsCopy(const std::string& path, const std::string& out, int rounds, const std::string& edit) {
    tessaro::TState state;
    if (tessaro::Open(state, path) != tessaro::TOutcome::Done) return 1;
    if (edit == "flag") {
        if (tessaro::BuildResourceList(state).Outcome != tessaro::TOutcome::Done) return 1;
        const size_t row = state.Resources.size() / 2;
        if (tessaro::SetDataFlag(state, row, state.Resources.DataFlag(row) ? 0 : 1) != tessaro::TOutcome::Done) return 1;
    }
    const std::string copy = out + ".cp";
    const std::string cp = "cp '" + path + "' '" + copy + "' && sync '" + copy + "'";
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        std::remove(out.c_str());
        std::remove(copy.c_str());
        ::sync();
        auto start = std::chrono::steady_clock::now();
        if (tessaro::Save(state, out).Outcome != tessaro::TOutcome::Done) return 1;
        const double save = Seconds(start);
        start = std::chrono::steady_clock::now();
        if (std::system(cp.c_str()) != 0) return 1;
        const double reference = Seconds(start);
        ratios.push_back(save / reference);
        std::printf("round %d: save %.3f s, cp + sync %.3f s, %.3f x\n", r + 1, save, reference, save / reference);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median %.3f x\n", ratios[ratios.size() / 2]);
    std::remove(out.c_str());
    std::remove(copy.c_str());
    return 0;
}

int ReadCrc(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::perror(path.c_str());
        return 1;
    }
    static unsigned char piece[65536];
    uLong crc = crc32(0, Z_NULL, 0);
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
        crc = crc32(crc, piece, static_cast<uInt>(got));
    std::fclose(file);
    std::printf("%08lX\n", crc);
    return 0;
}

int PictureSizes(const std::string& path) {
    TState state;
    if (Open(state, path) != TOutcome::Done || BuildResourceList(state).Outcome != TOutcome::Done) {
        std::fprintf(stderr, "%s: cannot be listed\n", path.c_str());
        return 1;
    }
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        int64_t sum = 0;
        for (const TResource& r : state.Resources) sum += GetPictureSize(r.Bytes).Width;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (sum < 0) return 1; // keeps the loop
        best = std::min(best, took.count());
    }
    std::printf("%.6f\n", best);
    return 0;
}

int ApplyFolder(const std::string& path, const std::string& folder) {
    TState state;
    if (Open(state, path) != TOutcome::Done || BuildResourceList(state).Outcome != TOutcome::Done) {
        std::fprintf(stderr, "%s: cannot be listed\n", path.c_str());
        return 1;
    }
    const TFolderPlan plan = PlanFolderReplace(state, folder);
    const auto start = std::chrono::steady_clock::now();
    const TFolderApplyResult applied = ApplyFolderPlan(state, plan);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (applied.Outcome != TOutcome::Done) {
        std::fprintf(stderr, "%s: %s\n", applied.File.c_str(), OutcomeText(applied.Outcome).c_str());
        return 1;
    }
    std::printf("%.6f %zu\n", took.count(), applied.Applied.size());
    return 0;
}

// Pictures of a few dozen to a few hundred bytes whose headers declare screens, frames and scans that a decoder
// taking them at their word would spend hundreds of MiB or many seconds on.
std::vector<TBytes> DeclaredPictures() {
    const TBytes progressive = test::EncodeJpeg(16, 16, true);
    return {
        test::TinyGif(8192, 8192),                                         // sound: one pixel on a huge screen
        test::TinyGif(65535, 65535),                                       // more than any window could show
        test::PngWithHeader(8192, 8192),                                   // rows it does not have
        test::PngWithHeader(100000, 100000),                               // too large
        test::WithJpegSize(test::EncodeJpeg(16, 16, false), 8192, 8192),   // sequential, data for 4 blocks
        test::WithJpegSize(progressive, 4096, 4096),                       // progressive, coefficients fit
        test::WithEmptyScans(test::WithJpegSize(progressive, 8192, 8192), 20), // coefficients do not fit
        test::WithLastScanRepeated(progressive, MaxJpegScans + 5),         // too many scans
    };
}

int MakeDeclared(const std::string& out, uint64_t mib) {
    const std::vector<TBytes> pictures = DeclaredPictures();
    uint64_t cycle = 0;
    for (const TBytes& p : pictures) cycle += p.size() + 12; // with its table entry
    const uint64_t count = (mib << 20) / cycle * pictures.size();
    std::vector<test::TAnimEntry> entries(count);
    for (uint64_t i = 0; i < count; ++i) {
        entries[i].Ident = static_cast<uint32_t>(i);
        entries[i].Bytes = pictures[i % pictures.size()];
    }
    test::TImageShape shape;
    shape.Chunks = {test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", test::Text("hello"))}}),
                    test::AnimChunk(entries), test::DummyChunk()};
    const TBytes image = test::Image(shape);
    test::TFlashShape flash;
    flash.FlashEnd = flash.FlashStart + static_cast<uint32_t>(image.size()) + (1u << 20);
    const TBytes file = test::FlashFile(image, flash);
    WriteFileAtomic(out, file);
    std::printf("%s: %zu bytes, %llu pictures of %zu kinds\n", out.c_str(), file.size(),
                static_cast<unsigned long long>(count), pictures.size());
    return 0;
}

} // namespace
} // namespace tessaro::bench

int main(int argc, char** argv) {
    using namespace tessaro::bench;
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    try {
        const std::optional<TTableOrder> order = OrderNamed(argc == 6 ? argv[5] : "reverse");
        if (command == "make" && (argc == 5 || argc == 6) && order) {
            const auto count = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
            return Written(argv[2],
                           ScaleFlashFile({.FileBytes = std::strtoull(argv[3], nullptr, 10) << 20,
                                           .Resources = count, .Order = *order}),
                           count);
        }
        if (command == "make-table" && (argc == 5 || argc == 6) && order) {
            const auto count = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
            return Written(argv[2], TableFlashFile(count, std::strtoull(argv[4], nullptr, 10), *order), count);
        }
        if (command == "make-limit" && (argc == 4 || argc == 5)) {
            const auto count = static_cast<uint32_t>(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 65535);
            const TLimitFile made = WriteLimitFile(argv[2], std::strtoull(argv[3], nullptr, 10) << 20, count);
            std::printf("%s: %llu bytes, image %llu bytes, %u resources (%u blobs of 64 MiB or more, %u large "
                        "pictures), flash area 0x%08X..0xFFFFFFFF\n",
                        argv[2], static_cast<unsigned long long>(made.FileBytes),
                        static_cast<unsigned long long>(made.ImageBytes), made.Resources, made.Blobs,
                        made.LargePictures, made.FlashStart);
            return 0;
        }
        if (command == "read-crc" && argc == 3) return ReadCrc(argv[2]);
        if (command == "save-vs-cp" && (argc == 5 || argc == 6))
            return SaveVsCopy(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? argv[5] : "");
        if (command == "picture-sizes" && argc == 3) return PictureSizes(argv[2]);
        if (command == "apply-folder" && argc == 4) return ApplyFolder(argv[2], argv[3]);
        if (command == "make-declared" && argc == 4) return MakeDeclared(argv[2], std::strtoull(argv[3], nullptr, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return Usage();
}
