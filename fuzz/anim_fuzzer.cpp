// Target 2: arbitrary bytes as the ANIM chunk of a valid image, through the resource list, a data-flag edit,
// the save built in memory and the saved bytes opened and listed again.
#include "fuzz_support.hpp"
#include "support/invariants.hpp"

#include "core/format/anim.hpp"
#include "core/edit/edit.hpp"
#include "core/format/image.hpp"
#include "support/builder.hpp"

using namespace tessaro;

namespace {

struct TBase {
    TState State;
    int Anim = -1;
    TBase() {
        const TBytes file = test::SampleFlashFile({{.Ident = 1, .Bytes = fuzz::TinyGif},
                                                   {.Ident = 2, .Bytes = test::Text("plain bytes")}});
        FUZZ_CHECK(fuzz::OpenBytes(State, file));
        Anim = FindChunk(State, "ANIM");
        FUZZ_CHECK(Anim >= 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TBase base;
    TState state = base.State;
    TChnk& anim = state.Chunks[static_cast<size_t>(base.Anim)];
    anim.Data = TBytes(data, data + size);
    anim.Length = static_cast<uint32_t>(size);
    state.LoadedPPM.FreeBytes = FreeBytes(state);

    const auto listed = fuzz::ListAndWalk(state);
    if (!listed || *listed != TOutcome::Done || state.Resources.empty()) return 0;

    const size_t row = size % state.Resources.size();
    // A chunk not stored in the rebuilt form may grow past the room: then nothing changes.
    const TOutcome flagged = SetDataFlag(state, row, state.Resources[row].DataFlag ^ 1);
    FUZZ_CHECK(test::BrokenInvariant(state, true).empty());
    if (flagged == TOutcome::NoFreeSpace) return 0;
    FUZZ_CHECK(flagged == TOutcome::Done);
    const std::vector<TResource> expected = state.Resources;
    FUZZ_CHECK(PrepareSave(state) == TOutcome::Done);
    FUZZ_CHECK(!state.Chunks[static_cast<size_t>(base.Anim)].Modified);
    const TBytes file = BuildFlashFile(state, AssembleImage(state));

    // The rebuilt chunk carries the fuzzed name and type bytes; where they rename it, the walk differs.
    TState again;
    FUZZ_CHECK(fuzz::OpenBytes(again, file));
    if (again.Chunks.size() != state.Chunks.size()) return 0;
    for (size_t k = 0; k < state.Chunks.size(); ++k)
        if (again.Chunks[k].Name != state.Chunks[k].Name) return 0;
    FUZZ_CHECK(again.Chunks[static_cast<size_t>(base.Anim)].Data == state.Chunks[static_cast<size_t>(base.Anim)].Data);
    FUZZ_CHECK(ParseAnimChunk(again, base.Anim).Outcome == TAnimParseOutcome::Parsed);
    FUZZ_CHECK(fuzz::SameResources(again.Resources, expected));
    return 0;
}
