// The catalogue of malformed inputs. Each row is one damaged input and what must happen to it: the outcome or
// the failure's text, no image open after a failed open (and the previous one gone), the state unchanged
// after a refused command, and no file written. Each row runs under a time bound, so a hang fails at once and
// names its row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <set>

#include "core/anim.hpp"
#include "core/document.hpp"
#include "core/edit.hpp"
#include "core/files.hpp"
#include "core/image.hpp"
#include "support/builder.hpp"
#include "support/invariants.hpp"
#include "support/pictures.hpp"
#include "support/special_files.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;
using ::testing::HasSubstr;

constexpr auto RowBound = std::chrono::seconds(30);
const std::string StreamRead = "Stream read error";

// Runs one row on a thread of its own; a row still running after RowBound ends the whole run, naming it.
void Bounded(const std::string& row, const std::function<void()>& body) {
    auto done = std::async(std::launch::async, [&] {
        SCOPED_TRACE(row);
        body();
    });
    if (done.wait_for(RowBound) != std::future_status::ready) {
        std::fprintf(stderr, "\nmalformed-input row does not finish: %s\n", row.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    done.get();
}

using test::DataFile;

std::vector<TAnimEntry> Entries() {
    return {{.Ident = 1, .Bytes = DataFile("png_grey_2bit_20x20.png")},
            {.Ident = 2, .Bytes = DataFile("gif89a_transparent_40x30.gif"), .DataFlag = 1},
            {.Ident = 3, .Bytes = DataFile("jpeg_grey_40x40.jpg")},
            {.Ident = 5, .Bytes = test::Text("odd-sized blob")}};
}

// The real builder file the byte-level rows damage: two data records, TEXT, ANIM, FONT and the dummy chunk.
const TBytes& SampleImage() {
    static const TBytes image = test::SampleImage(Entries());
    return image;
}
TBytes FileOf(const TBytes& image) {
    return test::FlashFile(image, {.Cuts = {100, static_cast<uint32_t>(image.size() - 100)}});
}
const TBytes& SampleFile() {
    static const TBytes file = FileOf(SampleImage());
    return file;
}

TBytes Flipped(TBytes bytes, size_t at) {
    bytes.at(at) ^= 0xFF;
    return bytes;
}

// ---- What must happen to an opened file --------------------------------------------------------------------

struct TExpect {
    enum class TKind { Opens, Refused, Fails } Kind = TKind::Opens;
    TOutcome Outcome = TOutcome::Done; // Refused
    std::string Text;                  // Fails: part of the failure's text
    std::function<void(TState&)> Then; // Opens: further checks on the opened state
    bool SameImage = false;            // Opens: the image is the one the file holds, walked as the undamaged one
};

TExpect Opens(std::function<void(TState&)> then = {}) { return {TExpect::TKind::Opens, TOutcome::Done, "", then}; }
TExpect Refused(TOutcome outcome) { return {TExpect::TKind::Refused, outcome, "", {}}; }
TExpect Fails(const std::string& text) { return {TExpect::TKind::Fails, TOutcome::Done, text, {}}; }
// The damaged byte is one that the reader does not use: the image and its chunks are those of the sample.
TExpect OpensSame(std::function<void(TState&)> more = {}) {
    TExpect expect = Opens(std::move(more));
    expect.SameImage = true;
    return expect;
}
std::function<void(TState&)> Lists(TOutcome outcome) {
    return [outcome](TState& state) { EXPECT_EQ(BuildResourceList(state).Outcome, outcome); };
}

struct TOpenRow {
    std::string What;
    TBytes File;
    TExpect Expect;
    TBytes Image = SampleImage(); // what the file's records hold, for SameImage
};

// Opens the row's file over a state that holds another image with its resource list: after a refusal or a
// failure no image is open and nothing of the previous one is left (D7).
void RunOpenRows(const std::vector<TOpenRow>& rows) {
    test::TTempDir dir;
    const std::string goodPath = dir.Write("good.ppm", test::SampleFlashFile({{.Ident = 9, .Bytes = test::Text("old")}}));
    for (const TOpenRow& row : rows) {
        Bounded(row.What, [&] {
            TState state;
            ASSERT_EQ(Open(state, goodPath), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            const std::string path = dir.Write("row.ppm", row.File);
            const TExpect& expect = row.Expect;
            switch (expect.Kind) {
            case TExpect::TKind::Opens:
                ASSERT_EQ(Open(state, path), TOutcome::Done);
                EXPECT_TRUE(state.Resources.empty());
                EXPECT_TRUE(AssembleImage(state) == state.LoadedPPM.Payload); // nothing of the image is lost
                if (expect.SameImage) {
                    EXPECT_TRUE(state.LoadedPPM.Payload == row.Image);
                    ASSERT_EQ(state.Chunks.size(), 4u);
                    EXPECT_EQ(state.Chunks[1].Length, test::AnimChunk(Entries()).size());
                }
                if (expect.Then) expect.Then(state);
                return;
            case TExpect::TKind::Refused: EXPECT_EQ(Open(state, path), expect.Outcome); break;
            case TExpect::TKind::Fails:
                try {
                    const TOutcome outcome = Open(state, path);
                    ADD_FAILURE() << "no failure; outcome " << OutcomeText(outcome);
                } catch (const TFailure& failure) {
                    EXPECT_THAT(failure.what(), HasSubstr(expect.Text));
                }
                break;
            }
            EXPECT_FALSE(state.IsOpen());
            EXPECT_TRUE(state.Resources.empty());
            EXPECT_EQ(state.AnimChunk, -1);
            EXPECT_EQ(state.LoadedPPM.FileName, path);
        });
    }
}

TBytes Flash(const TBytes& image) { return test::FlashFile(image); }
TBytes TextChunk(std::optional<uint32_t> length = std::nullopt) {
    return test::Chunk({.Name = "TEXT", .Body = {test::SubSection("ABCD", test::Text("data"))}, .LengthWord = length});
}
TBytes ImageOf(std::vector<TBytes> chunks) { return test::Image({.Chunks = std::move(chunks)}); }
// An image whose bytes are the signature, spaces, and tags at the given places.
TBytes Tagged(size_t size, const std::vector<std::pair<size_t, std::string>>& tags) {
    TBytes image(size, 0x20);
    std::copy(PPMMagic.begin(), PPMMagic.end(), image.begin());
    for (const auto& [at, tag] : tags) std::copy(tag.begin(), tag.end(), image.begin() + static_cast<ptrdiff_t>(at));
    return image;
}

// ---- Open: every malformed structure, the container's and the parser's failures ------------------------------

TEST(Malformed, OpenCatalogue) {
    std::vector<TOpenRow> rows;
    // Malformed structure (D12).
    rows.push_back({"chunk length below 20 in a chunk the walk steps over",
                    Flash(ImageOf({TextChunk(8), test::DummyChunk()})), Fails("has length 8, shorter than its own header")});
    rows.push_back({"chunk length 0", Flash(ImageOf({TextChunk(0), test::DummyChunk()})),
                    Fails("has length 0, shorter than its own header")});
    {
        // A chunk whose name ends the walk is taken as it stands, and what follows it is kept.
        const TBytes end = test::Chunk({.Name = std::string(4, '\0'), .LengthWord = 8});
        rows.push_back({"chunk length below 20 in a chunk whose name ends the walk",
                        Flash(ImageOf({TextChunk(), end})), Opens([](TState& state) {
                            EXPECT_EQ(state.Chunks.size(), 2u);
                            EXPECT_EQ(state.Chunks[1].Length, 8u);
                            EXPECT_EQ(state.LoadedPPM.Trailer.size(), 36u - 8u); // the rest of the chunk as built
                        })});
    }
    rows.push_back({"sub-section length below 12",
                    Flash(ImageOf({test::Chunk({.Name = "TEXT", .Body = {test::SubSection("AB", {}, 0, 11)}}),
                                   test::DummyChunk()})),
                    Fails("has length 11, shorter than its own header")});
    rows.push_back({"sub-section length 0 (would never advance)",
                    Flash(ImageOf({test::Chunk({.Name = "TEXT", .Body = {test::SubSection("AB", {}, 0, 0)}}),
                                   test::DummyChunk()})),
                    Fails("has length 0, shorter than its own header")});
    rows.push_back({"chunk past the end of the image", Flash(ImageOf({TextChunk(5000)})), Fails(StreamRead)});
    rows.push_back({"sub-section past the end of the image",
                    Flash(ImageOf({test::Chunk({.Name = "TEXT", .Body = {test::SubSection("AB", {}, 0, 900)}}),
                                   test::DummyChunk()})),
                    Fails(StreamRead)});
    {
        std::vector<TBytes> many(256, test::Chunk({.Name = "MANY", .WithTerminator = false}));
        many.insert(many.begin(), TextChunk());
        rows.push_back({"more than 255 chunks", Flash(ImageOf(many)), Fails("more than 255 chunks")});
        many.resize(254);
        many.push_back(test::DummyChunk());
        rows.push_back({"255 chunks, the dummy one included", Flash(ImageOf(many)),
                        Opens([](TState& state) { EXPECT_EQ(state.LoadedPPM.ChunkCount, 255); })});
    }
    {
        const std::vector<TBytes> subs(65536, test::SubSection("S", {}));
        rows.push_back({"more than 65535 sub-sections",
                        Flash(ImageOf({test::Chunk({.Name = "TEXT", .Body = subs, .WithTerminator = false}),
                                       test::DummyChunk()})),
                        Fails("more than 65535 sub-sections")});
    }
    for (size_t p : {4, 5, 6, 7, 9, 10, 11})
        rows.push_back({"TXET at " + std::to_string(p) + ": the TEXT chunk would begin inside the signature",
                        Flash(Tagged(600, {{p, "TXET"}})), Fails("inside the image signature")});
    {
        TBytes early = SampleFile();
        early[20] = 0x00; // the header's one F4 ...
        early[5] = 0xF4;  // ... now before offset 8
        rows.push_back({"first F4 of the header before offset 8", early, Fails("first F4 byte stands at offset 5")});
        TBytes late = SampleFile();
        late[20] = 0x00;
        late[27] = 0xF4; // among the record count's bytes (26..29 of a 32-byte header)
        rows.push_back({"first F4 of the header among its last six bytes", late,
                        Fails("Bad flash header: its first F4 byte stands at offset 27")});
    }
    rows.push_back({"header longer than the file", TBytes{0xB2, 0, 0, 0, 200, 1, 2, 3, 4, 5}, Fails(StreamRead)});

    // The flash container.
    rows.push_back({"signature B2 00 00 01", Flipped(SampleFile(), 3), Refused(TOutcome::UnknownFlashHeader)});
    // Too short to hold a signature: a read past the end, as for any other file cut short.
    rows.push_back({"empty file", {}, Fails(StreamRead)});
    rows.push_back({"three bytes", TBytes{0xB2, 0, 0}, Fails(StreamRead)});
    {
        TBytes longer = SampleFile();
        WriteBE32(longer, 151 + 10, ReadBE32(longer, 151 + 10) + 1); // the second record's length
        rows.push_back({"record one byte past the end of the file", longer, Fails(StreamRead)});
    }
    rows.push_back({"20 bytes after the last record: a record header past the end",
                    test::FlashFile(SampleImage(), {.Trailing = TBytes(20, 0xFF)}), Fails(StreamRead)});
    rows.push_back({"19 bytes after the last record are ignored",
                    test::FlashFile(SampleImage(), {.Trailing = TBytes(19, 0xFF)}), OpensSame()});
    rows.push_back({"header alone, no record", test::FlashFile({}), Refused(TOutcome::BadPPM)});

    // The image parser.
    rows.push_back({"image signature wrong", Flash(TBytes(100, 1)), Refused(TOutcome::BadPPM)});
    rows.push_back({"image of three bytes", Flash(TBytes{0x00, 0x4D, 0x50}), Refused(TOutcome::BadPPM)});
    rows.push_back({"no TEXT tag", Flash(Tagged(600, {})), Refused(TOutcome::TextNotFound)});
    rows.push_back({"TXET only at 511", Flash(Tagged(600, {{511, "TXET"}})), Refused(TOutcome::TextNotFound)});
    rows.push_back({"TXET at 8 gives offset 0, which is no TEXT chunk", Flash(Tagged(600, {{8, "TXET"}})),
                    Refused(TOutcome::TextNotFound)});
    {
        TBytes cut = ImageOf({TextChunk()});
        cut.insert(cut.end(), {1, 2, 3, 4, 5, 6});
        rows.push_back({"chunk header cut short at the end of the image", Flash(cut), Fails(StreamRead)});
    }
    RunOpenRows(rows);

    // Files that cannot be read at all, refused before a byte is read: by Open, and by the readers every other
    // input goes through (replacement files, .bin files).
    test::TTempDir dir;
    std::vector<test::THostileInput> inputs = test::HostileInputs(dir);
    inputs.push_back({"missing file", dir.File("missing.ppm"), "Cannot open file"});
    for (const test::THostileInput& input : inputs) {
        Bounded(input.What, [&] {
            TState state;
            try {
                (void)Open(state, input.Path);
                ADD_FAILURE() << "opened";
            } catch (const TFileError& failure) {
                EXPECT_THAT(failure.what(), HasSubstr(input.Refusal));
            }
            EXPECT_FALSE(state.IsOpen());
            try {
                (void)FileSizeOf(input.Path);
                ADD_FAILURE() << "FileSizeOf took it";
            } catch (const TFileError& failure) {
                EXPECT_THAT(failure.what(), HasSubstr(input.Refusal));
            }
            try {
                (void)ReadWholeFile(input.Path);
                ADD_FAILURE() << "ReadWholeFile took it";
            } catch (const TFileError& failure) {
                EXPECT_THAT(failure.what(), HasSubstr(input.Refusal));
            }
        });
    }
    // A huge file that is no flash file is refused on its signature before its size matters: it is never read
    // (reading it would be refused as too large), so it has no CRC.
    Bounded("a sparse file of 5 GiB that is no flash file", [&] {
        const std::string path = dir.File("five.ppm");
        test::MakeSparseFile(path, uint64_t{5} << 30, test::Text("MZ not a flash file"));
        TState state;
        EXPECT_EQ(Open(state, path), TOutcome::UnknownFlashHeader);
        EXPECT_EQ(state.LoadedPPM.FileSize, int64_t{5} << 30);
        EXPECT_EQ(state.LoadedPPM.CRC, "");
        EXPECT_THROW((void)FileSizeOf(path), TFileError);
    });
    // The bound itself is a size a flash file can have.
    Bounded("a sparse file at the bound", [&] {
        const std::string path = dir.File("bound.bin");
        test::MakeSparseFile(path, MaxInputFileBytes, test::Text("x"));
        EXPECT_EQ(FileSizeOf(path), MaxInputFileBytes);
    });
}

TEST(Malformed, TruncatedAtEveryEighth) {
    std::vector<TOpenRow> rows;
    for (size_t eighth = 0; eighth < 8; ++eighth) {
        const size_t length = SampleFile().size() * eighth / 8;
        rows.push_back({"cut to " + std::to_string(eighth) + "/8 (" + std::to_string(length) + " bytes)",
                        TBytes(SampleFile().begin(), SampleFile().begin() + static_cast<ptrdiff_t>(length)),
                        Fails(StreamRead)});
    }
    RunOpenRows(rows);
}

// One header field: where it stands, how long it is, and what a flip of any of its bytes must give.
struct TField {
    std::string Name;
    size_t At;
    size_t Size;
    TExpect Expect;
};

// Flips in the flash file's own bytes, or (imageLevel) in the image, which is then cut into records anew.
void RunFlips(const std::string& where, bool imageLevel, const std::vector<TField>& fields) {
    std::vector<TOpenRow> rows;
    for (const TField& field : fields)
        for (size_t i = 0; i < field.Size; ++i) {
            const std::string what = where + ", " + field.Name + ", byte " + std::to_string(i) + " flipped";
            if (imageLevel) {
                const TBytes image = Flipped(SampleImage(), field.At + i);
                rows.push_back({what, FileOf(image), field.Expect, image});
            } else {
                rows.push_back({what, Flipped(SampleFile(), field.At + i), field.Expect});
            }
        }
    RunOpenRows(rows);
}

TEST(Malformed, FlashHeaderFlips) {
    // The builder's header: 32 bytes, FlashStart at 12, FlashEnd at 16, the one F4 at 20, the count at 26.
    const auto bounds = [](TState& state) {
        const TBytes& header = state.LoadedPPM.Header;
        EXPECT_EQ(state.LoadedPPM.FlashStart, ReadBE32(header, 12));
        EXPECT_EQ(state.LoadedPPM.FlashEnd, ReadBE32(header, 16));
        EXPECT_EQ(state.LoadedPPM.FreeBytes, FreeBytes(state));
    };
    const std::vector<TField> fields{
        {"signature", 0, 4, Refused(TOutcome::UnknownFlashHeader)},
        {"header length", 4, 1, Fails(StreamRead)},
        {"bytes before the flash bounds", 5, 7, OpensSame(bounds)},
        {"FlashStart", 12, 4, OpensSame(bounds)},
        {"FlashEnd", 16, 4, OpensSame(bounds)},
        // Without any F4 the bounds would come from bytes that Save rewrites with the record count.
        {"the F4 byte", 20, 1, Fails("Bad flash header: it has no F4 byte")},
        {"bytes after the F4", 21, 5, OpensSame(bounds)},
        {"record count", 26, 4, OpensSame(bounds)},
        {"last two bytes", 30, 2, OpensSame(bounds)},
    };
    RunFlips("flash header", false, fields);
}

TEST(Malformed, RecordHeaderFlips) {
    // The reader uses the length alone: checksums, constants and addresses are never checked.
    for (size_t record : {size_t{32}, size_t{32 + 19 + 100}}) {
        const std::vector<TField> fields{
            {"type bytes", record + 0, 4, OpensSame()},   {"zero bytes", record + 4, 3, OpensSame()},
            {"data checksum", record + 7, 2, OpensSame()}, {"constant 01", record + 9, 1, OpensSame()},
            {"length", record + 10, 4, Fails(StreamRead)}, {"address", record + 14, 4, OpensSame()},
            {"header checksum", record + 18, 1, OpensSame()},
        };
        RunFlips("record at " + std::to_string(record), false, fields);
    }
}

TEST(Malformed, ChunkAndSubSectionHeaderFlips) {
    TState sample;
    sample.LoadedPPM.Payload = SampleImage();
    ASSERT_EQ(ParsePPM(sample), TParseOutcome::Parsed);
    ASSERT_EQ(sample.Chunks.size(), 4u);
    const std::vector<std::string> names{"TEXT", "ANIM", "FONT", "DUMM"};
    size_t at = static_cast<size_t>(sample.LoadedPPM.TextOffset);
    for (size_t k = 0; k < sample.Chunks.size(); ++k) {
        const std::string& name = names[k];
        ASSERT_EQ(sample.Chunks[k].Name, name);
        // The length is trusted: off by a few bytes the walk reads a header out of the next chunk's bytes. The
        // TEXT chunk's low length byte flipped lands the walk on a blank name inside the ANIM chunk, so the
        // image still opens, whole, with no ANIM chunk.
        TExpect length = Fails(StreamRead);
        TExpect lowLength = name == "TEXT" ? Opens(Lists(TOutcome::AnimNotFound)) : length;
        // A damaged TEXT tag leaves "TEXT" in the chunk's type text, which the second search pass finds.
        TExpect nameFlip = name == "TEXT"   ? Fails(StreamRead)
                           : name == "ANIM" ? OpensSame(Lists(TOutcome::AnimNotFound))
                                            : OpensSame();
        const std::vector<TField> chunkFields{
            {"checksum", at, 4, OpensSame(name == "ANIM" ? Lists(TOutcome::Done) : nullptr)},
            {"length, low byte", at + 4, 1, lowLength},
            {"length, upper bytes", at + 5, 3, length},
            {"name", at + 8, 4, nameFlip},
            {"type text", at + 12, 8, OpensSame()},
        };
        RunFlips(name + " chunk header", true, chunkFields);
        // The first sub-section (the dummy chunk's is its terminator).
        const std::vector<TField> subFields{
            {"head", at + 20, 4, OpensSame()},
            {"length", at + 24, 4, Fails(StreamRead)},
            {"name", at + 28, 4, OpensSame(name == "ANIM" ? Lists(TOutcome::CommNotFound) : nullptr)},
        };
        RunFlips(name + " first sub-section header", true, subFields);
        at += sample.Chunks[k].Length;
    }
}

// ---- The resource list: a damaged ANIM chunk ---------------------------------------------------------------

struct TListRow {
    std::string What;
    TBytes Anim;                              // the ANIM chunk's bytes
    TOutcome Outcome = TOutcome::Done;        // when Text is empty
    std::string Text;                         // a failure's text
    std::function<void(const TState&)> Then;  // further checks of a listed table
};

// An ANIM chunk of the given entries, with a change made to it.
TBytes Anim(const std::vector<TAnimEntry>& entries, const std::function<void(TBytes&)>& change = {}) {
    TBytes chunk = test::AnimChunk(entries);
    if (change) change(chunk);
    return chunk;
}

TEST(Malformed, ResourceListCatalogue) {
    TBytes cutGif = DataFile("gif87a_32x24.gif");
    cutGif.resize(11);
    TBytes cutPng = DataFile("png_rgb_64x64.png");
    cutPng.resize(20);
    TBytes badJpeg = DataFile("jpeg_grey_40x40.jpg");
    badJpeg.resize(12);
    TBytes hugeGif = DataFile("gif87a_32x24.gif");
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF; // a 65535 x 65535 screen
    const std::vector<TAnimEntry> one{{.Ident = 1, .Bytes = test::Text("lost")}};
    const auto commLength = [](uint32_t value) { return [value](TBytes& c) { WriteLE32(c, 24, value); }; };
    const std::vector<TListRow> rows{
        {"COMM name in lower case", Anim(Entries(), [](TBytes& c) { c[28] = 'c'; }), TOutcome::CommNotFound, "",
         [](const TState& state) { EXPECT_TRUE(state.Resources.empty()); }},
        {"negative resource count", Anim(Entries(), [](TBytes& c) { WriteLE32(c, 36, 0xFFFFFFFF); }), TOutcome::Done,
         "Invalid resource count -1", {}},
        {"count past the chunk", Anim(Entries(), [](TBytes& c) { WriteLE32(c, 36, 1000); }), TOutcome::Done,
         StreamRead, {}},
        {"last offset past the data area", Anim(Entries(), [](TBytes& c) { WriteLE32(c, 40 + 12 * 3 + 4, 0x100000); }),
         TOutcome::Done, StreamRead, {}},
        {"COMM length below the table: no data area for four entries", Anim(Entries(), commLength(4)),
         TOutcome::Done, StreamRead, {}},
        {"COMM length below the table, one entry: it gets no bytes", Anim(one, commLength(4)), TOutcome::Done, "",
         [](const TState& state) {
             ASSERT_EQ(state.Resources.size(), 1u);
             EXPECT_TRUE(state.Resources[0].Bytes.empty());
         }},
        {"COMM length past the chunk: the data area ends with the chunk's bytes", Anim(one, commLength(0xFFFFFFF0)),
         TOutcome::Done, "",
         [](const TState& state) {
             ASSERT_EQ(state.Resources.size(), 1u);
             EXPECT_EQ(state.Resources[0].Size, state.Chunks[1].Length - 40 - 12);
         }},
        {"cut GIF screen descriptor", Anim({{.Ident = 1, .Bytes = cutGif}}), TOutcome::Done,
         "Failed to read from given file", {}},
        {"cut PNG header", Anim({{.Ident = 1, .Bytes = cutPng}}), TOutcome::Done, "Read Error", {}},
        {"JPEG without its frame header", Anim({{.Ident = 1, .Bytes = badJpeg}}), TOutcome::Done,
         "Premature end of JPEG file", {}},
        // D13: the list reads the header alone; the full decode refuses the picture (D16).
        {"GIF of 65535 x 65535 pixels", Anim({{.Ident = 1, .Bytes = hugeGif}}), TOutcome::Done, "",
         [](const TState& state) {
             ASSERT_EQ(state.Resources.size(), 1u);
             EXPECT_EQ(state.Resources[0].X, 65535);
             try {
                 (void)DecodePicture(TPictureFormat::Gif, state.Resources[0].Bytes);
                 ADD_FAILURE() << "decoded";
             } catch (const TDecodeError& failure) {
                 EXPECT_THAT(failure.what(), HasSubstr("Picture too large"));
             }
         }},
    };
    test::TTempDir dir;
    for (const TListRow& row : rows) {
        Bounded(row.What, [&] {
            // The damaged chunk arrives by import, which checks nothing, and the list is then built from it.
            TState state;
            ASSERT_EQ(Open(state, dir.Write("phone.ppm", SampleFile())), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            ASSERT_EQ(ImportChunk(state, 1, dir.Write("row.bin", row.Anim)), TOutcome::Done);
            if (!row.Text.empty()) {
                try {
                    (void)BuildResourceList(state);
                    ADD_FAILURE() << "listed";
                } catch (const TFailure& failure) {
                    EXPECT_THAT(failure.what(), HasSubstr(row.Text));
                }
                EXPECT_TRUE(state.Resources.empty()); // the table as it was
                EXPECT_EQ(state.AnimChunk, -1);
                return;
            }
            EXPECT_EQ(BuildResourceList(state).Outcome, row.Outcome);
            EXPECT_EQ(state.AnimChunk, 1);
            uint64_t total = 0;
            for (const TResource& r : state.Resources) total += r.Bytes.size();
            EXPECT_LE(total, state.Chunks[1].Data.size());
            if (row.Then) row.Then(state);
        });
    }
}

// ---- Commands on an open image: refusals change nothing and write nothing ------------------------------------

// Equal in everything a command may change.
void ExpectUnchanged(const TState& before, const TState& after) {
    EXPECT_EQ(after.LoadedPPM.FreeBytes, before.LoadedPPM.FreeBytes);
    EXPECT_EQ(after.LoadedPPM.Payload, before.LoadedPPM.Payload);
    ASSERT_EQ(after.Chunks.size(), before.Chunks.size());
    for (size_t k = 0; k < before.Chunks.size(); ++k) {
        EXPECT_EQ(after.Chunks[k].Data, before.Chunks[k].Data) << k;
        EXPECT_EQ(after.Chunks[k].Length, before.Chunks[k].Length) << k;
        EXPECT_EQ(after.Chunks[k].Modified, before.Chunks[k].Modified) << k;
    }
    EXPECT_EQ(after.AnimChunk, before.AnimChunk);
    ASSERT_EQ(after.Resources.size(), before.Resources.size());
    for (size_t i = 0; i < before.Resources.size(); ++i) {
        const TResource& a = after.Resources[i];
        const TResource& b = before.Resources[i];
        EXPECT_TRUE(a.Ident == b.Ident && a.Offset == b.Offset && a.DataFlag == b.DataFlag && a.Bytes == b.Bytes &&
                    a.Size == b.Size && a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.Changed == b.Changed)
            << "resource " << i;
    }
}

// Every path under folder but those of the inputs folder "in", which the rows write their inputs into.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().string().rfind(folder + "/in", 0) != 0) names.insert(entry.path().string());
    return names;
}

// Writes a row's input file into the inputs folder.
std::string In(const test::TTempDir& dir, const std::string& name, const TBytes& bytes) {
    std::filesystem::create_directories(dir.File("in"));
    return dir.Write("in/" + name, bytes);
}

// A file of `size` bytes that takes no room on disk (and would take `size` bytes of memory to read).
std::string Sparse(const test::TTempDir& dir, const std::string& name, uint64_t size) {
    const std::string path = In(dir, name, {});
    std::filesystem::resize_file(path, size);
    return path;
}

struct TCommandRow {
    std::string What;
    std::function<TOutcome(TState&, const test::TTempDir&)> Run;
    TOutcome Outcome = TOutcome::Done; // when Text is empty
    std::string Text;                  // a failure's text
    std::optional<uint32_t> Room;      // the flash area's free room to give the image first
};

void RunCommandRows(const std::vector<TCommandRow>& rows, bool listed) {
    for (const TCommandRow& row : rows) {
        Bounded(row.What, [&] {
            test::TTempDir dir;
            std::filesystem::create_directory(dir.File("folder.gif"));
            TState state;
            ASSERT_EQ(Open(state, dir.Write("phone.ppm", SampleFile())), TOutcome::Done);
            if (listed) {
                ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            }
            if (row.Room) test::SetRoom(state, *row.Room);
            const TState before = state;
            const auto files = Listing(dir.Path());
            if (row.Text.empty()) {
                EXPECT_EQ(row.Run(state, dir), row.Outcome);
            } else {
                try {
                    const TOutcome outcome = row.Run(state, dir);
                    ADD_FAILURE() << "no failure; outcome " << OutcomeText(outcome);
                } catch (const TFailure& failure) {
                    EXPECT_THAT(failure.what(), HasSubstr(row.Text));
                }
            }
            ExpectUnchanged(before, state);
            EXPECT_EQ(Listing(dir.Path()), files);
        });
    }
}

// Replaces row by a file of the given name and bytes; no name stands for a missing file.
TOutcome Replace(TState& state, const test::TTempDir& dir, size_t row, const std::string& name, const TBytes& bytes) {
    const std::string path = name.empty() ? dir.File("missing.gif") : name == "folder.gif" ? dir.File(name)
                                                                                           : In(dir, name, bytes);
    return ReplaceResource(state, row, path).Outcome;
}

TEST(Malformed, ReplaceAndFlagCatalogue) {
    const TBytes gif = DataFile("gif87a_32x24.gif");
    TBytes hugeGif = gif;
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
    TBytes brokenPng = DataFile("png_rgb_64x64.png");
    brokenPng.resize(40);
    auto replace = [](size_t row, std::string name, TBytes bytes) {
        return [=](TState& state, const test::TTempDir& dir) { return Replace(state, dir, row, name, bytes); };
    };
    std::vector<TCommandRow> rows{
        {"extension .jpeg", replace(1, "photo.jpeg", gif), TOutcome::BadFile, ""},
        {"extension .ttf", replace(1, "font.ttf", gif), TOutcome::BadFile, ""},
        {"no extension", replace(1, "picture", gif), TOutcome::BadFile, ""},
        {"only the last extension counts", replace(1, "pic.gif.bak", gif), TOutcome::BadFile, ""},
        {"an extension that names no kind (D5)", replace(1, "pic.gif2", gif), TOutcome::BadFile, ""},
        {"row past the table", replace(4, "pic.gif", gif), TOutcome::RowOutOfRange, ""},
        {"missing file", replace(1, "", {}), TOutcome::Done, "Cannot open file"},
        {"a folder", replace(1, "folder.gif", {}), TOutcome::Done, "it is a folder"},
        {"undecodable PNG (D5)", replace(1, "broken.png", brokenPng), TOutcome::Done, "Read Error"},
        {"empty GIF (D5)", replace(1, "empty.gif", {}), TOutcome::Done, "Failed to read from given file"},
        {"GIF of 65535 x 65535 pixels (D16)", replace(1, "huge.gif", hugeGif), TOutcome::Done, "Picture too large"},
        {"no room for the growth (D4)", replace(1, "big.nif", TBytes(4096, 1)), TOutcome::NoFreeSpace, "", 0},
        {"a sparse 1 GiB file, refused for room before it is read",
         [](TState& state, const test::TTempDir& dir) {
             return ReplaceResource(state, 1, Sparse(dir, "huge.nif", uint64_t{1} << 30)).Outcome;
         },
         TOutcome::NoFreeSpace, ""},
        {"data flag of a row past the table", [](TState& state, const test::TTempDir&) { return SetDataFlag(state, 9, 1); },
         TOutcome::RowOutOfRange, ""},
    };
    RunCommandRows(rows, true);

    // Before the list is built there is no table to edit.
    RunCommandRows({{"replace before the list", replace(0, "pic.gif", gif), TOutcome::RowOutOfRange, ""},
                    {"data flag before the list",
                     [](TState& state, const test::TTempDir&) { return SetDataFlag(state, 0, 1); },
                     TOutcome::RowOutOfRange, ""}},
                   false);
}

TEST(Malformed, SaveExportImportCatalogue) {
    const auto anim = [](const TState& state) { return static_cast<size_t>(FindChunk(state, "ANIM")); };
    std::vector<TCommandRow> rows{
        {"save into a missing folder",
         [](TState& state, const test::TTempDir& dir) { return Save(state, dir.File("no/such/folder/out.ppm")).Outcome; },
         TOutcome::Done, "Cannot create file"},
        {"save over a folder",
         [](TState& state, const test::TTempDir& dir) { return Save(state, dir.File("folder.gif")).Outcome; },
         TOutcome::Done, "Cannot create file"},
        {"export into a missing folder",
         [&](TState& state, const test::TTempDir& dir) {
             return ExportChunk(state, anim(state), dir.File("no/such/folder/ANIM.bin"));
         },
         TOutcome::Done, "Cannot create file"},
        {"export of a chunk that is not there",
         [](TState& state, const test::TTempDir& dir) { return ExportChunk(state, 4, dir.File("x.bin")); },
         TOutcome::RowOutOfRange, ""},
        {"import of an empty file (D8)",
         [&](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, anim(state), In(dir, "empty.bin", {}));
         },
         TOutcome::EmptyBin, ""},
        {"import without room",
         [&](TState& state, const test::TTempDir& dir) {
             const uint32_t room = state.LoadedPPM.FreeBytes;
             return ImportChunk(state, anim(state), In(dir, "big.bin", TBytes(state.Chunks[anim(state)].Length + room + 1, 7)));
         },
         TOutcome::NoFreeSpace, ""},
        {"import of a sparse 1 GiB file, refused for room before it is read",
         [&](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, anim(state), Sparse(dir, "huge.bin", uint64_t{1} << 30));
         },
         TOutcome::NoFreeSpace, ""},
        {"import of a missing file",
         [&](TState& state, const test::TTempDir& dir) { return ImportChunk(state, anim(state), dir.File("gone.bin")); },
         TOutcome::Done, "Cannot open file"},
        {"import of a folder",
         [&](TState& state, const test::TTempDir& dir) { return ImportChunk(state, anim(state), dir.File("folder.gif")); },
         TOutcome::Done, "it is a folder"},
        {"import into a chunk that is not there",
         [](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, 4, In(dir, "x.bin", TBytes(8, 1)));
         },
         TOutcome::RowOutOfRange, ""},
    };
    RunCommandRows(rows, true);

    // An image without an ANIM chunk cannot be saved at all.
    Bounded("save without an ANIM chunk", [] {
        test::TTempDir dir;
        TState state;
        const TBytes image = test::Image({.Chunks = {TextChunk(), test::DummyChunk()}});
        ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::FlashFile(image))), TOutcome::Done);
        const auto files = Listing(dir.Path());
        EXPECT_EQ(Save(state, dir.File("out.ppm")).Outcome, TOutcome::AnimNotFound);
        EXPECT_EQ(Listing(dir.Path()), files);
    });
}

// ---- Found by the fuzz targets -------------------------------------------------------------------------------

// Opens, lists, edits, saves and opens the result again: the listed table must come back as it was edited.
void ExpectEditSurvivesSave(const TBytes& file, const std::function<void(TState&, const test::TTempDir&)>& edit) {
    test::TTempDir dir;
    TState state;
    ASSERT_EQ(Open(state, dir.Write("phone.ppm", file)), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    edit(state, dir);
    const std::vector<TResource> edited = state.Resources;
    const TSaveResult saved = Save(state, dir.File("saved.ppm"));
    ASSERT_EQ(saved.Outcome, TOutcome::Done);
    TState again;
    ASSERT_EQ(Open(again, saved.Path), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(again).Outcome, TOutcome::Done);
    ASSERT_EQ(again.Resources.size(), edited.size());
    for (size_t i = 0; i < edited.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.Resources[i].Ident, edited[i].Ident);
        EXPECT_EQ(again.Resources[i].Offset, edited[i].Offset);
        EXPECT_EQ(again.Resources[i].Bytes, edited[i].Bytes);
    }
}

TEST(Malformed, FuzzFindings) {
    // Resource 0 begins at the data area's start whatever its own offset says. Replaced by a shorter file, the
    // next offset fell below that stale offset, the saved table sorted the other way round and the next open
    // split the bytes wrongly.
    Bounded("first resource with its own offset, replaced by a shorter file", [] {
        const TBytes file = test::SampleFlashFile({{.Ident = 7, .Bytes = TBytes(132, 0x41), .Offset = 13},
                                                   {.Ident = 8, .Bytes = test::Text("the second resource")}});
        ExpectEditSurvivesSave(file, [](TState& state, const test::TTempDir& dir) {
            ASSERT_EQ(ReplaceResource(state, 0, dir.Write("small.nif", test::Text("NIFDATA"))).Outcome,
                      TOutcome::Done);
        });
    });
}

} // namespace
} // namespace tessaro
