// The commands of tessaro-cli run end to end on built flash files: their output, their refusals and usage errors.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "core/format/crc32.hpp"
#include "core/format/model.hpp"

namespace tessaro::test {
namespace {

using nlohmann::json;

// Every path under folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    // Sorted because directory iteration order is unspecified, so a listing taken before a command
    // and one taken after compare equal only when the same paths exist.
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Splits at each newline and drops any text after the last one, so "a\nb" gives {"a"}. The tool
// ends every line it prints with a newline, so none of its lines is lost.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The UTF-8 form of one byte taken as the character of the same number.
std::string CharOf(uint8_t b) {
    // Below 0x80 the byte is its own one-byte UTF-8 form.
    if (b < 0x80) return std::string(1, static_cast<char>(b));
    // Two bytes carry the top two bits and the low six: 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 =
    // 0xA9, the UTF-8 form of é.
    return {static_cast<char>(0xC0 | b >> 6), static_cast<char>(0x80 | (b & 0x3F))};
}

// Each test gets its own temporary folder and a sample.ppm built from PictureEntries. Members
// start in declaration order, so Dir exists before Sample is written into it, and Entries is
// filled before SampleFlashFile reads it.
class CliCommands : public ::testing::Test {
protected:
    TTempDir Dir;
    std::vector<TAnimEntry> Entries = PictureEntries();
    std::string Sample = Dir.Write("sample.ppm", SampleFlashFile(Entries));
};

TEST_F(CliCommands, InfoShowsStatusTextsAndChunksWithImageBytesAsUtf8) {
    // Name bytes 0xE9 and a zero byte in the region: the panel stops at the zero, JSON keeps every byte.
    TImageShape shape;
    shape.Name = "T\xE9l\xE9phone (c) Nokia";
    shape.Region = std::string("EU\0O", 4);
    shape.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {SubSection("LANG", Text("hi"))}}),
                   AnimChunk(Entries), DummyChunk()};
    // The image is kept apart from the flash file so that its size and its byte at offset 64 can
    // be used below.
    const TBytes image = Image(shape);
    const TBytes file = FlashFile(image);
    const std::string path = Dir.Write("phone.ppm", file);
    // The flash area runs from 0x01000000 to 0x01100000, which is 0x100000 bytes, so the free
    // space is that size less the image's.
    const uint32_t free = 0x100000 - static_cast<uint32_t>(image.size());
    const TBytes anim = AnimChunk(Entries);
    // The chunk's checksum is its first four bytes read little-endian, and the tool must report
    // that value.
    const uint32_t animChecksum = ReadLE32(anim, 0);

    const TCliRun text = RunCli({"info", path});
    ASSERT_EQ(text.Status, 0) << text.Err;
    const std::vector<std::string> lines = Lines(text.Out);
    // The first five lines are the panel: the name shows é as UTF-8, and the region stops at the
    // zero byte.
    const std::vector<std::string> head(lines.begin(), lines.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"phone.ppm", "CRC: " + HexText(CRC32(file), 8),
                                              "PPM: T\u00E9l\u00E9phone (c) Nokia", "Reg: EU",
                                              "Free: " + std::to_string(free) + " byte"}));
    // After the five panel lines comes one row per chunk, so three chunks give eight lines, and
    // ANIM, chunk 1, is lines[6].
    ASSERT_EQ(lines.size(), 8u);
    // Length and stored length are equal here. The last field, 2, matches the two sub-sections
    // that the JSON lists for this chunk.
    EXPECT_EQ(lines[6], "1\tANIM\tANIMDATA\t" + std::to_string(anim.size()) + "\t" + std::to_string(anim.size()) +
                            "\t" + HexText(animChecksum, 8) + "\t2");

    const TCliRun run = RunCli({"info", path, "--json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const json j = json::parse(run.Out);
    EXPECT_EQ(j["file"], "phone.ppm");
    EXPECT_EQ(j["size"], file.size());
    EXPECT_EQ(j["crc32"], HexText(CRC32(file), 8));
    EXPECT_EQ(j["header_size"], 32);
    EXPECT_EQ(j["flash_start"], 0x01000000u);
    EXPECT_EQ(j["flash_end"], 0x01100000u);
    EXPECT_EQ(j["block_count"], 1);
    EXPECT_EQ(j["text_offset"], 64);
    EXPECT_EQ(j["name_end"], 4 + static_cast<int>(shape.Name.size()));
    EXPECT_EQ(j["name"], "T\u00E9l\u00E9phone (c) Nokia");
    // The JSON keeps the zero byte and runs one byte past the four region bytes. That fifth byte
    // is the one at text_offset 64, widened to UTF-8 by CharOf.
    EXPECT_EQ(j["region"], std::string("EU\0O", 4) + CharOf(image[64]));
    EXPECT_EQ(j["free_bytes"], free);
    ASSERT_EQ(j["chunks"].size(), 3u);
    const json& a = j["chunks"][1];
    EXPECT_EQ(a["index"], 1);
    EXPECT_EQ(a["name"], "ANIM");
    EXPECT_EQ(a["type"], "ANIMDATA");
    EXPECT_EQ(a["length"], anim.size());
    EXPECT_EQ(a["stored_length"], anim.size());
    EXPECT_EQ(a["checksum"], animChecksum);
    EXPECT_EQ(a["subsections"],
              json::parse(R"([{"name":"COMM","head":16909060,"length":)" + std::to_string(ReadLE32(anim, 24) - 12) +
                          R"(},{"name":"Dummy","head":0,"length":4}])"));
    EXPECT_EQ(j["chunks"][2]["name"], "DUMM");
}

TEST_F(CliCommands, TreeIndentsChunksAndSubSections) {
    const TCliRun run = RunCli({"tree", Sample});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Each level is indented two more spaces: the image, then its chunks, then their sub-sections.
    EXPECT_EQ(run.Out, "PPM\n  TEXT\n    LANG\n    STRS\n    Dummy\n  ANIM\n    COMM\n    Dummy\n"
                       "  FONT\n    GLYF\n    Dummy\n  Dummy\n    Dummy\n");
}

TEST_F(CliCommands, ListShowsTheWindowsCellsAndJsonTheWholeWords) {
    const TCliRun text = RunCli({"list", Sample});
    ASSERT_EQ(text.Status, 0) << text.Err;
    const std::vector<std::string> lines = Lines(text.Out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "P\tN/P\tExt\tX\tY\tB\tOffset\tSize\tPIT\tData");
    // Resources lie back to back from offset 0, so the GIF starts where the PNG's bytes end.
    const uint32_t gifOffset = static_cast<uint32_t>(Entries[0].Bytes.size());
    EXPECT_EQ(lines[2], "0002\t0010\tgif\t32\t24\t \t" + HexText(gifOffset, 8) + "\t" +
                            std::to_string(Entries[1].Bytes.size()) + "\t00000034\t00000001");
    // The blob follows the PNG, GIF and JPEG, so its offset is the sum of their three sizes.
    const auto blobOffset = static_cast<uint32_t>(gifOffset + Entries[1].Bytes.size() + Entries[2].Bytes.size());
    // A resource that is no known picture gets the nif extension and a size of 0 by 0. Its data
    // flag prints as eight hex digits.
    EXPECT_EQ(lines[4], "0004\t0020\tnif\t0\t0\t \t" + HexText(blobOffset, 8) + "\t5\t0000004C\tFFFFFFFF");

    const TCliRun run = RunCli({"list", Sample, "--json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const json j = json::parse(run.Out);
    EXPECT_EQ(j["chunk"], 1);
    EXPECT_EQ(j["table_offset"], 40);
    ASSERT_EQ(j["resources"].size(), 4u);
    const json& gif = j["resources"][1];
    // The ident 16777232 is 0x01000010 written in decimal, with its top byte kept. The JSON gives
    // whole words where the text list shows the window's cells.
    EXPECT_EQ(gif, json::parse(R"({"row":1,"ident":16777232,"offset":)" + std::to_string(gifOffset) +
                               R"(,"data_flag":1,"size":)" + std::to_string(Entries[1].Bytes.size()) +
                               R"(,"kind":1,"ext":"gif","x":32,"y":24,"crc32":")" +
                               HexText(CRC32(Entries[1].Bytes), 8) + "\"}"));
    EXPECT_EQ(j["resources"][3]["data_flag"], 0xFFFFFFFFu);
    EXPECT_EQ(j["resources"][2]["ext"], "jpg");
}

TEST_F(CliCommands, ExtractWritesEachResourceAsTheWindowNamesIt) {
    const std::string folder = Dir.File("out");
    const TCliRun all = RunCli({"extract", Sample, "--all", "--dir", folder});
    ASSERT_EQ(all.Status, 0) << all.Err;
    // Each name is the ident plus one in four decimal digits, with the GIF's top byte left out: 7
    // gives 0008, 0x10 gives 0017, 0x1F gives 0032 and 0x20 gives 0033.
    const std::vector<std::string> names{"0008.png", "0017.gif", "0032.jpg", "0033.nif"};
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadFile(folder + "/" + names[i]), Entries[i].Bytes) << names[i];
        listed += folder + "/" + names[i] + "\n";
    }
    // Every path written is printed, one per line, with the manifest last.
    EXPECT_EQ(all.Out, listed + folder + "/tessaro-manifest.json\n");

    const std::string one = Dir.File("picture");
    // Rows count from 0, so row 2 is the JPEG, Entries[2].
    const TCliRun row = RunCli({"extract", Sample, "--row", "2", "-o", one});
    ASSERT_EQ(row.Status, 0) << row.Err;
    EXPECT_EQ(ReadFile(one), Entries[2].Bytes);
}

TEST_F(CliCommands, ExtractAllWritesTheWholeSetOrNothing) {
    namespace fs = std::filesystem;
    const std::string taken = Dir.File("taken");
    fs::create_directories(taken + "/0032.jpg"); // the third name of the set is a folder
    const std::string older = Dir.Write("taken/0008.png", Text("older picture"));
    struct TCase {
        std::string Name;
        std::string Folder;
        std::string Message;
        rlim_t FileLimit = RLIM_INFINITY; // a full disk, as the tool sees it: writes past this size fail
    };
    const std::vector<TCase> cases{
        {"a name of the set is a folder", taken, "Cannot create file \"" + taken + "/0032.jpg\": it is a folder"},
        {"the disk fills at the third file", Dir.File("new/deeper"),
         "Cannot write file \"" + Dir.File("new/deeper") + "/0032.jpg\": File too large", 300},
        {"the folder cannot be made", Sample + "/x", "Cannot create folder \"" + Sample + "/x\": Not a directory"},
    };
    // Each case must fail before anything of the set is kept and leave the folder's listing as it
    // was.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string> before = Listing(Dir.Path());
        // The limit and the ignored signal are set in this process only so that the shell started
        // by RunCli, and tessaro-cli after it, inherit them. Both are restored right after the
        // run.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of the process
        rlimit limited = saved;
        // Only the soft limit changes. RLIM_INFINITY leaves writes unbounded for the cases that
        // fail for another reason.
        limited.rlim_cur = c.FileLimit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const TCliRun run = RunCli({"extract", Sample, "--all", "--dir", c.Folder});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        // The message names the path that failed and gives the system's reason.
        EXPECT_EQ(run.Err, c.Message + "\n");
        // Nothing new anywhere (no file, no temporary file, no folder made for the set), the old file kept.
        EXPECT_EQ(Listing(Dir.Path()), before);
        // 0008.png is one of the set's names, yet its older content stays, because the set is
        // written whole or not at all.
        EXPECT_EQ(ReadFile(older), Text("older picture"));
    }
}

// The writes that go behind the reading (resave's records, Save's copies from the file opened) fail on a full disk
// as a write from the command does: the message, status 1, and neither the file nor a temporary one left.
TEST_F(CliCommands, WritesBehindTheReadingFailOnAFullDiskAndLeaveNothing) {
    const std::string out = Dir.File("out.ppm");
    const std::vector<std::vector<std::string>> commands{
        {"resave", Sample, "-o", out},
        {"set-flag", Sample, "--row", "1", "--value", "0", "-o", out},
    };
    // Both commands read Sample and write to out, a file that does not exist yet.
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const std::vector<std::string> before = Listing(Dir.Path());
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 600; // past the flash header, within the first record
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const TCliRun run = RunCli(command);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        // The failure is reported against the output file, just as a write made by the command
        // itself would be.
        EXPECT_EQ(run.Err, "Cannot write file \"" + out + "\": File too large\n");
        EXPECT_EQ(Listing(Dir.Path()), before);
    }
}

TEST_F(CliCommands, RefusalsPrintTheMessageAndWriteNothing) {
    TBytes badPpm = SampleImage(Entries);
    // A wrong second byte makes the image fail its PPM check.
    badPpm[1] = 'X';
    TBytes noText = SampleImage(Entries);
    std::replace(noText.begin(), noText.end(), uint8_t{'X'}, uint8_t{'Y'}); // TXET -> TYET
    TImageShape noAnimShape;
    noAnimShape.Chunks = {Chunk({.Name = "TEXT"}), DummyChunk()};
    TBytes noComm = AnimChunk(Entries);
    // Overwrites a byte of the COMM sub-section's name, so the ANIM chunk holds no COMM.
    noComm[29] = 'X';
    TImageShape noCommShape;
    noCommShape.Chunks = {Chunk({.Name = "TEXT"}), noComm, DummyChunk()};
    const TBytes sample = SampleFlashFile(Entries);
    // The image size lets FlashEnd be set relative to the image: exactly at its end for full.ppm,
    // and 100 bytes short of it for overfull.ppm.
    const uint32_t imageSize = static_cast<uint32_t>(SampleImage(Entries).size());

    const std::string files[] = {
        Dir.Write("text.ppm", Text("not a flash file")),
        Dir.Write("badppm.ppm", FlashFile(badPpm)),
        Dir.Write("notext.ppm", FlashFile(noText)),
        Dir.Write("cut.ppm", TBytes(sample.begin(), sample.end() - 100)),
        Dir.Write("noanim.ppm", FlashFile(Image(noAnimShape))),
        Dir.Write("nocomm.ppm", FlashFile(Image(noCommShape))),
        Dir.Write("full.ppm", SampleFlashFile(Entries, {.FlashEnd = 0x01000000 + imageSize})),
        Dir.Write("empty.bin", {}),
        Dir.Write("cut.png", TBytes(Entries[0].Bytes.begin(), Entries[0].Bytes.begin() + 60)),
        Dir.Write("picture.bmp", Entries[0].Bytes),
        // 100 bytes larger than its flash area as opened: less than no room.
        Dir.Write("overfull.ppm", SampleFlashFile(Entries, {.FlashEnd = 0x01000000 + imageSize - 100})),
        // An ANIM chunk whose COMM sub-section claims far more bytes than the chunk holds: saved, the file would
        // not open again.
        Dir.Write("comm.bin",
                  [&] {
                      TBytes chunk = AnimChunk(Entries);
                      SetLE32(chunk, 24, 0xFFFFFFF0);
                      return chunk;
                  }()),
    };
    const std::string out = Dir.File("out.ppm");
    const std::string png = std::string(TESSARO_TEST_DATA) + "/png_interlaced_50x40.png";
    struct TCase {
        std::vector<std::string> Args;
        std::string Message; // empty: the decoder's own text
    } cases[] = {
        {{"resave", files[0], "-o", out}, "Unknow Flash-header!"},
        {{"info", files[1]}, "Bad PPM File!"},
        {{"resave", files[2], "-o", out}, "First Sections TEXT not found"},
        {{"resave", files[3], "-o", out}, "Stream read error"},
        {{"list", files[4]}, "Sections ANIM not found"},
        {{"export-anim", files[4], "-o", out}, "Sections ANIM not found"},
        {{"resave", files[4], "-o", out}, "Sections ANIM not found"},
        {{"list", files[5]}, "Не найдена подсекция COMM в секции ANIM!"},
        {{"replace", files[6], "--row", "3", "--with", png, "-o", out}, "No free space in PPM!"},
        {{"replace", files[10], "--row", "3", "--with", png, "-o", out}, "No free space in PPM!"},
        {{"replace", Sample, "--row", "0", "--with", files[9], "-o", out}, "Bad file"},
        {{"replace", Sample, "--row", "0", "--with", files[8], "-o", out}, ""},
        // The second pair is refused after the first was applied: still nothing is written.
        // A row is named as the options name it, counted from 0.
        {{"replace", Sample, "--row", "0", "--with", png, "--row", "9", "--with", png, "-o", out},
         "No such resource row: 9 (rows are 0 to 3)\n"},
        {{"set-flag", Sample, "--row", "4", "--value", "1", "-o", out}, "No such resource row: 4 (rows are 0 to 3)\n"},
        {{"extract", Sample, "--row", "4", "-o", out}, "No such resource row: 4 (rows are 0 to 3)\n"},
        {{"import-anim", Sample, "--from", files[7], "-o", out}, "The .bin file is empty"},
        {{"import-anim", Sample, "--from", files[11], "-o", out}, "The .bin file holds no whole chunk"},
        {{"import-anim", Sample, "--from", Dir.File("missing.bin"), "-o", out}, "Cannot open file"},
        {{"info", Dir.File("missing.ppm")}, "Cannot open file"},
    };
    // Every refusal exits with 1, prints nothing on standard output and leaves out.ppm unwritten.
    for (const TCase& c : cases) {
        const TCliRun run = RunCli(c.Args);
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        // The decoder's own text is not fixed, so the test only asks for a message longer than one
        // character.
        if (c.Message.empty()) {
            EXPECT_GT(run.Err.size(), 1u);
        } else {
            // Only the start is compared, so a message may go on past the expected text.
            EXPECT_EQ(run.Err.substr(0, c.Message.size()), c.Message);
        }
        EXPECT_FALSE(FileExists(out));
    }
}

TEST_F(CliCommands, UsageErrorsExitWithTwoAndWriteNothing) {
    const std::string out = Dir.File("out.ppm");
    // Status 2 marks a command line the tool refuses: no arguments, an unknown command or option,
    // a missing or extra argument, --all together with --row, a --row without --with, a negative
    // or hex row, a flag value other than 0 or 1, or no -o.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"frobnicate", Sample},
        {"info"},
        {"info", Sample, "extra"},
        {"list", Sample, "--csv"},
        {"extract", Sample},
        {"extract", Sample, "--row", "1"},
        {"extract", Sample, "--all", "--row", "1", "-o", out},
        {"replace", Sample, "--row", "1", "-o", out},
        {"replace", Sample, "--row", "1", "--with", "a.png", "--row", "2", "-o", out},
        {"replace", Sample, "--row", "-1", "--with", "a.png", "-o", out},
        {"replace", Sample, "--row", "0x1", "--with", "a.png", "-o", out},
        {"set-flag", Sample, "--row", "1", "--value", "2", "-o", out},
        {"set-flag", Sample, "--row", "1", "--value", "1"},
        {"import-anim", Sample, "-o", out},
        {"resave", Sample},
    };
    for (const auto& args : cases) {
        const TCliRun run = RunCli(args);
        // args[0] is the command, and the empty case is labelled (none).
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err, "");
        EXPECT_FALSE(FileExists(out));
    }
}

TEST_F(CliCommands, VersionAndHelp) {
    const TCliRun version = RunCli({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "tessaro-cli 3.0\n");
    const TCliRun help = RunCli({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("import-anim"), std::string::npos);
    // Help for a single command lists that command's options, here --with.
    const TCliRun commandHelp = RunCli({"replace", "--help"});
    EXPECT_EQ(commandHelp.Status, 0);
    EXPECT_NE(commandHelp.Out.find("--with"), std::string::npos);
}

TEST_F(CliCommands, VerifyReportsProblemsAsTextAndJson) {
    // A file just built has no problem to report, and verify exits with 0.
    const TCliRun clean = RunCli({"verify", Sample});
    EXPECT_EQ(clean.Status, 0) << clean.Out;
    EXPECT_EQ(clean.Out, "0 errors, 0 warnings\n");

    // The flash header claims 7 records for a file that holds only 1.
    TBytes file = SampleFlashFile(Entries, {.RecordCount = 7});
    // The first record starts at file offset 32, right after the flash header, so this flips the
    // record's byte 18.
    file[32 + 18] ^= 0xFF; // the first record's header checksum
    const std::string damaged = Dir.Write("damaged.ppm", file);
    const TCliRun text = RunCli({"verify", damaged});
    EXPECT_EQ(text.Status, 1);
    EXPECT_EQ(Lines(text.Out),
              (std::vector<std::string>{"error: record 0, file offset 32: header checksum (byte 18): expected " +
                                            HexText(file[32 + 18] ^ 0xFF, 2) + ", found " + HexText(file[32 + 18], 2),
                                        "error: flash header, file offset 26: record count: expected 1, found 7",
                                        "2 errors, 0 warnings"}));

    const TCliRun run = RunCli({"verify", damaged, "--json"});
    EXPECT_EQ(run.Status, 1);
    const json j = json::parse(run.Out);
    EXPECT_EQ(j["ok"], false);
    ASSERT_EQ(j["problems"].size(), 2u);
    // In JSON each problem keeps its parts in separate fields, and expected and found are strings.
    EXPECT_EQ(j["problems"][1], json::parse(R"({"severity":"error","where":"flash header, file offset 26",
                                                "what":"record count","expected":"1","found":"7"})"));
}

} // namespace
} // namespace tessaro::test
