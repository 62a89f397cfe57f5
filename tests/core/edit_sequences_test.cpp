// Sequences of edits on files of several layouts, checked after every step against the invariants of
// support/invariants (written from the format, not from the core) and, after each save, by reopening the file
// and comparing it with the inputs the builder made: the pictures and blobs, the other chunks, the kept bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/edit/document.hpp"
#include "core/inspect/verify.hpp"
#include "support/builder.hpp"
#include "support/invariants.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;

TBytes Padded(TBytes bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

std::vector<TAnimEntry> Entries() {
    return {{.Ident = 0x10, .Bytes = test::DataFile("demo_02_checker_24x24.gif"), .DataFlag = 0},
            {.Ident = 0x11, .Bytes = test::Text("odd blob"), .DataFlag = 1},
            {.Ident = 0x12, .Bytes = test::DataFile("png_rgb_64x64.png"), .DataFlag = 2},
            {.Ident = 0xFF000013, .Bytes = test::Text("seven b"), .DataFlag = 0}};
}

// In the "sub-section after COMM" layout, SaveReopen looks for this whole sub-section, header
// included, byte for byte in every saved image.
const TBytes ExtraSub = test::SubSection("XTRA", test::Text("kept after COMM, 33 bytes long...."));
// ImageOf appends this raw after the built image, outside any chunk. SaveReopen then requires
// every saved payload to end with exactly these bytes.
const TBytes KeptTail = test::Text("bytes after a blank-named chunk");

// One file layout under test. When Clean is false, SaveReopen skips VerifyFile, because that
// layout does not verify as built.
struct TLayout {
    std::string Name;
    std::vector<TBytes> Chunks; // after TEXT
    TBytes Tail;                // raw image bytes after the chunks
    bool Clean = true;          // verifies with no error as built
};

// Each layout puts its ANIM chunk first, so the edits only ever rewrite Chunks[0]. SaveReopen
// expects the chunks from index 1 on to come back unchanged.
std::vector<TLayout> Layouts() {
    const TBytes font = test::Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {test::SubSection("GLYF", TBytes(40, 7))}});
    return {
        {"plain", {test::AnimChunk(Entries()), font, test::DummyChunk()}, {}},
        {"ANIM without terminator", {test::AnimChunk(Entries(), {}, {}, false), font, test::DummyChunk()}, {}, false},
        {"sub-section after COMM", {test::AnimChunk(Entries(), {}, {ExtraSub}), font, test::DummyChunk()}, {}},
        {"bytes after a blank-named chunk",
         {test::AnimChunk(Entries()), font, test::Chunk({.Name = "", .Type = "BLANKNAM"})}, KeptTail},
    };
}

// The TEXT chunk comes first, then the layout's chunks, then the raw tail. The tail is inserted
// after test::Image has built the image, so no chunk covers it.
TBytes ImageOf(const TLayout& layout) {
    test::TImageShape shape;
    shape.Chunks.push_back(test::Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {test::SubSection("LANG", test::Text("hi"))}}));
    shape.Chunks.insert(shape.Chunks.end(), layout.Chunks.begin(), layout.Chunks.end());
    TBytes image = test::Image(shape);
    image.insert(image.end(), layout.Tail.begin(), layout.Tail.end());
    return image;
}

// What the file must hold, kept from the inputs alone.
struct TModel {
    std::vector<TBytes> Bytes;
    std::vector<uint32_t> Flags;
    std::vector<uint32_t> Idents;
};

// Builds parallel vectors indexed by row, in the order of the entries. Row r of the model matches
// row r of the resource table.
TModel ModelOf(const std::vector<TAnimEntry>& entries) {
    TModel m;
    for (const TAnimEntry& e : entries) {
        m.Bytes.push_back(e.Bytes);
        m.Flags.push_back(e.DataFlag);
        m.Idents.push_back(e.Ident);
    }
    return m;
}

// One run covers one layout, one room size and one sequence. Model is built from the same
// Entries() the ANIM chunk was built from, so its rows line up with the table. Saves numbers the
// saved files.
struct TRun {
    test::TTempDir Dir;
    TLayout Layout;
    TState State;
    TModel Model = ModelOf(Entries());
    int Saves = 0;
};

// Room the flash area has beyond the image as Save would write it.
int64_t Room(const TState& state) {
    // The free flash left if Save wrote the image now. For example, an area of 1000 bytes with an
    // expected image of 980 gives 20. The int64_t arithmetic keeps a too-large image negative
    // instead of wrapping.
    return int64_t{state.LoadedPPM.FlashEnd} - int64_t{state.LoadedPPM.FlashStart} -
           static_cast<int64_t>(test::ExpectedImageSize(state));
}

// An edit is accepted exactly when its growth fits the room; the table then matches the model.
void ExpectEdit(TRun& run, const std::function<TOutcome(TState&)>& edit, const std::function<void(TState&)>& onModel,
                const std::function<void(TModel&)>& modelChange) {
    // The edit's effect is applied by hand to a copy, so the size change is measured without
    // relying on the edit itself.
    TState after = run.State;
    onModel(after); // the table as the edit would leave it, to measure the growth independently
    const int64_t growth = static_cast<int64_t>(test::ExpectedImageSize(after)) -
                           static_cast<int64_t>(test::ExpectedImageSize(run.State));
    // An edit that shrinks the image or leaves it the same size must always succeed. With 20 bytes
    // of room, a growth of 20 must be accepted and a growth of 21 refused with NoFreeSpace.
    const bool fits = growth <= 0 || growth <= Room(run.State);
    const TOutcome outcome = edit(run.State);
    EXPECT_EQ(outcome, fits ? TOutcome::Done : TOutcome::NoFreeSpace) << "growth " << growth;
    EXPECT_EQ(test::BrokenInvariant(run.State), "") << "after the edit";
    // The model changes only when the edit is accepted. A refused edit must leave the expected
    // contents as they were.
    if (outcome == TOutcome::Done) modelChange(run.Model);
}

void Replace(TRun& run, size_t row, const std::string& name, const TBytes& bytes) {
    // The lambdas below capture path and bytes by reference. That is sound because ExpectEdit
    // calls them before Replace returns.
    const std::string path = run.Dir.Write(name, bytes);
    ExpectEdit(
        run, [&](TState& s) { return ReplaceResource(s, row, path).Outcome; },
        [&](TState& s) {
            // The expected table after the replace: the row holds the bytes padded to 4, its Size
            // matches the padded length, and the ANIM chunk is marked modified so that
            // ExpectedImageSize counts the rewritten chunk.
            TResource replaced = s.Resources[row];
            replaced.Bytes = Padded(bytes);
            replaced.Size = static_cast<uint32_t>(replaced.Bytes.size());
            s.Resources.Set(row, replaced);
            s.Chunks[static_cast<size_t>(s.AnimChunk)].Modified = true;
        },
        [&](TModel& m) { m.Bytes[row] = Padded(bytes); });
}

// The table rows stay the same size. Marking the chunk modified is the only change, so any growth
// comes from the chunk being written out again.
void Flag(TRun& run, size_t row, uint32_t value) {
    ExpectEdit(
        run, [&](TState& s) { return SetDataFlag(s, row, value); },
        [&](TState& s) { s.Chunks[static_cast<size_t>(s.AnimChunk)].Modified = true; },
        [&](TModel& m) { m.Flags[row] = value; });
}

void List(TRun& run) {
    ASSERT_EQ(BuildResourceList(run.State).Outcome, TOutcome::Done);
    EXPECT_EQ(test::BrokenInvariant(run.State), "") << "after the list";
    // The row count is asserted first, so the loop below never indexes rows the table lacks.
    ASSERT_EQ(run.State.Resources.size(), run.Model.Bytes.size());
    for (size_t r = 0; r < run.Model.Bytes.size(); ++r) {
        EXPECT_EQ(run.State.Resources[r].Bytes, run.Model.Bytes[r]) << "row " << r;
        EXPECT_EQ(run.State.Resources[r].DataFlag, run.Model.Flags[r]) << "row " << r;
        EXPECT_EQ(run.State.Resources[r].Ident, run.Model.Idents[r]) << "row " << r;
    }
}

// Export of the chunk as it stands, then import of the very file: what Save would write, unchanged.
void ExportImport(TRun& run) {
    const auto anim = static_cast<size_t>(FindChunk(run.State, "ANIM"));
    const std::string bin = run.Dir.File("ANIM.bin");
    ASSERT_EQ(ExportChunk(run.State, anim, bin), TOutcome::Done);
    // The size is taken after the export and before the import. Importing the exported bytes must
    // leave it unchanged.
    const uint64_t expected = test::ExpectedImageSize(run.State);
    ASSERT_EQ(ImportChunk(run.State, anim, bin), TOutcome::Done);
    EXPECT_EQ(test::ExpectedImageSize(run.State), expected);
    List(run);
}

// Save, check the file on its own, and go on with it reopened; the layout's other bytes come back unchanged.
void SaveReopen(TRun& run) {
    // Saves++ gives each save its own file (saved0.ppm, saved1.ppm and so on), so "save twice"
    // never overwrites the file it reopened.
    const std::string path = run.Dir.File("saved" + std::to_string(run.Saves++) + ".ppm");
    // The flash area is taken before saving. The reopened payload must not exceed it.
    const int64_t area = int64_t{run.State.LoadedPPM.FlashEnd} - int64_t{run.State.LoadedPPM.FlashStart};
    ASSERT_EQ(Save(run.State, path).Outcome, TOutcome::Done);
    if (run.Layout.Clean) {
        const TVerifyReport report = VerifyFile(path);
        EXPECT_TRUE(report.Ok()) << report.Problems.front().Where() << ": " << report.Problems.front().What;
    }
    TState reopened;
    ASSERT_EQ(Open(reopened, path), TOutcome::Done);
    EXPECT_LE(static_cast<int64_t>(reopened.LoadedPPM.Payload.size()), area);
    const TByteView image = reopened.LoadedPPM.Payload;
    const auto contains = [&](const TBytes& what) {
        return std::search(image.begin(), image.end(), what.begin(), what.end()) != image.end();
    };
    // Index 0 is the ANIM chunk, which the edits rewrite, so only the later chunks must appear
    // unchanged.
    for (size_t k = 1; k < run.Layout.Chunks.size(); ++k) {
        EXPECT_TRUE(contains(run.Layout.Chunks[k])) << "chunk " << k << " changed";
    }
    if (run.Layout.Name == "sub-section after COMM") {
        EXPECT_TRUE(contains(ExtraSub));
    }
    if (!run.Layout.Tail.empty()) {
        // Compares the tail from its last byte back against the end of the payload. This passes
        // only if the payload ends with the tail.
        EXPECT_TRUE(std::equal(run.Layout.Tail.rbegin(), run.Layout.Tail.rend(), image.rbegin()));
    }
    // The following steps continue on the reopened state, so any later edits apply to the table as
    // read back from the saved file.
    run.State = std::move(reopened);
    List(run);
}

struct TSequence {
    std::string Name;
    std::function<void(TRun&)> Steps;
};

const std::vector<TSequence>& Sequences() {
    const TBytes big = test::DataFile("jpeg_baseline_240x320.jpg");
    const TBytes tiny = test::Text("x");
    // The vector is static and built on the first call only. Each lambda holds its own copies of
    // big and tiny.
    static const std::vector<TSequence> sequences{
        {"shorter, list again, save", [=](TRun& r) { List(r); Replace(r, 0, "t.nif", tiny); List(r); SaveReopen(r); }},
        {"longer, list again, save", [=](TRun& r) { List(r); Replace(r, 1, "b.jpg", big); List(r); SaveReopen(r); }},
        {"last row shorter then longer", [=](TRun& r) {
             List(r); Replace(r, 3, "t.nif", tiny); Replace(r, 3, "b.jpg", big); List(r); SaveReopen(r); }},
        {"flag first, then replace", [=](TRun& r) {
             List(r); Flag(r, 2, 1); Replace(r, 2, "t.nif", tiny); Flag(r, 0, 0); SaveReopen(r); }},
        {"flag alone, save twice", [=](TRun& r) { List(r); Flag(r, 1, 0); SaveReopen(r); SaveReopen(r); }},
        {"edit, export, import, edit, save", [=](TRun& r) {
             List(r); Replace(r, 0, "b.jpg", big); ExportImport(r); Replace(r, 3, "t.nif", tiny); SaveReopen(r); }},
        {"save, edit the saved table, save", [=](TRun& r) {
             List(r); Replace(r, 1, "t.nif", tiny); SaveReopen(r); Replace(r, 2, "b.jpg", big); Flag(r, 3, 1);
             List(r); SaveReopen(r); }},
    };
    return sequences;
}

TEST(EditSequences, KeepEveryByteAndNeverOverfillTheFlash) {
    for (const TLayout& layout : Layouts()) {
        // Plenty of room, exactly none, and a little.
        for (const uint32_t room : {uint32_t{1} << 20, 0u, 20u}) {
            for (const TSequence& sequence : Sequences()) {
                SCOPED_TRACE(layout.Name + " / room " + std::to_string(room) + " / " + sequence.Name);
                TRun run;
                run.Layout = layout;
                const TBytes image = ImageOf(layout);
                test::TFlashShape shape;
                // FlashEnd is placed exactly room bytes past the image, so FreeBytes must equal
                // room. For example, a 500-byte image with room 20 ends the area at FlashStart +
                // 520.
                shape.FlashEnd = static_cast<uint32_t>(shape.FlashStart + image.size() + room);
                ASSERT_EQ(Open(run.State, run.Dir.Write("in.ppm", test::FlashFile(image, shape))), TOutcome::Done);
                EXPECT_EQ(run.State.LoadedPPM.FreeBytes, room) << "the free room counts every byte Save writes";
                sequence.Steps(run);
                // Checked once more after the whole sequence, since its last step may be a reopen
                // rather than an edit.
                EXPECT_EQ(test::BrokenInvariant(run.State), "");
            }
        }
    }
}

} // namespace
} // namespace tessaro
