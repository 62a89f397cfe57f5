// Reading a flash file as a stream (info's Survey, resave's Resave): the record map that stands in for the held
// image, and the two commands against Open and Save over record layouts the stream meets differently.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <numeric>

#include "core/edit/document.hpp"
#include "core/format/flash.hpp"
#include "core/io/errors.hpp"
#include "malformed.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

using malformed::ExpectStreamedAsOpen;
using ::testing::HasSubstr;

// The sample entries and a blob of `bytes` bytes.
std::vector<test::TAnimEntry> LargeEntries(size_t bytes) {
    std::vector<test::TAnimEntry> entries = malformed::Entries();
    TBytes blob(bytes);
    std::iota(blob.begin(), blob.end(), uint8_t{7});
    entries.push_back({.Ident = 9, .Bytes = std::move(blob)});
    return entries;
}

// A sample image of about `bytes` bytes: its last entry is a blob that fills it up.
TBytes LargeImage(size_t bytes) { return test::SampleImage(LargeEntries(bytes)); }

// Record lengths that cut `size` bytes into pieces taken in turn from `pattern`.
std::vector<uint32_t> Cuts(size_t size, const std::vector<uint32_t>& pattern) {
    std::vector<uint32_t> cuts;
    for (size_t done = 0, i = 0; done < size; ++i) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(pattern[i % pattern.size()], size - done));
        cuts.push_back(n);
        done += n;
    }
    return cuts;
}

TEST(StreamedRead, RecordMapLocatesEveryImageByteWhateverThePieces) {
    const TBytes image = malformed::SampleImage();
    const TBytes file = test::FlashFile(image, {.Cuts = Cuts(image.size(), {100, 0, 7, 5000, 16384})});
    TPPM ppm;
    ReadFlashHeader(file, ppm);
    ASSERT_TRUE(ReadDataBlocks(file, ppm) == image);
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{19}, size_t{4096}, file.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TRecordMap map;
        TBytes data;
        for (size_t at = 0; at < file.size(); at += piece)
            map.Feed(TByteView(file).subspan(at, std::min(piece, file.size() - at)),
                     [&](TByteView bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); });
        ASSERT_TRUE(map.Finish(file.size()));
        EXPECT_EQ(map.ImageSize(), image.size());
        EXPECT_TRUE(data == image);
        for (uint64_t pos = 0; pos < image.size(); ++pos) {
            const auto [at, left] = map.Locate(pos);
            ASSERT_EQ(file[at], image[pos]) << pos;
            ASSERT_GE(left, 1u);
        }
        EXPECT_THROW(map.Locate(image.size()), TStreamReadError);
    }
}

TEST(StreamedRead, SurveyAndResaveAgreeWithOpenAndSave) {
    test::TTempDir dir;
    const TBytes small = malformed::SampleImage();
    // Over 2 MiB: records that straddle the pieces the stream reads, and runs of records copied by the system.
    const TBytes large = LargeImage(size_t{5} << 19);
    const TBytes many = LargeImage(size_t{120} << 10);
    struct TRow {
        std::string What;
        TBytes File;
    };
    std::vector<TRow> rows{
        {"a saved file", test::FlashFile(small)},
        {"a large saved file", test::FlashFile(large)},
        {"a large file of shorter records", test::FlashFile(large, {.Cuts = Cuts(large.size(), {16000})})},
        {"records of every length, empty ones too", test::FlashFile(large, {.Cuts = Cuts(large.size(), {1, 0, 40000, 16384, 333})})},
        {"a wrong record count and bytes after the last record",
         test::FlashFile(small, {.RecordCount = 77, .Trailing = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})},
        {"a record header with a wrong checksum", [&] {
             TBytes file = test::FlashFile(large);
             file.at(32 + 7) ^= 0x55;
             return file;
         }()},
        // More runs of equal records than a map keeps: read whole after all.
        {"80,000 records of alternating lengths", test::FlashFile(many, {.Cuts = Cuts(many.size(), {1, 2})})},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.What);
        ExpectStreamedAsOpen(dir.Write("row.ppm", row.File), dir.Path());
    }
}

// import-anim file to file against Open, ImportChunk and Save: the same outcome or failure, the same bytes.
TEST(StreamedRead, ImportingAsItReadsAgreesWithImportAndSave) {
    test::TTempDir dir;
    const std::vector<test::TAnimEntry> entries = malformed::Entries();
    const TBytes small = malformed::SampleImage();
    const TBytes large = LargeImage(size_t{5} << 19);
    const TBytes many = LargeImage(size_t{120} << 10);
    const TBytes text = test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", test::Text("hello"))}});
    const TBytes font = test::Chunk({.Name = "FONT", .Body = {test::SubSection("GLYF", TBytes(40, 7))}});
    // Whole records before the chunk, in the piece the stream reads when the chunk begins.
    const TBytes longText = test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", TBytes(40000, 'a'))}});
    const TBytes late = test::Image({.Chunks = {longText, test::AnimChunk(LargeEntries(size_t{1} << 20)), font,
                                                test::DummyChunk()}});
    TBytes trailed = test::Image({.Chunks = {text, test::AnimChunk(entries), test::Chunk({.Name = "    "})}});
    trailed.insert(trailed.end(), {1, 2, 3, 4, 5, 6, 7});
    const std::vector<std::pair<std::string, TBytes>> files{
        {"a saved file", test::FlashFile(small)},
        {"a large saved file", test::FlashFile(large)},
        {"a large file of shorter records", test::FlashFile(large, {.Cuts = Cuts(large.size(), {16000})})},
        {"records of every length", test::FlashFile(large, {.Cuts = Cuts(large.size(), {1, 0, 40000, 16384, 333})})},
        {"a chunk that begins after whole records", test::FlashFile(late)},
        {"a chunk that begins after whole short records", test::FlashFile(late, {.Cuts = Cuts(late.size(), {5000})})},
        {"bytes kept after a blank-named chunk", test::FlashFile(trailed)},
        // Records too irregular to map: read whole after all.
        {"80,000 records of alternating lengths", test::FlashFile(many, {.Cuts = Cuts(many.size(), {1, 2})})},
        {"no ANIM chunk", test::FlashFile(test::Image({.Chunks = {text, font, test::DummyChunk()}}))},
    };
    std::vector<test::TAnimEntry> more = entries;
    more.push_back({.Ident = 8, .Bytes = TBytes(3001, 0x42)});
    TBytes cut = test::AnimChunk(entries);
    cut.resize(cut.size() - 2); // its last zero fill, which the import puts back
    const std::vector<std::pair<std::string, TBytes>> bins{
        {"the small file's chunk", test::AnimChunk(entries)},
        {"the large files' chunk", test::AnimChunk(LargeEntries(size_t{5} << 19))},
        {"a longer chunk", test::AnimChunk(more)},
        {"a shorter chunk", test::AnimChunk({entries[0]})},
        {"a chunk cut short of its zero fill", cut},
        {"another chunk's bytes", font},
        {"an empty file", {}},
        {"ten bytes", TBytes(10, 1)},
        {"a chunk larger than the room", test::AnimChunk({{.Ident = 1, .Bytes = TBytes(size_t{2} << 20, 9)}})},
    };
    const std::string saved = dir.File("saved.ppm"), streamed = dir.File("streamed.ppm");
    for (const auto& [fileWhat, fileBytes] : files) {
        const std::string file = dir.Write("in.ppm", fileBytes);
        for (const auto& [binWhat, binBytes] : bins) {
            SCOPED_TRACE(fileWhat + ", " + binWhat);
            const std::string bin = dir.Write("in.bin", binBytes);
            std::remove(saved.c_str());
            std::remove(streamed.c_str());
            const malformed::TResult expected = malformed::ResultOf([&] {
                TState state;
                if (const TOutcome opened = Open(state, file); opened != TOutcome::Done) return opened;
                const int chunk = FindChunk(state, "ANIM");
                if (chunk < 0) return TOutcome::AnimNotFound;
                if (const TOutcome imported = ImportChunk(state, static_cast<size_t>(chunk), bin);
                    imported != TOutcome::Done)
                    return imported;
                return Save(state, saved, TSaveMode::WriteOnly).Outcome;
            });
            const malformed::TResult got =
                malformed::ResultOf([&] { return ResaveImporting(file, bin, streamed).Outcome; });
            EXPECT_EQ(got, expected);
            if (expected == malformed::TResult{}) {
                EXPECT_TRUE(test::ReadFile(streamed) == test::ReadFile(saved));
            } else {
                EXPECT_FALSE(test::FileExists(streamed));
            }
        }
    }
}

TEST(StreamedRead, ResaveAndImportRefuseAFileThatChangesWhileItIsRead) {
    test::TTempDir dir;
    const std::string path = dir.Write("in.ppm", test::FlashFile(LargeImage(size_t{3} << 20)));
    const std::string bin = dir.Write("in.bin", test::AnimChunk(malformed::Entries()));
    const std::string out = dir.File("out.ppm");
    for (const bool importing : {false, true}) {
        SCOPED_TRACE(importing ? "import" : "resave");
        bool touched = false;
        const TProgress touch = [&](uint64_t, uint64_t) {
            if (touched) return;
            touched = true;
            // Another program writes the file meanwhile: its time moves on.
            struct timespec times[2] = {{0, UTIME_OMIT}, {importing ? 2 : 1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        };
        try {
            (void)(importing ? ResaveImporting(path, bin, out, touch) : Resave(path, out, touch));
            ADD_FAILURE() << "no failure";
        } catch (const TFileError& failure) {
            EXPECT_THAT(failure.what(), HasSubstr("changed while it was read"));
        }
        EXPECT_TRUE(touched);
        EXPECT_FALSE(test::FileExists(out));
    }
}

TEST(StreamedRead, ResaveOverItsOwnInput) {
    test::TTempDir dir;
    const TBytes image = LargeImage(size_t{1} << 20);
    const TBytes file = test::FlashFile(image, {.Cuts = Cuts(image.size(), {5000})});
    const std::string path = dir.Write("same.ppm", file);
    TState state;
    ASSERT_EQ(Open(state, path), TOutcome::Done);
    const TSaveResult expected = Save(state, dir.File("expected.ppm"));
    ASSERT_EQ(expected.Outcome, TOutcome::Done);
    ASSERT_EQ(Resave(path, path).Outcome, TOutcome::Done);
    EXPECT_TRUE(test::ReadFile(path) == test::ReadFile(expected.Path));
}

// The room the streamed import tests is the room Save leaves: bytes kept after a blank-named chunk are used room, as
// the import into an opened file counts them.
TEST(StreamedRead, ImportingAsItReadsCountsBytesAfterABlankNamedChunkAsUsed) {
    test::TTempDir dir;
    const std::vector<test::TAnimEntry> entries = malformed::Entries();
    const TBytes text = test::Chunk({.Name = "TEXT", .Body = {test::SubSection("LANG", test::Text("hello"))}});
    TBytes trailed = test::Image({.Chunks = {text, test::AnimChunk(entries), test::Chunk({.Name = "    "})}});
    const TBytes kept{1, 2, 3, 4, 5, 6, 7};
    trailed.insert(trailed.end(), kept.begin(), kept.end());
    std::vector<test::TAnimEntry> more = entries;
    more.push_back({.Ident = 8, .Bytes = TBytes(3001, 0x42)});
    const std::string bin = dir.Write("more.bin", test::AnimChunk(more));
    // How much the import grows the chunk, as the import into the opened file finds it.
    uint32_t growth = 0;
    {
        TState state;
        ASSERT_EQ(Open(state, dir.Write("roomy.ppm", test::FlashFile(trailed))), TOutcome::Done);
        ASSERT_TRUE(state.LoadedPPM.Trailer == kept);
        const uint32_t before = state.LoadedPPM.FreeBytes;
        ASSERT_EQ(ImportChunk(state, static_cast<size_t>(FindChunk(state, "ANIM")), bin), TOutcome::Done);
        growth = before - state.LoadedPPM.FreeBytes;
        ASSERT_GT(growth, kept.size());
    }
    const std::string out = dir.File("out.ppm");
    for (const uint32_t room : {growth - 1, growth}) {
        SCOPED_TRACE("room " + std::to_string(room) + " for a growth of " + std::to_string(growth));
        test::TFlashShape shape;
        shape.FlashEnd = shape.FlashStart + static_cast<uint32_t>(trailed.size()) + room;
        const std::string file = dir.Write("tight.ppm", test::FlashFile(trailed, shape));
        std::remove(out.c_str());
        EXPECT_EQ(ResaveImporting(file, bin, out).Outcome, room < growth ? TOutcome::NoFreeSpace : TOutcome::Done);
        EXPECT_EQ(test::FileExists(out), room >= growth);
    }
}

// A record that passes the end of the file fails every reading of it with the words users match on, the file's
// name and where the record lies.
TEST(StreamedRead, ARecordCutShortIsToldWithItsFile) {
    test::TTempDir dir;
    TBytes file = malformed::SampleFile();
    file.pop_back();
    const std::string path = dir.Write("cut short.ppm", file);
    const std::string bin = dir.Write("in.bin", test::AnimChunk(malformed::Entries()));
    const std::string out = dir.File("out.ppm");
    TState state;
    const std::vector<std::pair<std::string, std::function<void()>>> commands{
        {"open", [&] { (void)Open(state, path); }},
        {"survey", [&] { (void)Survey(state, path); }},
        {"resave", [&] { (void)Resave(path, out); }},
        {"import", [&] { (void)ResaveImporting(path, bin, out); }},
    };
    // The sample's second record begins after the 32-byte header and the first record of 100 bytes.
    const std::string expected = "Stream read error: the data record at offset 151 of \"" + path + "\" holds ";
    for (const auto& [what, command] : commands) {
        SCOPED_TRACE(what);
        try {
            command();
            ADD_FAILURE() << "no failure";
        } catch (const TStreamReadError& failure) {
            EXPECT_THAT(failure.what(), ::testing::StartsWith(expected));
            EXPECT_THAT(failure.what(), HasSubstr("the file ends"));
        }
        EXPECT_FALSE(state.IsOpen());
        EXPECT_FALSE(test::FileExists(out));
    }
}

} // namespace
} // namespace tessaro
