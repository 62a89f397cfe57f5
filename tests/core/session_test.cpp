// The session: one history for every edit, "modified" from where the history stands, one change record per
// command, and the saved bytes back exactly when the history returns to the saved point.
#include <gtest/gtest.h>

#include <functional>

#include "core/edit/session.hpp"
#include "core/format/nodes.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::DataFile;
using test::TAnimEntry;

std::vector<TAnimEntry> Entries() { return test::FourKindEntries(); }

// The tree as texts: every chunk's node and its sub-sections.
std::vector<std::string> Tree(const TState& state) {
    std::vector<std::string> texts;
    for (size_t k = 0; k < state.SectionTable.size(); ++k)
        texts.push_back(ChunkNodeText(state, k) + "/" + std::to_string(state.SectionTable[k].SubCount));
    for (size_t s = 0; s < state.SubSections.size(); ++s)
        texts.push_back(std::to_string(state.SubSections[s].Section) + ":" + SubSectionNodeText(state, s));
    return texts;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        File = test::SampleFlashFile(Entries());
        Path = Dir.Write("phone.ppm", File);
        ASSERT_EQ(Session.Open(Path), TOutcome::Done);
        ASSERT_EQ(Session.List().Outcome, TOutcome::Done);
        Session.Observe([this](const TStateChange& change) { Changes.push_back(change); });
    }
    // What Save writes now, into a file of its own.
    TBytes SaveNow(const std::string& name) {
        const TSaveResult saved = Session.Save(Dir.File(name));
        EXPECT_EQ(saved.Outcome, TOutcome::Done);
        return test::ReadFile(saved.Path);
    }
    std::string Picture(const std::string& name) const { return Dir.Write(name, DataFile(name)); }
    // Opens and lists, in place of the sample, a file of the given ANIM chunk.
    void OpenWithAnim(const TBytes& anim) {
        test::TImageShape shape;
        shape.Chunks = {test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", test::Text("x"))}}), anim,
                        test::DummyChunk()};
        File = test::FlashFile(test::Image(shape));
        Path = Dir.Write("anim.ppm", File);
        ASSERT_EQ(Session.Open(Path), TOutcome::Done);
        ASSERT_EQ(Session.List().Outcome, TOutcome::Done);
        Changes.clear();
    }
    // An ANIM chunk of one more resource, and the same with a sub-section after COMM.
    std::string LongerAnim(bool withTrailing) const {
        std::vector<TAnimEntry> more = Entries();
        more.push_back({.Ident = 10, .Bytes = DataFile("png_palette_64x48.png")});
        std::vector<TBytes> after;
        if (withTrailing) after.push_back(test::SubSection("XTRA", test::Text("trailing")));
        return Dir.Write("longer.bin", test::AnimChunk(more, {}, after));
    }

    test::TTempDir Dir;
    TBytes File;
    std::string Path;
    TSession Session;
    std::vector<TStateChange> Changes;
};

TEST_F(SessionTest, ModifiedIsWhereTheHistoryStandsAgainstTheSavedPoint) {
    EXPECT_FALSE(Session.Modified());
    ASSERT_EQ(Session.SetFlag(1, 5), TOutcome::Done);
    EXPECT_TRUE(Session.Modified());
    EXPECT_TRUE(Session.Undo().Done);
    EXPECT_FALSE(Session.Modified()); // back at the opened file
    EXPECT_TRUE(Session.Redo().Done);
    EXPECT_TRUE(Session.Modified());
    SaveNow("a.ppm");
    EXPECT_FALSE(Session.Modified());
    EXPECT_TRUE(Session.Undo().Done);
    EXPECT_TRUE(Session.Modified()); // the saved file holds the flag
    EXPECT_TRUE(Session.Redo().Done);
    EXPECT_FALSE(Session.Modified());

    // An edit after undoing past the saved point cuts the saved point away: modified until the next save.
    EXPECT_TRUE(Session.Undo().Done);
    ASSERT_EQ(Session.Replace(0, Picture("gif87a_32x24.gif")).Outcome, TOutcome::Done);
    EXPECT_TRUE(Session.Undo().Done);
    EXPECT_TRUE(Session.Modified());
    SaveNow("b.ppm");
    EXPECT_FALSE(Session.Modified());

    // A refused edit changes nothing, the modified state included.
    EXPECT_EQ(Session.Replace(0, Picture("png_rgb_64x64.png") + ".txt").Outcome, TOutcome::BadFile);
    EXPECT_FALSE(Session.Modified());
}

TEST_F(SessionTest, StepsBeyondTheHistoryLimitLeaveTheFileModifiedUntilSaved) {
    for (size_t i = 0; i <= TSession::HistoryLimit; ++i) ASSERT_EQ(Session.SetFlag(1, uint32_t(i % 2)), TOutcome::Done);
    EXPECT_EQ(Session.HistorySize(), TSession::HistoryLimit);
    while (Session.CanUndo()) ASSERT_TRUE(Session.Undo().Done);
    // The first step is gone: the state is not the opened file, whatever the flags say.
    EXPECT_TRUE(Session.Modified());
    SaveNow("saved.ppm");
    EXPECT_FALSE(Session.Modified());
}

TEST_F(SessionTest, UndoBackToTheSavedPointMakesSaveWriteTheSavedBytes) {
    // Back to the opened file.
    ASSERT_EQ(Session.Replace(2, Picture("jpeg_baseline_240x320.jpg")).Outcome, TOutcome::Done);
    ASSERT_EQ(Session.ImportAnim(1, LongerAnim(true)), TOutcome::Done);
    ASSERT_TRUE(Session.Undo().Done);
    ASSERT_TRUE(Session.Undo().Done);
    EXPECT_FALSE(Session.Modified());
    EXPECT_EQ(SaveNow("opened.ppm"), File);

    // Back to a later save, across edits of every kind.
    ASSERT_EQ(Session.Replace(0, Picture("gif87a_32x24.gif")).Outcome, TOutcome::Done);
    const TBytes saved = SaveNow("first.ppm");
    ASSERT_EQ(Session.SetFlag(3, 9), TOutcome::Done);
    ASSERT_EQ(Session.ImportNode({0, 0}, Dir.Write("sub.bin", test::Text("new text bytes"))).Outcome,
              TTransferOutcome::Done);
    ASSERT_EQ(Session.Replace(1, Picture("png_rgba_48x48.png")).Outcome, TOutcome::Done);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Session.Undo().Done);
    EXPECT_FALSE(Session.Modified());
    EXPECT_EQ(SaveNow("second.ppm"), saved);
}

TEST_F(SessionTest, EachCommandTellsOneChangeNamingWhatChanged) {
    const std::string longer = LongerAnim(true);
    struct TCase {
        const char* Name;
        std::function<bool()> Run; // true when the command changed something
        std::function<void(const TStateChange&)> Check;
    };
    const std::vector<TCase> cases{
        {"replace", [&] { return Session.Replace(1, Picture("png_rgba_48x48.png")).Outcome == TOutcome::Done; },
         [](const TStateChange& c) {
             EXPECT_TRUE(c.Rows && c.FirstRow == 1 && c.LastRow == 3 && c.Room && c.Modified);
             EXPECT_FALSE(c.Table);
         }},
        {"flag", [&] { return Session.SetFlag(2, 4) == TOutcome::Done; },
         [](const TStateChange& c) { EXPECT_TRUE(c.Rows && c.FirstRow == 2 && c.LastRow == 2 && c.Modified); }},
        {"refused flag", [&] { return Session.SetFlag(99, 4) == TOutcome::Done; }, {}},
        {"undo", [&] { return Session.Undo().Done; },
         [](const TStateChange& c) { EXPECT_TRUE(c.Rows && c.FirstRow == 2 && c.LastRow == 2); }},
        {"redo", [&] { return Session.Redo().Done; }, [](const TStateChange& c) { EXPECT_TRUE(c.Rows && c.FirstRow == 2); }},
        {"save", [&] { return Session.Save(Dir.File("s.ppm")).Outcome == TOutcome::Done; },
         [](const TStateChange& c) {
             EXPECT_TRUE(c.Saved);
             EXPECT_FALSE(c.Modified);
             // The image was made anew: every chunk's bytes are views of it, and the table was read again
             // from it with the same rows, only their marks gone.
             EXPECT_EQ(c.Chunks, (std::vector<size_t>{0, 1, 2, 3}));
             EXPECT_TRUE(c.Rows && c.FirstRow == 0 && c.LastRow == 3 && c.Rewritten && c.Rewritten->empty());
             EXPECT_FALSE(c.Table);
         }},
        {"ANIM import", [&] { return Session.ImportAnim(1, longer) == TOutcome::Done; },
         [](const TStateChange& c) {
             EXPECT_TRUE(c.Table && c.Room && c.Modified);
             EXPECT_EQ(c.Chunks, std::vector<size_t>{1});
         }},
        {"undo of the import", [&] { return Session.Undo().Done; },
         [](const TStateChange& c) {
             EXPECT_TRUE(c.Table);
             EXPECT_EQ(c.Chunks, std::vector<size_t>{1});
             EXPECT_FALSE(c.Modified);
         }},
        {"node import", [&] { return Session.ImportNode({2, 0}, Dir.Write("n.bin", test::Text("node"))).Outcome ==
                                     TTransferOutcome::Done; },
         [](const TStateChange& c) { EXPECT_EQ(c.Chunks, std::vector<size_t>{2}); }},
        {"refused node import", [&] { return Session.ImportNode({9, {}}, longer).Outcome == TTransferOutcome::Done; }, {}},
        {"list", [&] { return Session.List().Outcome == TOutcome::Done; },
         [](const TStateChange& c) { EXPECT_TRUE(c.Table); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Changes.clear();
        const uint64_t generation = Session.Generation();
        const bool changed = c.Run();
        ASSERT_EQ(Changes.size(), changed ? 1u : 0u);
        EXPECT_EQ(Session.Generation(), changed ? generation + 1 : generation);
        if (!changed) continue;
        EXPECT_EQ(Changes[0].Generation, Session.Generation());
        EXPECT_EQ(Changes[0].Modified, Session.Modified());
        c.Check(Changes[0]);
    }
    // Nothing left to take back: no change, no new generation.
    while (Session.CanUndo()) ASSERT_TRUE(Session.Undo().Done);
    Changes.clear();
    const uint64_t generation = Session.Generation();
    EXPECT_FALSE(Session.Undo().Done);
    EXPECT_TRUE(Changes.empty());
    EXPECT_EQ(Session.Generation(), generation);
}

TEST_F(SessionTest, ImportsKeepTheTreeAndTheListInStepWithTheChunk) {
    const std::vector<std::string> before = Tree(Session.State());
    ASSERT_EQ(Session.ImportAnim(1, LongerAnim(true)), TOutcome::Done);
    // The tree is the one a fresh open of the saved file shows; the list was read again from the new bytes.
    TSession reopened;
    ASSERT_EQ(reopened.Open(Session.Save(Dir.File("imported.ppm")).Path), TOutcome::Done);
    EXPECT_EQ(Tree(Session.State()), Tree(reopened.State()));
    EXPECT_NE(Tree(Session.State()), before);
    EXPECT_EQ(Session.State().Resources.size(), 5u);
    ASSERT_TRUE(Session.Undo().Done);
    EXPECT_EQ(Tree(Session.State()), before);
    EXPECT_EQ(Session.State().Resources.size(), 4u);
    ASSERT_TRUE(Session.Redo().Done);
    EXPECT_EQ(Tree(Session.State()), Tree(reopened.State()));
    EXPECT_EQ(Session.State().Resources.size(), 5u);
}

TEST_F(SessionTest, AFolderReplacementIsOneStepOfTheHistory) {
    ASSERT_EQ(Session.SetFlag(0, 3), TOutcome::Done);
    const std::string folder = Dir.File("work");
    ASSERT_EQ(SaveAllResources(Session.State(), folder), TOutcome::Done);
    const TBytes withFlag = SaveNow("flag.ppm");
    Dir.Write("work/0008.gif", DataFile("gif89a_transparent_40x30.gif"));
    Dir.Write("work/0010.jpg", DataFile("jpeg_progressive_120x90.jpg"));
    const TFolderPlan plan = PlanFolderReplace(Session.State(), folder);
    ASSERT_EQ(plan.Replacements().size(), 2u);
    Changes.clear();
    const TFolderApplyResult applied = Session.ApplyFolder(plan);
    ASSERT_EQ(applied.Outcome, TOutcome::Done);
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_TRUE(Changes[0].Rows && Changes[0].FirstRow == 1);
    EXPECT_EQ(Session.HistorySize(), 2u); // the flag's step stays
    EXPECT_TRUE(Session.State().Resources.Changed(1) && Session.State().Resources.Changed(3));
    ASSERT_TRUE(Session.Undo().Done);
    EXPECT_FALSE(Session.State().Resources.Changed(1) || Session.State().Resources.Changed(3));
    EXPECT_FALSE(Session.Modified());
    EXPECT_EQ(SaveNow("back.ppm"), withFlag);
    ASSERT_TRUE(Session.Undo().Done); // the flag, before the folder
    EXPECT_EQ(Session.State().Resources.DataFlag(0), 0u);
}

TEST_F(SessionTest, ASubSectionImportKeepsThePendingTableEditsInOneStep) {
    OpenWithAnim(test::AnimChunk(Entries(), {}, {test::SubSection("XTRA", test::Text("trailing"))}));
    const TNodeAddress xtra{1, 1};
    const TBytes picture = DataFile("png_rgba_48x48.png");
    const TBytes data = test::Text("the imported sub-section");
    auto bytes = [](TByteView view) { return TBytes(view.begin(), view.end()); };
    // What a save of the session holds, opened again: row 2 and the sub-section after COMM.
    auto saved = [&](const std::string& name, const TBytes& row2, const TBytes& sub) {
        SCOPED_TRACE(name);
        TSession reopened;
        SaveNow(name);
        ASSERT_EQ(reopened.Open(Dir.File(name)), TOutcome::Done);
        ASSERT_EQ(reopened.List().Outcome, TOutcome::Done);
        const TState& state = reopened.State();
        ASSERT_EQ(state.Resources.size(), 4u);
        for (size_t r = 0; r < 4; ++r)
            EXPECT_EQ(bytes(state.Resources.BytesOf(r)), r == 2 ? row2 : Entries()[r].Bytes) << r;
        EXPECT_EQ(bytes(NodeBytes(state, xtra).Bytes), sub);
    };

    ASSERT_EQ(Session.Replace(2, Picture("png_rgba_48x48.png")).Outcome, TOutcome::Done);
    const size_t length = Session.State().Chunks[1].Length;
    ASSERT_EQ(Session.ImportNode(xtra, Dir.Write("xtra.bin", data)).Outcome, TTransferOutcome::Done);
    EXPECT_EQ(Session.HistorySize(), 2u);
    EXPECT_EQ(Session.State().Chunks[1].Length, length + 16); // "trailing" (8 bytes) became 24
    // The list on show was read again from the new bytes: the replacement is in them.
    ASSERT_EQ(Session.State().Resources.size(), 4u);
    EXPECT_EQ(bytes(Session.State().Resources.BytesOf(2)), picture);
    saved("imported.ppm", picture, data);

    // One undo: the replacement pending again as it was (marked, not yet in the chunk), the old sub-section.
    Changes.clear();
    ASSERT_TRUE(Session.Undo().Done);
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_TRUE(Changes[0].Table && Changes[0].Modified);
    EXPECT_TRUE(Session.State().Resources.Changed(2));
    EXPECT_TRUE(Session.State().Chunks[1].Modified);
    EXPECT_EQ(Session.State().Chunks[1].Length, length);
    EXPECT_TRUE(Session.Modified());
    saved("undone.ppm", picture, test::Text("trailing"));
    // The replacement itself is the step before.
    ASSERT_TRUE(Session.Undo().Done);
    saved("opened.ppm", Entries()[2].Bytes, test::Text("trailing"));
    ASSERT_TRUE(Session.Redo().Done);
    ASSERT_TRUE(Session.Redo().Done);
    saved("redone.ppm", picture, data);
}

TEST_F(SessionTest, ASubSectionImportThatWouldLosePendingEditsIsRefused) {
    // COMM's length word ends before its one entry, which the tree walks as a sub-section ("KKKK", 12 bytes);
    // the chunk Save writes holds the entry inside COMM, and no such sub-section.
    TBytes anim = test::AnimChunk({{.Ident = 0x77, .Bytes = {}, .DataFlag = 0x4B4B4B4B, .Offset = 12}});
    test::SetLE32(anim, 24, 20);
    test::FixChunkSum(anim);
    OpenWithAnim(anim);
    ASSERT_EQ(SubSectionPlaces(Session.State(), 1).size(), 3u);
    ASSERT_EQ(Session.Replace(0, Picture("gif87a_32x24.gif")).Outcome, TOutcome::Done);
    const TState before = Session.State();
    const uint64_t generation = Session.Generation();
    Changes.clear();

    const TTransferResult result = Session.ImportNode({1, 1}, Dir.Write("x.bin", test::Text("data")));
    EXPECT_EQ(result.Outcome, TTransferOutcome::PendingEdits);
    EXPECT_EQ(TransferText(result), "The resource table's unsaved edits cannot be written into the chunk before the "
                                    "import (the sub-section would not stay where it is); nothing was changed");
    EXPECT_TRUE(Changes.empty());
    EXPECT_EQ(Session.Generation(), generation);
    EXPECT_EQ(Session.HistorySize(), 1u);
    const TState& state = Session.State();
    EXPECT_EQ(state.Chunks[1].Data, before.Chunks[1].Data);
    EXPECT_EQ(state.Chunks[1].Length, before.Chunks[1].Length);
    EXPECT_TRUE(state.Chunks[1].Modified && state.Resources.Changed(0));
    EXPECT_EQ(state.LoadedPPM.FreeBytes, before.LoadedPPM.FreeBytes);
    // COMM stays where it is in the chunk Save writes: an import into it goes ahead.
    EXPECT_EQ(Session.ImportNode({1, 0}, Dir.Write("comm.bin", TBytes(8, 0))).Outcome, TTransferOutcome::Done);
}

TEST_F(SessionTest, OpeningAnotherFileStartsAFreshHistory) {
    ASSERT_EQ(Session.SetFlag(0, 3), TOutcome::Done);
    Changes.clear();
    ASSERT_EQ(Session.Open(Path), TOutcome::Done);
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_TRUE(Changes[0].Opened);
    EXPECT_FALSE(Session.Modified());
    EXPECT_FALSE(Session.CanUndo());
    EXPECT_FALSE(Session.Listed());
    // A refused open leaves no image and nothing to take back.
    EXPECT_EQ(Session.Open(Dir.Write("junk.ppm", test::Text("not a flash file"))), TOutcome::UnknownFlashHeader);
    EXPECT_FALSE(Session.State().IsOpen());
    EXPECT_FALSE(Session.Modified());
}

} // namespace
} // namespace tessaro
