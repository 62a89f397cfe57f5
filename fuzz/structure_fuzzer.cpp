// Target 5: valid builder files changed structurally by the mutator of structure_mutator.cpp, then the whole
// road of an edit: open, list, one edit chosen by the input (none, a data flag, a replacement by a small nif
// or by a GIF), export of the pending chunk, save, and the saved file opened and listed again. Beside it, the file
// read as a stream (info's Survey, resave's Resave) against Open and Save.
#include <cstdio>

#include "fuzz_support.hpp"
#include "support/invariants.hpp"

#include "core/edit/edit.hpp"
#include "core/format/image.hpp"
#include "structure_mutator.hpp"

using namespace tessaro;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    if (random() % 5 != 0)
        if (const size_t mutated = fuzz::MutateStructure(data, size, maxSize, random)) return mutated;
    return LLVMFuzzerMutate(data, size, maxSize);
}

namespace {

struct TReplacements {
    std::string Nif = fuzz::WriteInput("small.nif", TBytes{'N', 'I', 'F', 'D', 'A', 'T', 'A'});
    std::string Gif = fuzz::WriteInput("small.gif", fuzz::TinyGif);
};

template <class F>
std::string ResultText(F&& f) {
    try {
        return "outcome " + OutcomeText(f());
    } catch (const TFailure& failure) {
        return std::string("failure ") + failure.what();
    }
}

std::string Shown(const TState& state) {
    const TPPM& ppm = state.LoadedPPM;
    std::string text = ppm.CRC + " " + std::to_string(ppm.FreeBytes) + " " + std::to_string(ppm.TextOffset) + " " +
                       ppm.Name + " " + ppm.Region + " " + std::to_string(state.SubSections.size());
    for (const TChnk& c : state.Chunks) text += " " + c.Name + c.TypeText + std::to_string(c.Length);
    for (const TSubSections& sub : state.SubSections) text += " " + std::to_string(sub.Length) + "@" + std::to_string(sub.DataOffset);
    return text;
}

// info and resave read the file as a stream, never holding it: they take, refuse and fail exactly where Open and
// Save do, show the same, and resave writes Save's bytes.
void CheckStreamed(const std::string& path) {
    TState opened, surveyed;
    const std::string open = ResultText([&] { return Open(opened, path); });
    FUZZ_CHECK(ResultText([&] { return Survey(surveyed, path); }) == open);
    const bool done = open == "outcome ";
    if (done) FUZZ_CHECK(Shown(surveyed) == Shown(opened));
    const std::string saved = fuzz::WorkDir() + "/streamed-save.ppm", resaved = fuzz::WorkDir() + "/streamed-resave.ppm";
    std::remove(saved.c_str());
    std::remove(resaved.c_str());
    const std::string save = done ? ResultText([&] { return Save(opened, saved).Outcome; }) : open;
    FUZZ_CHECK(ResultText([&] { return Resave(path, resaved).Outcome; }) == save);
    if (save == "outcome ") FUZZ_CHECK(fuzz::ReadBack(resaved) == fuzz::ReadBack(saved));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TReplacements replacements;
    const std::string path = fuzz::WriteInput("input.ppm", TByteView(data, size));
    CheckStreamed(path);
    TState state;
    if (!fuzz::OpenAndWalk(state, path)) return 0;
    const auto listed = fuzz::ListAndWalk(state);
    const bool edited = listed == TOutcome::Done && !state.Resources.empty() && size % 4 != 0;
    if (edited) {
        const size_t row = (size / 4) % state.Resources.size();
        const uint32_t freeBefore = state.LoadedPPM.FreeBytes;
        TReplaceResult replaced;
        switch (size % 4) {
        // A flag that grows a chunk stored without room to spare is refused like a replacement.
        case 1: replaced.Outcome = SetDataFlag(state, row, state.Resources[row].DataFlag ^ 1); break;
        case 2: replaced = ReplaceResource(state, row, replacements.Nif); break;
        default: replaced = ReplaceResource(state, row, replacements.Gif); break;
        }
        FUZZ_CHECK(test::BrokenInvariant(state, true).empty());
        if (replaced.Outcome == TOutcome::NoFreeSpace) FUZZ_CHECK(state.LoadedPPM.FreeBytes == freeBefore);
        FUZZ_CHECK(replaced.Outcome == TOutcome::Done || replaced.Outcome == TOutcome::NoFreeSpace);
        // Export writes the chunk as Save will.
        const int anim = FindChunk(state, "ANIM");
        const std::string exported = fuzz::WorkDir() + "/pending.bin";
        FUZZ_CHECK(ExportChunk(state, static_cast<size_t>(anim), exported) == TOutcome::Done);
        const TBytes written = fuzz::ReadBack(exported);
        FUZZ_CHECK(!state.Chunks[static_cast<size_t>(anim)].Modified ||
                   written == RebuiltAnimChunk(state, anim));
    }
    const std::vector<TResource> expected = state.Resources;
    TSaveResult saved;
    try {
        saved = Save(state, fuzz::WorkDir() + "/saved.ppm");
    } catch (const TFailure& failure) {
        FUZZ_CHECK(failure.what()[0] != '\0');
        return 0;
    }
    if (saved.Outcome != TOutcome::Done) return 0;
    const TBytes image = AssembleImage(state);

    TState again;
    const bool reopened = fuzz::OpenAndWalk(again, saved.Path);
    // Without an edit the saved image is the opened one, so it opens again to the same chunks.
    if (!edited) {
        FUZZ_CHECK(reopened);
        FUZZ_CHECK(again.LoadedPPM.Payload == state.LoadedPPM.Payload);
    }
    if (!reopened) return 0;
    FUZZ_CHECK(again.LoadedPPM.Payload == image);
    const auto relisted = fuzz::ListAndWalk(again);
    if (listed != TOutcome::Done || relisted != TOutcome::Done) return 0;
    if (again.LoadedPPM.TextOffset != state.LoadedPPM.TextOffset || again.Chunks.size() != state.Chunks.size()) return 0;
    for (size_t k = 0; k < state.Chunks.size(); ++k)
        if (again.Chunks[k].Name != state.Chunks[k].Name) return 0;
    FUZZ_CHECK(fuzz::SameResources(expected, again.Resources));
    return 0;
}
