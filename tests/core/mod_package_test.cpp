// Mod packages: made from two files' differences, applied by resource number to the base and to another version
// of it, all or nothing and as one step of the history; hostile archives refused before anything is used.
#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/edit/mod_apply.hpp"
#include "core/edit/mod_package.hpp"
#include "core/edit/session.hpp"
#include "core/format/crc32.hpp"
#include "core/inspect/mod_create.hpp"
#include "core/inspect/verify.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::DataFile;
using test::TAnimEntry;

// Number 6 twice (the second is the k = 1 one), number 10 with its top byte set, a blob, a JPEG.
std::vector<TAnimEntry> BaseEntries() {
    // Row order matters to the tests: row 0 is the first of number 6, row 1 the gif, row 2 the
    // second of number 6, row 3 the blob and row 4 the JPEG. The gif's number is 10 even though
    // its ident has a top byte set.
    return {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 0x0100000A, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 6, .Bytes = DataFile("png_palette_64x48.png")},
            {.Ident = 11, .Bytes = test::Text("a nif-ish blob")},
            {.Ident = 12, .Bytes = DataFile("jpeg_baseline_240x320.jpg")}};
}

// EXPECT rather than ASSERT, so a failed open still returns a state and the test goes on to report
// what follows.
TState Opened(const std::string& path) {
    TState state;
    EXPECT_EQ(Open(state, path), TOutcome::Done);
    EXPECT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    return state;
}

// One resource row, compared as a whole: ident, data flag and bytes must all agree for two rows to
// be equal.
struct TRow {
    uint32_t Ident, Flag;
    TBytes Bytes;
    bool operator==(const TRow&) const = default;
};
// A snapshot of every row in order, used both to show that nothing changed and that two files hold
// the same resources.
std::vector<TRow> Rows(const TState& state) {
    std::vector<TRow> rows;
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        const TByteView bytes = state.Resources.BytesOf(r);
        rows.push_back({state.Resources.Ident(r), state.Resources.DataFlag(r), TBytes(bytes.begin(), bytes.end())});
    }
    return rows;
}

class ModPackage : public ::testing::Test {
protected:
    test::TTempDir Dir;
    // The base is written when the fixture is built, while Modded stays only a path until
    // MakeModded saves to it.
    std::string Base = Dir.Write("base.ppm", test::SampleFlashFile(BaseEntries()));
    std::string Modded = Dir.File("modded.ppm");

    // The base with the second resource of number 6 and the gif replaced, and the blob's flag set.
    void MakeModded() {
        TState state = Opened(Base);
        const std::string png = Dir.Write("new.png", DataFile("png_rgba_48x48.png"));
        const std::string gif = Dir.Write("new.gif", DataFile("gif89a_transparent_40x30.gif"));
        // Rows 2 and 1, a picture change and a gif change, plus the flag on row 3: three
        // differences, so the package made from them has three entries.
        ASSERT_EQ(ReplaceResource(state, 2, png).Outcome, TOutcome::Done);
        ASSERT_EQ(ReplaceResource(state, 1, gif).Outcome, TOutcome::Done);
        ASSERT_EQ(SetDataFlag(state, 3, 1), TOutcome::Done);
        ASSERT_EQ(Save(state, Modded).Outcome, TOutcome::Done);
    }

    TModPackage Made() {
        MakeModded();
        TState a = Opened(Base), b = Opened(Modded);
        // a is the base and b the modded file; the package records how to get from a to b. The
        // title "Blue" comes back in mod.Title.
        const TModCreateResult made = BuildModPackage(a, b, {"Blue", "Ann", "Blue menus"});
        EXPECT_TRUE(made.LeftOut.empty());
        // Through the archive: what apply gets is what was read back.
        return ReadModArchive(ModArchiveBytes(made.Package));
    }
};

TEST_F(ModPackage, AppliedToItsBaseGivesTheModdedResourcesByteForByte) {
    const TModPackage mod = Made();
    // Entries come out in row order: the gif of row 1, then row 2, then row 3's flag. The file
    // names carry the number plus one, so number 10 gives "0011.gif".
    ASSERT_EQ(mod.Entries.size(), 3u);
    EXPECT_EQ(mod.Entries[0].File, "0011.gif");
    EXPECT_EQ(mod.Entries[1].File, "0007_1.png"); // the second resource of number 6
    EXPECT_EQ(mod.Entries[2].Change, TModChange::Flag);
    EXPECT_EQ(mod.Title, "Blue");

    TSession session;
    ASSERT_EQ(session.Open(Base), TOutcome::Done);
    ASSERT_EQ(session.List().Outcome, TOutcome::Done);
    const TModApplyResult applied = session.ApplyMod(mod);
    ASSERT_FALSE(applied.Refused());
    EXPECT_EQ(applied.Count(TModEntryStatus::Applied), 3u);
    const std::string out = Dir.File("out.ppm");
    ASSERT_EQ(session.Save(out).Outcome, TOutcome::Done);
    // The saved result is compared row by row with the modded file itself, not with the package.
    EXPECT_EQ(Rows(Opened(out)), Rows(Opened(Modded)));
    EXPECT_TRUE(VerifyFile(out).Ok());
}

TEST_F(ModPackage, AnotherVersionTakesWhatMatchesByNumberAndReportsTheRest) {
    const TModPackage mod = Made();
    // Another version: a resource in front (every row moves), the first of number 6 changed in size, the gif
    // (number 10) gone, the blob's flag already set differently.
    std::vector<TAnimEntry> other = BaseEntries();
    // After these edits the rows are: 0 number 40, 1 the first of number 6 with a new picture, 2
    // the second of number 6, 3 the blob with flag 7, 4 the JPEG. Erasing at begin()+2 drops the
    // gif, which the insert pushed from row 1 to row 2.
    other.insert(other.begin(), {.Ident = 40, .Bytes = test::Text("new in this version")});
    other[1].Bytes = DataFile("png_grey_2bit_20x20.png");
    other.erase(other.begin() + 2);
    other[3].DataFlag = 7;
    const std::string firmware = Dir.Write("next.ppm", test::SampleFlashFile(other));

    TState state = Opened(firmware);
    const TModApplyResult applied = ApplyModPackage(state, mod);
    ASSERT_FALSE(applied.Refused());
    EXPECT_EQ(applied.Entries[0].Status, TModEntryStatus::NotFound);
    EXPECT_EQ(applied.Entries[1].Status, TModEntryStatus::Applied);
    // Found by number and occurrence, not by row: the base's row 2 is still row 2 here only
    // because one row was added and one removed before it.
    EXPECT_EQ(applied.Entries[1].Row, 2u);
    EXPECT_EQ(applied.Entries[2].Status, TModEntryStatus::Differs);
    // The note shows the flag found in the file as eight hex digits. Without Strict the entry is
    // still written, so row 3 ends with the mod's flag 1 instead of 7.
    EXPECT_NE(applied.Entries[2].Note.find("00000007"), std::string::npos);
    EXPECT_EQ(state.Resources.DataFlag(3), 1u);
    TBytes png = DataFile("png_rgba_48x48.png");
    // Stored bytes are padded up to a multiple of 4. For example, a size of 1001 becomes (1004) &
    // ~3 = 1004, while 1000 stays 1000.
    png.resize((png.size() + 3) & ~size_t{3});
    const TByteView now = state.Resources.BytesOf(2);
    EXPECT_EQ(TBytes(now.begin(), now.end()), png);

    // Strict: the differing flag refuses, and nothing changes.
    TState strict = Opened(firmware);
    const std::vector<TRow> before = Rows(strict);
    // Under Strict one differing entry refuses the whole mod, so the applicable entry 1 is not
    // written either.
    const TModApplyResult refused = ApplyModPackage(strict, mod, {.Strict = true});
    EXPECT_TRUE(refused.Refused());
    EXPECT_EQ(refused.Entries[2].Status, TModEntryStatus::Refused);
    EXPECT_EQ(Rows(strict), before);
    // The ANIM chunk is not marked modified, so a save would not see a pending change.
    EXPECT_FALSE(strict.Chunks[static_cast<size_t>(strict.AnimChunk)].Modified);
}

TEST_F(ModPackage, OneRefusalOrADryRunChangesNothing) {
    TModPackage mod = Made();
    // A gif that grows the chunk by some 5 KiB.
    TModPackage grows = mod;
    // Files runs parallel to Entries, so index 0 is the gif entry's bytes.
    grows.Files[0] = DataFile("demo_08_plasma_128x128.gif");
    // Room for the base, none for a growth: the flash area ends right after the image.
    test::TFlashShape tight;
    // The flash area ends right after the image, so the base has no free bytes for any growth.
    tight.FlashEnd = tight.FlashStart + static_cast<uint32_t>(test::SampleImage(BaseEntries()).size());
    const std::string full = Dir.Write("full.ppm", test::SampleFlashFile(BaseEntries(), tight));
    // A real apply and a dry run must refuse for the same reason, and both must leave the rows
    // untouched.
    for (const bool dryRun : {false, true}) {
        TState state = Opened(full);
        const std::vector<TRow> before = Rows(state);
        const TModApplyResult result = ApplyModPackage(state, grows, {.DryRun = dryRun});
        EXPECT_TRUE(result.Refused());
        EXPECT_GT(result.Growth, result.Room);
        EXPECT_EQ(Rows(state), before);
        EXPECT_FALSE(result.Changed);
    }
    // A picture that does not decode, and a kind replace refuses, are refused; a dry run of a good mod is not.
    TModPackage broken = mod;
    broken.Files[0] = test::Text("GIF89a but not really");
    TModPackage ttf = mod;
    // The file name is rebuilt with the new extension so that name and extension still agree. The
    // refusal then comes from the kind, not from a mismatch.
    ttf.Entries[1].Ext = "ttf";
    ttf.Entries[1].File = ModFileName(6, 1, "ttf");
    TState state = Opened(Base);
    // One state serves all three calls. This only works because each refusal leaves the base as it
    // was for the next one.
    EXPECT_EQ(ApplyModPackage(state, broken).Entries[0].Status, TModEntryStatus::Refused);
    EXPECT_EQ(ApplyModPackage(state, ttf).Entries[1].Status, TModEntryStatus::Refused);
    const TModApplyResult dry = ApplyModPackage(state, mod, {.DryRun = true});
    EXPECT_FALSE(dry.Refused());
    EXPECT_FALSE(dry.Changed);
    // A dry run leaves no table edits queued, not even for a mod that would apply.
    EXPECT_FALSE(HasPendingTableEdits(state));
}

TEST_F(ModPackage, TheSessionAppliesItAsOneStepOfTheHistory) {
    const TModPackage mod = Made();
    TSession session;
    ASSERT_EQ(session.Open(Base), TOutcome::Done);
    ASSERT_EQ(session.List().Outcome, TOutcome::Done);
    const std::vector<TRow> before = Rows(session.State());
    // Kept so the test can check that undo also gives back the free space the mod used.
    const uint32_t room = session.State().LoadedPPM.FreeBytes;
    std::vector<TStateChange> told;
    // Every change notification is collected, to count how many one apply sends.
    session.Observe([&](const TStateChange& change) { told.push_back(change); });

    // A dry run adds no history step and sends no notification.
    EXPECT_FALSE(session.ApplyMod(mod, {.DryRun = true}).Changed);
    EXPECT_FALSE(session.CanUndo());
    EXPECT_TRUE(told.empty());

    ASSERT_TRUE(session.ApplyMod(mod).Changed);
    const std::vector<TRow> after = Rows(session.State());
    // Three entries make a single history step and a single notification.
    EXPECT_EQ(session.HistorySize(), 1u);
    ASSERT_EQ(told.size(), 1u);
    // The notification names the changed rows, including row 1 (the gif) and row 3 (the blob's
    // flag).
    EXPECT_TRUE(told[0].NamesRow(1) && told[0].NamesRow(3));
    EXPECT_TRUE(session.Modified());
    ASSERT_TRUE(session.Undo().Done);
    EXPECT_EQ(Rows(session.State()), before);
    // Undo gives the free space back as well as the rows, and clears the modified state.
    EXPECT_EQ(session.State().LoadedPPM.FreeBytes, room);
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.Modified());
    ASSERT_TRUE(session.Redo().Done);
    EXPECT_EQ(Rows(session.State()), after);
}

TEST_F(ModPackage, CreateLeavesOutWhatAModCannotCarry) {
    std::vector<TAnimEntry> modded = BaseEntries();
    modded.push_back({.Ident = 50, .Bytes = test::Text("added")});
    // begin()+3 is the blob, since push_back appended number 50 at the end.
    modded.erase(modded.begin() + 3); // the blob removed
    // The number stays 6, so only the top byte of the ident differs.
    modded[0].Ident = 0x02000006;     // only its ident's top byte differs
    TState a = Opened(Base);
    TState b = Opened(Dir.Write("m.ppm", test::SampleFlashFile(modded)));
    const TModCreateResult made = BuildModPackage(a, b, {});
    EXPECT_TRUE(made.Package.Entries.empty());
    ASSERT_EQ(made.LeftOut.size(), 3u);
    // All three reasons are joined so each word can be looked for without depending on their
    // order.
    const std::string all = made.LeftOut[0] + made.LeftOut[1] + made.LeftOut[2];
    for (const char* what : {"added", "removed", "ident"}) EXPECT_NE(all.find(what), std::string::npos) << all;
}

// ---- Hostile archives -----------------------------------------------------------------------------------------

struct TZipItem {
    std::string Name;
    TBytes Bytes;
    // Put into the top 16 bits of the external attributes with a Unix host, as a file type and
    // mode such as S_IFLNK | 0777.
    std::optional<uint32_t> UnixMode; // external attributes' file type and mode
};

// Builds a ZIP archive in memory with libzip and returns its bytes.
TBytes Zip(const std::vector<TZipItem>& items) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source that libzip writes the archive into.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // Kept so the buffer outlives zip_close, which would otherwise free the source along with the
    // archive.
    zip_source_keep(buffer);
    for (const TZipItem& item : items) {
        // The item's bytes are not freed by libzip (freep 0). They must stay valid until
        // zip_close, and the caller's vector lives through the whole call.
        const zip_int64_t at = zip_file_add(archive, item.Name.c_str(),
                                            zip_source_buffer(archive, item.Bytes.data(), item.Bytes.size(), 0), 0);
        EXPECT_GE(at, 0) << item.Name;
        // Small files stored as they are, so that a test can find their bytes in the archive.
        if (item.Bytes.size() < 65536) zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
        if (item.UnixMode)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(at), 0, ZIP_OPSYS_UNIX, *item.UnixMode << 16);
    }
    // zip_close is the step that actually writes the archive into the buffer.
    EXPECT_EQ(zip_close(archive), 0);
    // The finished buffer is read back whole: seek to the end for the size, then back to the start
    // to read. The final free drops the reference kept above.
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    TBytes bytes(static_cast<size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// Every occurrence of `from` in the bytes becomes `to` (of the same length): names the writer would not take.
TBytes Patched(TBytes bytes, const std::string& from, const std::string& to) {
    // Each match is overwritten in place and the search resumes past it. The length never changes,
    // so the archive's stored name lengths and offsets stay right.
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end(); at += static_cast<ptrdiff_t>(from.size()))
        std::copy(to.begin(), to.end(), at);
    return bytes;
}

// A minimal manifest with a base description, with the given text placed inside the entries array.
std::string JsonOf(const std::string& entries) {
    return R"({"format": "tessaro-mod", "version": 1, "base": {"file": "b.ppm", "crc32": "0123ABCD", "name": "N", )"
           R"("region": "EURO", "resources": 4}, "entries": [)" + entries + "]}";
}

TEST(ModArchive, HostileArchivesAreRefusedWithAReason) {
    const TBytes png = DataFile("png_rgb_64x64.png");
    const std::string crc = HexText(CRC32(png), 8);
    const std::string size = std::to_string(png.size());
    // One replace entry for number 6, with the real size and CRC-32 of the picture unless another
    // CRC-32 is given.
    auto entry = [&](const std::string& file, const std::string& fileCrc = "") {
        return R"({"number": 6, "occurrence": 0, "ident": 6, "change": "replace", "file": ")" + file +
               R"(", "ext": "png", "size": )" + size + R"(, "crc32": ")" + (fileCrc.empty() ? crc : fileCrc) +
               R"(", "base_crc32": "00000000"})";
    };
    const TBytes json = test::Text(JsonOf(entry("0007.png")));
    const TBytes good = Zip({{"mod.json", json}, {"0007.png", png}});
    ASSERT_NO_THROW(ReadModArchive(good));

    // This file is 8 MiB of zeros, which is over 65536 bytes, so Zip deflates it rather than
    // storing it. Its manifest entry still states the picture's size.
    TBytes bomb(8u << 20, 0); // deflates to a few KiB
    const std::string bombJson = JsonOf(entry("0007.png"));
    // Swaps the size value in one entry's text for another, so the CRC-32 stays the picture's own.
    auto sized = [&](uint64_t bytes) {
        std::string text = entry("0007.png");
        return text.replace(text.find(size), size.size(), std::to_string(bytes));
    };
    const std::string overstated = sized(png.size() + 8), understated = sized(png.size() - 4);
    TBytes edited = png;
    // One flipped bit, so the file no longer matches the CRC-32 that mod.json gives for it.
    edited[40] ^= 1;
    // Empty objects by the million deflate to a few KiB: refused at the first of them, whatever follows.
    std::string objects(16u << 20, ',');
    // Every third byte stays a comma, so ",,,,,," becomes "{},{},". The trailing "{}" closes the
    // list.
    for (size_t at = 0; at + 3 <= objects.size(); at += 3) objects.replace(at, 2, "{}");
    const TBytes emptyObjects = test::Text("[" + objects + "{}]");
    const TBytes emptyEntries = test::Text(JsonOf(objects + "{}"));
    // The title is inserted right after the opening brace, which is position 1.
    const TBytes longValue = test::Text(JsonOf("").insert(1, "\"title\": \"" + std::string(2u << 20, 'x') + "\", "));
    // A directory of two million entries, claimed by a Zip64 end record hidden in the archive's comment.
    TBytes millions = good;
    auto le = [&](uint64_t value, int width) {
        for (int k = 0; k < width; ++k) millions.push_back(static_cast<uint8_t>(value >> (8 * k)));
    };
    // The base archive has no comment, so its comment length is its last two bytes. record is
    // where the appended bytes begin.
    const size_t commentLength = millions.size() - 2, record = millions.size();
    // A Zip64 end record of 56 bytes that claims 2 << 20 entries, more than the limit of 1048576,
    // with a directory size and offset of 0.
    le(0x06064B50, 4), le(44, 8), le(45, 2), le(45, 2), le(0, 4), le(0, 4), le(2u << 20, 8), le(2u << 20, 8);
    le(0, 8), le(0, 8);
    // A 20-byte Zip64 locator that points at the record, then a 22-byte end record whose 0xFFFF
    // counts send a reader on to Zip64.
    le(0x07064B50, 4), le(0, 4), le(record, 8), le(1, 4);
    le(0x06054B50, 4), le(0, 4), le(0xFFFF, 2), le(0xFFFF, 2), le(0, 4), le(0, 4), le(0, 2);
    // 56 + 20 + 22 = 98 bytes were appended, which is under 256. Setting the low byte alone makes
    // the old end record's comment cover all of them.
    millions[commentLength] = static_cast<uint8_t>(millions.size() - record);
    TBytes wrongCrc = good;
    // The picture was stored rather than compressed, so its bytes appear as they are. Flipping one
    // of them breaks the CRC-32 in the archive, not the one in mod.json.
    const auto data = std::search(wrongCrc.begin(), wrongCrc.end(), png.begin() + 16, png.begin() + 32);
    ASSERT_NE(data, wrongCrc.end()); // stored, not compressed
    *data ^= 1;

    // Each case has a name, an archive, and a text that the refusal's message must contain.
    const struct {
        const char* What;
        TBytes Archive;
        std::string Reason;
    } cases[] = {
        {"millions of entries", millions, "more than 1048576 entries"},
        {"not a zip", test::Text("PK\x03\x04 but nothing more"), "not a ZIP archive"},
        {"empty file", {}, "not a ZIP archive"},
        {"dot-dot", Zip({{"mod.json", json}, {"../0007.png", png}}), "unsafe name"},
        {"dot-dot inside", Zip({{"mod.json", json}, {"a/../../x", png}}), "unsafe name"},
        {"absolute", Patched(Zip({{"mod.json", json}, {"x0007.png", png}}), "x0007.png", "/0007.png"), "unsafe name"},
        {"backslash", Zip({{"mod.json", json}, {"..\\0007.png", png}}), "unsafe name"},
        {"link", Zip({{"mod.json", json}, {"0007.png", test::Text("/etc/passwd"), S_IFLNK | 0777}}), "a link"},
        {"folder", Zip({{"mod.json", json}, {"0007.png", png}, {"d/", {}}}), "a folder"},
        {"twice", Patched(Zip({{"mod.json", json}, {"0007.png", png}, {"0008.png", png}}), "0008.png", "0007.png"), "\"0007.png\" twice"},
        {"drive letter", Zip({{"mod.json", json}, {"0007.png", png}, {"C:0007.png", png}}), "unsafe name \"C:0007.png\""},
        {"macOS name out of place", Zip({{"mod.json", json}, {"0007.png", png}, {"__MACOSX/../x", png}}), "unsafe name"},
        {"unlisted", Zip({{"mod.json", json}, {"0007.png", png}, {"extra.txt", test::Text("x")}}), "does not list"},
        {"missing", Zip({{"mod.json", json}}), "lacks"},
        {"no mod.json", Zip({{"0007.png", png}}), "no mod.json"},
        {"crc in mod.json", Zip({{"mod.json", test::Text(JsonOf(entry("0007.png", "00000000")))}, {"0007.png", png}}), "CRC-32"},
        {"crc in the archive", wrongCrc, "damaged"},
        // The file's own CRC-32 with a size it does not have: the size alone refuses it.
        {"size overstated", Zip({{"mod.json", test::Text(JsonOf(overstated))}, {"0007.png", png}}),
         "holds " + size + " bytes, not the " + std::to_string(png.size() + 8) + " mod.json says: the package was changed after"},
        {"size understated", Zip({{"mod.json", test::Text(JsonOf(understated))}, {"0007.png", png}}),
         "holds more than the " + std::to_string(png.size() - 4) + " bytes mod.json says: the package was changed after"},
        {"edited after made", Zip({{"mod.json", json}, {"0007.png", edited}}), "CRC-32 in mod.json: the package was changed after"},
        {"bomb", Zip({{"mod.json", test::Text(bombJson)}, {"0007.png", bomb}}), "more than"},
        {"json bomb", Zip({{"mod.json", TBytes(MaxModJsonBytes + 1, ' ')}}), "more than"},
        {"empty objects", Zip({{"mod.json", emptyObjects}}), "mod.json is not an object"},
        {"empty entries", Zip({{"mod.json", emptyEntries}}), "entry 0 has no \"change\""},
        {"one long value", Zip({{"mod.json", longValue}}), "longer than any value"},
        {"not json", Zip({{"mod.json", test::Text("{\"format\": ")}}), "not JSON"},
        {"deep json", Zip({{"mod.json", test::Text(std::string(100000, '['))}}), "not an object"},
        {"deep value", Zip({{"mod.json", test::Text("{\"title\": " + std::string(100000, '['))}}), "\"title\" is not a text"},
        {"unknown key", Zip({{"mod.json", test::Text(JsonOf("").insert(1, "\"x\": 1, "))}}), "unknown key \"x\""},
        {"key twice", Zip({{"mod.json", test::Text(JsonOf("").insert(1, "\"title\": \"a\", \"title\": \"b\", "))}}), "\"title\" twice"},
        {"utf-8 name", Zip({{"mod.json", json}, {"0007.png", png}, {"Blå.png", png}}), "\"Blå.png\", which mod.json does not list"},
        {"latin-1 name", Zip({{"mod.json", json}, {"0007.png", png}, {"Bl\xE5.png", png}}), "\"Blå.png\", which mod.json does not list"},
        {"terminal escape", Zip({{"mod.json", json}, {"0007.png", png}, {"\x1B[2J.png", png}}), "\"\\u001b[2J.png\""},
        {"bad file name", Zip({{"mod.json", test::Text(JsonOf(entry("../0007.png")))}, {"0007.png", png}}), "is not named"},
        {"same entry twice", Zip({{"mod.json", test::Text(JsonOf(entry("0007.png") + "," + entry("0007.png")))}, {"0007.png", png}}), "repeats"},
    };
    // Every case must throw TFormatError; a read that succeeds is itself a failure.
    for (const auto& c : cases) {
        try {
            ReadModArchive(c.Archive);
            ADD_FAILURE() << c.What << ": read";
        } catch (const TFormatError& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("Refused mod package: ")) << c.What << ": " << what;
            EXPECT_NE(what.find(c.Reason), std::string::npos) << c.What << ": " << what;
            // No message may contain an empty quoted pair.
            EXPECT_EQ(what.find("\"\""), std::string::npos) << c.What << ": " << what;
        }
    }
}

} // namespace
} // namespace tessaro
