// Target 4: arbitrary .bin bytes imported as the ANIM chunk (with and without pending table edits), exported
// again, listed, saved, and the saved file opened and listed.
#include "fuzz_support.hpp"
#include "support/invariants.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/edit/edit.hpp"
#include "core/format/image.hpp"
#include "support/builder.hpp"

using namespace tessaro;

namespace {

// An image with 64 free bytes, so that the room test refuses some imports.
struct TBase {
    TState State;
    int Anim = -1;
    std::string Path;
    // The flash area is sized as the sample image plus 64 bytes, so FreeBytes comes out at exactly
    // 64. The base file is written once, and its path is kept for the streamed import.
    TBase() {
        const std::vector<test::TAnimEntry> entries{{.Ident = 1, .Bytes = fuzz::TinyGif},
                                                    {.Ident = 2, .Bytes = test::Text("plain bytes")}};
        const auto imageSize = static_cast<uint32_t>(test::SampleImage(entries).size());
        test::TFlashShape shape;
        shape.FlashEnd = shape.FlashStart + imageSize + 64;
        Path = fuzz::WriteInput("base.ppm", test::SampleFlashFile(entries, shape));
        FUZZ_CHECK(fuzz::OpenAndWalk(State, Path));
        FUZZ_CHECK(State.LoadedPPM.FreeBytes == 64);
        FUZZ_CHECK(fuzz::ListAndWalk(State) == TOutcome::Done);
        Anim = State.AnimChunk;
    }
};

// Compares what a refused import could touch: free room, the list and its chunk index, and each
// chunk's bytes, length and Modified flag.
bool Unchanged(const TState& a, const TState& b) {
    if (a.LoadedPPM.FreeBytes != b.LoadedPPM.FreeBytes || a.AnimChunk != b.AnimChunk ||
        a.Chunks.size() != b.Chunks.size() || !fuzz::SameResources(a.Resources, b.Resources))
        return false;
    for (size_t k = 0; k < a.Chunks.size(); ++k)
        if (a.Chunks[k].Data != b.Chunks[k].Data || a.Chunks[k].Length != b.Chunks[k].Length ||
            a.Chunks[k].Modified != b.Chunks[k].Modified)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process; each input works on a copy, so edits never carry over between
    // inputs.
    static const TBase base;
    const auto anim = static_cast<size_t>(base.Anim);
    TState state = base.State;
    if (size % 2 == 1) FUZZ_CHECK(SetDataFlag(state, 0, 1) == TOutcome::Done); // an edit that import drops
    // The snapshot includes the pending edit, so a refused import must still hold it.
    const TState before = state;

    const std::string path = fuzz::WriteInput("import.bin", TByteView(data, size));
    const TOutcome outcome = ImportChunk(state, anim, path);
    // The command-line tool's import, file to file, must come to the same verdict and write the same bytes.
    const std::string streamedPath = fuzz::WorkDir() + "/streamed.ppm";
    // Removed first, so a refused streamed import can be shown to have written no file.
    std::remove(streamedPath.c_str());
    TSaveResult streamed;
    bool streamFailed = false;
    try {
        streamed = ResaveImporting(base.Path, path, streamedPath);
    } catch (const TFailure&) {
        streamFailed = true;
    }
    TBytes padded(data, data + size);
    // The input is rounded up to a multiple of four with zero bytes (7 bytes become 8, 8 stay 8),
    // and the walk is asked whether such a chunk would reopen.
    padded.resize((size + 3) & ~size_t{3}, 0);
    const bool reopens = ChunkWalkProblem(padded).empty();
    if (outcome != TOutcome::Done) {
        // A refusal must be EmptyBin for zero bytes and NoFreeSpace otherwise, or BrokenBin only
        // when the padded bytes do not walk; the streamed import must give the same outcome and
        // leave no file.
        FUZZ_CHECK(outcome == (size == 0 ? TOutcome::EmptyBin : TOutcome::NoFreeSpace) ||
                   (outcome == TOutcome::BrokenBin && !reopens));
        FUZZ_CHECK(Unchanged(state, before));
        FUZZ_CHECK(!streamFailed && streamed.Outcome == outcome && ::access(streamedPath.c_str(), F_OK) != 0);
        return 0;
    }
    const TChnk& chunk = state.Chunks[anim];
    FUZZ_CHECK(size > 0 && chunk.Length == chunk.Data.size());
    // The chunk is the input padded to four bytes: for size 9, Length is 12.
    FUZZ_CHECK(chunk.Length % 4 == 0 && chunk.Length >= size && chunk.Length < size + 4);
    // The first four bytes are left out of the comparison because they are rewritten: they must
    // equal WordSum32 over the rest of the chunk.
    FUZZ_CHECK(std::equal(data + std::min<size_t>(size, 4), data + size, chunk.Data.begin() + std::min<size_t>(size, 4)));
    FUZZ_CHECK(ReadLE32(chunk.Data, 0) == WordSum32(TByteView(chunk.Data).subspan(4)));
    // Import leaves no list (AnimChunk -1, Resources empty) and does not mark the chunk Modified,
    // which drops any pending flag edit.
    FUZZ_CHECK(!chunk.Modified && state.AnimChunk == -1 && state.Resources.empty());
    FUZZ_CHECK(test::BrokenInvariant(state, true).empty());

    const std::string exported = fuzz::WorkDir() + "/export.bin";
    FUZZ_CHECK(ExportChunk(state, anim, exported) == TOutcome::Done);
    FUZZ_CHECK(fuzz::ReadBack(exported) == chunk.Data);

    (void)fuzz::ListAndWalk(state);
    TSaveResult saved;
    try {
        saved = Save(state, fuzz::WorkDir() + "/saved.ppm");
    } catch (const TFailure& failure) {
        FUZZ_CHECK(failure.what()[0] != '\0');
        FUZZ_CHECK(streamFailed);
        return 0;
    }
    FUZZ_CHECK(saved.Outcome == TOutcome::Done);
    FUZZ_CHECK(!streamFailed && streamed.Outcome == TOutcome::Done);
    // The in-memory import and the file-to-file import must write identical files.
    FUZZ_CHECK(fuzz::ReadBack(streamedPath) == fuzz::ReadBack(saved.Path));
    // What was taken makes a file that opens again.
    FUZZ_CHECK(reopens);
    TState again;
    FUZZ_CHECK(fuzz::OpenAndWalk(again, saved.Path));
    (void)fuzz::ListAndWalk(again);
    return 0;
}
