// tessaro-cli mod create | show | apply end to end, the refusals that write nothing, and mod.json against its
// written schema (docs/mod.schema.json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_support.hpp"
#include "core/edit/mod_package.hpp"
#include "core/io/errors.hpp"

namespace tessaro::test {
namespace {

using nlohmann::json;

// Each test gets a fresh temporary directory holding a base flash file, a copy that differs from
// it in two rows, and a mod package made from the two in SetUp. Members initialise in declaration
// order, so Dir must stay first because every later member uses it.
class CliMod : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Base = Dir.Write("base.ppm", SampleFlashFile(PictureEntries())); // rows: png 7, gif, jpg, blob
    // File only names a path. Out is never created by the fixture, and the tests rely on it
    // existing only if a command writes it.
    std::string Modded = Dir.File("modded.ppm");
    std::string Mod = Dir.File("blue.tmod");
    std::string Out = Dir.File("out.ppm");

    // The two edits are chained through step.ppm: row 1 gets a new gif, then row 3's data flag
    // becomes 1. The mod made from Base and Modded therefore has exactly two entries. An ASSERT
    // failing here ends the test before its body runs.
    void SetUp() override {
        const std::string gif = Dir.Write("new.gif", DataFile("gif89a_transparent_40x30.gif"));
        ASSERT_EQ(RunCli({"replace", Base, "--row", "1", "--with", gif, "-o", Dir.File("step.ppm")}).Status, 0);
        ASSERT_EQ(RunCli({"set-flag", Dir.File("step.ppm"), "--row", "3", "--value", "1", "-o", Modded}).Status, 0);
        const TCliRun made = RunCli({"mod", "create", Base, Modded, "-o", Mod, "--title", "Blåe", "--author", "Ann",
                                     "--description", "Blue menus"});
        ASSERT_EQ(made.Status, 0) << made.Err;
        // On success, create prints only the path it wrote.
        EXPECT_EQ(made.Out, Mod + "\n");
    }
};

// The non-ASCII title must come back intact from show.
TEST_F(CliMod, CreateShowDryRunAndApplyGiveTheModdedFile) {
    const TCliRun shown = RunCli({"mod", "show", Mod});
    ASSERT_EQ(shown.Status, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("title: Blåe\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("entries: 2\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("replace by 0017.gif"), std::string::npos) << shown.Out;

    // A dry run needs no -o. It must leave Out uncreated, and its JSON report must say "written"
    // is null.
    const TCliRun dry = RunCli({"mod", "apply", Base, Mod, "--dry-run", "--json"});
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    EXPECT_FALSE(FileExists(Out));
    const json report = json::parse(dry.Out);
    EXPECT_EQ(report["applied"], 2);
    EXPECT_EQ(report["entries"][0]["row"], 1);
    EXPECT_EQ(report["written"], nullptr);

    const TCliRun applied = RunCli({"mod", "apply", Base, Mod, "-o", Out});
    ASSERT_EQ(applied.Status, 0) << applied.Err;
    // Apply prints one line per entry (resource, row, kind of change, verdict) and then the output
    // path.
    EXPECT_EQ(applied.Out, "resource 0010 (row 1): replace: applied\nresource 0020 (row 3): flag: applied\n" + Out + "\n");
    // Not a byte of the resources or flags differs, and the file is sound.
    const TCliRun diff = RunCli({"diff", Out, Modded});
    // A diff status of 0 means the applied file and Modded have the same resources and flags.
    EXPECT_EQ(diff.Status, 0) << diff.Out;
    EXPECT_EQ(RunCli({"verify", Out}).Status, 0);
}

TEST_F(CliMod, EveryRefusalWritesNothing) {
    // Another version whose gif is gone and whose blob's flag differs: the gif is not found, the flag differs.
    std::vector<TAnimEntry> other = PictureEntries();
    // Erasing row 1 removes the gif, so the mod's replace entry finds no resource.
    other.erase(other.begin() + 1);
    // The last row is the blob whose flag the mod changes. Its base flag no longer matches, so
    // that entry reports "differs".
    other.back().DataFlag = 5;
    const std::string next = Dir.Write("next.ppm", SampleFlashFile(other));
    // Without --strict, the mismatch is only reported: the dry run still exits 0. The note about
    // the mod's base file goes to stderr.
    const TCliRun loose = RunCli({"mod", "apply", next, Mod, "--dry-run"});
    EXPECT_EQ(loose.Status, 0) << loose.Err;
    EXPECT_NE(loose.Out.find("resource 0010: replace: not found"), std::string::npos) << loose.Out;
    EXPECT_NE(loose.Out.find("flag: differs: its data flag is 00000005"), std::string::npos) << loose.Out;
    EXPECT_NE(loose.Err.find("Note: the mod was made from base.ppm"), std::string::npos) << loose.Err;

    const std::string notZip = Dir.Write("not.tmod", Text("just text"));
    // The file starts with the ZIP end-of-central-directory signature, so it is refused as a
    // package rather than as a non-ZIP file.
    const std::string bad = Dir.Write("bad.tmod", Text("PK\x05\x06 and not much else of an archive"));
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Message;
    } cases[] = {
        {{"mod", "apply", next, Mod, "--strict", "-o", Out}, 1, "1 entry is refused; nothing written"},
        {{"mod", "apply", Base, notZip, "-o", Out}, 1, "Refused mod package: it is not a ZIP archive"},
        {{"mod", "apply", Base, bad, "-o", Out}, 1, "Refused mod package"},
        {{"mod", "apply", Base, Dir.File("none.tmod"), "-o", Out}, 1, "none.tmod"},
        {{"mod", "apply", Dir.Path(), Mod, "-o", Out}, 1, ""},
        {{"mod", "apply", Base, Mod}, 2, "needs -o OUT, or --dry-run"},
        {{"mod", "show", notZip}, 1, "not a ZIP archive"},
        {{"mod", "create", Base, Base, "-o", Out}, 1, "do not differ"},
    };
    // Every case must exit with its status, name its message on stderr, and never create Out. With
    // --strict, the flag that differs counts as the one refused entry. An empty Message matches
    // any stderr, so the directory case checks only status and Out. Status 2 is the usage error
    // for apply given neither -o nor --dry-run.
    for (const auto& c : cases) {
        const TCliRun run = RunCli(c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Args[1] << " " << c.Args[3] << "\n" << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_FALSE(FileExists(Out)) << c.Args[1] << " " << c.Args[3];
    }
}

TEST_F(CliMod, ModJsonFollowsItsSchemaAndTheReaderAgreesWithIt) {
    // show --json prints the package's mod.json, which is the first valid case.
    const TCliRun shown = RunCli({"mod", "show", Mod, "--json"});
    ASSERT_EQ(shown.Status, 0) << shown.Err;
    // The head is a valid document up to the opening of the entries array, so each case varies one
    // thing.
    const std::string head = R"({"format": "tessaro-mod", "version": 1, "base": {"file": "b", "crc32": "0123ABCD", )"
                             R"("name": "n", "region": "r", "resources": 3}, "entries": [)";
    const std::string flag = R"({"number": 6, "occurrence": 0, "ident": 6, "change": "flag", "base_flag": 0, "flag": 1)";
    // Each case is valid or not, both for the reader and for the schema. An integral 0.0 counts as
    // an integer. Rejected are: an extra "file" on a flag change, a missing base_flag, number
    // 16777216 (2^24), a negative occurrence, an unknown change kind, a path going up with "..",
    // size 67108865, lowercase hex in a crc32, version 2, a non-string or 201-character title, an
    // empty comment, and a missing base.
    const struct {
        std::string Text;
        bool Valid;
    } cases[] = {
        {shown.Out, true},
        {head + "]}", true},
        {head + flag + "}]}", true},
        {head + R"({"number": 6, "occurrence": 0.0, "ident": 6, "change": "flag", "base_flag": 0, "flag": 1}]})", true},
        {head + flag + R"(, "file": "0007.png"}]})", false},
        {head + R"({"number": 6, "occurrence": 0, "ident": 6, "change": "flag", "flag": 1}]})", false},
        {head + R"({"number": 16777216, "occurrence": 0, "ident": 6, "change": "flag", "base_flag": 0, "flag": 1}]})", false},
        {head + R"({"number": 6, "occurrence": -1, "ident": 6, "change": "flag", "base_flag": 0, "flag": 1}]})", false},
        {head + R"({"number": 6, "occurrence": 0, "ident": 6, "change": "swap", "base_flag": 0, "flag": 1}]})", false},
        {head + R"({"number": 6, "occurrence": 0, "ident": 6, "change": "replace", "file": "../x.png", "ext": "png", )"
                R"("size": 1, "crc32": "00000000", "base_crc32": "00000000"}]})", false},
        {head + R"({"number": 6, "occurrence": 0, "ident": 6, "change": "replace", "file": "0007.png", "ext": "png", )"
                R"("size": 67108865, "crc32": "00000000", "base_crc32": "00000000"}]})", false},
        {head + R"({"number": 6, "occurrence": 0, "ident": 6, "change": "replace", "file": "0007.png", "ext": "png", )"
                R"("size": 1, "crc32": "0000000a", "base_crc32": "00000000"}]})", false},
        {R"({"format": "tessaro-mod", "version": 2, "base": {}, "entries": []})", false},
        {head + "], \"title\": 5}", false},
        {head + "], \"title\": \"" + std::string(201, 'x') + "\"}", false},
        {head + "], \"comment\": \"\"}", false},
        {R"({"format": "tessaro-mod", "version": 1, "entries": []})", false},
    };
    std::vector<std::string> paths;
    // Names are numbered from paths.size() before each push, so m0.json, m1.json and so on line up
    // with cases and with verdicts.
    for (const auto& c : cases) paths.push_back(Dir.Write("m" + std::to_string(paths.size()) + ".json", Text(c.Text)));
    const std::vector<std::string> verdicts = SchemaVerdicts("mod.schema.json", paths);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Text);
        bool read = true;
        try {
            ParseModJson(cases[i].Text);
        } catch (const TFormatError& e) {
            read = false;
            // Every refusal from the reader carries the same prefix as the CLI's package refusals.
            EXPECT_TRUE(std::string(e.what()).starts_with("Refused mod package: ")) << e.what();
        }
        EXPECT_EQ(read, cases[i].Valid);
        // When SchemaVerdicts returns nothing, only the reader is held to Valid.
        if (!verdicts.empty()) {
            EXPECT_EQ(verdicts[i] == "valid", cases[i].Valid) << verdicts[i];
        }
    }
}

} // namespace
} // namespace tessaro::test
