// Pictures as they come from cameras and editors: JPEGs without the JFIF marker (an Exif segment first, or no
// APP segment at all), their lossless fix, GIFs with an empty logical screen, and the mark of rows whose bytes
// are not what their kind says.
#include <gtest/gtest.h>

#include <functional>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/io/errors.hpp"
#include "core/edit/kind_check.hpp"
#include "core/format/picture.hpp"
#include "core/inspect/verify.hpp"
#include "core/edit/workbench.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::DataFile;
using test::TAnimEntry;
using test::TJpegHead;

// Runs the callable and returns the text of any TDecodeError it throws. Other exceptions pass
// through and fail the test. A run that throws nothing returns a fixed text that matches none of
// the expected messages, so the equality checks still fail.
std::string DecodeErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const TDecodeError& error) {
        return error.what();
    }
    return "no TDecodeError";
}

// ---- GIF with an empty logical screen -----------------------------------------------------------------------

TEST(ZeroScreenGif, TakesTheFirstFramesSizeAtTheTopLeftCorner) {
    struct TCase {
        const char* Name;
        TBytes Gif;
        int32_t Width, Height;
        uint8_t Alpha; // of every pixel: the extension makes colour 0 transparent
    };
    // The logical screen is 0 wide and 10 high, with a 3 x 2 frame at the corner. 0x3B, the GIF
    // trailer, ends the stream.
    TBytes zeroBy10 = test::GifWithFrame(0, 10, 3, 2, test::GifZeroRun(6));
    zeroBy10.push_back(0x3B);
    // The placed-frame case shows that the frame's offset is dropped from the size. The 0 x 10
    // case shows that one zero dimension is enough to take the frame's size.
    const std::vector<TCase> cases = {
        {"frame at the corner", test::ZeroScreenGif(5, 3), 5, 3, 255},
        {"frame placed at (2, 1)", test::ZeroScreenGif(5, 3, 2, 1), 5, 3, 255},
        {"extension before the frame", test::ZeroScreenGif(4, 6, 0, 0, true), 4, 6, 0},
        {"screen 0 x 10", zeroBy10, 3, 2, 255},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The size reader, the list's GetPictureSize (Kind 1 for GIF), the check and the full
        // decode must all agree on the frame's size.
        const TPictureSize size = ReadPictureSize(TPictureFormat::Gif, c.Gif);
        EXPECT_EQ(size.Width, c.Width);
        EXPECT_EQ(size.Height, c.Height);
        const TPictureInfo info = GetPictureSize(c.Gif);
        EXPECT_EQ(info.Kind, 1);
        EXPECT_EQ(info.Width, c.Width);
        EXPECT_EQ(info.Height, c.Height);
        EXPECT_NO_THROW(CheckPicture(TPictureFormat::Gif, c.Gif));
        const TPicture picture = DecodePicture(TPictureFormat::Gif, c.Gif);
        ASSERT_EQ(picture.Width, c.Width);
        ASSERT_EQ(picture.Height, c.Height);
        ASSERT_EQ(picture.Rgba.size(), static_cast<size_t>(c.Width * c.Height * 4));
        // Every pixel is checked. Opaque pixels must also have a red channel of 10, so a misplaced
        // frame would show up as pixels of another colour.
        for (size_t at = 0; at < picture.Rgba.size(); at += 4) {
            ASSERT_EQ(picture.Rgba[at + 3], c.Alpha) << "pixel " << at / 4;
            if (c.Alpha == 255) {
                ASSERT_EQ(picture.Rgba[at], 10) << "pixel " << at / 4;
            }
        }
    }
}

TEST(ZeroScreenGif, WithoutAUsableFrameFailsWithGiflibsText) {
    // Six signature bytes, seven zero screen bytes and the trailer, with no image descriptor
    // between them.
    TBytes noFrame = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B};
    TBytes cutExtension = test::ZeroScreenGif(4, 6, 0, 0, true);
    // Cut at 16 bytes, which ends the stream inside the extension block.
    cutExtension.resize(16);
    TBytes strayByte = test::ZeroScreenGif(4, 4);
    // Byte 13 is the first byte after the 6-byte signature and the 7-byte screen descriptor. Zero
    // there starts no known record.
    strayByte[13] = 0x00;
    const std::vector<std::pair<TBytes, std::string>> cases = {
        {noFrame, "No Image Descriptor detected"},
        {cutExtension, "Failed to read from given file"},
        {strayByte, "Wrong record type detected"},
        {test::ZeroScreenGif(0, 4), "Picture is empty: 0 x 4 pixels"},
    };
    for (const auto& entry : cases) {
        // Named, not bound: clang 14's lambdas cannot capture structured bindings.
        const TBytes& gif = entry.first;
        const std::string& message = entry.second;
        SCOPED_TRACE(message);
        // A frame of zero width passes the list's size read as an empty picture. Only decoding and
        // checking refuse it.
        if (message.starts_with("Picture is empty")) {
            EXPECT_EQ(GetPictureSize(gif).Width, 0); // the list shows it empty; only the decode refuses it
        } else {
            EXPECT_EQ(DecodeErrorOf([&] { GetPictureSize(gif); }), message);
        }
        // Decoding and checking must fail with exactly the same text as the size read.
        EXPECT_EQ(DecodeErrorOf([&] { DecodePicture(TPictureFormat::Gif, gif); }), message);
        EXPECT_EQ(DecodeErrorOf([&] { CheckPicture(TPictureFormat::Gif, gif); }), message);
    }
}

// ---- JPEG without the JFIF marker ---------------------------------------------------------------------------

struct TJpegCase {
    const char* Name;
    TBytes Jpeg;
    bool Lossless; // the JFIF segment leaves the decoded pixels as they were
};

// Only the RGB-component file is marked as changed by the fix. The CMYK file with an Adobe segment
// is expected to decode the same before and after.
std::vector<TJpegCase> JpegsWithoutJfif() {
    return {
        {"Exif first (tests/data)", DataFile("jpeg_exif_64x48.jpg"), true},
        {"Exif first, 4:2:0 colour", test::EncodeColourJpeg(40, 24, TJpegHead::Exif), true},
        {"no APP segment", test::EncodeColourJpeg(33, 17, TJpegHead::None), true},
        {"CMYK with an Adobe segment", DataFile("jpeg_cmyk_32x32.jpg"), true},
        {"RGB components", test::EncodeColourJpeg(24, 16, TJpegHead::Rgb), false},
    };
}

TEST(Jfif, MissingMarkerMakesKindZeroAndTheSegmentMakesAPicture) {
    for (const TJpegCase& c : JpegsWithoutJfif()) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(JfifMissing(c.Jpeg));
        // Without the marker, the list reports Kind 0 and no size, even for valid pictures.
        const TPictureInfo before = GetPictureSize(c.Jpeg);
        EXPECT_EQ(before.Kind, 0);
        EXPECT_EQ(before.Width, 0);
        const TPicture original = DecodePicture(TPictureFormat::Jpeg, c.Jpeg);

        // The fix inserts an 18-byte APP0 segment right after the two start bytes. That is the
        // marker, a length word of 0x10 covering the length and a 14-byte payload, which is why
        // the first 20 bytes are fixed.
        const TBytes fixed = WithJfifHeader(c.Jpeg);
        ASSERT_EQ(fixed.size(), c.Jpeg.size() + 18);
        EXPECT_EQ(TBytes(fixed.begin(), fixed.begin() + 20),
                  (TBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
        // Everything after the start marker follows unchanged, an Exif segment first where there was one.
        EXPECT_EQ(TBytes(fixed.begin() + 20, fixed.end()), TBytes(c.Jpeg.begin() + 2, c.Jpeg.end()));
        EXPECT_FALSE(JfifMissing(fixed));
        const TPictureInfo after = GetPictureSize(fixed);
        EXPECT_EQ(after.Kind, 3);
        EXPECT_EQ(after.Width, original.Width);
        EXPECT_EQ(after.Height, original.Height);

        // JfifHeaderIsLossless must predict what the pixel comparison below finds.
        EXPECT_EQ(JfifHeaderIsLossless(c.Jpeg), c.Lossless);
        const TPicture decoded = DecodePicture(TPictureFormat::Jpeg, fixed);
        // RGB components read as YCbCr under JFIF: the check above is what keeps such a file from the fix.
        EXPECT_EQ(decoded.Rgba == original.Rgba, c.Lossless);
        // JfifStateOf takes a kind, the bytes and whether the fix is asked for. Kind 3 gives
        // Missing without the fix, and Added or NotAddable with it, depending on losslessness.
        EXPECT_EQ(JfifStateOf(3, c.Jpeg, false), TJfifState::Missing);
        EXPECT_EQ(JfifStateOf(3, c.Jpeg, true), c.Lossless ? TJfifState::Added : TJfifState::NotAddable);
        EXPECT_EQ(JfifStateOf(0, c.Jpeg, true), TJfifState::Present); // a .nif is taken as it is named
    }
    // When the marker is already there, WithJfifHeader returns the bytes unchanged and no state
    // other than Present arises.
    const TBytes jfif = DataFile("jpeg_baseline_240x320.jpg");
    EXPECT_FALSE(JfifMissing(jfif));
    EXPECT_EQ(WithJfifHeader(jfif), jfif);
    EXPECT_EQ(JfifStateOf(3, jfif, true), TJfifState::Present);
}

TEST(Jfif, WarningNamesTheFilesAndWhatTheListAndPhoneMakeOfThem) {
    // An empty list gives no warning at all. Two or more files are listed below the text, one per
    // line, each indented four spaces.
    EXPECT_EQ(JfifMissingWarning({}), "");
    const std::string one = JfifMissingWarning({"IMG_0042.jpg"});
    EXPECT_TRUE(one.starts_with("IMG_0042.jpg has no JFIF marker at bytes 6 to 10.")) << one;
    EXPECT_NE(one.find("\"nif\", 0 x 0, without a preview"), std::string::npos) << one;
    EXPECT_NE(one.find("the phone"), std::string::npos) << one;
    const std::string two = JfifMissingWarning({"0008.jpg", "0013.jpg"});
    EXPECT_NE(two.find("\n    0008.jpg\n    0013.jpg\n"), std::string::npos) << two;
    EXPECT_NE(JfifNotAddableText("rgb.jpg").find("rgb.jpg: the JFIF header was not added"), std::string::npos);
}

TEST(Jfif, StateOfAFileBeforeItsReplacement) {
    test::TTempDir dir;
    const TBytes exif = DataFile("jpeg_exif_64x48.jpg");
    TBytes damaged = exif;
    damaged.resize(60);
    const std::vector<std::pair<std::string, TBytes>> present = {
        {"exif.nif", exif}, {"jfif.jpg", DataFile("jpeg_grey_40x40.jpg")}, {"cut.jpg", damaged}};
    // The extension is matched without regard to case, so .JPG is read and checked.
    EXPECT_EQ(JfifStateOfFile(dir.Write("exif.JPG", exif)), TJfifState::Missing);
    EXPECT_EQ(JfifStateOfFile(dir.Write("rgb.jpg", test::EncodeColourJpeg(8, 8, TJpegHead::Rgb))),
              TJfifState::NotAddable);
    // A .nif name, a JPEG that already has the marker, and an Exif JPEG cut to 60 bytes all report
    // Present.
    for (const auto& [name, bytes] : present) EXPECT_EQ(JfifStateOfFile(dir.Write(name, bytes)), TJfifState::Present) << name;
    EXPECT_EQ(JfifStateOfFile(dir.File("exif.gif2.jpgx")), TJfifState::Present); // refused by name, never read
    EXPECT_THROW(JfifStateOfFile(dir.File("missing.jpg")), TFileError);
}

// ---- Replacement, Save and reopening ----------------------------------------------------------------------------

std::vector<TAnimEntry> Entries() {
    // Four rows, with idents 6, 7, 11 and 12. Row 2 (ident 11, shown as N/P 000B) holds a text
    // blob, so it starts out as a nif row.
    return {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 7, .Bytes = DataFile("gif87a_32x24.gif")},
            {.Ident = 11, .Bytes = test::Text("a nif-ish blob")},
            {.Ident = 12, .Bytes = DataFile("jpeg_baseline_240x320.jpg")}};
}

struct TReopened {
    TState State;
    TVerifyReport Report;
};
// Saves, reopens the path Save reports, rebuilds the resource list and verifies the written file.
// The expectations are non-fatal, so a failed step still returns the partly filled result.
TReopened SaveAndReopen(TState& state, const std::string& path) {
    TReopened r;
    const std::string out = Save(state, path).Path;
    EXPECT_EQ(Open(r.State, out), TOutcome::Done);
    EXPECT_EQ(BuildResourceList(r.State).Outcome, TOutcome::Done);
    r.Report = VerifyFile(out);
    return r;
}

TEST(Jfif, ReplacementWarnsOrFixesAndTheSavedFileShowsTheOutcome) {
    for (const TJpegCase& c : JpegsWithoutJfif()) {
        for (const bool addJfif : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (addJfif ? ", with the fix" : ", as it is"));
            test::TTempDir dir;
            TState state;
            ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::SampleFlashFile(Entries()))), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            const TPicture original = DecodePicture(TPictureFormat::Jpeg, c.Jpeg);

            const TReplaceResult r = ReplaceResource(state, 2, dir.Write("photo.jpg", c.Jpeg), {.AddJfif = addJfif});
            ASSERT_EQ(r.Outcome, TOutcome::Done);
            // The fix takes effect only when it is asked for and the file survives it unchanged.
            // Otherwise the original bytes go in as they are.
            const bool fixed = addJfif && c.Lossless;
            EXPECT_EQ(r.Jfif, fixed ? TJfifState::Added : addJfif ? TJfifState::NotAddable : TJfifState::Missing);
            // The stored size grows by exactly the 18 bytes of the inserted segment.
            EXPECT_EQ(r.S, c.Jpeg.size() + (fixed ? 18 : 0));
            // Until Save the row shows what the name says, and is marked when its bytes say otherwise.
            EXPECT_EQ(state.Resources[2].Kind, 3);
            EXPECT_EQ(state.Resources[2].X, original.Width);
            EXPECT_EQ(RowKindMismatch(state.Resources, 2), !fixed);

            const TReopened again = SaveAndReopen(state, dir.File("out.ppm"));
            const TResource row = again.State.Resources[2];
            EXPECT_EQ(row.Kind, fixed ? 3 : 0);
            EXPECT_EQ(row.X, fixed ? original.Width : 0);
            EXPECT_EQ(row.Y, fixed ? original.Height : 0);
            EXPECT_EQ(RowKindMismatch(again.State.Resources, 2), !fixed);
            EXPECT_TRUE(again.Report.Ok());
            // An unfixed row gives exactly one warning, and a warning still leaves the report Ok.
            ASSERT_EQ(again.Report.WarningCount(), fixed ? 0u : 1u);
            if (fixed) {
                EXPECT_EQ(DecodePicture(TPictureFormat::Jpeg, row.Bytes).Rgba, original.Rgba);
            } else {
                const TDiagnostic& d = again.Report.Problems[0];
                EXPECT_NE(d.Where().find("row 2 (N/P 000B)"), std::string::npos) << d.Where();
                EXPECT_EQ(d.What, "the bytes look like a jpg picture but are listed as \"nif\"; the phone will "
                                  "most likely not show them as a picture");
                EXPECT_EQ(d.Expected, "the JFIF marker 4A 46 49 46 00 at bytes 6 to 10");
            }
        }
    }
}

TEST(ZeroScreenGif, ReplacesAResourceAndListsWithTheFramesSize) {
    test::TTempDir dir;
    TState state;
    ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::SampleFlashFile(Entries()))), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    // The blank-screen GIF, with a 7 x 5 frame at (3, 3), goes into row 0. The row takes the
    // frame's size and keeps it through Save and reopening.
    const TReplaceResult r = ReplaceResource(state, 0, dir.Write("blank.gif", test::ZeroScreenGif(7, 5, 3, 3)));
    ASSERT_EQ(r.Outcome, TOutcome::Done);
    // Non-JPEG replacements always report Present.
    EXPECT_EQ(r.Jfif, TJfifState::Present);
    EXPECT_EQ(state.Resources[0].X, 7);
    EXPECT_EQ(state.Resources[0].Y, 5);
    const TReopened again = SaveAndReopen(state, dir.File("out.ppm"));
    EXPECT_EQ(again.State.Resources[0].Kind, 1);
    EXPECT_EQ(again.State.Resources[0].X, 7);
    EXPECT_EQ(again.State.Resources[0].Y, 5);
    EXPECT_TRUE(again.Report.Problems.empty());
}

TEST(Jfif, FolderReplacementNamesEveryFileWithoutTheMarker) {
    for (const bool addJfif : {false, true}) {
        SCOPED_TRACE(addJfif ? "with the fix" : "as they are");
        test::TTempDir dir;
        TState state;
        ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::SampleFlashFile(Entries()))), TOutcome::Done);
        ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
        const std::string folder = dir.File("set");
        // Writes every row into the folder, so that the three files written next replace existing
        // names.
        ASSERT_EQ(SaveAllResources(state, folder), TOutcome::Done);
        dir.Write("set/0013.jpg", DataFile("jpeg_exif_64x48.jpg"));               // row 3, jpg already
        dir.Write("set/0012.jpg", test::EncodeColourJpeg(16, 16, TJpegHead::Rgb)); // row 2, was a nif
        dir.Write("set/0008.gif", test::ZeroScreenGif(2, 2));                      // row 1

        // The result points into the plan: the plan must outlive it.
        const TFolderPlan plan = PlanFolderReplace(state, folder);
        // The outcomes come in row order: the GIF, then the RGB JPEG that cannot take the fix,
        // then the Exif JPEG that can. JfifMissingFiles names only the files still without the
        // marker afterwards.
        const TFolderApplyResult applied = ApplyFolderPlan(state, plan, {}, {.AddJfif = addJfif});
        ASSERT_EQ(applied.Outcome, TOutcome::Done);
        ASSERT_EQ(applied.Applied.size(), 3u);
        const std::vector<TJfifState> expected = {
            TJfifState::Present, addJfif ? TJfifState::NotAddable : TJfifState::Missing,
            addJfif ? TJfifState::Added : TJfifState::Missing};
        EXPECT_EQ(applied.Jfif, expected);
        const std::vector<std::string> missing =
            addJfif ? std::vector<std::string>{"0012.jpg"} : std::vector<std::string>{"0012.jpg", "0013.jpg"};
        EXPECT_EQ(applied.JfifMissingFiles(), missing);
        EXPECT_EQ(state.Resources[3].Kind, 3);
        // Row 3 keeps kind 3 from its name either way. It is marked only when its Exif bytes were
        // left without the marker.
        EXPECT_EQ(RowKindMismatch(state.Resources, 3), !addJfif);
    }
}

// ---- Rows whose bytes are not what their kind says --------------------------------------------------------------

TEST(KindMismatch, BytesThatLookLikeAnotherKind) {
    const TBytes exif = DataFile("jpeg_exif_64x48.jpg");
    const TBytes png = DataFile("png_rgb_64x64.png");
    TBytes brokenPng = png;
    // Zeroes the last byte of the 8-byte PNG signature.
    brokenPng[7] = 0x00;
    const TBytes m3g = test::Text("\xABJSR184\xBB scene");
    struct TCase {
        const char* Name;
        int32_t Kind;
        TBytes Bytes;
        bool Mismatch;
        // Found is the hex of the bytes where the marker or signature should be, a byte count when
        // the data is too short, or another kind's name when the bytes match that kind.
        const char* Found; // DescribeKindMismatch's Found, when marked
    };
    const std::vector<TCase> cases = {
        {"jpg with JFIF", 3, DataFile("jpeg_grey_40x40.jpg"), false, ""},
        {"gif", 1, DataFile("gif87a_32x24.gif"), false, ""},
        {"png", 2, png, false, ""},
        {"m3g", 5, m3g, false, ""},
        {"text as nif", 0, test::Text("a nif-ish blob"), false, ""},
        {"Exif jpg listed as jpg (before Save)", 3, exif, true, "45 78 69 66 00"},
        {"Exif jpg listed as nif (after Save)", 0, exif, true, "45 78 69 66 00"},
        {"JPEG too short for the marker", 0, TBytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00}, true, "nothing (5 bytes in all)"},
        {"GIF of another version", 0, test::Text("GIF90a......"), true, "47 49 46 39"},
        {"PNG signature broken", 0, brokenPng, true, "89 50 4E 47 0D 0A 1A 00"},
        {"png bytes under a .nif name", 0, png, true, "bytes of kind \"png\""},
        {"m3g bytes under a .nif name", 0, m3g, true, "bytes of kind \"m3g\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // All three checks must agree: the flag, the note's presence and the row check on a
        // one-row table built from the same bytes.
        EXPECT_EQ(KindMismatch(c.Kind, c.Bytes), c.Mismatch);
        const auto note = DescribeKindMismatch(c.Kind, c.Bytes);
        ASSERT_EQ(note.has_value(), c.Mismatch);
        if (note) {
            EXPECT_EQ(note->Found, c.Found);
        }
        const TResourceTable table{TResource{.Size = static_cast<uint32_t>(c.Bytes.size()), .Kind = c.Kind,
                                             .Bytes = TSharedBytes(c.Bytes)}};
        EXPECT_EQ(RowKindMismatch(table, 0), c.Mismatch);
    }
}

TEST(KindMismatch, VerifyWarnsOncePerRowAndStaysClean) {
    TBytes gif90 = DataFile("gif87a_32x24.gif");
    // Byte 3 is the first digit of the GIF version, so the header no longer names a known version.
    gif90[3] = '9';
    const TBytes file = test::SampleFlashFile({{.Ident = 1, .Bytes = DataFile("jpeg_exif_64x48.jpg")},
                                               {.Ident = 2, .Bytes = DataFile("jpeg_grey_40x40.jpg")},
                                               {.Ident = 3, .Bytes = gif90},
                                               {.Ident = 4, .Bytes = test::ZeroScreenGif(3, 3)}});
    // Only row 0 (the Exif JPEG) and row 2 (the altered GIF) are warned about. The JFIF JPEG and
    // the blank-screen GIF pass without notes, and warnings alone leave the report Ok.
    const TVerifyReport report = VerifyFlashBytes(file);
    EXPECT_TRUE(report.Ok());
    ASSERT_EQ(report.Problems.size(), 2u);
    EXPECT_NE(report.Problems[0].Where().find("row 0 (N/P 0001)"), std::string::npos) << report.Problems[0].Where();
    EXPECT_NE(report.Problems[1].Where().find("row 2 (N/P 0003)"), std::string::npos) << report.Problems[1].Where();
    EXPECT_EQ(report.Problems[1].What, "the bytes look like a gif picture but are listed as \"nif\"; the phone will "
                                       "most likely not show them as a picture");
}

} // namespace
} // namespace tessaro
