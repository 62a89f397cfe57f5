// The scale run's helper (bench/scale.sh):
//   bench_flash_tool make OUT MIB COUNT   writes a flash file of about MIB MiB holding COUNT resources
//   bench_flash_tool read-crc FILE        the reference for info: reads FILE in 64 KiB pieces through zlib's crc32
//   bench_flash_tool picture-sizes FILE   seconds GetPictureSize takes over the resources of FILE (best of 3)
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_inputs.hpp"
#include "core/anim.hpp"
#include "core/document.hpp"
#include "core/files.hpp"

namespace tessaro::bench {
namespace {

int Usage() {
    std::fprintf(stderr, "usage: bench_flash_tool make OUT MIB COUNT | read-crc FILE | picture-sizes FILE\n");
    return 2;
}

int Make(const std::string& out, uint64_t mib, uint32_t count) {
    const TBytes file = ScaleFlashFile({.FileBytes = mib << 20, .Resources = count});
    WriteFileAtomic(out, file);
    std::printf("%s: %zu bytes, %u resources\n", out.c_str(), file.size(), count);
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

} // namespace
} // namespace tessaro::bench

int main(int argc, char** argv) {
    using namespace tessaro::bench;
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    try {
        if (command == "make" && argc == 5)
            return Make(argv[2], std::strtoull(argv[3], nullptr, 10),
                        static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
        if (command == "read-crc" && argc == 3) return ReadCrc(argv[2]);
        if (command == "picture-sizes" && argc == 3) return PictureSizes(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return Usage();
}
