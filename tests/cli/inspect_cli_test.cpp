// tessaro-cli export, import and find end to end: round trips, refusals that write nothing, usage errors, and
// find's offsets against the file's own bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "core/edit/document.hpp"
#include "core/format/nodes.hpp"

namespace tessaro::test {
namespace {

// Builds a flash file with three chunks: TEXT holding two LANG sub-sections ("hello", then "x"),
// an ANIM chunk made from PictureEntries, and a Dummy chunk. The node paths, expected messages and
// find results below all rest on this shape.
TBytes SmallFile() {
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("hello")), SubSection("LANG", Text("x"))}}),
                    AnimChunk(PictureEntries()), DummyChunk()};
    return FlashFile(Image(shape));
}

// For each node, exporting it and importing the exported bytes back must write exactly what a
// plain resave writes.
TEST(CliInspect, ExportThenImportGivesTheSameFile) {
    TTempDir dir;
    const std::string file = dir.Write("in.ppm", SmallFile());
    // The expected bytes come from resaving the same input, so the import is held against what the
    // tool writes for an unchanged file, not against the hand-built input.
    const TCliRun resaved = RunCli({"resave", file, "-o", dir.File("resaved.ppm")});
    ASSERT_EQ(resaved.Status, 0) << resaved.Err;
    const TBytes expected = ReadFile(dir.File("resaved.ppm"));
    // Chunks are picked by name or by index, and sub-sections by name with an optional "#n".
    // "LANG#1" is the second LANG, zero-based, since "LANG#2" is refused in RefusalsWriteNothing.
    const std::vector<std::vector<std::string>> nodes{{"--chunk", "TEXT"},
                                                      {"--chunk", "0", "--sub", "LANG#1"},
                                                      {"--chunk", "ANIM", "--sub", "COMM"},
                                                      {"--chunk", "1"},
                                                      {"--chunk", "Dummy"}};
    for (const auto& node : nodes) {
        // Labels a failure by its chunk argument, plus "/" and the sub-section when there is one;
        // {"--chunk", "0", "--sub", "LANG#1"} gives "0/LANG#1".
        SCOPED_TRACE(node[1] + (node.size() > 2 ? "/" + node[3] : ""));
        std::vector<std::string> exportArgs{"export", file};
        exportArgs.insert(exportArgs.end(), node.begin(), node.end());
        exportArgs.insert(exportArgs.end(), {"-o", dir.File("node.bin")});
        const TCliRun exported = RunCli(exportArgs);
        ASSERT_EQ(exported.Status, 0) << exported.Err;
        EXPECT_EQ(exported.Out, dir.File("node.bin") + "\n");

        std::vector<std::string> importArgs{"import", file};
        importArgs.insert(importArgs.end(), node.begin(), node.end());
        // -o is given without an extension, and the tool writes and prints "out.ppm".
        importArgs.insert(importArgs.end(), {"--from", dir.File("node.bin"), "-o", dir.File("out")});
        const TCliRun imported = RunCli(importArgs);
        ASSERT_EQ(imported.Status, 0) << imported.Err;
        EXPECT_EQ(imported.Out, dir.File("out.ppm") + "\n");
        // Every node writes over the same out.ppm, and each result must equal the one resaved
        // file.
        EXPECT_EQ(ReadFile(dir.File("out.ppm")), expected);
    }
    // The sub-section's data bytes alone.
    ASSERT_EQ(RunCli({"export", file, "--chunk", "TEXT", "--sub", "0", "-o", dir.File("lang.bin")}).Status, 0);
    // With --sub, export writes only the data after the sub-section's header, so the first LANG
    // gives the five bytes of "hello".
    EXPECT_EQ(ReadFile(dir.File("lang.bin")), Text("hello"));
}

// A replacement saved by one run, then an import after COMM: the file written holds both.
TEST(CliInspect, ImportAfterCommKeepsTheResources) {
    TTempDir dir;
    TImageShape shape;
    // ANIM gets an XTRA sub-section after its COMM, so the import below replaces a sub-section
    // that follows the resources.
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("hello"))}}),
                    AnimChunk(PictureEntries(), {}, {SubSection("XTRA", Text("trailing"))}), DummyChunk()};
    const std::string file = dir.Write("in.ppm", FlashFile(Image(shape)));
    const TBytes picture = DataFile("gif89a_transparent_40x30.gif");
    // The replace runs first and saves step.ppm. The import reads that file, so both edits must
    // survive the second save.
    const TCliRun replaced =
        RunCli({"replace", file, "--row", "2", "--with", dir.Write("new.gif", picture), "-o", dir.File("step.ppm")});
    ASSERT_EQ(replaced.Status, 0) << replaced.Err;
    const TBytes data = Text("imported after COMM");
    const TCliRun imported = RunCli({"import", dir.File("step.ppm"), "--chunk", "ANIM", "--sub", "XTRA", "--from",
                                     dir.Write("xtra.bin", data), "-o", dir.File("out.ppm")});
    ASSERT_EQ(imported.Status, 0) << imported.Err;

    TState out;
    ASSERT_EQ(Open(out, dir.File("out.ppm")), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(out).Outcome, TOutcome::Done);
    // PictureEntries gives four resources; only row 2 holds the new GIF, and each other row must
    // keep its original bytes.
    ASSERT_EQ(out.Resources.size(), 4u);
    for (size_t r = 0; r < 4; ++r) {
        const TByteView bytes = out.Resources.BytesOf(r);
        EXPECT_EQ(TBytes(bytes.begin(), bytes.end()), r == 2 ? picture : PictureEntries()[r].Bytes) << r;
    }
    // {1, 1} is chunk 1 (ANIM), sub-section 1: the XTRA after COMM.
    const TByteView sub = NodeBytes(out, {1, 1}).Bytes;
    EXPECT_EQ(TBytes(sub.begin(), sub.end()), data);
}

// Each refusal exits 1 with its message and writes nothing; each usage error exits 2.
TEST(CliInspect, RefusalsWriteNothing) {
    TTempDir dir;
    const std::string file = dir.Write("in.ppm", SmallFile());
    TBytes cut(40, 0);
    std::copy_n("MINA", 4, cut.begin() + 8); // named ANIM, but its length word says 0
    // The cut file is the --from of most cases. For ANIM it is refused as not a whole chunk; for
    // the other targets the chunk or sub-section lookup fails first.
    const std::string text = dir.Write("cut.bin", cut);
    // Forty zero bytes are read as the Dummy chunk, so importing them over ANIM is refused as the
    // wrong chunk.
    const std::string zeros = dir.Write("zeros.bin", TBytes(40, 0));
    const std::string empty = dir.Write("empty.bin", {});
    const std::string out = dir.File("out.ppm");
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    // Status 1 marks a refusal of a well-formed command; status 2 marks a usage error: no --chunk,
    // no --from, neither or both of --hex and --text, hex not in digit pairs, or text with a
    // character above U+00FF.
    const std::vector<TCase> cases{
        {{"import", file, "--chunk", "ANIM", "--from", text, "-o", out}, 1, "not a whole chunk"},
        {{"import", file, "--chunk", "ANIM", "--from", empty, "-o", out}, 1, "empty"},
        {{"import", file, "--chunk", "ANIM", "--from", zeros, "-o", out}, 1, "holds the chunk Dummy, not this one"},
        {{"import", file, "--chunk", "FONT", "--from", text, "-o", out}, 1, "No such chunk: FONT"},
        {{"import", file, "--chunk", "TEXT", "--sub", "LANG#2", "--from", text, "-o", out}, 1, "No such sub-section"},
        {{"import", file, "--chunk", "TEXT", "--from", dir.File("missing.bin"), "-o", out}, 1, "missing.bin"},
        {{"export", file, "--chunk", "9", "-o", out}, 1, "No such chunk: 9"},
        {{"export", file, "-o", out}, 2, "--chunk"},
        {{"import", file, "--chunk", "TEXT", "-o", out}, 2, "--from"},
        {{"find", file}, 2, "one of --hex and --text"},
        {{"find", file, "--hex", "AB", "--text", "x"}, 2, "one of --hex and --text"},
        {{"find", file, "--hex", "A B"}, 2, "pairs of hex digits"},
        {{"find", file, "--text", "\xE2\x82\xAC"}, 2, "U+00FF"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.front() + " ... " + c.Args.back());
        const TCliRun run = RunCli(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        // Only a substring of stderr is checked; the full message is compared only in the no-room
        // case.
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
        // Every case shares one output path, so a case that wrote it would also fail every case
        // after it.
        EXPECT_FALSE(FileExists(out));
    }
    // No room: the flash area holds the image and not a byte more.
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("hello"))}}), AnimChunk(PictureEntries())};
    const TBytes image = Image(shape);
    // FlashEnd is set to 0x01000000 plus the image's size, so no byte is left after the image.
    // Growing LANG from the five bytes of "hello" to the 40-byte cut file cannot fit.
    const std::string full = dir.Write("full.ppm", FlashFile(image, {.FlashEnd = 0x01000000 + static_cast<uint32_t>(image.size())}));
    const TCliRun run = RunCli({"import", full, "--chunk", "TEXT", "--sub", "LANG", "--from", text, "-o", out});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "No free space in PPM!\n");
    EXPECT_FALSE(FileExists(out));
}

TEST(CliInspect, FindPrintsEveryMatchWithItsPlaces) {
    TTempDir dir;
    const TBytes bytes = SmallFile();
    const std::string file = dir.Write("in.ppm", bytes);
    // "hello" occurs twice in SmallFile, so find must report two matches.
    const TCliRun text = RunCli({"find", file, "--text", "hello"});
    ASSERT_EQ(text.Status, 0) << text.Err;
    // "hello" is the TEXT chunk's first sub-section and the last resource of the ANIM chunk.
    EXPECT_NE(text.Out.find(", chunk 0 TEXT, sub-section 0 LANG\n"), std::string::npos) << text.Out;
    // The ANIM match also gives its row and the resource's ident as four hex digits: ident 0x20 is
    // shown as 0020.
    EXPECT_NE(text.Out.find(", chunk 1 ANIM, sub-section 0 COMM, row 3 (N/P 0020)\n"), std::string::npos) << text.Out;
    EXPECT_TRUE(text.Out.ends_with("\n2 matches\n")) << text.Out;

    // These hex pairs are the bytes of "hello", as the offset check below confirms, so the count
    // is again 2. The pattern is echoed back as given.
    const TCliRun json = RunCli({"find", file, "--hex", "68 65 6C 6C 6F", "--json"});
    ASSERT_EQ(json.Status, 0) << json.Err;
    const auto parsed = nlohmann::json::parse(json.Out);
    EXPECT_EQ(parsed["count"], 2);
    EXPECT_EQ(parsed["pattern"], "68 65 6C 6C 6F");
    for (const auto& match : parsed["matches"]) {
        // Each file_offset is checked against the input file's own bytes, so offsets count from
        // the start of the file, not from the image or the chunk.
        const auto at = match["file_offset"].get<size_t>();
        EXPECT_EQ(TBytes(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at) + 5),
                  Text("hello"));
    }
    // The test expects matches in file order: the TEXT sub-section first, then the ANIM resource
    // at row 3.
    EXPECT_EQ(parsed["matches"][1]["row"], 3);
    EXPECT_EQ(parsed["matches"][1]["ident"], 0x20);
    EXPECT_EQ(parsed["matches"][0]["sub_name"], "LANG");

    // No match is not an error: find exits 0 with an empty matches array.
    const TCliRun none = RunCli({"find", file, "--text", "no such words", "--json"});
    EXPECT_EQ(none.Status, 0);
    EXPECT_EQ(nlohmann::json::parse(none.Out)["matches"].size(), 0u);
}

} // namespace
} // namespace tessaro::test
