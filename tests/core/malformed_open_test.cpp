// The catalogue of malformed inputs, opened: each row is one damaged file and what Open must make of it, the
// outcome or the failure's text, and no image open after a failed open (the previous one gone too).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"
#include "core/format/image.hpp"
#include "malformed.hpp"
#include "support/builder.hpp"
#include "support/invariants.hpp"
#include "support/special_files.hpp"

namespace tessaro {
namespace {

using namespace malformed;
using ::testing::HasSubstr;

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
            ExpectStreamedAsOpen(path, dir.Path());
            const TExpect& expect = row.Expect;
            switch (expect.Kind) {
            case TExpect::TKind::Opens:
                ASSERT_EQ(Open(state, path), TOutcome::Done);
                EXPECT_TRUE(state.Resources.empty());
                EXPECT_TRUE(AssembleImage(state) == state.LoadedPPM.Payload); // nothing of the image is lost
                // Lengths and room as the format defines them; a damaged bound may leave the image too large.
                EXPECT_EQ(test::BrokenInvariant(state, true), "");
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
TBytes ImageOf(std::vector<TBytes> chunks) { return test::Image({.Chunks = std::move(chunks)}); }
// An image whose bytes are the signature, spaces, and tags at the given places.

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
                        Flash(test::TaggedImage(600, {{p, "TXET"}})), Fails("inside the image signature")});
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
    rows.push_back({"no TEXT tag", Flash(test::TaggedImage(600, {})), Refused(TOutcome::TextNotFound)});
    rows.push_back({"TXET only at 511", Flash(test::TaggedImage(600, {{511, "TXET"}})), Refused(TOutcome::TextNotFound)});
    rows.push_back({"TXET at 8 gives offset 0, which is no TEXT chunk", Flash(test::TaggedImage(600, {{8, "TXET"}})),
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
                const TOutcome outcome = Open(state, input.Path);
                ADD_FAILURE() << "opened: " << OutcomeText(outcome);
            } catch (const TFileError& failure) {
                EXPECT_THAT(failure.what(), HasSubstr(input.Refusal));
            }
            EXPECT_FALSE(state.IsOpen());
            try {
                const uint64_t size = FileSizeOf(input.Path);
                ADD_FAILURE() << "FileSizeOf took it: " << size << " bytes";
            } catch (const TFileError& failure) {
                EXPECT_THAT(failure.what(), HasSubstr(input.Refusal));
            }
            try {
                const TBytes bytes = ReadWholeFile(input.Path);
                ADD_FAILURE() << "ReadWholeFile took it: " << bytes.size() << " bytes";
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

} // namespace
} // namespace tessaro
