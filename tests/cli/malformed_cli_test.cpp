// Damaged files through tessaro-cli: every command exits 1 with the message on stderr, prints nothing on stdout
// and writes nothing; verify reports on each of them and exits 1. The rows repeat, at the tool's level, the
// core catalogue's malformed structures and cuts (tests/core/malformed_test.cpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "core/format/crc32.hpp"
#include "core/format/model.hpp"
#include "support/special_files.hpp"

namespace tessaro::test {
namespace {

struct TRow {
    std::string What;
    TBytes File;
    std::string Message; // the start of stderr
};

TBytes Flash(const std::vector<TBytes>& chunks) { return FlashFile(Image({.Chunks = chunks})); }

std::vector<TRow> Rows() {
    const TBytes text = Chunk({.Name = "TEXT", .Body = {SubSection("ABCD", Text("data"))}});
    std::vector<TRow> rows{
        {"chunk length below 20", Flash({Chunk({.Name = "TEXT", .LengthWord = 8}), DummyChunk()}),
         "Bad PPM File: chunk 0 (TEXT) at image offset 64 has length 8, shorter than its own header"},
        {"sub-section length 0", Flash({Chunk({.Name = "TEXT", .Body = {SubSection("AB", {}, 0, 0)}}), DummyChunk()}),
         "Bad PPM File: a sub-section of chunk 0 (TEXT) at image offset 64 has length 0"},
        {"chunk past the end", Flash({Chunk({.Name = "TEXT", .LengthWord = 5000})}), "Stream read error"},
    };
    std::vector<TBytes> many(256, Chunk({.Name = "MANY", .WithTerminator = false}));
    many.insert(many.begin(), text);
    rows.push_back({"more than 255 chunks", Flash(many), "Bad PPM File: more than 255 chunks"});
    TBytes early = SampleFlashFile(PictureEntries());
    early[20] = 0;
    early[6] = 0xF4;
    rows.push_back({"first F4 before offset 8", early, "Bad flash header: its first F4 byte stands at offset 6"});
    const TBytes file = SampleFlashFile(PictureEntries());
    for (size_t eighth = 0; eighth < 8; ++eighth)
        rows.push_back({"cut to " + std::to_string(eighth) + "/8",
                        TBytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() * eighth / 8)),
                        "Stream read error"});
    return rows;
}

TEST(CliMalformed, EveryCommandRefusesADamagedFileAndWritesNothing) {
    TTempDir dir;
    const std::string out = dir.File("out.ppm");
    const std::string gif = std::string(TESSARO_TEST_DATA) + "/gif87a_32x24.gif";
    const std::string bin = dir.Write("anim.bin", AnimChunk(PictureEntries()));
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.What);
        const std::string path = dir.Write("damaged.ppm", row.File);
        const std::vector<std::vector<std::string>> commands{
            {"info", path},
            {"tree", path},
            {"list", path},
            {"extract", path, "--all", "--dir", dir.File("extracted")},
            {"resave", path, "-o", out},
            {"set-flag", path, "--row", "0", "--value", "1", "-o", out},
            {"replace", path, "--row", "0", "--with", gif, "-o", out},
            {"export-anim", path, "-o", out},
            {"import-anim", path, "--from", bin, "-o", out},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0]);
            const TCliRun run = RunCli(args);
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err.substr(0, row.Message.size()), row.Message) << run.Err;
            EXPECT_FALSE(FileExists(out));
            EXPECT_FALSE(FileExists(dir.File("extracted")));
        }
        const TCliRun verify = RunCli({"verify", path});
        EXPECT_EQ(verify.Status, 1) << verify.Err;
        EXPECT_NE(verify.Out.find("error"), std::string::npos);
    }
}

// Inputs that are no regular file, or too large for any flash file, are refused at once by every command that
// reads them (a FIFO would otherwise block the tool for ever, /dev/zero fill its memory); nothing is written.
TEST(CliMalformed, HostileInputsAreRefusedNotWaitedOn) {
    TTempDir dir;
    const std::string good = dir.Write("good.ppm", SampleFlashFile(PictureEntries()));
    const std::string out = dir.File("out.ppm");
    for (const THostileInput& input : HostileInputs(dir)) {
        SCOPED_TRACE(input.What);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", input.Path}, {"import-anim", good, "--from", input.Path, "-o", out}}) {
            const TCliRun run = RunCli(args);
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Out, "");
            EXPECT_NE(run.Err.find(input.Refusal), std::string::npos) << run.Err;
            EXPECT_FALSE(FileExists(out));
        }
        EXPECT_EQ(RunCli({"verify", input.Path}).Status, 1);
    }
    TTempDir pictures;
    for (const THostileInput& input : HostileInputs(pictures, ".gif")) {
        SCOPED_TRACE(input.What);
        const TCliRun run = RunCli({"replace", good, "--row", "1", "--with", input.Path, "-o", out});
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err, "");
        EXPECT_FALSE(FileExists(out));
    }
}

// Found by fuzzing: a first resource whose own offset is above 0, replaced by a shorter file, came back from the
// saved file with the table in another order and its bytes split wrongly.
TEST(CliMalformed, ShorterFirstResourceWithItsOwnOffsetSurvivesTheSave) {
    TTempDir dir;
    const TBytes second = Text("the second resource");
    const std::string path =
        dir.Write("phone.ppm", SampleFlashFile({{.Ident = 7, .Bytes = TBytes(132, 0x41), .Offset = 13},
                                               {.Ident = 8, .Bytes = second}}));
    const std::string nif = dir.Write("small.nif", Text("NIFDATA"));
    const TCliRun replaced = RunCli({"replace", path, "--row", "0", "--with", nif, "-o", dir.File("out.ppm")});
    ASSERT_EQ(replaced.Status, 0) << replaced.Err;
    const TCliRun listed = RunCli({"list", dir.File("out.ppm"), "--json"});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    const auto resources = nlohmann::json::parse(listed.Out).at("resources");
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].at("ident"), 7);
    EXPECT_EQ(resources[0].at("crc32"), HexText(CRC32(Text(std::string("NIFDATA\0", 8))), 8));
    EXPECT_EQ(resources[1].at("ident"), 8);
    EXPECT_EQ(resources[1].at("crc32"), HexText(CRC32(second), 8));
}

} // namespace
} // namespace tessaro::test
