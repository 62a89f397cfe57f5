// The inspector's report of the file Save would write, checked from views of the state's bytes: the same
// findings, word for word, as the check of that file put together.
#include <gtest/gtest.h>

#include <functional>

#include "core/edit/document.hpp"
#include "core/inspect/verify.hpp"
#include "core/io/errors.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;

// Every field of every problem, one line each.
std::vector<std::string> Lines(const TVerifyReport& report) {
    // Joins every field of each diagnostic with " | ", so two reports give equal lists only when
    // they hold the same problems in the same order with the same wording.
    std::vector<std::string> lines;
    for (const TDiagnostic& d : report.Problems)
        lines.push_back(std::string(SeverityText(d.Severity)) + " | " + d.Where() + " | " + d.What + " | " +
                        d.Expected + " | " + d.Found);
    return lines;
}

// Pictures, and a blob that takes several records, so that chunks begin and end inside records.
std::vector<TAnimEntry> Entries(TBytes png = test::DataFile("png_rgb_64x64.png")) {
    // The blob is 40001 bytes and FlashFile cuts the image into 16384-byte records by default, so
    // this one entry alone spans at least three records. Its bytes follow i * 7 + 3, cut to 8
    // bits.
    TBytes blob(40001);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7 + 3);
    return {{.Ident = 6, .Bytes = std::move(png)},
            {.Ident = 0x0100000A, .Bytes = test::DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 11, .Bytes = std::move(blob)},
            {.Ident = 12, .Bytes = test::DataFile("jpeg_baseline_240x320.jpg")}};
}

// TEXT, the ANIM chunk built from the entries, a FONT chunk whose 20001-byte GLYF subsection also
// crosses record bounds, and the dummy chunk. The default argument makes a fresh set of entries on
// each call.
test::TImageShape Shape(const std::vector<TAnimEntry>& entries = Entries()) {
    test::TImageShape shape;
    shape.Chunks = {test::Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {test::SubSection("LANG", test::Text("hi"))}}),
                    test::AnimChunk(entries),
                    test::Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {test::SubSection("GLYF", TBytes(20001, 9))}}),
                    test::DummyChunk()};
    return shape;
}

// Each case opens a file, may edit the state, then checks that VerifySaveOf gives the same lines
// as verifying the bytes that BuildFlashFile makes from AssembleImage. It also checks
// VerifyRebuiltSaveOf against the same file built after PrepareSave.
TEST(VerifySaved, ViewsOfTheStateFindWhatTheFilePutTogetherDoes) {
    struct TCase {
        const char* Name;
        std::function<TBytes()> File;
        // A null Edit verifies the state just as opened, without a resource list.
        std::function<void(TState&, const test::TTempDir&)> Edit; // after the open
        bool Problems = false;                                  // whether the report finds any
    } cases[] = {
        {"clean", [] { return test::FlashFile(test::Image(Shape())); }, nullptr},
        {"chunk checksum",
         [] {
             // The chunk's checksum word is forced to 5 instead of the word sum that Chunk would
             // put there. With no Type given, Chunk fills the type with spaces.
             test::TImageShape s = Shape();
             s.Chunks[2] = test::Chunk({.Name = "FONT", .Body = {test::SubSection("GLYF", TBytes(20001, 9))},
                                        .ChecksumWord = 5});
             return test::FlashFile(test::Image(s));
         },
         nullptr, true},
        {"no terminator",
         [] {
             test::TImageShape s = Shape();
             // The FONT chunk ends without its 16-byte terminator.
             s.Chunks[2] = test::Chunk({.Name = "FONT", .Body = {test::SubSection("GLYF", TBytes(20001, 9))},
                                        .WithTerminator = false});
             return test::FlashFile(test::Image(s));
         },
         nullptr, true},
        {"bytes after a blank-named chunk",
         [] {
             test::TImageShape s = Shape();
             // The chunk really holds 9048 bytes: a 20-byte header, a 9012-byte subsection and a
             // 16-byte terminator. The length word 9045 is 3 short of that. The dummy chunk is
             // then replaced by 16387 loose bytes.
             s.Chunks[2] = test::Chunk({.Name = "", .Body = {test::SubSection("DATA", TBytes(9000, 0x5A))}, .LengthWord = 9045});
             s.Chunks[3] = TBytes(16387, 0x33);
             return test::FlashFile(test::Image(s));
         },
         nullptr, true},
        {"pictures that do not decode",
         [] {
             // The PNG for row 0 is cut to 60 bytes and the JPEG for row 3 to 300 bytes, so
             // neither can decode.
             TBytes png = test::DataFile("png_rgb_64x64.png");
             png.resize(60);
             std::vector<TAnimEntry> e = Entries(png);
             e[3].Bytes.resize(300);
             return test::FlashFile(test::Image(Shape(e)));
         },
         nullptr, true},
        // The chunk's bytes as they stand: the edits show once it is rebuilt.
        {"pending edits, not yet rebuilt",
         [] { return test::FlashFile(test::Image(Shape())); },
         [](TState& state, const test::TTempDir& dir) {
             // Row 0 takes a GIF89a. Nothing calls PrepareSave, so the ANIM chunk still holds the
             // bytes it had when opened.
             ASSERT_EQ(ReplaceResource(state, 0, dir.Write("new.gif", test::DataFile("gif89a_transparent_40x30.gif"))).Outcome,
                       TOutcome::Done);
         }},
        {"pending edits rebuilt",
         [] { return test::FlashFile(test::Image(Shape())); },
         [](TState& state, const test::TTempDir& dir) {
             ASSERT_EQ(ReplaceResource(state, 0, dir.Write("new.gif", test::DataFile("gif89a_transparent_40x30.gif"))).Outcome,
                       TOutcome::Done);
             // Row 2's data flag becomes 7 next to the new picture. PrepareSave then rebuilds the
             // chunk with both edits.
             ASSERT_EQ(SetDataFlag(state, 2, 7), TOutcome::Done);
             ASSERT_EQ(PrepareSave(state), TOutcome::Done);
         }},
        {"a rebuilt table holding a picture that does not decode",
         [] { return test::FlashFile(test::Image(Shape())); },
         [](TState& state, const test::TTempDir& dir) {
             // The GIF loses its last 20 bytes and goes in under a .nif name. The replacement is
             // accepted, but the rebuilt table then holds a picture that the report must flag.
             TBytes gif = test::DataFile("gif87a_32x24.gif");
             gif.resize(gif.size() - 20);
             ASSERT_EQ(ReplaceResource(state, 1, dir.Write("cut.nif", gif)).Outcome, TOutcome::Done);
             ASSERT_EQ(PrepareSave(state), TOutcome::Done);
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir dir;
        TState state;
        // Every case starts from a successful open.
        ASSERT_EQ(Open(state, dir.Write("phone.ppm", c.File())), TOutcome::Done);
        if (c.Edit) {
            // The edits address resources by row, which needs the resource list.
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            c.Edit(state, dir);
        }
        // The reference report: the file is put together in full, then verified.
        const TVerifyReport together = VerifyFlashBytes(BuildFlashFile(state, AssembleImage(state)));
        EXPECT_EQ(Lines(VerifySaveOf(state)), Lines(together));
        // On a mismatch the reference lines are printed, to show what was or was not found.
        EXPECT_EQ(together.Problems.empty(), !c.Problems) << testing::PrintToString(Lines(together));
        // With the pending edits rebuilt as pieces: what the state gives once PrepareSave has rebuilt them.
        const std::vector<std::string> rebuiltAsPieces = Lines(VerifyRebuiltSaveOf(state));
        (void)PrepareSave(state); // a file without an ANIM chunk has nothing to rebuild
        // The lines taken before PrepareSave must equal the check of the file assembled after it.
        EXPECT_EQ(rebuiltAsPieces, Lines(VerifyFlashBytes(BuildFlashFile(state, AssembleImage(state)))));
    }
}

// A state never opened, holding only a five-byte header starting 0xB2, must be refused with a
// TFormatError.
TEST(VerifySaved, RefusesWhatSaveRefuses) {
    TState tiny;
    tiny.LoadedPPM.Header = {0xB2, 0, 0, 0, 0};
    EXPECT_THROW(VerifySaveOf(tiny), TFormatError);
}

} // namespace
} // namespace tessaro
