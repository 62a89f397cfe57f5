// tessaro-cli's modder's commands end to end: extract --all and replace --from-dir, --ident, diff.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"

namespace tessaro::test {
namespace {

using nlohmann::json;

// Every path under folder with its bytes.
std::vector<std::pair<std::string, TBytes>> Contents(const std::string& folder) {
    // Directories are listed with empty bytes, so an added or removed folder also changes the
    // snapshot. Sorting by path makes two snapshots comparable whatever order the directory walk
    // returns.
    std::vector<std::pair<std::string, TBytes>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files.emplace_back(entry.path().string(), entry.is_regular_file() ? ReadFile(entry.path()) : TBytes{});
    std::sort(files.begin(), files.end());
    return files;
}

TBytes Padded(TBytes bytes) {
    // Rounds the size up to a multiple of 4 and fills the new bytes with zeros. For example, 273
    // bytes become (273 + 3) & ~3 = 276. A replaced resource is stored at this padded length, so
    // the tests compare against it.
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    return bytes;
}

// The resources of a flash file as the list shows them.
std::vector<TResource> ResourcesOf(const std::string& path) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed open is recorded, and the test then sees an empty or stale list.
    TState state;
    EXPECT_EQ(Open(state, path), TOutcome::Done);
    EXPECT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    return state.Resources;
}

class CliWorkbench : public ::testing::Test {
protected:
    TTempDir Dir;
    std::vector<TAnimEntry> Entries = PictureEntries(); // 0008.png, 0017.gif, 0032.jpg, 0033.nif
    // Members are initialised in declaration order, and this line needs Dir and Entries already
    // built. Moving it above either of them would make it read an unconstructed member.
    std::string Sample = Dir.Write("sample.ppm", SampleFlashFile(Entries));
    // Only a path: the folder is created by the extract command in Extract.
    std::string Work = Dir.File("work");
    std::string Out = Dir.File("out.ppm");

    // A failed ASSERT here ends only this helper. The calling test goes on and its later checks
    // fail instead.
    void Extract() {
        const TCliRun run = RunCli({"extract", Sample, "--all", "--dir", Work});
        ASSERT_EQ(run.Status, 0) << run.Err;
    }
};

// Only files overwritten since extraction are applied. The report lists them in row order and ends
// with the output path. Rows 2 and 3 keep their original bytes.
TEST_F(CliWorkbench, FolderRoundTripReplacesExactlyTheEditedFiles) {
    Extract();
    const TBytes png = DataFile("png_palette_64x48.png");
    const TBytes gif = DataFile("gif89a_transparent_40x30.gif");
    Dir.Write("work/0008.png", png);
    Dir.Write("work/0017.gif", gif);
    const TCliRun run = RunCli({"replace", Sample, "--from-dir", Work, "-o", Out});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // In these cases the file name is the resource number plus one, written in decimal. The report
    // shows the number in hex: 0008 gives 7, shown as 0007; 0017 gives 16, shown as 0010.
    EXPECT_EQ(run.Out, "replaced row 0 (0007) by " + Work + "/0008.png\nreplaced row 1 (0010) by " + Work +
                           "/0017.gif\n" + Out + "\n");
    EXPECT_EQ(run.Err, "");
    const std::vector<TResource> after = ResourcesOf(Out);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].Bytes, Padded(png));
    EXPECT_EQ(after[1].Bytes, Padded(gif));
    EXPECT_EQ(after[2].Bytes, Entries[2].Bytes);
    EXPECT_EQ(after[3].Bytes, Entries[3].Bytes);

    // Version B of the firmware: the same numbers in other rows, the folder of version A applies by number.
    const std::vector<TAnimEntry> v2{{.Ident = 0x20, .Bytes = Text("other blob")},
                                     {.Ident = 0x01000010, .Bytes = DataFile("gif87a_32x24.gif")},
                                     {.Ident = 0x44, .Bytes = Text("only in B")},
                                     {.Ident = 7, .Bytes = DataFile("png_rgba_48x48.png")}};
    // Ident 0x01000010 takes 0017.gif, although its top byte differs from the 0010 shown. Ident 7,
    // now at row 3, takes 0008.png. 0033.nif is unchanged since extraction, so B's own blob for
    // 0x20 is kept even though the bytes differ. The manifest's recorded source differs from this
    // file, so a warning goes to stderr.
    const std::string b = Dir.Write("v2.ppm", SampleFlashFile(v2));
    const TCliRun onB = RunCli({"replace", b, "--from-dir", Work, "-o", Dir.File("v2-out.ppm")});
    ASSERT_EQ(onB.Status, 0) << onB.Err;
    EXPECT_EQ(onB.Out, "replaced row 1 (0010) by " + Work + "/0017.gif\nreplaced row 3 (0007) by " + Work +
                           "/0008.png\n" + Dir.File("v2-out.ppm") + "\n");
    EXPECT_NE(onB.Err.find("was extracted from sample.ppm"), std::string::npos) << onB.Err;
    const std::vector<TResource> b2 = ResourcesOf(Dir.File("v2-out.ppm"));
    EXPECT_EQ(b2[0].Bytes, v2[0].Bytes);
    EXPECT_EQ(b2[1].Bytes, Padded(gif));
    EXPECT_EQ(b2[2].Bytes, v2[2].Bytes);
    EXPECT_EQ(b2[3].Bytes, Padded(png));

    // Nothing changed since extraction: the file is saved as it was, and the tool says so.
    const TCliRun none = RunCli({"replace", Out, "--from-dir", Dir.File("fresh"), "-o", Dir.File("x.ppm")});
    // The fresh folder does not exist yet, so there is no manifest to read. This is a refusal with
    // status 1, not a usage error.
    EXPECT_EQ(none.Status, 1); // no manifest there
    ASSERT_EQ(RunCli({"extract", Out, "--all", "--dir", Dir.File("fresh")}).Status, 0);
    // With no file changed, no "replaced" line is printed. The output is byte-for-byte the input
    // file.
    const TCliRun same = RunCli({"replace", Out, "--from-dir", Dir.File("fresh"), "-o", Dir.File("same.ppm")});
    EXPECT_EQ(same.Status, 0);
    EXPECT_EQ(same.Out, Dir.File("same.ppm") + "\n");
    EXPECT_EQ(ReadFile(Dir.File("same.ppm")), ReadFile(Out));
}

// Each case starts from a fresh extraction and snapshots the whole temporary folder. It then
// requires that the refused command changed nothing anywhere in it, the output file included.
TEST_F(CliWorkbench, EveryRefusalOfTheFolderCommandWritesNothing) {
    struct TCase {
        std::string Name;
        std::vector<std::pair<std::string, TBytes>> Files; // written into the extracted folder
        std::string Err;
        // Extra arguments mark usage errors, which exit with 2. Refusals over the folder's content
        // exit with 1.
        std::vector<std::string> Extra = {};
    };
    const TBytes png = DataFile("png_palette_64x48.png");
    // The expected text is matched as a prefix. For the undecodable jpg only the file name is
    // fixed, and the decoder's message follows it. With two files for one resource, both are
    // reported, in name order. The "no room" case writes 2 << 20 bytes, that is 2 MiB of 7s.
    const std::vector<TCase> cases{
        {"a file that is no resource file",
         {{"0008.png", png}, {"notes.txt", Text("x")}},
         "notes.txt: not a resource file of this folder\n1 file matches no single resource; nothing written "
         "(--skip-unknown passes over them)\n"},
        {"a number no resource has",
         {{"0100.png", png}},
         "0100.png: no resource has number 0063\n1 file matches no single resource; nothing written "
         "(--skip-unknown passes over them)\n"},
        {"two changed files for one resource",
         {{"0008.png", png}, {"0008.gif", DataFile("gif87a_32x24.gif")}},
         "0008.gif: another changed file is for the same resource 0007\n0008.png: another changed file is for the "
         "same resource 0007\n2 files match no single resource; nothing written (--skip-unknown passes over them)\n"},
        {"a kind no file may give", {{"0008.png", png}, {"0033.ttf", Text("font")}}, "0033.ttf: Bad file\n"},
        {"no room", {{"0008.png", png}, {"0033.nif", TBytes(2 << 20, 7)}}, "0033.nif: No free space in PPM!\n"},
        {"a picture that does not decode", {{"0008.png", png}, {"0032.jpg", Text("\xFF\xD8 not a jpeg")}}, "0032.jpg: "},
        {"a damaged manifest", {{"tessaro-manifest.json", Text("{}")}}, "Not a resource manifest: it has no"},
        {"a manifest without its resources",
         {{"0008.png", png},
          {"tessaro-manifest.json", Text(R"({"format": "tessaro-manifest", "version": 1, "source": "sample.ppm", )"
                                         R"("source_crc32": "00000000"})")}},
         "Not a resource manifest: it has no \"resources\"\n"},
        {"--skip-unknown without --from-dir", {}, "--skip-unknown requires --from-dir", {"--skip-unknown"}},
        {"--from-dir with --row", {}, "--row excludes --from-dir", {"--row", "0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(Work);
        Extract();
        for (const auto& [name, bytes] : c.Files) Dir.Write("work/" + name, bytes);
        const auto before = Contents(Dir.Path());
        std::vector<std::string> args{"replace", Sample, "--from-dir", Work, "-o", Out};
        // This case leaves out --from-dir, so that the requirement of --skip-unknown is what is
        // refused.
        if (c.Name == "--skip-unknown without --from-dir") args = {"replace", Sample, "-o", Out};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const TCliRun run = RunCli(args);
        EXPECT_EQ(run.Status, c.Extra.empty() ? 1 : 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.substr(0, c.Err.size()), c.Err) << run.Err;
        // One comparison covers both the extracted folder and the absence of Out.
        EXPECT_EQ(Contents(Dir.Path()), before);
    }

    // --skip-unknown passes over what matches nothing and replaces the rest.
    std::filesystem::remove_all(Work);
    Extract();
    Dir.Write("work/0008.png", png);
    Dir.Write("work/0100.png", png);
    // With --skip-unknown the unmatched file is reported on stderr, prefixed "Skipped:". The
    // matched file is still applied to row 0.
    const TCliRun skip = RunCli({"replace", Sample, "--from-dir", Work, "--skip-unknown", "-o", Out});
    ASSERT_EQ(skip.Status, 0) << skip.Err;
    EXPECT_EQ(skip.Err, "Skipped: 0100.png: no resource has number 0063\n");
    EXPECT_EQ(ResourcesOf(Out)[0].Bytes, Padded(png));
}

TEST_F(CliWorkbench, IdentAddressesResourcesByNumber) {
    // Rows 0..3 are numbers 7, 0x10 (top byte set), 0x1F, 0x20; a twin of 0x20 is added for the ambiguous case.
    std::vector<TAnimEntry> entries = Entries;
    // The twin's low part is 0x20, the same as row 3, which makes --ident 0x20 ambiguous. Its top
    // byte 0x05 keeps it distinct when the full ident is given.
    entries.push_back({.Ident = 0x05000020, .Bytes = Text("twin")});
    const std::string file = Dir.Write("twins.ppm", SampleFlashFile(entries));
    const std::string gif = std::string(TESSARO_TEST_DATA) + "/gif87a_32x24.gif";

    // The same bytes as by row.
    const struct {
        std::vector<std::string> ByIdent, ByRow;
    } same[] = {
        {{"extract", file, "--ident", "0x1f", "-o", Dir.File("a")}, {"extract", file, "--row", "2", "-o", Dir.File("b")}},
        {{"replace", file, "--ident", "16", "--with", gif, "--ident", "7", "--with", gif, "-o", Dir.File("a")},
         {"replace", file, "--row", "1", "--with", gif, "--row", "0", "--with", gif, "-o", Dir.File("b")}},
        {{"set-flag", file, "--ident", "0x1000010", "--value", "0", "-o", Dir.File("a")},
         {"set-flag", file, "--row", "1", "--value", "0", "-o", Dir.File("b")}},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.ByIdent[0]);
        // Removing the earlier output keeps a file written by the previous pair from standing in
        // for one this pair failed to write.
        std::filesystem::remove(Dir.File("a"));
        std::filesystem::remove(Dir.File("a.ppm"));
        const TCliRun byIdent = RunCli(c.ByIdent), byRow = RunCli(c.ByRow);
        ASSERT_EQ(byIdent.Status, 0) << byIdent.Err;
        ASSERT_EQ(byRow.Status, 0) << byRow.Err;
        // extract writes to the -o path as given. replace and set-flag add ".ppm" to it.
        const std::string suffix = c.ByIdent[0] == "extract" ? "" : ".ppm";
        EXPECT_EQ(ReadFile(Dir.File("a" + suffix)), ReadFile(Dir.File("b" + suffix)));
    }

    // The bare number 7 finds row 0. 0x03000007 is refused: when a top byte is given, the whole
    // ident must match. The number in the message is padded to four hex digits. The "-1" case has
    // an empty expected message, so only the status, the empty stdout and the absence of output
    // are checked.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } errors[] = {
        {{"extract", file, "--ident", "0x99", "-o", Dir.File("e")}, "--ident 0x0099: no resource has this ident\n"},
        {{"set-flag", file, "--ident", "0x20", "--value", "1", "-o", Dir.File("e")},
         "--ident 0x0020 is ambiguous: rows 3, 4 have it; use --row\n"},
        {{"replace", file, "--ident", "0x03000007", "--with", gif, "-o", Dir.File("e")},
         "--ident 0x3000007: no resource has this ident\n"},
        {{"extract", file, "--ident", "0xZZ", "-o", Dir.File("e")}, "not 0xZZ"},
        {{"extract", file, "--ident", "-1", "-o", Dir.File("e")}, ""},
        {{"extract", file, "--ident", "0x100000000", "-o", Dir.File("e")}, "not 0x100000000"},
        {{"extract", file, "--ident", "7", "--row", "0", "-o", Dir.File("e")}, "excludes"},
        {{"extract", file, "--ident", "7"}, "takes one resource and -o PATH"},
        {{"replace", file, "--ident", "7", "-o", Dir.File("e")}, "one --with for each --row or --ident"},
    };
    for (const auto& c : errors) {
        // Args[2] and Args[3] are the option and its value, such as "--ident 0x99".
        SCOPED_TRACE(c.Args[2] + " " + c.Args[3]);
        const TCliRun run = RunCli(c.Args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        // Finding an empty string always succeeds, so an empty Err checks nothing in the message.
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
        // Both spellings are checked, since some commands add ".ppm" to the -o path.
        EXPECT_FALSE(FileExists(Dir.File("e")) || FileExists(Dir.File("e.ppm")));
    }
}

TEST_F(CliWorkbench, DiffListsExactlyTheEditsAsTextAndJson) {
    const std::string gif = std::string(TESSARO_TEST_DATA) + "/gif89a_transparent_40x30.gif";
    // Two edits in sequence: row 2 gets a gif, written to step.ppm. Then the flag of row 3 is set
    // to 1 in Out.
    ASSERT_EQ(RunCli({"replace", Sample, "--row", "2", "--with", gif, "-o", Dir.File("step")}).Status, 0);
    ASSERT_EQ(RunCli({"set-flag", Dir.File("step.ppm"), "--row", "3", "--value", "1", "-o", Out}).Status, 0);

    // Identical files exit with 0 and print nothing. In JSON they report "equal": true.
    const TCliRun equal = RunCli({"diff", Sample, Sample});
    EXPECT_EQ(equal.Status, 0);
    EXPECT_EQ(equal.Out, "");
    EXPECT_EQ(json::parse(RunCli({"diff", Sample, Sample, "--json"}).Out)["equal"], true);

    TState a, b;
    ASSERT_EQ(Open(a, Sample), TOutcome::Done);
    ASSERT_EQ(Open(b, Out), TOutcome::Done);
    // Chunk 1 is ANIM, the chunk the report names with "(1 -> 1)".
    const TChnk &ca = a.Chunks[1], &cb = b.Chunks[1];
    const TBytes newGif = Padded(DataFile("gif89a_transparent_40x30.gif"));
    const TCliRun text = RunCli({"diff", Sample, Out});
    EXPECT_EQ(text.Status, 1);
    // Only fields that differ are listed. Rows 0 and 1 are unchanged and get no line. Row 2 lists
    // size, kind, picture size and crc32, and row 3 only its data flag.
    EXPECT_EQ(text.Out,
              "--- " + Sample + " (CRC " + a.LoadedPPM.CRC + ")\n+++ " + Out + " (CRC " + b.LoadedPPM.CRC + ")\n" +
                  "header free_bytes: " + std::to_string(a.LoadedPPM.FreeBytes) + " -> " +
                  std::to_string(b.LoadedPPM.FreeBytes) + "\n" + "chunk ANIM (1 -> 1): changed: length " +
                  std::to_string(ca.Length) + " -> " + std::to_string(cb.Length) + ", checksum " +
                  HexText(ca.Checksum, 8) + " -> " + HexText(cb.Checksum, 8) + "\n" +
                  "resource 001F (row 2 -> 2): changed: size " + std::to_string(Entries[2].Bytes.size()) + " -> " +
                  std::to_string(newGif.size()) + ", kind jpg -> gif, picture 40x40 -> 40x30, crc32 " +
                  HexText(CRC32(Entries[2].Bytes), 8) + " -> " + HexText(CRC32(newGif), 8) + "\n" +
                  "resource 0020 (row 3 -> 3): changed: data flag FFFFFFFF -> 00000001\n");

    const TCliRun run = RunCli({"diff", Sample, Out, "--json"});
    EXPECT_EQ(run.Status, 1);
    const json j = json::parse(run.Out);
    EXPECT_EQ(j["equal"], false);
    // Header values appear in JSON as strings, even for a number such as free_bytes.
    EXPECT_EQ(j["header"], json::parse(R"([{"field": "free_bytes", "a": ")" + std::to_string(a.LoadedPPM.FreeBytes) +
                                       R"(", "b": ")" + std::to_string(b.LoadedPPM.FreeBytes) + "\"}]"));
    ASSERT_EQ(j["chunks"].size(), 1u);
    EXPECT_EQ(j["chunks"][0]["b"]["length"], cb.Length);
    // The JSON lists the same two resources as the text. The bytes_changed and flag_changed fields
    // separate a content edit from a flag edit.
    ASSERT_EQ(j["resources"].size(), 2u);
    EXPECT_EQ(j["resources"][0]["number"], 0x1F);
    EXPECT_EQ(j["resources"][0]["bytes_changed"], true);
    EXPECT_EQ(j["resources"][0]["flag_changed"], false);
    EXPECT_EQ(j["resources"][0]["b"]["ext"], "gif");
    EXPECT_EQ(j["resources"][0]["b"]["crc32"], HexText(CRC32(newGif), 8));
    EXPECT_EQ(j["resources"][1]["number"], 0x20);
    EXPECT_EQ(j["resources"][1]["flag_changed"], true);
    EXPECT_EQ(j["resources"][1]["bytes_changed"], false);
}

// Even a single flipped bit or a changed flag must give exit status 1, and "equal": false in JSON.
TEST_F(CliWorkbench, DiffExitsOneForEveryDifferenceHoweverSmall) {
    struct TCase {
        const char* Name;
        std::function<void(std::vector<TAnimEntry>&)> Change;
        int Status;
        std::string Resource; // the resource line's start; empty for none
    };
    const std::vector<TCase> cases{
        {"the same resources", [](std::vector<TAnimEntry>&) {}, 0, ""},
        {"one byte of one resource, its size kept", [](std::vector<TAnimEntry>& e) { e[3].Bytes[4] ^= 1; }, 1,
         "resource 0020 (row 3 -> 3): changed: crc32 "},
        {"one resource's flag", [](std::vector<TAnimEntry>& e) { e[0].DataFlag = 9; }, 1,
         "resource 0007 (row 0 -> 0): changed: data flag 00000000 -> 00000009"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TAnimEntry> entries = Entries;
        c.Change(entries);
        const std::string b = Dir.Write("b.ppm", SampleFlashFile(entries));
        const TCliRun run = RunCli({"diff", Sample, b});
        EXPECT_EQ(run.Status, c.Status) << run.Out << run.Err;
        const size_t at = run.Out.find("resource ");
        // The first "resource " line is cut to the expected length. When there is no such line,
        // the expected text must be empty.
        EXPECT_EQ(at == std::string::npos ? "" : run.Out.substr(at, c.Resource.size()), c.Resource) << run.Out;
        EXPECT_EQ(json::parse(RunCli({"diff", Sample, b, "--json"}).Out)["equal"], c.Status == 0);
    }
}

TEST_F(CliWorkbench, DiffMatchesResourcesByNumberAndChunksByNameAndPlace) {
    // B: resource 0x10 removed, 0x44 added, 0x20 moved before 0x1F; another chunk after ANIM; a higher flash end.
    std::vector<TAnimEntry> other{Entries[0], Entries[3], Entries[2], {.Ident = 0x44, .Bytes = Text("new")}};
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA",
                           .Body = {SubSection("LANG", Text("hello world")), SubSection("STRS", Text("abc"))}}),
                    AnimChunk(other), Chunk({.Name = "MORE"}), DummyChunk()};
    // Sample's chunk 2 is FONT and B's is MORE, so at the same name and place one is removed and
    // the other added. B also raises the flash end to 0x01200000, which gives the first header
    // line.
    const std::string b = Dir.Write("b.ppm", FlashFile(Image(shape), {.FlashEnd = 0x01200000}));
    const TCliRun run = RunCli({"diff", Sample, b});
    EXPECT_EQ(run.Status, 1);
    std::vector<std::string> lines;
    // Splits on '\n'. Any text after the last newline is not collected.
    for (size_t start = 0, end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.Out.substr(start, end - start));
    ASSERT_GE(lines.size(), 2u);
    // Drops the "---" and "+++" lines, whose CRCs the test does not compute here.
    lines.erase(lines.begin(), lines.begin() + 2);
    const std::vector<std::string> starts{
        "header flash_end: 01100000 -> 01200000",
        "header free_bytes: ",
        "chunk ANIM (1 -> 1): changed: ",
        "chunk FONT (2): removed: length 88",
        "chunk MORE (2): added: length 36",
        "resource 0010 (row 1): removed: size 273, kind gif, picture 32x24",
        "resource 001F (row 2 -> 2): moved: offset ",
        "resource 0044 (row 3): added: size 3, kind nif",
    };
    ASSERT_EQ(lines.size(), starts.size()) << run.Out;
    // Each line is compared as a prefix, so values such as offsets and free bytes are left free.
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(lines[i].substr(0, starts[i].size()), starts[i]);

    // A missing file, or a single file, is a usage or open error with status 2, not a difference.
    const TCliRun missing = RunCli({"diff", Sample, Dir.File("nothing.ppm")});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_NE(missing.Err, "");
    EXPECT_EQ(RunCli({"diff", Sample}).Status, 2);
}

TEST_F(CliWorkbench, DiffOfAFileThatCannotBeOpenedIsTroubleNotADifference) {
    const TBytes sample = SampleFlashFile(Entries);
    std::filesystem::create_directory(Dir.File("folder.ppm"));
    // A named pipe: the tool has to refuse it by its file type, on both sides of the diff.
    ASSERT_EQ(::mkfifo(Dir.File("pipe.ppm").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> bad{
        {Dir.File("missing.ppm"), "No such file or directory"},
        {Dir.File("folder.ppm"), "it is a folder"},
        {Dir.File("pipe.ppm"), "it is a FIFO"},
        {Dir.Write("text.ppm", Text("no flash file at all")), "Unknow Flash-header!"},
        {Dir.Write("cut.ppm", TBytes(sample.begin(), sample.begin() + 300)), ""},
    };
    for (const auto& [path, message] : bad)
        for (const bool first : {true, false}) {
            SCOPED_TRACE(path + (first ? " as A" : " as B"));
            for (const bool asJson : {false, true}) {
                // Each bad file is tried as A and as B, in text and in JSON. Every run must exit
                // with 2 and print nothing on stdout.
                std::vector<std::string> args{"diff", first ? path : Sample, first ? Sample : path};
                if (asJson) args.push_back("--json");
                const TCliRun run = RunCli(args);
                EXPECT_EQ(run.Status, 2);
                EXPECT_EQ(run.Out, "");
                EXPECT_NE(run.Err, "");
                EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
            }
        }
}

} // namespace
} // namespace tessaro::test
