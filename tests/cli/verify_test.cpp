// The integrity report on damaged files: each kind of damage found where it is, all of them at once, and no
// input that crashes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "cli_support.hpp"
#include "core/format/picture.hpp"
#include "core/inspect/verify.hpp"
#include "support/pictures.hpp"

namespace tessaro::test {
namespace {

constexpr size_t HeaderSize = 32;
constexpr size_t RecordSpan = 19 + 16384;

// Real pictures and a blob large enough for three data records.
std::vector<TAnimEntry> BaseEntries() {
    std::vector<TAnimEntry> entries = PictureEntries();
    TBytes blob(40000);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 13 + 1);
    entries.push_back({.Ident = 0x21, .Bytes = blob});
    return entries;
}

// TEXT, ANIM, FONT and the dummy chunk.
TImageShape BaseShape(const std::vector<TAnimEntry>& entries = BaseEntries(), const std::vector<size_t>& order = {}) {
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {SubSection("LANG", Text("hello"))}}),
                   AnimChunk(entries, order),
                   Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {SubSection("GLYF", TBytes(40, 7))}}),
                   DummyChunk()};
    return shape;
}

TBytes BaseFile() {
    return FlashFile(Image(BaseShape()));
}

// A file whose ANIM chunk is edited and then given its right checksum again.
TBytes WithAnim(const std::function<void(TBytes&)>& edit) {
    TImageShape shape = BaseShape();
    edit(shape.Chunks[1]);
    FixChunkSum(shape.Chunks[1]);
    return FlashFile(Image(shape));
}

// The base file with the bytes of resource `entry` replaced.
TBytes WithPicture(size_t entry, const TBytes& bytes) {
    std::vector<TAnimEntry> entries = BaseEntries();
    entries[entry].Bytes = bytes;
    return FlashFile(Image(BaseShape(entries)));
}

// What each problem is; a warning's text begins with "warning: ".
std::vector<std::string> Whats(const TVerifyReport& report) {
    std::vector<std::string> whats;
    for (const TDiagnostic& d : report.Problems)
        whats.push_back((d.Severity == TSeverity::Warning ? "warning: " : "") + d.What);
    return whats;
}

// Every field of every problem, one line each.
std::vector<std::string> Lines(const TVerifyReport& report) {
    std::vector<std::string> lines;
    for (const TDiagnostic& d : report.Problems)
        lines.push_back(std::string(SeverityText(d.Severity)) + " | " + d.Where() + " | " + d.What + " | " +
                        d.Expected + " | " + d.Found);
    return lines;
}

// Bytes cut every `step` bytes, each piece in a buffer of its own so that no two of them are read as one.
struct TCut {
    TCut(TByteView bytes, size_t step) {
        for (size_t at = 0; at < bytes.size(); at += step) {
            const TByteView piece = bytes.subspan(at, std::min(step, bytes.size() - at));
            Buffers.emplace_back(piece.begin(), piece.end());
        }
        for (const TBytes& buffer : Buffers) Views.emplace_back(buffer);
    }
    std::vector<TBytes> Buffers;
    std::vector<TByteView> Views;
};

// A report is clean when every problem in it is a warning.
bool OnlyWarnings(const std::vector<std::string>& whats) {
    return std::all_of(whats.begin(), whats.end(), [](const std::string& w) { return w.starts_with("warning: "); });
}

TEST(Verify, FindsEachKindOfDamageWhereItIs) {
    struct TCase {
        const char* Name;
        std::function<TBytes()> Make;
        std::vector<std::string> Whats;
        std::string Where; // of the first problem; empty when not compared
    } cases[] = {
        {"clean", [] { return BaseFile(); }, {}},
        {"flash signature",
         [] {
             auto f = BaseFile();
             f[0] = 0xB3;
             return f;
         },
         {"flash signature"},
         "flash header, file offset 0"},
        {"record type byte",
         [] {
             auto f = BaseFile();
             f[HeaderSize + RecordSpan + 3] = 0x0F;
             FixRecordHeaderSum(f, HeaderSize + RecordSpan);
             return f;
         },
         {"record type bytes (0-6 and 9)"},
         "record 1, file offset 16435"},
        {"stored data checksum",
         [] {
             auto f = BaseFile();
             f[HeaderSize + RecordSpan + 7] ^= 1;
             FixRecordHeaderSum(f, HeaderSize + RecordSpan);
             return f;
         },
         {"data checksum (bytes 7-8)"}},
        {"data byte inside the ANIM chunk",
         [] {
             auto f = BaseFile();
             f[HeaderSize + 2 * RecordSpan + 19 + 100] ^= 0x40;
             return f;
         },
         {"data checksum (bytes 7-8)", "chunk checksum word"},
         "record 2, file offset 32838"},
        {"header checksum",
         [] {
             auto f = BaseFile();
             f[HeaderSize + 18] ^= 0x55;
             return f;
         },
         {"header checksum (byte 18)"}},
        {"address",
         [] {
             auto f = BaseFile();
             f[HeaderSize + 2 * RecordSpan + 15] ^= 0x01;
             FixRecordHeaderSum(f, HeaderSize + 2 * RecordSpan);
             return f;
         },
         {"flash address"}},
        {"record count",
         [] { return FlashFile(Image(BaseShape()), {.RecordCount = 9}); },
         {"record count"},
         "flash header, file offset 26"},
        {"bytes after the last record",
         [] {
             return FlashFile(Image(BaseShape()), {.Trailing = {1, 2, 3}});
         },
         {"warning: bytes after the last record are too few for a record and are ignored"}},
        {"image larger than the flash area",
         [] { return FlashFile(Image(BaseShape()), {.FlashEnd = 0x01000000 + 1000}); },
         {"the image does not fit the flash area"}},
        {"image signature",
         [] {
             auto i = Image(BaseShape());
             i[1] = 'X';
             return FlashFile(i);
         },
         {"image signature"}},
        {"no TEXT chunk",
         [] {
             auto s = BaseShape();
             s.Chunks[0] = Chunk({.Name = "TEXU", .Type = "NOTHING!"});
             return FlashFile(Image(s));
         },
         {"no TEXT chunk"}},
        {"chunk checksum",
         [] {
             auto s = BaseShape();
             s.Chunks[0] = Chunk({.Name = "TEXT", .ChecksumWord = 5});
             return FlashFile(Image(s));
         },
         {"chunk checksum word"},
         "chunk 0 TEXT, image offset 64"},
        {"missing terminator",
         [] {
             auto s = BaseShape();
             s.Chunks[2] = Chunk({.Name = "FONT", .Body = {SubSection("GLYF", TBytes(8))}, .WithTerminator = false});
             return FlashFile(Image(s));
         },
         {"the sub-sections are not closed by the terminator"}},
        {"sub-section shorter than its header",
         [] {
             auto s = BaseShape();
             s.Chunks[2] = Chunk({.Name = "FONT", .Body = {SubSection("GLYF", TBytes(8), 0, 8)}});
             return FlashFile(Image(s));
         },
         {"sub-section length shorter than its header"}},
        {"chunk past the end of the image",
         [] {
             auto s = BaseShape();
             s.Chunks[2] = Chunk({.Name = "FONT", .LengthWord = 100000});
             return FlashFile(Image(s));
         },
         {"the chunk runs past the end of the image"}},
        {"no COMM",
         [] { return WithAnim([](TBytes& a) { a[29] = 'X'; }); },
         {"COMM sub-section not found at chunk offset 28"}},
        {"table past the chunk",
         [] { return WithAnim([](TBytes& a) { SetLE32(a, 36, 100000); }); },
         {"the resource table runs past the end of the chunk"}},
        {"negative count", [] { return WithAnim([](TBytes& a) { SetLE32(a, 36, 0xFFFFFFFF); }); }, {"resource count"}},
        {"offset past the data area",
         [] {
             auto e = BaseEntries();
             e[4].Offset = 0xFFFFFF;
             return FlashFile(Image(BaseShape(e)));
         },
         {"the resource's offset lies past the data area"},
         "chunk 1 ANIM, image offset 120, row 4 (N/P 0021)"},
        // The table is read sorted by offset: any stored order is sound.
        {"offsets stored out of order", [] { return FlashFile(Image(BaseShape(BaseEntries(), {4, 2, 0, 3, 1}))); }, {}},
        {"the first row's offset is not 0",
         [] {
             auto e = BaseEntries();
             e[0].Offset = 12;
             return FlashFile(Image(BaseShape(e, {1, 2, 0, 3, 4})));
         },
         {"warning: the first resource's offset is ignored: its bytes begin the data area"},
         "chunk 1 ANIM, image offset 120, row 0 (N/P 0007), table entry 2"},
        // One entry takes the whole data area (its bytes begin it), whatever offset it stores.
        {"a one-entry table whose offset is not 0",
         [] {
             std::vector<TAnimEntry> e{BaseEntries()[0]};
             e[0].Offset = 8;
             return FlashFile(Image(BaseShape(e)));
         },
         {"warning: the first resource's offset is ignored: its bytes begin the data area"},
         "chunk 1 ANIM, image offset 120, row 0 (N/P 0007), table entry 0"},
        {"a one-entry table at offset 0", [] { return FlashFile(Image(BaseShape({BaseEntries()[0]}))); }, {}},
        {"picture that does not decode",
         [] {
             auto e = BaseEntries();
             e[0].Bytes.resize(60);
             return FlashFile(Image(BaseShape(e)));
         },
         {"the png picture does not decode"},
         "chunk 1 ANIM, image offset 120, row 0 (N/P 0007)"},
        // Pictures are checked row by row: a huge screen over one pixel is sound and costs no canvas; what the
        // window could not show, or what a decoder would make up or decode for ever, is an error.
        {"GIF of 43 bytes with an 8192 x 8192 screen", [] { return WithPicture(1, TinyGif(8192, 8192)); }, {}},
        {"GIF with a 65535 x 65535 screen", [] { return WithPicture(1, TinyGif(65535, 65535)); },
         {"the gif picture does not decode"},
         "chunk 1 ANIM, image offset 120, row 1 (N/P 0010)"},
        {"JPEG with too many scans",
         [] { return WithPicture(2, WithLastScanRepeated(EncodeJpeg(16, 16, true), MaxJpegScans)); },
         {"the jpg picture does not decode"}},
        {"JPEG cut in half and closed with an end marker",
         [] { return WithPicture(2, HalfJpegWithEnd(EncodeJpeg(64, 64, false))); },
         {"the jpg picture does not decode"}},
        {"file cut short",
         [] {
             auto f = BaseFile();
             f.resize(HeaderSize + 2 * RecordSpan + 100);
             return f;
         },
         {"the record runs past the end of the file", "the chunk runs past the end of the image"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes file = c.Make();
        const TVerifyReport report = VerifyFlashBytes(file);
        EXPECT_EQ(Whats(report), c.Whats);
        // The same findings from the file in pieces never put together, a byte a piece included (every read
        // of a header, a word, a checksum or a picture spans pieces).
        for (const size_t step : {size_t{1}, size_t{7}, size_t{4099}}) {
            EXPECT_EQ(Lines(VerifyFlashPieces(TCut(file, step).Views)), Lines(report)) << "pieces of " << step;
        }
        if (!c.Where.empty() && !report.Problems.empty()) {
            EXPECT_EQ(report.Problems[0].Where(), c.Where);
        }
        EXPECT_EQ(report.Ok(), OnlyWarnings(c.Whats));
    }
}

TEST(Verify, ReportsEveryProblemNotOnlyTheFirst) {
    std::vector<TAnimEntry> entries = BaseEntries();
    entries[2].Bytes.resize(200); // a JPEG cut short
    TImageShape shape = BaseShape(entries);
    shape.Chunks[0] = Chunk({.Name = "TEXT", .ChecksumWord = 5});
    TBytes file = FlashFile(Image(shape), {.RecordCount = 4});
    file[HeaderSize + 18] ^= 0x55;
    file[HeaderSize + RecordSpan + 7] ^= 1;
    FixRecordHeaderSum(file, HeaderSize + RecordSpan);
    file[HeaderSize + 2 * RecordSpan + 14] = 0x7F;
    FixRecordHeaderSum(file, HeaderSize + 2 * RecordSpan);

    const TVerifyReport report = VerifyFlashBytes(file);
    EXPECT_EQ(Whats(report),
              (std::vector<std::string>{"header checksum (byte 18)", "data checksum (bytes 7-8)", "flash address",
                                        "record count", "chunk checksum word", "the jpg picture does not decode"}));
    EXPECT_EQ(report.Problems[2].Expected, "01008000");
    EXPECT_EQ(report.Problems[2].Found, "7F008000");
    EXPECT_FALSE(report.Ok());
}

// The image given with the pieces is read where the records hold exactly its bytes, and only then.
TEST(Verify, PiecesWithTheImageFindWhatTheBytesDo) {
    std::vector<TAnimEntry> entries = BaseEntries();
    entries[2].Bytes.resize(200); // a JPEG cut short
    TImageShape shape = BaseShape(entries);
    shape.Chunks[0] = Chunk({.Name = "TEXT", .ChecksumWord = 5});
    const TBytes image = Image(shape);
    const TBytes file = FlashFile(image);
    const std::vector<std::string> expected = Lines(VerifyFlashBytes(file));
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(Lines(VerifyFlashPieces(TCut(file, 5).Views, nullptr, TCut(image, 3).Views)), expected);

    TBytes other = image; // not what the records hold: the records' own bytes are checked
    other[200] ^= 1;
    EXPECT_EQ(Lines(VerifyFlashPieces(TCut(file, 5).Views, nullptr, TCut(other, 3).Views)), expected);
    EXPECT_EQ(Lines(VerifyFlashPieces(TCut(file, 5).Views, nullptr, TCut(TByteView(image).first(100), 3).Views)),
              expected);
    TBytes longer = image;
    longer.push_back(0);
    EXPECT_EQ(Lines(VerifyFlashPieces(TCut(file, 5).Views, nullptr, TCut(longer, 3).Views)), expected);
}

// The inspector stops a report of a state gone by (or of a window closing) instead of waiting for every picture
// decode of a large file: a flag not raised changes nothing, a raised one ends the check.
TEST(Verify, AStopFlagEndsTheCheckAndOnlyThen) {
    std::vector<TAnimEntry> entries = BaseEntries();
    entries[2].Bytes.resize(200); // a JPEG cut short: the report is not empty
    const TBytes file = FlashFile(Image(BaseShape(entries)));
    std::atomic<bool> stop{false};
    EXPECT_EQ(Whats(VerifyFlashBytes(file, &stop)), Whats(VerifyFlashBytes(file)));
    stop = true;
    EXPECT_THROW(VerifyFlashBytes(file, &stop), TCancelled);
}

TEST(Verify, FileReportAddsWhatTheWindowWouldSay) {
    TTempDir dir;
    TBytes unknown = BaseFile();
    unknown[1] = 1;
    const TVerifyReport refused = VerifyFile(dir.Write("unknown.ppm", unknown));
    ASSERT_FALSE(refused.Problems.empty());
    const TDiagnostic& last = refused.Problems.back();
    EXPECT_EQ(last.Where(), "file");
    EXPECT_EQ(last.What, "the file does not open");
    EXPECT_EQ(last.Found, "Unknow Flash-header!");

    const TVerifyReport unlisted =
        VerifyFile(dir.Write("negative.ppm", WithAnim([](TBytes& a) { SetLE32(a, 36, 0xFFFFFFFF); })));
    EXPECT_EQ(Whats(unlisted), (std::vector<std::string>{"resource count", "the resource list cannot be built"}));

    EXPECT_TRUE(VerifyFile(dir.Write("clean.ppm", BaseFile())).Problems.empty());
    EXPECT_THROW(VerifyFile(dir.File("missing.ppm")), TFileError);
}

TEST(Verify, EveryCutAndEveryChangedByteIsReportedWithoutACrash) {
    const TBytes file = SampleFlashFile(PictureEntries());
    for (size_t size = 0; size < file.size(); ++size) {
        EXPECT_FALSE(VerifyFlashBytes(TByteView(file).first(size)).Ok()) << "cut at " << size;
        if (size % 97 == 0) {
            const TByteView cut = TByteView(file).first(size);
            EXPECT_EQ(Lines(VerifyFlashPieces(TCut(cut, 13).Views)), Lines(VerifyFlashBytes(cut))) << "cut at " << size;
        }
    }
    // Every byte of the records is covered by a checksum, a constant or the structure.
    TBytes changed = file;
    for (size_t pos = 0; pos < file.size(); ++pos) {
        changed[pos] ^= 0xFF;
        const TVerifyReport report = VerifyFlashBytes(changed);
        if (pos >= HeaderSize) {
            EXPECT_FALSE(report.Ok()) << "byte " << pos;
        }
        changed[pos] = file[pos];
    }
}

} // namespace
} // namespace tessaro::test
