// The integrity report judges a file as the open and the list read it: a file that opens and lists cleanly,
// whose checksums are all right, gets no error, whatever shape of table it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "cli_support.hpp"
#include "core/edit/document.hpp"
#include "core/inspect/verify.hpp"

namespace tessaro::test {
namespace {

// One layout of generated files. Each flag turns on one feature the verifier must accept without
// an error.
struct TShape {
    const char* Name;
    bool Shuffled = false;
    bool Reversed = false;
    bool EqualOffsets = false;  // empty resources: neighbours with the same offset
    bool FirstOffset = false;   // the first entry's offset is not 0 (and plays no part)
    bool After = false;         // sub-sections after COMM
    bool KeptTrailing = false;  // bytes after a blank-named chunk, and a few after the last record
    bool Pictures = false;
};

TBytes RandomFile(const TShape& shape, std::mt19937& random, int round) {
    // Rounds 0, 1 and 2 give tables of 0, 1 and 2 entries, so the empty and tiny tables are always
    // covered. Later rounds draw 0 to 60 entries.
    const size_t n = round < 3 ? static_cast<size_t>(round) : random() % (61);
    std::vector<TAnimEntry> entries(n);
    for (size_t i = 0; i < n; ++i) {
        entries[i].Ident = static_cast<uint32_t>(random());
        entries[i].DataFlag = random() % 3;
        const bool empty = shape.EqualOffsets && random() % 3 == 0;
        entries[i].Bytes.resize(empty ? 0 : 1 + random() % 40);
        // OR-ing with 1 makes every byte odd, so no byte is zero.
        for (auto& b : entries[i].Bytes) b = static_cast<uint8_t>(random() | 1);
        if (!entries[i].Bytes.empty()) entries[i].Bytes[0] = 0x01; // no accidental picture signature
    }
    if (shape.Pictures)
        for (TAnimEntry& picture : PictureEntries())
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(random() % (entries.size() + 1)), picture);
    if (shape.FirstOffset && !entries.empty()) {
        // Below the second entry's offset, so that the sort keeps it first.
        TAnimEntry& first = entries[0];
        // At least 2 bytes keep the offset range 1..size-1 non-empty. For example, size 5 gives an
        // offset of 1 to 4, and size 2 gives only 1.
        if (first.Bytes.size() < 2) first.Bytes.assign(2 + random() % 20, 0x01);
        first.Offset = 1 + static_cast<uint32_t>(random() % (first.Bytes.size() - 1));
    }
    // order is the stored order of the table: identity unless shuffled or reversed.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    if (shape.Shuffled) std::shuffle(order.begin(), order.end(), random);
    if (shape.Reversed) std::reverse(order.begin(), order.end());

    std::vector<TBytes> after;
    // Adds 1 to 3 XTRA sub-sections of 0 to 29 bytes after COMM.
    if (shape.After)
        for (size_t k = 1 + random() % 3; k > 0; --k) after.push_back(SubSection("XTRA", TBytes(random() % 30, 0x5A)));

    TImageShape image;
    image.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {SubSection("LANG", Text("hello"))}}),
                    AnimChunk(entries, order, after),
                    Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {SubSection("GLYF", TBytes(40, 7))}})};
    TFlashShape flash;
    // The trailing flash bytes number 1 to 18, under a 19-byte record header. They may draw
    // warnings, which this property allows.
    if (shape.KeptTrailing) {
        image.Chunks.push_back(Chunk({.Name = "", .Type = "BLANKNAM"}));
        image.Chunks.push_back(TBytes(1 + random() % 50, 0xA5));
        flash.Trailing.assign(1 + random() % 18, 0x3C);
    } else {
        image.Chunks.push_back(DummyChunk());
    }
    return FlashFile(Image(image), flash);
}

// Collects only Error diagnostics, so warnings such as an ignored first offset pass. Each error is
// printed if the check fails.
std::string Errors(const TVerifyReport& report) {
    std::string text;
    for (const TDiagnostic& d : report.Problems)
        if (d.Severity == TSeverity::Error) text += d.Where() + ": " + d.What + ": " + d.Found + "\n";
    return text;
}

// All 72 files draw from one generator with a fixed seed, so every file depends on the draws
// before it and each run repeats the same files.
TEST(VerifyProperty, FilesThatOpenAndListCleanlyHaveNoErrors) {
    const TShape shapes[] = {
        {.Name = "in order"},
        {.Name = "shuffled", .Shuffled = true},
        {.Name = "reversed", .Reversed = true},
        {.Name = "equal offsets", .Shuffled = true, .EqualOffsets = true},
        {.Name = "first offset not 0", .FirstOffset = true},
        {.Name = "sub-sections after COMM", .After = true},
        {.Name = "kept trailing bytes", .KeptTrailing = true},
        {.Name = "pictures shuffled", .Shuffled = true, .Pictures = true},
        {.Name = "everything at once",
         .Shuffled = true,
         .EqualOffsets = true,
         .FirstOffset = true,
         .After = true,
         .KeptTrailing = true,
         .Pictures = true},
    };
    TTempDir dir;
    std::mt19937 random(2024);
    for (const TShape& shape : shapes) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(shape.Name) + ", round " + std::to_string(round));
            const std::string path = dir.Write("random.ppm", RandomFile(shape, random, round));
            TState state;
            // The property applies only to files that open and list cleanly, so both must succeed
            // before the verifier is judged.
            ASSERT_EQ(Open(state, path), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);

            const TVerifyReport report = VerifyFile(path);
            EXPECT_EQ(Errors(report), "");
            EXPECT_TRUE(report.Ok());
        }
    }
}

// The command prints the same verdict for the largest table.
TEST(VerifyProperty, CliReportsNoErrorForAFullReversedTable) {
    std::vector<TAnimEntry> entries(65535);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {.Ident = static_cast<uint32_t>(i), .Bytes = {0x01, static_cast<uint8_t>(i)}};
    std::vector<size_t> order(entries.size());
    // Filling through reverse iterators gives order the values n-1 down to 0, so the table is
    // stored fully reversed.
    std::iota(order.rbegin(), order.rend(), 0);
    TTempDir dir;
    const std::string path =
        dir.Write("reversed.ppm", FlashFile(Image({.Chunks = {Chunk({.Name = "TEXT"}), AnimChunk(entries, order),
                                                              DummyChunk()}})));
    const TCliRun run = RunCli({"verify", path});
    // The failure output is cut to 2000 characters, since the report for 65535 rows is long.
    EXPECT_EQ(run.Status, 0) << run.Out.substr(0, 2000);
    EXPECT_TRUE(run.Out.ends_with("0 errors, 0 warnings\n")) << run.Out.substr(0, 2000);
}

} // namespace
} // namespace tessaro::test
