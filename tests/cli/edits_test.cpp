// What tessaro-cli writes: the same bytes as the window's command sequence over the shared commands, and files
// that the integrity report finds clean stay clean through every writing command.
#include <gtest/gtest.h>

#include <functional>

#include "cli_support.hpp"
#include "core/edit/document.hpp"
#include "core/inspect/verify.hpp"

namespace tessaro::test {
namespace {

std::string DataPath(const std::string& name) {
    return std::string(TESSARO_TEST_DATA) + "/" + name;
}

// Several records (a large blob), an odd-length image (bytes after the dummy chunk) and real pictures.
TBytes RichFile() {
    std::vector<TAnimEntry> entries = PictureEntries();
    TBytes blob(40000);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 7 + 3);
    entries.push_back({.Ident = 0x21, .Bytes = blob});
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {SubSection("LANG", Text("hello"))}}),
                   AnimChunk(entries), DummyChunk(), TBytes{1, 2, 3}};
    return FlashFile(Image(shape));
}

TEST(CliEdits, WritesWhatTheWindowsCommandSequenceWrites) {
    TTempDir dir;
    const std::string sample = dir.Write("sample.ppm", RichFile());
    const std::string jpg = DataPath("demo_12_landscape_240x320.jpg");
    const std::string gif = DataPath("gif89a_transparent_40x30.gif");
    const std::string bin = dir.File("other.bin");
    {
        // An ANIM chunk of another file to import.
        TState other;
        // Chunk 1, the ANIM chunk of another file, is exported to other.bin through the shared
        // commands, for import-anim and ImportChunk to read back.
        ASSERT_EQ(Open(other, dir.Write("other.ppm", SampleFlashFile(PictureEntries())), {}), TOutcome::Done);
        ASSERT_EQ(ExportChunk(other, 1, bin), TOutcome::Done);
    }

    struct TCase {
        std::vector<std::string> Args; // FILE and -o are added
        // Window replays the same edit through the shared commands on a freshly opened state, as
        // the window would.
        std::function<void(TState&)> Window;
    } cases[] = {
        {{"replace", "--row", "0", "--with", jpg, "--row", "3", "--with", gif},
         [&](TState& s) {
             // The resource list is built first, as the window does before any row can be replaced
             // or flagged.
             ASSERT_EQ(BuildResourceList(s).Outcome, TOutcome::Done);
             ASSERT_EQ(ReplaceResource(s, 0, jpg).Outcome, TOutcome::Done);
             ASSERT_EQ(ReplaceResource(s, 3, gif).Outcome, TOutcome::Done);
         }},
        {{"set-flag", "--row", "1", "--value", "0", "--row", "4", "--value", "1"},
         [](TState& s) {
             ASSERT_EQ(BuildResourceList(s).Outcome, TOutcome::Done);
             ASSERT_EQ(SetDataFlag(s, 1, 0), TOutcome::Done);
             ASSERT_EQ(SetDataFlag(s, 4, 1), TOutcome::Done);
         }},
        {{"import-anim", "--from", bin}, [&](TState& s) { ASSERT_EQ(ImportChunk(s, 1, bin), TOutcome::Done); }},
        {{"resave"}, [](TState&) {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        std::vector<std::string> args = c.Args;
        // The input file goes right after the command name and -o goes at the end. As the printed
        // path shows, the tool adds .ppm to the name given.
        args.insert(args.begin() + 1, sample);
        args.insert(args.end(), {"-o", dir.File("cli")});
        const TCliRun run = RunCli(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, dir.File("cli.ppm") + "\n");

        TState window;
        ASSERT_EQ(Open(window, sample, {}), TOutcome::Done);
        c.Window(window);
        // Save, like the tool, adds .ppm to the name given.
        ASSERT_EQ(Save(window, dir.File("window")).Outcome, TOutcome::Done);
        // The two outputs must match byte for byte.
        EXPECT_EQ(ReadFile(dir.File("cli.ppm")), ReadFile(dir.File("window.ppm")));
    }
}

TEST(CliEdits, CleanFileStaysCleanThroughEveryWritingCommand) {
    TTempDir dir;
    const std::string start = dir.Write("start.ppm", RichFile());
    // Any exit status other than 0 fails the step, and verify's report is shown with the failure.
    auto verify = [&](const std::string& path) {
        const TCliRun run = RunCli({"verify", path});
        EXPECT_EQ(run.Status, 0) << path << "\n" << run.Out << run.Err;
    };
    verify(start);

    const std::string bin = dir.File("anim.bin");
    // Each step reads the previous step's output, so a flaw written by one command would show up
    // in a later verify.
    const std::vector<std::vector<std::string>> steps{
        {"resave", start, "-o", dir.File("1.ppm")},
        {"replace", dir.File("1.ppm"), "--row", "2", "--with", DataPath("png_interlaced_50x40.png"), "--row", "0",
         "--with", DataPath("jpeg_progressive_120x90.jpg"), "-o", dir.File("2.ppm")},
        {"set-flag", dir.File("2.ppm"), "--row", "3", "--value", "1", "-o", dir.File("3.ppm")},
        {"export-anim", dir.File("3.ppm"), "-o", bin},
        {"import-anim", dir.File("3.ppm"), "--from", bin, "-o", dir.File("4.ppm")},
    };
    for (const auto& step : steps) {
        const TCliRun run = RunCli(step);
        ASSERT_EQ(run.Status, 0) << step[0] << ": " << run.Err;
        // export-anim writes a bare ANIM chunk rather than a flash file, so its output is not
        // verified.
        if (step[0] != "export-anim") verify(step.back());
    }
    // The import of a chunk's own export gives the same file back.
    EXPECT_EQ(ReadFile(dir.File("4.ppm")), ReadFile(dir.File("3.ppm")));
}

} // namespace
} // namespace tessaro::test
