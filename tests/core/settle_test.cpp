// A save in the window's way: the state afterwards is the saved file's, as an open of it reads it, the bytes of
// the file opened are let go, and the history taken back and done again after the save stays byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/edit/edit.hpp"
#include "core/edit/session.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::DataFile;
using test::TAnimEntry;

std::vector<TAnimEntry> Entries() { return test::FourKindEntries(); }

TBytes Bytes(TByteView view) { return {view.begin(), view.end()}; }

// Everything an open of the file and its list read, field by field; the file's name, size and CRC are the
// opened file's, which the status bar goes on showing, and the rows edited stay marked (`marked`) until the list
// is built again.
void ExpectStateOfFile(const TState& state, const TState& file, const std::vector<bool>& marked) {
    const TPPM &a = state.LoadedPPM, &b = file.LoadedPPM;
    EXPECT_EQ(a.FlashStart, b.FlashStart);
    EXPECT_EQ(a.FlashEnd, b.FlashEnd);
    EXPECT_EQ(a.FreeBytes, b.FreeBytes);
    EXPECT_EQ(a.ChunkCount, b.ChunkCount);
    EXPECT_EQ(a.SubSectionCount, b.SubSectionCount);
    EXPECT_EQ(a.BlockCount, b.BlockCount);
    EXPECT_EQ(a.HeaderSize, b.HeaderSize);
    EXPECT_EQ(a.TextOffset, b.TextOffset);
    EXPECT_EQ(a.NameEnd, b.NameEnd);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Region, b.Region);
    EXPECT_EQ(a.Header, b.Header);
    EXPECT_EQ(a.Prefix, b.Prefix);
    EXPECT_EQ(a.Trailer, b.Trailer);
    EXPECT_EQ(a.Payload, b.Payload.Copy());
    ASSERT_EQ(state.Chunks.size(), file.Chunks.size());
    for (size_t k = 0; k < state.Chunks.size(); ++k) {
        SCOPED_TRACE(k);
        const TChnk &x = state.Chunks[k], &y = file.Chunks[k];
        EXPECT_EQ(x.Index, y.Index);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.TypeText, y.TypeText);
        EXPECT_EQ(x.Length, y.Length);
        EXPECT_EQ(x.Checksum, y.Checksum);
        EXPECT_EQ(x.Modified, y.Modified);
        EXPECT_EQ(x.Data, y.Data.Copy());
    }
    ASSERT_EQ(state.SectionTable.size(), file.SectionTable.size());
    for (size_t k = 0; k < state.SectionTable.size(); ++k) {
        const TSectionEntry &x = state.SectionTable[k], &y = file.SectionTable[k];
        EXPECT_TRUE(x.Checksum == y.Checksum && x.Length == y.Length && x.Name == y.Name && x.TypeText == y.TypeText &&
                    x.SubCount == y.SubCount)
            << "section " << k;
    }
    ASSERT_EQ(state.SubSections.size(), file.SubSections.size());
    for (size_t s = 0; s < state.SubSections.size(); ++s) {
        const TSubSections &x = state.SubSections[s], &y = file.SubSections[s];
        EXPECT_TRUE(x.Section == y.Section && x.Head == y.Head && x.Length == y.Length && x.Name == y.Name &&
                    x.DataOffset == y.DataOffset)
            << "sub-section " << s;
        EXPECT_EQ(Bytes(SubSectionData(state, x)), Bytes(SubSectionData(file, y))) << "sub-section " << s;
    }
    EXPECT_EQ(state.ResourceCount, file.ResourceCount);
    EXPECT_EQ(state.AnimTableOffset, file.AnimTableOffset);
    EXPECT_EQ(state.AnimChunk, file.AnimChunk);
    ASSERT_EQ(state.Resources.size(), file.Resources.size());
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        SCOPED_TRACE(r);
        const TResource x = state.Resources[r], y = file.Resources[r];
        EXPECT_EQ(x.Ident, y.Ident);
        EXPECT_EQ(x.Offset, y.Offset);
        EXPECT_EQ(x.DataFlag, y.DataFlag);
        EXPECT_EQ(x.StartPos, y.StartPos);
        EXPECT_EQ(x.EndPos, y.EndPos);
        EXPECT_EQ(x.Size, y.Size);
        EXPECT_EQ(x.X, y.X);
        EXPECT_EQ(x.Y, y.Y);
        EXPECT_EQ(x.Kind, y.Kind);
        EXPECT_FALSE(y.Changed);
        EXPECT_EQ(x.Changed, marked[r]);
        EXPECT_EQ(x.Bytes, y.Bytes.Copy());
    }
}

struct TSettleCase {
    const char* Name;
    std::function<void(TSession&, const test::TTempDir&)> Edit; // one or more steps of the history
    size_t Undone = 0; // steps taken back before the save (the history keeps them to do again)
    bool Other = false; // the table stored against its byte order, a sub-section after COMM
};

// The sample file, or one whose ANIM chunk stores its table in reverse and keeps a sub-section after COMM, with
// a chunk of sub-sections after it (their places in the image move with the ANIM chunk's length).
TBytes FileFor(const TSettleCase& c) {
    if (!c.Other) return test::SampleFlashFile(Entries());
    test::TImageShape shape;
    shape.Chunks = {test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", test::Text("x"))}}),
                    test::AnimChunk(Entries(), {3, 2, 1, 0}, {test::SubSection("XTRA", test::Text("trailing"))}),
                    test::Chunk({.Name = "FONT", .Body = {test::SubSection("GLYP", test::Text("glyphs")),
                                                          test::SubSection("KERN", test::Text("pairs!"))}}),
                    test::DummyChunk()};
    return test::FlashFile(test::Image(shape));
}

std::vector<TSettleCase> Cases() {
    auto replace = [](size_t row, const std::string& file) {
        return [row, file](TSession& session, const test::TTempDir& dir) {
            ASSERT_EQ(session.Replace(row, dir.Write(file, DataFile(file))).Outcome, TOutcome::Done);
        };
    };
    return {
        {"row 0 by a shorter file", replace(0, "gif87a_32x24.gif")},
        {"a middle row by a longer file", replace(2, "jpeg_baseline_240x320.jpg")},
        {"the last row by an odd-sized m3g, then a flag",
         [](TSession& session, const test::TTempDir& dir) {
             ASSERT_EQ(session.Replace(3, dir.Write("s.m3g", test::Text("\xAB" "JSR184\xBB odd"))).Outcome,
                       TOutcome::Done);
             ASSERT_EQ(session.SetFlag(1, 0x55), TOutcome::Done);
         }},
        {"two rows and a flag, the last row taken back before the save",
         [](TSession& session, const test::TTempDir& dir) {
             ASSERT_EQ(session.Replace(1, dir.Write("a.png", DataFile("png_rgba_48x48.png"))).Outcome, TOutcome::Done);
             ASSERT_EQ(session.SetFlag(0, 9), TOutcome::Done);
             ASSERT_EQ(session.Replace(3, dir.Write("b.gif", DataFile("gif87a_32x24.gif"))).Outcome, TOutcome::Done);
         },
         1},
        {"a middle row, from a table stored in reverse", replace(1, "png_palette_64x48.png"), 0, true},
        {"a flag, then row 0 by a longer file, from a table stored in reverse",
         [](TSession& session, const test::TTempDir& dir) {
             ASSERT_EQ(session.SetFlag(2, 3), TOutcome::Done);
             ASSERT_EQ(session.Replace(0, dir.Write("big.jpg", DataFile("jpeg_baseline_240x320.jpg"))).Outcome,
                       TOutcome::Done);
         },
         0, true},
    };
}

// The file a save of the state would write, from a copy: the session's state is untouched.
TBytes FileOf(const TState& state, const test::TTempDir& dir) {
    TState copy = state;
    EXPECT_EQ(Save(copy, dir.File("probe.ppm")).Outcome, TOutcome::Done);
    return test::ReadFile(dir.File("probe.ppm"));
}

// The file at `path` opened and listed, its ANIM chunk rebuilt from the table as read.
TState RebuiltOpened(const std::string& path) {
    TState state;
    EXPECT_EQ(Open(state, path), TOutcome::Done);
    EXPECT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    RebuildAnimChunk(state, state.AnimChunk);
    return state;
}

TEST(Settle, TheSavedStateIsTheSavedFilesAndUndoStaysExact) {
    for (const bool jobs : {false, true}) {
        for (const TSettleCase& c : Cases()) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(jobs ? "as the window's jobs" : "at once");
            test::TTempDir dir;
            const TBytes opened = FileFor(c);
            const std::string path = dir.Write("phone.ppm", opened);
            TSession session;
            ASSERT_EQ(session.Open(path), TOutcome::Done);
            ASSERT_EQ(session.List().Outcome, TOutcome::Done);
            const TBytesIdentity image = session.State().LoadedPPM.Payload.Identity();
            const std::string crc = session.State().LoadedPPM.CRC;

            // The file after each step of the history, the opened one first.
            c.Edit(session, dir);
            const size_t steps = session.HistorySize();
            for (size_t i = 0; i < steps; ++i) ASSERT_TRUE(session.Undo().Done);
            std::vector<TBytes> files{FileOf(session.State(), dir)};
            ASSERT_EQ(files[0], opened);
            for (size_t i = 0; i < steps; ++i) {
                ASSERT_TRUE(session.Redo().Done);
                files.push_back(FileOf(session.State(), dir));
            }
            for (size_t i = 0; i < c.Undone; ++i) ASSERT_TRUE(session.Undo().Done);
            const size_t at = steps - c.Undone;

            std::vector<bool> marked;
            for (size_t r = 0; r < session.State().Resources.size(); ++r)
                marked.push_back(session.State().Resources.Changed(r));
            ASSERT_NE(std::count(marked.begin(), marked.end(), true), 0);

            std::string written;
            if (jobs) {
                // The window rebuilds before its dialog, then writes; each job on a copy of the state.
                auto prepare = session.BeginPrepareSave();
                prepare->Run();
                ASSERT_TRUE(session.Finish(*prepare));
                auto save = session.BeginSave(dir.File("saved.ppm"));
                save->Run();
                ASSERT_TRUE(session.Finish(*save));
                written = save->Result.Path;
            } else {
                written = session.Save(dir.File("saved.ppm")).Path;
            }
            ASSERT_EQ(test::ReadFile(written), files[at]);
            EXPECT_FALSE(session.Modified());

            TState file;
            ASSERT_EQ(Open(file, written), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(file).Outcome, TOutcome::Done);
            ExpectStateOfFile(session.State(), file, marked);
            // Built again, the list shows the saved file's table.
            ASSERT_EQ(session.List().Outcome, TOutcome::Done);
            ExpectStateOfFile(session.State(), file, std::vector<bool>(marked.size(), false));
            EXPECT_EQ(session.State().LoadedPPM.FileName, path);
            EXPECT_EQ(session.State().LoadedPPM.CRC, crc);
            // Run at once, the bytes opened are gone when Save returns; from a job, on a thread of their own.
            if (!jobs) {
                EXPECT_FALSE(image.Alive());
            }

            // The whole history back and forth from the saved point, the saved point found again. Back at the
            // opened file, the next save writes its table as a rebuild does, in row order: the bytes opened
            // for a table stored in that order, the same rows laid out anew for one stored otherwise (the chunk
            // as it was stored went with the image before the save).
            files[0] = FileOf(RebuiltOpened(path), dir);
            EXPECT_EQ(files[0] == opened, !c.Other);
            for (size_t step = at; step > 0; --step) {
                ASSERT_TRUE(session.Undo().Done);
                EXPECT_EQ(FileOf(session.State(), dir), files[step - 1]) << "undone to step " << step - 1;
            }
            EXPECT_TRUE(session.Modified());
            for (size_t step = 1; step < files.size(); ++step) {
                ASSERT_TRUE(session.Redo().Done);
                EXPECT_EQ(FileOf(session.State(), dir), files[step]) << "done again to step " << step;
                EXPECT_EQ(session.Modified(), step != at);
            }
        }
    }
}

} // namespace
} // namespace tessaro
