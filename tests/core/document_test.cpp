// The shared commands: open, list, edits, save, extraction, export and import.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/io/errors.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"
#include "support/invariants.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;

using test::DataFile;

std::vector<TAnimEntry> SampleEntries() {
    return {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 0x0100000A, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 11, .Bytes = test::Text("a nif-ish blob")},
            {.Ident = 12, .Bytes = DataFile("jpeg_baseline_240x320.jpg")}};
}

struct TOpened {
    test::TTempDir Dir;
    std::string Path;
    TBytes File;
    TState State;
};

void OpenSample(TOpened& o, const TBytes& file) {
    o.File = file;
    o.Path = o.Dir.Write("phone.ppm", file);
    ASSERT_EQ(Open(o.State, o.Path), TOutcome::Done);
}

TEST(Open, OutcomesAndNoImageAfterFailure) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    EXPECT_TRUE(o.State.IsOpen());
    EXPECT_EQ(o.State.LoadedPPM.CRC, HexText(CRC32(o.File), 8));
    const auto texts = StatusTexts(o.State);
    EXPECT_EQ(texts[0], "phone.ppm");
    EXPECT_EQ(texts[2], "PPM: Test phone (c) Nokia");
    EXPECT_EQ(texts[3].substr(0, 9), "Reg: EURO");

    struct Case {
        const char* what;
        TBytes file;
        TOutcome outcome;
    };
    TBytes badPpm = test::FlashFile(TBytes(100, 1));
    TBytes noText = test::FlashFile(test::Text(std::string("\0MPP", 4) + std::string(600, 'x')));
    for (const Case& c : {Case{"flash signature", TBytes{0xB2, 0x00, 0x00, 0x01, 'r'}, TOutcome::UnknownFlashHeader},
                          Case{"image signature", badPpm, TOutcome::BadPPM},
                          Case{"no TEXT", noText, TOutcome::TextNotFound}}) {
        SCOPED_TRACE(c.what);
        TState state = o.State;
        const std::string path = o.Dir.Write("bad.ppm", c.file);
        EXPECT_EQ(Open(state, path), c.outcome);
        EXPECT_FALSE(state.IsOpen());
        EXPECT_TRUE(state.Resources.empty());
        EXPECT_EQ(state.LoadedPPM.FileName, path);
        EXPECT_EQ(state.LoadedPPM.FileSize, static_cast<int64_t>(c.file.size()));
        // A file without the flash signature is refused on its first bytes, before it is read for the CRC.
        EXPECT_EQ(state.LoadedPPM.CRC,
                  c.outcome == TOutcome::UnknownFlashHeader ? "" : HexText(CRC32(c.file), 8));
    }
}

// A callback stops an open by throwing TCancelled, at whichever stage it is called: the exception comes through as
// it is (no failure to show), nothing after it runs, and no image stays open.
TEST(Open, StoppedByACallback) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    for (const std::string stage : {"reading", "header", "records"}) {
        SCOPED_TRACE(stage);
        TState state = o.State;
        std::vector<std::string> called;
        TOpenCallbacks callbacks;
        auto reached = [&](const std::string& now) {
            called.push_back(now);
            if (now == stage) throw TCancelled();
        };
        callbacks.Reading = [&](uint64_t, uint64_t) { reached("reading"); };
        callbacks.HeaderRead = [&](const TPPM&) { reached("header"); };
        callbacks.Progress = [&](uint64_t, uint64_t) { reached("records"); };
        EXPECT_THROW(Open(state, o.Path, callbacks), TCancelled);
        EXPECT_EQ(called.back(), stage);
        EXPECT_EQ(std::count(called.begin(), called.end(), stage), 1);
        EXPECT_FALSE(state.IsOpen());
        EXPECT_TRUE(state.Resources.empty());
    }
}

// Panels 2 and 3 show the name and region only when the image has the name's marker; without it both keep " ".
TEST(Open, NameAndRegionPanelsNeedTheNameMarker) {
    for (const std::string name : {"Phone (c) Nokia", "Phone without its marker", ""}) {
        SCOPED_TRACE(name);
        test::TImageShape shape;
        shape.Name = name;
        shape.Chunks = {test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", test::Text("x"))}}),
                        test::AnimChunk({})};
        TOpened o;
        OpenSample(o, test::FlashFile(test::Image(shape)));
        const auto texts = StatusTexts(o.State);
        const bool marked = name == "Phone (c) Nokia";
        EXPECT_EQ(texts[2], marked ? "PPM: Phone (c) Nokia" : " ");
        EXPECT_EQ(texts[3].substr(0, 9), marked ? "Reg: EURO" : " ");
    }
}

// The one quote of this message follows "wrong"; none opens it.
TEST(Open, SomethingWrongText) {
    EXPECT_EQ(OutcomeText(TOutcome::SomethingWrong, 3), "Something wrong\"s happened :-(  i:=3");
}

TEST(Save, UnchangedFileComesBackByteForByte) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    ASSERT_EQ(BuildResourceList(o.State).Outcome, TOutcome::Done);
    const TSaveResult saved = Save(o.State, o.Dir.File("copy"));
    ASSERT_EQ(saved.Outcome, TOutcome::Done);
    EXPECT_EQ(saved.Path, o.Dir.File("copy.ppm"));
    EXPECT_EQ(test::ReadFile(saved.Path), o.File);
    EXPECT_EQ(o.State.CurrentResourceFile, saved.Path);

    // Records cut differently, under a wrong count whose two halves differ, are written back as 16384-byte
    // records from FlashStart with the right count: the builder's own cutting of the same image.
    std::vector<TAnimEntry> entries = SampleEntries();
    entries.push_back({.Ident = 13, .Bytes = TBytes(20000, 0x3C)});
    const TBytes image = test::SampleImage(entries);
    TOpened odd;
    OpenSample(odd, test::FlashFile(image, {.RecordCount = 0x00770077,
                                            .Cuts = {100, 0, 16384, static_cast<uint32_t>(image.size() - 16484)}}));
    const TSaveResult resaved = Save(odd.State, odd.Dir.File("recut.ppm"));
    ASSERT_EQ(resaved.Outcome, TOutcome::Done);
    EXPECT_EQ(test::ReadFile(resaved.Path), test::FlashFile(image));
    EXPECT_EQ(odd.State.LoadedPPM.BlockCount, static_cast<int32_t>((image.size() + 16383) / 16384));
}

// Records that span chunk boundaries, a chunk of odd length and an odd trailer: the record checksums must
// take every byte at its place in the image, not in its chunk.
TEST(Save, RecordsSpanningChunksComeBackByteForByte) {
    std::vector<TAnimEntry> entries = SampleEntries();
    TBytes blob(3 * 16384 + 5);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 131 + 7);
    entries.push_back({.Ident = 13, .Bytes = blob});
    test::TImageShape shape;
    shape.Chunks.push_back(
        test::Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {test::SubSection("LANG", test::Text("x"))}}));
    shape.Chunks.push_back(test::AnimChunk(entries));
    // A blank name ends the walk; its odd stored length (3 short of its terminator's end) puts the trailer
    // at an odd image offset.
    shape.Chunks.push_back(
        test::Chunk({.Name = "", .Body = {test::SubSection("DATA", TBytes(9000, 0x5A))}, .LengthWord = 9045}));
    shape.Chunks.push_back(TBytes(blob.begin(), blob.begin() + 16384 + 3)); // the trailer, odd too
    TOpened o;
    OpenSample(o, test::FlashFile(test::Image(shape)));
    ASSERT_FALSE(o.State.LoadedPPM.Trailer.empty());
    const TSaveResult saved = Save(o.State, o.Dir.File("copy.ppm"));
    ASSERT_EQ(saved.Outcome, TOutcome::Done);
    EXPECT_EQ(test::ReadFile(saved.Path), o.File);
    EXPECT_EQ(BuildFlashFile(o.State, AssembleImage(o.State)), o.File);
}

// The command-line tool writes the rebuilt ANIM chunk from its pieces (head, entries, each resource's bytes
// where they lie, fill, kept sub-sections, terminator) and so the flash records from views that split at odd
// places: the file must be the one the window writes from the chunk put together.
TEST(Save, WrittenFromPiecesEqualsTheAssembledFile) {
    // Many small resources of odd lengths between large ones, so that chunk words and 16384-byte records
    // straddle pieces at every offset.
    std::vector<TAnimEntry> entries = SampleEntries();
    for (uint32_t i = 0; i < 40; ++i) entries.push_back({.Ident = 20 + i, .Bytes = TBytes(1 + i * 7 % 23, uint8_t(i * 37 + 1))});
    TBytes blob(2 * 16384 + 5);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 131 + 7);
    entries.push_back({.Ident = 90, .Bytes = blob, .DataFlag = 3});
    entries.push_back({.Ident = 91, .Bytes = test::Text("seven b")});

    const TBytes text = test::Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {test::SubSection("LANG", test::Text("x"))}});
    const TBytes font = test::Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {test::SubSection("GLYF", TBytes(4001, 9))}});
    const TBytes extra = test::SubSection("XTRA", test::Text("kept after COMM, 33 bytes long...."));
    const TBytes odd = test::SubSection("ODD1", test::Text("x"));
    const TBytes blank = test::Chunk({.Name = "", .Body = {test::SubSection("DATA", TBytes(9000, 0x5A))}, .LengthWord = 9045});
    std::vector<size_t> shuffled(entries.size());
    for (size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = (i * 7 + 3) % shuffled.size();
    struct TLayout {
        const char* What;
        std::vector<TBytes> Chunks; // after TEXT
        TBytes Tail;
    };
    const std::vector<TLayout> layouts{
        {"ANIM last", {test::AnimChunk(entries)}, {}},
        {"other chunks after ANIM", {test::AnimChunk(entries), font, test::DummyChunk()}, {}},
        {"ANIM without terminator", {test::AnimChunk(entries, {}, {}, false), font, test::DummyChunk()}, {}},
        {"sub-sections after COMM", {test::AnimChunk(entries, {}, {extra, odd}), font}, {}},
        // A terminator is a sub-section like any other where it does not close the chunk.
        {"terminator before a sub-section", {test::AnimChunk(entries, {}, {test::Terminator(), odd}), font}, {}},
        {"table order not byte order", {test::AnimChunk(entries, shuffled), font}, {}},
        {"blank-named chunk and trailer", {test::AnimChunk(entries), font, blank}, TBytes(blob.begin(), blob.begin() + 16387)},
    };

    test::TTempDir files;
    TBytes grown(40001);
    for (size_t i = 0; i < grown.size(); ++i) grown[i] = static_cast<uint8_t>(i * 17 + 3);
    const std::string growing = files.Write("grown.nif", grown);
    const std::string shrinking = files.Write("small.nif", test::Text("tiny!"));
    const std::string picture = files.Write("pic.gif", DataFile("gif89a_transparent_40x30.gif"));
    const size_t last = entries.size() - 1, large = entries.size() - 2;
    struct TEdit {
        const char* What;
        std::function<void(TState&)> Apply;
    };
    const std::vector<TEdit> edits{
        {"replace growing", [&](TState& s) { ASSERT_EQ(ReplaceResource(s, 5, growing).Outcome, TOutcome::Done); }},
        {"replace shrinking", [&](TState& s) { ASSERT_EQ(ReplaceResource(s, large, shrinking).Outcome, TOutcome::Done); }},
        {"flag", [&](TState& s) { ASSERT_EQ(SetDataFlag(s, 7, 0xA5A5A5A5), TOutcome::Done); }},
        {"several, row 0 and the last among them",
         [&](TState& s) {
             ASSERT_EQ(ReplaceResource(s, 0, picture).Outcome, TOutcome::Done);
             ASSERT_EQ(ReplaceResource(s, 9, growing).Outcome, TOutcome::Done);
             ASSERT_EQ(ReplaceResource(s, large, shrinking).Outcome, TOutcome::Done);
             ASSERT_EQ(ReplaceResource(s, last, shrinking).Outcome, TOutcome::Done);
             ASSERT_EQ(SetDataFlag(s, 2, 7), TOutcome::Done);
         }},
        // Bytes that lie in the chunk, but elsewhere (as a shared resource's would): rows 4 and 27 are 1 byte each.
        {"a row given another row's stored bytes",
         [](TState& s) {
             TResource shared = s.Resources[4];
             shared.Bytes = s.Resources[27].Bytes;
             s.Resources.Set(4, shared);
             s.Chunks[static_cast<size_t>(s.AnimChunk)].Modified = true;
         }},
        {"nothing", [](TState&) {}},
    };

    for (const TLayout& layout : layouts) {
        test::TImageShape shape;
        shape.Chunks.push_back(text);
        shape.Chunks.insert(shape.Chunks.end(), layout.Chunks.begin(), layout.Chunks.end());
        TBytes image = test::Image(shape);
        image.insert(image.end(), layout.Tail.begin(), layout.Tail.end());
        // An odd flash start: the addresses are the records', whatever their alignment.
        TOpened o;
        OpenSample(o, test::FlashFile(image, {.FlashStart = 0x01000003, .FlashEnd = 0x01200000}));
        for (const TEdit& edit : edits) {
            SCOPED_TRACE(std::string(layout.What) + ", " + edit.What);
            TState pieces = o.State, whole = o.State;
            ASSERT_EQ(BuildResourceList(pieces).Outcome, TOutcome::Done);
            ASSERT_EQ(BuildResourceList(whole).Outcome, TOutcome::Done);
            edit.Apply(pieces);
            edit.Apply(whole);
            const int anim = FindChunk(whole, "ANIM");

            const TSaveResult saved = Save(pieces, o.Dir.File("pieces.ppm"), TSaveMode::WriteOnly);
            ASSERT_EQ(saved.Outcome, TOutcome::Done);
            ASSERT_EQ(PrepareSave(whole), TOutcome::Done);
            const TBytes assembled = AssembleImage(whole);
            const TBytes expected = BuildFlashFile(whole, assembled);
            EXPECT_EQ(test::ReadFile(saved.Path), expected);
            EXPECT_EQ(pieces.LoadedPPM.BlockCount, static_cast<int32_t>((assembled.size() + 16383) / 16384));
            // Read back, the file holds the table as edited: a piece out of place would show here, whichever
            // way the chunk was written.
            TState back;
            ASSERT_EQ(Open(back, saved.Path), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(back).Outcome, TOutcome::Done);
            ASSERT_EQ(back.Resources.size(), pieces.Resources.size());
            for (size_t r = 0; r < back.Resources.size(); ++r) {
                SCOPED_TRACE(r);
                EXPECT_TRUE(std::ranges::equal(back.Resources.BytesOf(r), pieces.Resources.BytesOf(r)));
                EXPECT_EQ(back.Resources.DataFlag(r), pieces.Resources.DataFlag(r));
                EXPECT_EQ(back.Resources.Ident(r), pieces.Resources.Ident(r));
            }
            EXPECT_TRUE(std::ranges::equal(AnimTrailingSubSections(back.Chunks[static_cast<size_t>(anim)]),
                                           AnimTrailingSubSections(o.State.Chunks[static_cast<size_t>(anim)])));
            // The checksum word, summed over the pieces, is the builder's sum of the chunk put together.
            const TBytes chunk = whole.Chunks[static_cast<size_t>(anim)].Data.Copy();
            EXPECT_EQ(ReadLE32(chunk, 0), test::WordSum(TByteView(chunk).subspan(4)));
            EXPECT_EQ(ReadLE32(chunk, 4), chunk.size());

            // The edits stay pending: a window's save of the same state afterwards writes the same file, and the
            // chunk exported from its pieces is the one put together.
            const bool edited = edit.What != std::string("nothing");
            EXPECT_EQ(pieces.Chunks[static_cast<size_t>(anim)].Modified, edited);
            if (edited) {
                EXPECT_EQ(RebuiltAnimChunk(pieces, anim), chunk);
            }
            ASSERT_EQ(ExportChunk(pieces, static_cast<size_t>(anim), o.Dir.File("anim.bin")), TOutcome::Done);
            EXPECT_EQ(test::ReadFile(o.Dir.File("anim.bin")), chunk);
            const TSaveResult again = Save(pieces, o.Dir.File("again.ppm"));
            ASSERT_EQ(again.Outcome, TOutcome::Done);
            EXPECT_EQ(test::ReadFile(again.Path), expected);
        }
    }
}

TEST(Save, RecordCutting) {
    for (size_t size : {size_t{100}, size_t{16384}, size_t{16385}, size_t{32768}, size_t{16384 + 7}}) {
        SCOPED_TRACE(size);
        TState state;
        state.LoadedPPM.Header = test::FlashFile({}, {.HeaderSize = 32, .F4Place = 20, .FlashStart = 0x1000});
        state.LoadedPPM.FlashStart = 0x1000;
        TBytes image(size);
        for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 31 + 1);
        const TBytes file = BuildFlashFile(state, image);
        const size_t records = (size + 16383) / 16384;
        EXPECT_EQ(ReadBE32(file, 32 - 6), records);
        // The builder makes the same records from the same image independently.
        EXPECT_EQ(file, test::FlashFile(image, {.HeaderSize = 32, .F4Place = 20, .FlashStart = 0x1000}));
        EXPECT_EQ(ReadBE32(file, 32 + 14), 0x1000u);
        if (records == 2) {
            EXPECT_EQ(ReadBE32(file, 32 + 19 + 16384 + 14), 0x1000u + 16384);
        }
    }
    TState tiny;
    tiny.LoadedPPM.Header = {0xB2, 0, 0, 0, 0};
    EXPECT_THROW(BuildFlashFile(tiny, TBytes(10)), TFormatError);
}

TEST(Save, PathRules) {
    EXPECT_EQ(SavePath("/a/b/name"), "/a/b/name.ppm");
    EXPECT_EQ(SavePath("/a/b/name."), "/a/b/name");
    EXPECT_EQ(SavePath("/a/b/name.ppm."), "/a/b/name.ppm");
    EXPECT_EQ(SavePath("/a/b.c/name.bin"), "/a/b.c/name.bin");
    EXPECT_EQ(SavePath("/a/b.c/name"), "/a/b.c/name.ppm");
}

TEST(Replace, SameSizeChangesOnlyThatResourceAndTheChecksum) {
    TOpened o;
    auto entries = SampleEntries();
    const TBytes replacement = DataFile("png_palette_64x48.png");
    entries[2].Bytes.resize((replacement.size() + 3) & ~size_t{3}, 'z'); // row 2 has room for it exactly
    OpenSample(o, test::SampleFlashFile(entries));
    ASSERT_EQ(BuildResourceList(o.State).Outcome, TOutcome::Done);
    const uint32_t freeBefore = o.State.LoadedPPM.FreeBytes;

    const TReplaceResult r = ReplaceResource(o.State, 2, o.Dir.Write("new.PNG", replacement));
    ASSERT_EQ(r.Outcome, TOutcome::Done);
    EXPECT_EQ(r.D, 0);
    EXPECT_EQ(r.Kind, 2);
    ASSERT_TRUE(r.Picture);
    EXPECT_EQ(o.State.Resources[2].X, 64);
    EXPECT_TRUE(o.State.Resources[2].Changed);
    EXPECT_EQ(o.State.LoadedPPM.FreeBytes, freeBefore);

    const std::string out = Save(o.State, o.Dir.File("out.ppm")).Path;
    TState again;
    ASSERT_EQ(Open(again, out), TOutcome::Done);
    TState before;
    ASSERT_EQ(Open(before, o.Path), TOutcome::Done);
    const int anim = FindChunk(again, "ANIM");
    const TBytes a = before.Chunks[anim].Data.Copy();
    const TBytes b = again.Chunks[anim].Data.Copy();
    ASSERT_EQ(a.size(), b.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) differing.push_back(i);
    ASSERT_FALSE(differing.empty());
    // Only the checksum word and the replaced resource's bytes differ.
    ASSERT_EQ(BuildResourceList(before).Outcome, TOutcome::Done);
    const size_t start = 40 + 12 * 4 + before.Resources[0].Size + before.Resources[1].Size;
    for (size_t i : differing) EXPECT_TRUE(i < 4 || (i >= start && i < start + before.Resources[2].Size)) << i;
    EXPECT_EQ(again.LoadedPPM.FreeBytes, freeBefore);
}

TEST(Replace, EditsSurviveSaveAndReopen) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    ASSERT_EQ(BuildResourceList(o.State).Outcome, TOutcome::Done);
    ASSERT_EQ(ReplaceResource(o.State, 0, o.Dir.Write("pic.gif", DataFile("gif89a_transparent_40x30.gif"))).Outcome,
              TOutcome::Done);
    ASSERT_EQ(ReplaceResource(o.State, 1, o.Dir.Write("scene.m3g", test::Text("\xABJSR184\xBB scene, 21 by"))).Outcome,
              TOutcome::Done);
    ASSERT_EQ(SetDataFlag(o.State, 3, 1), TOutcome::Done);
    ASSERT_EQ(SetDataFlag(o.State, 1, 0), TOutcome::Done);
    const TState edited = o.State;
    const uint32_t shownFree = o.State.LoadedPPM.FreeBytes;

    const std::string out = Save(o.State, o.Dir.File("edited.ppm")).Path;
    TState again;
    ASSERT_EQ(Open(again, out), TOutcome::Done);
    EXPECT_EQ(again.LoadedPPM.FreeBytes, shownFree);
    ASSERT_EQ(BuildResourceList(again).Outcome, TOutcome::Done);
    ASSERT_EQ(again.Resources.size(), edited.Resources.size());
    for (size_t i = 0; i < edited.Resources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.Resources[i].Bytes, edited.Resources[i].Bytes);
        EXPECT_EQ(again.Resources[i].DataFlag, edited.Resources[i].DataFlag);
        EXPECT_EQ(again.Resources[i].Ident, edited.Resources[i].Ident);
        EXPECT_EQ(again.Resources[i].Offset, edited.Resources[i].Offset);
        EXPECT_FALSE(again.Resources[i].Changed);
    }
    EXPECT_EQ(again.Resources[0].Kind, 1);
    EXPECT_EQ(again.Resources[1].Kind, 5);
    EXPECT_EQ(again.Resources[1].Size, 24u); // 21 bytes raised to a multiple of 4
}

// Every refusal leaves the state, and any existing output file, exactly as they were.
TEST(Replace, RefusalsChangeNothing) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    ASSERT_EQ(BuildResourceList(o.State).Outcome, TOutcome::Done);
    struct Case {
        const char* name;
        TBytes bytes;
        uint32_t freeBytes;
        bool throws;
        TOutcome outcome;
    };
    const TBytes png = DataFile("png_rgb_64x64.png");
    // The growth of the chunk, found with room to spare; one byte less room must refuse it.
    TState probe = o.State;
    test::SetRoom(probe, 1 << 20);
    const auto growth = static_cast<uint32_t>(ReplaceResource(probe, 2, o.Dir.Write("pic.png", png)).D);
    ASSERT_GT(growth, 0u);
    const std::vector<Case> cases{
        {"photo.jpeg", png, 1 << 20, false, TOutcome::BadFile},
        {"font.ttf", png, 1 << 20, false, TOutcome::BadFile},
        {"pic.gif.bak", png, 1 << 20, false, TOutcome::BadFile},
        {"noextension", png, 1 << 20, false, TOutcome::BadFile},
        {"pic.gif2", png, 1 << 20, false, TOutcome::BadFile},
        {"pic.png", png, growth - 1, false, TOutcome::NoFreeSpace},
        {"broken.png", TBytes(png.begin(), png.begin() + 30), 1 << 20, true, TOutcome::Done},
        {"empty.gif", {}, 1 << 20, true, TOutcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TState state = o.State;
        test::SetRoom(state, c.freeBytes);
        const TState before = state;
        const std::string path = o.Dir.Write(c.name, c.bytes);
        if (c.throws) {
            EXPECT_THROW(ReplaceResource(state, 2, path), TDecodeError);
        } else {
            EXPECT_EQ(ReplaceResource(state, 2, path).Outcome, c.outcome);
        }
        EXPECT_EQ(state.LoadedPPM.FreeBytes, before.LoadedPPM.FreeBytes);
        EXPECT_EQ(state.Chunks[1].Length, before.Chunks[1].Length);
        EXPECT_FALSE(state.Chunks[1].Modified);
        EXPECT_EQ(state.Resources[2].Bytes, before.Resources[2].Bytes);
        EXPECT_EQ(state.Resources[3].Offset, before.Resources[3].Offset);
    }
    // Exactly enough room passes, and the room falls by the growth.
    TState state = o.State;
    test::SetRoom(state, growth);
    ASSERT_EQ(ReplaceResource(state, 2, o.Dir.Write("pic.png", png)).Outcome, TOutcome::Done);
    EXPECT_EQ(state.LoadedPPM.FreeBytes, 0u);
    EXPECT_EQ(state.Resources[3].Offset, o.State.Resources[3].Offset + state.Resources[2].Size - o.State.Resources[2].Size);

    // No ANIM chunk: nothing is written, an existing output file stays.
    TState none;
    const std::string existing = o.Dir.Write("existing.ppm", test::Text("keep me"));
    EXPECT_EQ(Save(none, existing).Outcome, TOutcome::AnimNotFound);
    EXPECT_EQ(test::ReadFile(existing), test::Text("keep me"));
    EXPECT_EQ(BuildResourceList(none).Outcome, TOutcome::AnimNotFound);
}

TEST(Extract, FileNamesAndContents) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    ASSERT_EQ(BuildResourceList(o.State).Outcome, TOutcome::Done);
    EXPECT_EQ(ResourceFileName(o.State.Resources[0], false), "0006.png");
    EXPECT_EQ(ResourceFileName(o.State.Resources[0], true), "0007.png");
    EXPECT_EQ(ResourceFileName(o.State.Resources[1], true), "0011.gif"); // top byte ignored
    TResource big;
    big.Ident = 9999;
    EXPECT_EQ(ResourceFileName(big, true), "10000.nif");

    const std::string folder = o.Dir.File("Extract/Resource/Anim");
    std::vector<uint64_t> progress;
    ASSERT_EQ(SaveAllResources(o.State, folder, [&](uint64_t done, uint64_t) { progress.push_back(done); }),
              TOutcome::Done);
    EXPECT_EQ(progress, (std::vector<uint64_t>{1, 2, 3, 4, 4})); // the last: once more before the names
    EXPECT_EQ(test::ReadFile(folder + "/0013.jpg"), DataFile("jpeg_baseline_240x320.jpg"));
    EXPECT_EQ(test::ReadFile(folder + "/0012.nif"), test::Text("a nif-ish blob"));
    ASSERT_EQ(SaveResource(o.State, 3, o.Dir.File("one")), TOutcome::Done);
    EXPECT_EQ(test::ReadFile(o.Dir.File("one")), DataFile("jpeg_baseline_240x320.jpg"));
    EXPECT_EQ(SaveResource(o.State, 9, o.Dir.File("none")), TOutcome::RowOutOfRange);
    EXPECT_THROW(SaveResource(o.State, 0, o.Dir.File("no/such/folder/x")), TFileError);
}

TEST(Transfer, ExportImportRoundTripAndRoomTest) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    const size_t anim = static_cast<size_t>(FindChunk(o.State, "ANIM"));
    const TBytes original = o.State.Chunks[anim].Data.Copy();
    const std::string bin = o.Dir.File("ANIM.bin");
    ASSERT_EQ(ExportChunk(o.State, anim, bin), TOutcome::Done);
    EXPECT_EQ(test::ReadFile(bin), original);

    // Importing the chunk's own bytes passes even with no room at all, and changes nothing.
    TState state = o.State;
    test::SetRoom(state, 0);
    ASSERT_EQ(ImportChunk(state, anim, bin), TOutcome::Done);
    EXPECT_EQ(state.Chunks[anim].Data, original);
    EXPECT_EQ(state.LoadedPPM.FreeBytes, 0u);

    // The rounded length is what is tested: 1 byte more needs 4 free bytes. (The last sub-section takes the
    // byte, and the length word the padded size, so that the chunk still reads back.)
    TBytes longer = original;
    longer.push_back(0xEE);
    WriteLE32(longer, 4, static_cast<uint32_t>(original.size() + 4));
    WriteLE32(longer, original.size() - 16 + 4, 17);
    const std::string longBin = o.Dir.Write("long.bin", longer);
    test::SetRoom(state, 3);
    EXPECT_EQ(ImportChunk(state, anim, longBin), TOutcome::NoFreeSpace);
    EXPECT_EQ(state.Chunks[anim].Data, original);
    test::SetRoom(state, 4);
    ASSERT_EQ(ImportChunk(state, anim, longBin), TOutcome::Done);
    EXPECT_EQ(state.LoadedPPM.FreeBytes, 0u);
    EXPECT_EQ(state.Chunks[anim].Length, original.size() + 4);
    EXPECT_EQ(ReadLE32(state.Chunks[anim].Data, 0), WordSum32(TByteView(state.Chunks[anim].Data).subspan(4)));

    EXPECT_EQ(ImportChunk(state, anim, o.Dir.Write("empty.bin", {})), TOutcome::EmptyBin);
    EXPECT_THROW(ImportChunk(state, anim, o.Dir.File("missing.bin")), TFileError);
}

TEST(Transfer, PendingEditsAreExportedAndDroppedByImport) {
    TOpened o;
    OpenSample(o, test::SampleFlashFile(SampleEntries()));
    ASSERT_EQ(BuildResourceList(o.State).Outcome, TOutcome::Done);
    const size_t anim = static_cast<size_t>(FindChunk(o.State, "ANIM"));
    const TBytes original = o.State.Chunks[anim].Data.Copy();
    ASSERT_EQ(SetDataFlag(o.State, 0, 1), TOutcome::Done);

    // Export writes the chunk as Save would, and the state does not change.
    const TState before = o.State;
    const std::string bin = o.Dir.File("edited.bin");
    ASSERT_EQ(ExportChunk(o.State, anim, bin), TOutcome::Done);
    EXPECT_TRUE(o.State.Chunks[anim].Modified);
    EXPECT_EQ(o.State.Chunks[anim].Data, original);
    TState saved = o.State;
    ASSERT_EQ(PrepareSave(saved), TOutcome::Done);
    EXPECT_EQ(test::ReadFile(bin), saved.Chunks[anim].Data);

    // Importing the original bytes drops the pending flag edit: the next save writes what was imported.
    const std::string originalBin = o.Dir.Write("original.bin", original);
    ASSERT_EQ(ImportChunk(o.State, anim, originalBin), TOutcome::Done);
    EXPECT_FALSE(o.State.Chunks[anim].Modified);
    EXPECT_EQ(o.State.AnimChunk, -1);
    const std::string out = Save(o.State, o.Dir.File("after-import.ppm")).Path;
    EXPECT_EQ(test::ReadFile(out), o.File);
}

} // namespace
} // namespace tessaro
