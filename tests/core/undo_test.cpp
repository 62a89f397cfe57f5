// Taking edits back and doing them again: each restore gives the state whose saved file is, byte for byte, the
// one saved before (or after) the edit.
#include <gtest/gtest.h>

#include <functional>

#include "core/edit/document.hpp"
#include "core/io/errors.hpp"
#include "core/edit/undo.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;

using test::DataFile;

// Four entries, so the resource table has rows 0 to 3, which the cases and tests below index; only
// entry 1 starts with a data flag of 1.
std::vector<TAnimEntry> Entries() {
    return {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 7, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 8, .Bytes = test::Text("a blob of eleven")},
            {.Ident = 9, .Bytes = DataFile("jpeg_grey_40x40.jpg")}};
}

// The file a save of the state would write, taken from a copy so that the state itself is untouched.
TBytes Saved(const TState& state, const test::TTempDir& dir) {
    TState copy = state;
    const TSaveResult saved = Save(copy, dir.File("probe.ppm"));
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void.
    EXPECT_EQ(saved.Outcome, TOutcome::Done);
    return test::ReadFile(saved.Path);
}

// What must come back whole besides the saved bytes: what the window shows and what the next edit works on.
void ExpectSameState(const TState& actual, const TState& expected) {
    EXPECT_EQ(actual.LoadedPPM.FreeBytes, expected.LoadedPPM.FreeBytes);
    EXPECT_EQ(actual.AnimChunk, expected.AnimChunk);
    EXPECT_EQ(actual.ResourceCount, expected.ResourceCount);
    // The sizes are asserted before the loop so that a length mismatch stops the test before it
    // indexes past the shorter vector.
    ASSERT_EQ(actual.Chunks.size(), expected.Chunks.size());
    for (size_t k = 0; k < actual.Chunks.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(actual.Chunks[k].Length, expected.Chunks[k].Length);
        EXPECT_EQ(actual.Chunks[k].Modified, expected.Chunks[k].Modified);
        EXPECT_EQ(actual.Chunks[k].Data, expected.Chunks[k].Data);
    }
    ASSERT_EQ(actual.Resources.size(), expected.Resources.size());
    for (size_t r = 0; r < actual.Resources.size(); ++r) {
        SCOPED_TRACE(r);
        const TResource& a = actual.Resources[r];
        const TResource& e = expected.Resources[r];
        EXPECT_EQ(a.Bytes, e.Bytes);
        EXPECT_EQ(a.Offset, e.Offset);
        EXPECT_EQ(a.Size, e.Size);
        EXPECT_EQ(a.Kind, e.Kind);
        EXPECT_EQ(a.X, e.X);
        EXPECT_EQ(a.Y, e.Y);
        EXPECT_EQ(a.DataFlag, e.DataFlag);
        EXPECT_EQ(a.Changed, e.Changed);
    }
}

// Kind and Row are handed to CaptureEdit before and after Edit runs, so they must name what Edit
// changes for the snapshot to cover it.
struct TEditCase {
    const char* Name;
    TEditKind Kind;
    size_t Row;
    std::function<void(TState&, const test::TTempDir&)> Edit;
};

std::vector<TEditCase> Cases() {
    // Row, name and bytes are copied into the returned lambda, so each case writes its own input
    // file into whichever temp dir it is run with.
    auto replace = [](size_t row, const std::string& name, TBytes bytes) {
        return [row, name, bytes](TState& state, const test::TTempDir& dir) {
            ASSERT_EQ(ReplaceResource(state, row, dir.Write(name, bytes)).Outcome, TOutcome::Done);
        };
    };
    return {
        {"replace row 0 by a shorter file", TEditKind::Replace, 0,
         replace(0, "small.gif", DataFile("gif87a_32x24.gif"))},
        {"replace a middle row by a longer file", TEditKind::Replace, 2,
         replace(2, "big.jpg", DataFile("jpeg_baseline_240x320.jpg"))},
        {"replace the last row by an odd-sized m3g", TEditKind::Replace, 3,
         replace(3, "s.m3g",
                 test::Text("\xAB"
                            "JSR184\xBB odd"))},
        {"data flag", TEditKind::DataFlag, 1,
         [](TState& state, const test::TTempDir&) { ASSERT_EQ(SetDataFlag(state, 1, 0), TOutcome::Done); }},
        {"import a longer chunk", TEditKind::Import, 1,
         [](TState& state, const test::TTempDir& dir) {
             // One entry more than the opened chunk, so the import makes the chunk longer and the
             // saved file differs.
             std::vector<TAnimEntry> other = Entries();
             other.push_back({.Ident = 10, .Bytes = DataFile("png_palette_64x48.png")});
             ASSERT_EQ(ImportChunk(state, 1, dir.Write("other.bin", test::AnimChunk(other))), TOutcome::Done);
         }},
    };
}

TEST(Undo, EachEditComesBackAndGoesAgainByteForByte) {
    // Every case runs twice: once from the freshly opened state and once on top of an unrelated
    // earlier edit.
    for (const bool earlierEdit : {false, true}) {
        for (const TEditCase& c : Cases()) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(earlierEdit ? "after an earlier edit" : "from the opened file");
            test::TTempDir dir;
            TState state;
            ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::SampleFlashFile(Entries()))), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            // An earlier edit: the snapshot must keep a pending table and an unsaved mark as they were.
            if (earlierEdit) {
                // Row 3's flag is changed outside the snapshot; restoring must leave this change
                // in place, or the saved bytes would not match fileBefore.
                ASSERT_EQ(SetDataFlag(state, 3, 5), TOutcome::Done);
            }
            // Chunk 1 is the chunk the import case writes into and the one whose Modified mark
            // TheUntouchedFileComesBackExactly checks.
            const int chunk = 1;
            const TState stateBefore = state;
            const TBytes fileBefore = Saved(state, dir);

            const TEditSnapshot before = CaptureEdit(state, c.Kind, chunk, c.Row);
            c.Edit(state, dir);
            const TEditSnapshot after = CaptureEdit(state, c.Kind, chunk, c.Row);
            const TState stateAfter = state;
            const TBytes fileAfter = Saved(state, dir);
            // Without a real change to the file, the restore comparisons below would pass
            // trivially.
            ASSERT_NE(fileAfter, fileBefore);

            // Restoring the first snapshot undoes the edit; restoring the second one, taken after
            // the edit, redoes it.
            RestoreEdit(state, before);
            ExpectSameState(state, stateBefore);
            EXPECT_EQ(Saved(state, dir), fileBefore);
            RestoreEdit(state, after);
            ExpectSameState(state, stateAfter);
            EXPECT_EQ(Saved(state, dir), fileAfter);

            // Taken back after a save: the next save writes the state before the edit again.
            ASSERT_EQ(Save(state, dir.File("saved.ppm")).Outcome, TOutcome::Done);
            // The save in between must not stop the snapshot from bringing back the pre-edit table
            // and chunk.
            RestoreEdit(state, before);
            EXPECT_EQ(Saved(state, dir), fileBefore);
            TState reopened;
            // Reopening the saved bytes checks that the restored FreeBytes matches what Open
            // itself computes from the file.
            ASSERT_EQ(Open(reopened, dir.Write("again.ppm", Saved(state, dir))), TOutcome::Done);
            EXPECT_EQ(reopened.LoadedPPM.FreeBytes, state.LoadedPPM.FreeBytes);
            // And done again after that save.
            RestoreEdit(state, after);
            EXPECT_EQ(Saved(state, dir), fileAfter);
        }
    }
}

TEST(Undo, TheUntouchedFileComesBackExactly) {
    // From a freshly opened file: undo gives the opened bytes and no pending mark.
    test::TTempDir dir;
    const TBytes file = test::SampleFlashFile(Entries());
    TState state;
    ASSERT_EQ(Open(state, dir.Write("phone.ppm", file)), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    // Taken before any edit, so the snapshot holds the unmodified chunk 1 and row 0 as they were
    // opened.
    const TEditSnapshot before = CaptureEdit(state, TEditKind::Replace, 1, 0);
    ASSERT_EQ(ReplaceResource(state, 0, dir.Write("x.png", DataFile("png_rgba_48x48.png"))).Outcome, TOutcome::Done);
    RestoreEdit(state, before);
    // The opened state had no pending mark, so undo must clear the mark that the replace set.
    EXPECT_FALSE(state.Chunks[1].Modified);
    EXPECT_EQ(Saved(state, dir), file);
}

TEST(Undo, SnapshotsThatDoNotFitChangeNothing) {
    test::TTempDir dir;
    TState state;
    ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::SampleFlashFile(Entries()))), TOutcome::Done);
    // Replace snapshots need the resource table that BuildResourceList makes, and there is none
    // yet.
    EXPECT_THROW(CaptureEdit(state, TEditKind::Replace, 1, 0), TFormatError); // no table yet
    // Chunk 99 is past the end of the file's chunk list, so the capture is refused.
    EXPECT_THROW(CaptureEdit(state, TEditKind::Import, 99), TFormatError);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    const TEditSnapshot row3 = CaptureEdit(state, TEditKind::Replace, 1, 3);

    // Another file with a shorter table.
    TState other;
    // One entry only, so this table has just row 0 and cannot take the row 3 snapshot.
    ASSERT_EQ(Open(other, dir.Write("other.ppm", test::SampleFlashFile({Entries()[0]}))), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(other).Outcome, TOutcome::Done);
    const TBytes before = Saved(other, dir);
    EXPECT_THROW(RestoreEdit(other, row3), TFormatError);
    // The refused restore must leave the state exactly as it was, down to the saved bytes.
    EXPECT_EQ(Saved(other, dir), before);
}

} // namespace
} // namespace tessaro
