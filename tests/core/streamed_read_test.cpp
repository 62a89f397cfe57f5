// Reading a flash file as a stream (info's Survey, resave's Resave): the record map that stands in for the held
// image, and the two commands against Open and Save over record layouts the stream meets differently.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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

// A sample image of about `bytes` bytes: its last entry is a blob that fills it up.
TBytes LargeImage(size_t bytes) {
    std::vector<test::TAnimEntry> entries = malformed::Entries();
    TBytes blob(bytes);
    std::iota(blob.begin(), blob.end(), uint8_t{7});
    entries.push_back({.Ident = 9, .Bytes = std::move(blob)});
    return test::SampleImage(entries);
}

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

TEST(StreamedRead, ResaveRefusesAFileThatChangesWhileItIsRead) {
    test::TTempDir dir;
    const std::string path = dir.Write("in.ppm", test::FlashFile(LargeImage(size_t{3} << 20)));
    const std::string out = dir.File("out.ppm");
    bool touched = false;
    try {
        (void)Resave(path, out, [&](uint64_t, uint64_t) {
            if (touched) return;
            touched = true;
            // Another program writes the file meanwhile: its time moves on.
            struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        });
        ADD_FAILURE() << "no failure";
    } catch (const TFileError& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("changed while it was read"));
    }
    EXPECT_TRUE(touched);
    EXPECT_FALSE(test::FileExists(out));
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

} // namespace
} // namespace tessaro
