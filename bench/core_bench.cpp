// Benchmarks of the core's byte work: checksums, the container, the image parse, the ANIM table, the rebuild
// and the save. Run: core_bench [--benchmark_filter=...]. Figures are compared side by side in one run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <numeric>

#include "bench_inputs.hpp"
#include "core/format/anim.hpp"
#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/format/flash.hpp"
#include "core/format/image.hpp"

namespace tessaro::bench {
namespace {

constexpr uint64_t MiB = 1ull << 20;

const TBytes& RandomBytes(size_t size) {
    static TBytes bytes;
    if (bytes.size() < size) {
        bytes.resize(size);
        uint64_t seed = 88172645463325252ull;
        for (auto& b : bytes) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            b = static_cast<uint8_t>(seed);
        }
    }
    return bytes;
}

// The 64 MiB flash file of the scale run (16,000 resources), built once.
const TBytes& Flash64() {
    static const TBytes file = ScaleFlashFile({.FileBytes = 64 * MiB, .Resources = 16000});
    return file;
}

// The open state of that file: header read, image assembled, chunks and sections parsed.
const TState& Opened64() {
    static const TState state = [] {
        TState s;
        ReadFlashHeader(Flash64(), s.LoadedPPM);
        s.LoadedPPM.Payload = ReadDataBlocks(Flash64(), s.LoadedPPM);
        ParsePPM(s);
        ParseSections(s);
        return s;
    }();
    return state;
}

void SetBytes(benchmark::State& state, uint64_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// ---- CRC-32: ours against zlib's on the same buffer -----------------------------------------------------------

void BM_CRC32_Ours(benchmark::State& state) {
    const TByteView data = TByteView(RandomBytes(static_cast<size_t>(state.range(0)))).first(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CRC32(data));
    SetBytes(state, data.size());
}

void BM_CRC32_Zlib(benchmark::State& state) {
    const TByteView data = TByteView(RandomBytes(static_cast<size_t>(state.range(0)))).first(state.range(0));
    for (auto _ : state) {
        uLong crc = crc32(0, Z_NULL, 0);
        // zlib takes at most 4 GiB - 1 per call; the buffers here are far smaller.
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    SetBytes(state, data.size());
}

// The portable path alone, as processors without carry-less multiplication run it.
void BM_CRC32_Tables(benchmark::State& state) {
    const TByteView data = TByteView(RandomBytes(static_cast<size_t>(state.range(0)))).first(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(UpdateCRC32Tables(0xFFFFFFFFu, data));
    SetBytes(state, data.size());
}

// A 16 KiB record, a resource-sized 1 MiB and a whole 64 MiB file.
BENCHMARK(BM_CRC32_Ours)->Arg(16384)->Arg(MiB)->Arg(64 * MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CRC32_Zlib)->Arg(16384)->Arg(MiB)->Arg(64 * MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CRC32_Tables)->Arg(16384)->Arg(64 * MiB)->Unit(benchmark::kMicrosecond);

// ---- Checksums of records and chunks --------------------------------------------------------------------------

void BM_XorSum16(benchmark::State& state) {
    const TByteView data = TByteView(RandomBytes(static_cast<size_t>(state.range(0)))).first(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(XorSum16(data));
    SetBytes(state, data.size());
}
BENCHMARK(BM_XorSum16)->Arg(16384)->Arg(64 * MiB)->Unit(benchmark::kMicrosecond);

void BM_WordSum32(benchmark::State& state) {
    const TByteView data = TByteView(RandomBytes(static_cast<size_t>(state.range(0)))).first(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(WordSum32(data));
    SetBytes(state, data.size());
}
BENCHMARK(BM_WordSum32)->Arg(16384)->Arg(64 * MiB)->Unit(benchmark::kMicrosecond);

// ---- Open: records, image, sections ---------------------------------------------------------------------------

void BM_ReadDataBlocks_64MiB(benchmark::State& state) {
    const TBytes& file = Flash64();
    TPPM ppm;
    ReadFlashHeader(file, ppm);
    for (auto _ : state) benchmark::DoNotOptimize(ReadDataBlocks(file, ppm));
    SetBytes(state, file.size());
}
BENCHMARK(BM_ReadDataBlocks_64MiB)->Unit(benchmark::kMillisecond);

void BM_ParsePPM_ParseSections_64MiB(benchmark::State& state) {
    TState s;
    s.LoadedPPM = Opened64().LoadedPPM;
    for (auto _ : state) {
        ParsePPM(s);
        ParseSections(s);
        benchmark::DoNotOptimize(s.Chunks.data());
    }
    SetBytes(state, s.LoadedPPM.Payload.size());
}
BENCHMARK(BM_ParsePPM_ParseSections_64MiB)->Unit(benchmark::kMillisecond);

// ---- ANIM table -----------------------------------------------------------------------------------------------

// An ANIM chunk of 65,535 resources whose table is stored in reverse Offset order, so the parse sorts it all.
TState ReverseAnimState(bool pictures) {
    constexpr uint32_t count = 65535;
    std::vector<test::TAnimEntry> entries;
    if (pictures) {
        entries = ScaleEntries(0, count); // pictures on even rows, one-byte blobs between them
    } else {
        entries.resize(count);
        for (uint32_t i = 0; i < count; ++i) entries[i] = {.Ident = i, .Bytes = TBytes(64, static_cast<uint8_t>(i))};
    }
    std::vector<size_t> order(count);
    std::iota(order.rbegin(), order.rend(), 0);
    TState s;
    TChnk chunk;
    chunk.Name = "ANIM";
    chunk.Data = test::AnimChunk(entries, order);
    chunk.Length = static_cast<uint32_t>(chunk.Data.size());
    s.Chunks.push_back(std::move(chunk));
    s.LoadedPPM.ChunkCount = 1;
    return s;
}

void BM_ParseAnimChunk_65535Reverse(benchmark::State& state) {
    TState s = ReverseAnimState(state.range(0) != 0);
    for (auto _ : state) {
        ParseAnimChunk(s, 0);
        benchmark::DoNotOptimize(s.Resources);
    }
    state.SetItemsProcessed(state.iterations() * 65535);
    state.SetLabel(state.range(0) ? "half real pictures" : "64-byte blobs");
}
BENCHMARK(BM_ParseAnimChunk_65535Reverse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GetPictureSize(benchmark::State& state, TBytes bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(GetPictureSize(bytes));
    state.SetItemsProcessed(state.iterations());
}

void BM_RebuildAnimChunk_65535(benchmark::State& state) {
    TState s = ReverseAnimState(true);
    ParseAnimChunk(s, 0);
    for (auto _ : state) benchmark::DoNotOptimize(RebuiltAnimChunk(s, 0));
    SetBytes(state, s.Chunks[0].Data.size());
}
BENCHMARK(BM_RebuildAnimChunk_65535)->Unit(benchmark::kMillisecond);

// ---- Save -----------------------------------------------------------------------------------------------------

void BM_AssembleImage_BuildFlashFile_64MiB(benchmark::State& state) {
    const TState& s = Opened64();
    for (auto _ : state) {
        const TBytes image = AssembleImage(s);
        benchmark::DoNotOptimize(BuildFlashFile(s, image));
    }
    SetBytes(state, s.LoadedPPM.Payload.size());
}
BENCHMARK(BM_AssembleImage_BuildFlashFile_64MiB)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tessaro::bench

int main(int argc, char** argv) {
    // One benchmark per real test picture, named after it.
    for (auto& picture : tessaro::bench::TestPictures())
        benchmark::RegisterBenchmark(("BM_GetPictureSize/" + picture.Name).c_str(), tessaro::bench::BM_GetPictureSize,
                                     picture.Bytes)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
