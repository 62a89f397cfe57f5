// tessaro-cli mod apply's verdict as its exit status and messages say it (a mod that fits only as a whole, one of
// which nothing applies, one past the room), the k-th resource of a number as mod show and the dry run name it,
// and commands whose output is another kind of file than an input refusing to write over that input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_support.hpp"

namespace tessaro::test {
namespace {

// Number 6 twice (a blob, then the second of that number), a gif, number 7; sizes multiples of 4.
std::vector<TAnimEntry> Entries(size_t a, size_t b) {
    return {{.Ident = 6, .Bytes = TBytes(a, 0x11)},
            {.Ident = 6, .Bytes = TBytes(b, 0x22)},
            {.Ident = 0x0100000A, .Bytes = DataFile("gif87a_32x24.gif")},
            {.Ident = 7, .Bytes = Text("a blob")}};
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CliModVerdict : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Out = Dir.File("out.ppm");

    // A firmware whose flash area has `room` bytes free.
    std::string Firmware(const std::string& name, size_t a, size_t b, size_t room) {
        TFlashShape shape;
        shape.FlashEnd = shape.FlashStart + static_cast<uint32_t>(SampleImage(Entries(a, b)).size() + room);
        return Dir.Write(name, SampleFlashFile(Entries(a, b), shape));
    }
    std::string Made(const std::string& base, const std::string& modded, const std::string& name) {
        const std::string mod = Dir.File(name);
        const TCliRun made = RunCli({"mod", "create", base, modded, "-o", mod});
        EXPECT_EQ(made.Status, 0) << made.Err;
        return mod;
    }
};

TEST_F(CliModVerdict, ExitStatusSaysWhetherTheModAppliesFitsOrHasNothingToApply) {
    // No room at all; the modded copy grows the first resource of number 6 by 2000 bytes and shrinks the second
    // by 3600: as a whole it makes room.
    const std::string base = Firmware("base.ppm", 400, 4000, 0);
    const std::string modded = Firmware("modded.ppm", 2400, 400, 4000);
    const std::string mod = Made(base, modded, "fits.tmod");
    // Growing by 8 bytes more than a 4-byte room.
    const std::string tight = Firmware("tight.ppm", 400, 4000, 4);
    const std::string over = Made(tight, Firmware("over.ppm", 2400, 2008, 4000), "over.tmod");
    // A firmware with none of the mod's numbers.
    const std::string other = Dir.Write("other.ppm", SampleFlashFile({{.Ident = 40, .Bytes = Text("else")}}));

    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Err;
    } cases[] = {
        {{"mod", "apply", base, mod, "--dry-run"}, 0, "the ANIM chunk shrinks by 1600 bytes, 0 bytes free"},
        {{"mod", "apply", tight, over, "--dry-run"}, 1, "No free space in PPM! The mod needs 8 bytes more"},
        {{"mod", "apply", tight, over, "-o", Out}, 1, "No free space in PPM!"},
        {{"mod", "apply", other, mod, "--dry-run"}, 1, "Nothing to apply: no entry of the mod finds a resource to change"},
        {{"mod", "apply", other, mod, "--json", "--dry-run"}, 1, "Nothing to apply"},
        {{"mod", "apply", other, mod, "-o", Out}, 1, "Nothing to apply"},
        {{"mod", "apply", modded, mod, "-o", Out}, 1, "(0 not found, 2 already applied); nothing written"},
    };
    for (const auto& c : cases) {
        const TCliRun run = RunCli(c.Args);
        SCOPED_TRACE(c.Args[2] + " " + c.Args[4] + "\n" + run.Out + run.Err);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Err.find(c.Err), std::string::npos);
        EXPECT_EQ(run.Err.find("grows by -"), std::string::npos);
        EXPECT_FALSE(FileExists(Out));
    }

    // The mod made from a file and its modded copy applies to that same file and gives the copy's resources.
    const TCliRun applied = RunCli({"mod", "apply", base, mod, "-o", Out});
    ASSERT_EQ(applied.Status, 0) << applied.Err;
    EXPECT_EQ(RunCli({"list", Out}).Out, RunCli({"list", modded}).Out);
    EXPECT_EQ(RunCli({"verify", Out}).Status, 0);

    const TCliRun help = RunCli({"mod", "apply", "--help"});
    for (const char* text : {"Exit status: 0 when no entry is refused, the mod fits the room and at least one entry applies",
                             "no entry applies (each not found or already applied: \"Nothing to apply\")", "the mod does not fit the room"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;
}

TEST_F(CliModVerdict, TheKthResourceOfANumberIsNamedSoByShowAndTheDryRun) {
    // Only the second resource of number 6 changes, to other bytes of the same size.
    const std::string base = Firmware("base.ppm", 400, 4000, 100);
    std::vector<TAnimEntry> changed = Entries(400, 4000);
    changed[1].Bytes = TBytes(4000, 0x33);
    const std::string mod = Made(base, Dir.Write("modded.ppm", SampleFlashFile(changed)), "k.tmod");
    const TCliRun shown = RunCli({"mod", "show", mod});
    ASSERT_EQ(shown.Status, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("entries: 1\nresource 0006 #2 (ident 00000006): replace by 0007_1.nif (4000 bytes"),
              std::string::npos)
        << shown.Out;
    const TCliRun dry = RunCli({"mod", "apply", base, mod, "--dry-run"});
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    EXPECT_EQ(dry.Out, "resource 0006 #2 (row 1): replace: applied\n");
}

TEST_F(CliModVerdict, ModShowPrintsTheRegionAsTheStatusBarDoes) {
    TImageShape shape;
    shape.Region = std::string("EU\0O", 4);
    shape.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {SubSection("LANG", Text("hi"))}}),
                    AnimChunk(Entries(400, 4000)), DummyChunk()};
    const std::string base = Dir.Write("eu.ppm", FlashFile(Image(shape)));
    const std::string mod = Made(base, Firmware("modded.ppm", 404, 4000, 100), "eu.tmod");
    const TCliRun shown = RunCli({"mod", "show", mod});
    ASSERT_EQ(shown.Status, 0) << shown.Err;
    EXPECT_NE(shown.Out.find(", region EU, 4 resources\n"), std::string::npos) << shown.Out;
    EXPECT_EQ(shown.Out.find('\0'), std::string::npos);
}

TEST_F(CliModVerdict, NoOutputOfAnotherKindIsWrittenOverAnInput) {
    const std::string base = Firmware("base.ppm", 400, 4000, 100);
    const std::string modded = Firmware("modded.ppm", 404, 4000, 100);
    const std::string mod = Made(base, modded, "m.tmod");
    const std::string bin = Dir.File("anim.bin");
    ASSERT_EQ(RunCli({"export-anim", base, "-o", bin}).Status, 0);
    const std::string gif = Dir.Write("new.gif", DataFile("gif89a_transparent_40x30.gif"));
    // Another name for the modded file, of each kind.
    const std::string hard = Dir.File("hard.ppm"), soft = Dir.File("soft.ppm");
    ASSERT_EQ(::link(modded.c_str(), hard.c_str()), 0);
    std::filesystem::create_symlink(modded, soft);

    const struct {
        std::vector<std::string> Args;
        std::string Input;
    } cases[] = {
        {{"mod", "create", base, modded, "-o", modded}, modded},
        {{"mod", "create", base, modded, "-o", hard}, modded},
        {{"mod", "create", base, modded, "-o", soft}, modded},
        {{"mod", "create", modded, base, "-o", hard}, modded},
        {{"export-anim", modded, "-o", soft}, modded},
        {{"export", modded, "--chunk", "ANIM", "-o", hard}, modded},
        {{"extract", modded, "--row", "0", "-o", modded}, modded},
        {{"mod", "apply", base, mod, "-o", mod}, mod},
        {{"import-anim", base, "--from", bin, "-o", bin}, bin},
        {{"replace", base, "--row", "2", "--with", gif, "-o", gif}, gif},
    };
    for (const auto& c : cases) {
        const std::string before = Contents(c.Input);
        const TCliRun run = RunCli(c.Args);
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + " -o " + c.Args.back() + "\n" + run.Err);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("which this command reads"), std::string::npos);
        EXPECT_EQ(Contents(c.Input), before);
        EXPECT_TRUE(std::filesystem::is_symlink(soft));
    }
    // Writing a flash file over the one it is made from stays as it was: in place.
    ASSERT_EQ(RunCli({"mod", "apply", base, mod, "-o", base}).Status, 0);
    EXPECT_EQ(RunCli({"list", base}).Out, RunCli({"list", modded}).Out);
}

} // namespace
} // namespace tessaro::test
