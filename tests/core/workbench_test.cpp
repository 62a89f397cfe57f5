// The folder round trip: the manifest written with every extracted set, the plan of which changed files replace
// which resources (by number), applying it all or nothing, and finding resources by ident.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::DataFile;
using test::TAnimEntry;

// Files: 0007.png (row 0), 0011.gif (row 1, top byte set), 0012.nif (row 2), 0013.jpg (row 3).
std::vector<TAnimEntry> Entries() {
    // The numbers in the file names are the ident plus one, in four decimal digits: 6 gives 0007
    // and 0x0100000A gives 0011, with its top byte left out.
    return {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 0x0100000A, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 11, .Bytes = test::Text("a nif-ish blob")},
            {.Ident = 12, .Bytes = DataFile("jpeg_baseline_240x320.jpg")}};
}

// Rounds the size up to a multiple of 4 with zero bytes, so 61 bytes become 64. The tests expect
// replaced resources to be stored in this padded form.
TBytes Padded(TBytes bytes) {
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    return bytes;
}

// What an edit can change, to hold a state to an earlier one.
struct TSnapshot {
    // One entry per resource row, in row order, in each of the vectors below.
    std::vector<TBytes> Bytes;
    std::vector<uint32_t> Offsets, Flags;
    std::vector<int32_t> Kinds;
    std::vector<bool> Changed;
    // Length is the ANIM chunk's length and FreeBytes is the loaded file's free room.
    uint32_t Length = 0, FreeBytes = 0;
    bool Modified = false;
    bool operator==(const TSnapshot&) const = default;
};
// Takes every resource's bytes, offset, data flag, kind and changed mark, then the ANIM chunk's
// length and modified mark and the free room. Comparing two snapshots shows whether an edit left
// any trace.
TSnapshot Snap(const TState& s) {
    TSnapshot snap;
    for (const TResource& r : s.Resources) {
        snap.Bytes.push_back(r.Bytes.Copy());
        snap.Offsets.push_back(r.Offset);
        snap.Flags.push_back(r.DataFlag);
        snap.Kinds.push_back(r.Kind);
        snap.Changed.push_back(r.Changed);
    }
    const TChnk& anim = s.Chunks.at(static_cast<size_t>(FindChunk(s, "ANIM")));
    snap.Length = anim.Length;
    snap.Modified = anim.Modified;
    snap.FreeBytes = s.LoadedPPM.FreeBytes;
    return snap;
}

// A state opened from the sample flash file, with its resource list built and every resource saved
// into Folder along with the manifest. Folder is set from Dir, so Dir must stay declared before
// it.
struct TWork {
    test::TTempDir Dir;
    TState State;
    std::string Folder = Dir.File("work");

    // The outcomes of Open, BuildResourceList and SaveAllResources are not checked here. The tests
    // find out through the state and the folder.
    explicit TWork(const std::vector<TAnimEntry>& entries = Entries()) {
        Open(State, Dir.Write("phone.ppm", test::SampleFlashFile(entries)));
        BuildResourceList(State);
        SaveAllResources(State, Folder);
    }
    // Writes a file into the work folder, or over one already there, and returns its path.
    std::string Put(const std::string& name, const TBytes& bytes) const {
        return Dir.Write("work/" + name, bytes);
    }
};

TEST(Manifest, RecordsEveryFileWrittenAndReadsBack) {
    TWork w;
    // The manifest is stored in the folder as JSON under this fixed name.
    const TBytes text = test::ReadFile(w.Folder + "/tessaro-manifest.json");
    const TManifest manifest = ParseManifest(std::string(text.begin(), text.end()));
    EXPECT_EQ(manifest.Source, "phone.ppm");
    // The manifest records the name and CRC of the file the resources came from.
    EXPECT_EQ(manifest.SourceCRC, w.State.LoadedPPM.CRC);
    ASSERT_EQ(manifest.Entries.size(), 4u);
    const char* names[] = {"0007.png", "0011.gif", "0012.nif", "0013.jpg"};
    for (size_t r = 0; r < 4; ++r) {
        const TManifestEntry& e = manifest.Entries[r];
        const TResource& res = w.State.Resources[r];
        EXPECT_EQ(e.File, names[r]);
        // Each entry's CRC is the CRC32 of the file as it lies in the folder.
        EXPECT_EQ(e.CRC, CRC32(test::ReadFile(w.Folder + "/" + names[r])));
        // Compares row, ident, kind, offset and size in one step. The row is the entry's index.
        EXPECT_EQ(std::tie(e.Row, e.Ident, e.Kind, e.Offset, e.Size),
                  std::tie(r, res.Ident, res.Kind, res.Offset, res.Size));
    }

    // A source name of any bytes (quotes, backslashes, bytes above 0x7F) comes back as it was.
    TManifest odd = manifest;
    // The name holds a quote, a backslash, 0xE9 and 0x01, so both escaping and bytes outside plain
    // ASCII must survive ManifestText and ParseManifest.
    odd.Source = "a\"b\\c\xE9\x01.ppm";
    EXPECT_EQ(ParseManifest(ManifestText(odd)).Source, odd.Source);
}

TEST(Manifest, RefusesWhatIsNotOne) {
    // One resource's fields without "crc32" and without its closing brace. The cases add a bad
    // "crc32" to finish it.
    const std::string entry = R"({"row": 0, "ident": 6, "kind": 2, "offset": 0, "size": 4, "file": "0007.png", )";
    const struct {
        std::string Text, Problem;
    } cases[] = {
        {"", "it is not JSON"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [", "it is not JSON"},
        {"[1, 2]", "a list where none belongs"},
        {"{\"resources\": []}", "no \"format\""},
        {"{\"format\": \"other\"}", "its format is not tessaro-manifest"},
        {"{\"format\": \"tessaro-manifest\", \"version\": 2}", "its version 2 is not 1"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [" + entry + "\"crc32\": \"12\"}]}", "not 8 hex digits"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [" + entry + "\"crc32\": 5}]}", "\"crc32\" holds a number"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [{\"row\": 0}]}", "resource 0 lacks"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [{\"row\": {}}]}", "\"row\" holds an object"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [" + entry + "\"crc32\": \"0000000G\"}]}", "not 8 hex"},
        {"{\"format\": \"tessaro-manifest\", \"resources\": [{\"size\": 4294967296}]}", "\"size\" is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each text must throw a TFormatError whose message holds the case's problem text. Any
        // other exception fails the test.
        try {
            ParseManifest(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const TFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Problem), std::string::npos) << e.what();
        }
    }
}

TEST(FolderReplace, ReplacesExactlyTheChangedFilesByNumber) {
    TWork w;
    // Before the edits, to show which rows and fields the plan changes.
    const TSnapshot before = Snap(w.State);
    const TBytes png = DataFile("png_palette_64x48.png");
    const TBytes jpg = DataFile("jpeg_grey_40x40.jpg");
    w.Put("0007.png", png);
    w.Put("0013.jpg", jpg);
    w.Put("0011.gif", DataFile("gif87a_32x24.gif")); // written again, same bytes: not a change

    const TFolderPlan plan = PlanFolderReplace(w.State, w.Folder);
    // No file is refused, and only the two files whose bytes differ become replacements.
    EXPECT_TRUE(plan.Unmatched().empty());
    ASSERT_EQ(plan.Replacements().size(), 2u);
    const TFolderApplyResult applied = ApplyFolderPlan(w.State, plan);
    ASSERT_EQ(applied.Outcome, TOutcome::Done);
    ASSERT_EQ(applied.Applied.size(), 2u);
    // The applied files come in row order: row 0, then row 3.
    EXPECT_EQ(applied.Applied[0]->Name, "0007.png");
    EXPECT_EQ(applied.Applied[1]->Name, "0013.jpg");
    const TSnapshot after = Snap(w.State);
    EXPECT_EQ(after.Bytes[0], Padded(png));
    EXPECT_EQ(after.Bytes[3], Padded(jpg));
    EXPECT_EQ(after.Bytes[1], before.Bytes[1]);
    EXPECT_EQ(after.Bytes[2], before.Bytes[2]);
    // Only the replaced rows, 0 and 3, are marked changed.
    EXPECT_EQ(after.Changed, (std::vector<bool>{true, false, false, true}));
    // Replacing the bytes leaves every data flag as it was.
    EXPECT_EQ(after.Flags, before.Flags);

    // The same folder on another version of the firmware: other rows, another resource between them, and the
    // changed numbers found where they stand there.
    TState other;
    // Here ident 12 is at row 0 and ident 6 at row 3, so 0013.jpg must land on row 0 and 0007.png
    // on row 3. Ident 0x30 has no file in the folder.
    std::vector<TAnimEntry> v2{{.Ident = 12, .Bytes = DataFile("jpeg_exif_64x48.jpg")},
                               {.Ident = 0x30, .Bytes = test::Text("new in v2")},
                               {.Ident = 0x0100000A, .Bytes = DataFile("gif89a_transparent_40x30.gif")},
                               {.Ident = 6, .Bytes = DataFile("png_rgba_48x48.png")}};
    ASSERT_EQ(Open(other, w.Dir.Write("phone-v2.ppm", test::SampleFlashFile(v2))), TOutcome::Done);
    BuildResourceList(other);
    const TFolderPlan plan2 = PlanFolderReplace(other, w.Folder);
    ASSERT_EQ(ApplyFolderPlan(other, plan2).Outcome, TOutcome::Done);
    EXPECT_EQ(other.Resources[0].Bytes, Padded(jpg));
    EXPECT_EQ(other.Resources[1].Bytes, test::Text("new in v2"));
    EXPECT_EQ(other.Resources[2].Bytes, v2[2].Bytes); // unchanged in the folder: the v2 picture stays
    EXPECT_EQ(other.Resources[3].Bytes, Padded(png));

    // A new file named for a number changes the resource's kind.
    TWork k;
    // The old 0012.nif is still in the folder with its bytes unchanged, so only the new .gif
    // counts for resource 12. It sets the kind to 1.
    k.Put("0012.gif", DataFile("gif87a_32x24.gif"));
    const TFolderPlan kindPlan = PlanFolderReplace(k.State, k.Folder);
    ASSERT_EQ(ApplyFolderPlan(k.State, kindPlan).Outcome, TOutcome::Done);
    EXPECT_EQ(k.State.Resources[2].Kind, 1);
}

TEST(FolderReplace, EveryRefusalLeavesTheStateAsItWas) {
    const TBytes png = DataFile("png_palette_64x48.png");
    struct TCase {
        std::string Name;
        std::function<void(const TWork&)> Edit;
        // A non-empty list means the plan itself refuses, and ApplyFolderPlan is never called.
        std::vector<std::pair<std::string, TFolderFileStatus>> Unmatched; // refused by the plan
        TOutcome Outcome = TOutcome::Done;                                 // refused by a replacement
        std::string Thrown;                                                // failed: part of the text
        // Qualified, because the member's own name hides the function.
        std::vector<TAnimEntry> Entries = tessaro::Entries();
    };
    const std::vector<TCase> cases{
        {"a file that is no resource file", [&](const TWork& w) { w.Put("notes.txt", png); },
         {{"notes.txt", TFolderFileStatus::NotAResourceFile}}},
        {"a FIFO under a resource's name, which must not block",
         [&](const TWork& w) {
             // The regular file is swapped for a FIFO. Reading it would wait for a writer, so the
             // plan has to class it without opening it for reading.
             std::filesystem::remove(w.Folder + "/0007.png");
             ASSERT_EQ(::mkfifo((w.Folder + "/0007.png").c_str(), 0600), 0);
         },
         {{"0007.png", TFolderFileStatus::NotAResourceFile}}},
        {"a number no resource has", [&](const TWork& w) { w.Put("0100.png", png); },
         {{"0100.png", TFolderFileStatus::NoResource}}},
        {"two changed files for one resource",
         [&](const TWork& w) {
             // Both files name resource 7 and both differ. Each is refused as SameResource, and
             // they are listed in name order.
             w.Put("0007.png", png);
             w.Put("0007.gif", DataFile("gif87a_32x24.gif"));
         },
         {{"0007.gif", TFolderFileStatus::SameResource}, {"0007.png", TFolderFileStatus::SameResource}}},
        {"a number two resources have", [&](const TWork& w) { w.Put("0007.png", png); },
         {{"0007.png", TFolderFileStatus::Ambiguous}},
         TOutcome::Done,
         "",
         {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")}, {.Ident = 0x02000006, .Bytes = test::Text("twin")}}},
        {"a kind no file may give, after an accepted one",
         [&](const TWork& w) {
             // 0007.png on its own would be accepted. The refusal of the .ttf file must undo it as
             // well.
             w.Put("0007.png", png);
             w.Put("0013.ttf", test::Text("font"));
         },
         {},
         TOutcome::BadFile},
        {"no room, after an accepted one",
         [&](const TWork& w) {
             w.Put("0007.png", png);
             // 2 << 20 is 2 MiB, too large for the free room of the sample file.
             w.Put("0012.nif", TBytes(2 << 20, 1));
         },
         {},
         TOutcome::NoFreeSpace},
        {"a picture that does not decode, after an accepted one",
         [&](const TWork& w) {
             w.Put("0007.png", png);
             const TBytes jpg = DataFile("jpeg_grey_40x40.jpg");
             // Only the first 200 bytes of the JPEG, so it cannot decode. The failure is thrown,
             // and its text starts with the file's name.
             w.Put("0013.jpg", TBytes(jpg.begin(), jpg.begin() + 200));
         },
         {},
         TOutcome::Done,
         "0013.jpg: "},
        {"no manifest", [](const TWork& w) { std::filesystem::remove(w.Folder + "/tessaro-manifest.json"); }, {},
         TOutcome::Done, "No tessaro-manifest.json in"},
        {"a damaged manifest", [](const TWork& w) { w.Put("tessaro-manifest.json", test::Text("{\"format\"")); }, {},
         TOutcome::Done, "Not a resource manifest"},
    };
    // Whether a case is refused by the plan, by the apply outcome or by a throw, the snapshot at
    // the end must equal the one taken before.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWork w(c.Entries);
        const TSnapshot before = Snap(w.State);
        c.Edit(w);
        try {
            const TFolderPlan plan = PlanFolderReplace(w.State, w.Folder);
            std::vector<std::pair<std::string, TFolderFileStatus>> unmatched;
            // The refused files, in the order the plan lists them.
            for (const TFolderFile* f : plan.Unmatched()) unmatched.emplace_back(f->Name, f->Status);
            EXPECT_EQ(unmatched, c.Unmatched);
            if (c.Unmatched.empty()) {
                const TFolderApplyResult applied = ApplyFolderPlan(w.State, plan);
                EXPECT_EQ(applied.Outcome, c.Outcome);
                // A refused apply reports no applied files.
                EXPECT_TRUE(applied.Applied.empty());
                // Getting here means nothing was thrown, so the case must not expect a throw.
                EXPECT_TRUE(c.Thrown.empty()) << "did not fail";
            }
        } catch (const TFailure& e) {
            // The throw must be one the case expects, and its text must hold the expected part.
            EXPECT_FALSE(c.Thrown.empty()) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Thrown), std::string::npos) << e.what();
        }
        EXPECT_TRUE(Snap(w.State) == before);
    }
}

// The folder's replacements are made in one pass; the result must be byte for byte what replacing the same
// files one at a time, in row order, gives: the table, the room and the saved file.
TEST(FolderReplace, OnePassEqualsOneAtATime) {
    // Rows 0..5 are files 0001.nif .. 0006.nif; sizes off multiples of 4 so that the fill counts.
    std::vector<TAnimEntry> entries;
    // Idents 0 to 5 with sizes 5, 12, 19, 26, 33 and 40. Rows 0 to 5 are therefore files 0001 to
    // 0006, and a 19-byte 0003.nif has the same size as row 2.
    for (uint32_t i = 0; i < 6; ++i) entries.push_back({.Ident = i, .Bytes = TBytes(5 + 7 * i, uint8_t(0x40 + i))});
    const TBytes png = DataFile("png_palette_64x48.png");
    struct TCase {
        std::string Name;
        std::vector<std::pair<std::string, TBytes>> Files;
        TOutcome Outcome = TOutcome::Done;
        std::string Refused; // the file named by a refusal
    };
    const std::vector<TCase> cases{
        {"shorter", {{"0003.nif", TBytes(2, 1)}}},
        {"longer", {{"0003.nif", TBytes(101, 2)}}},
        {"equal size, other bytes", {{"0003.nif", TBytes(19, 3)}}},
        {"first row shorter", {{"0001.nif", TBytes(1, 4)}}},
        {"first row longer", {{"0001.nif", TBytes(64, 5)}}},
        {"last row", {{"0006.nif", TBytes(3, 6)}}},
        {"adjacent rows, longer, shorter, equal", {{"0002.nif", TBytes(40, 7)}, {"0003.nif", TBytes(1, 8)},
                                                   {"0004.nif", TBytes(26, 9)}}},
        {"every row, a picture among them",
         {{"0001.nif", TBytes(9, 10)}, {"0002.png", png}, {"0003.nif", {}}, {"0004.nif", TBytes(7, 11)},
          {"0005.nif", TBytes(300, 12)}, {"0006.nif", TBytes(2, 13)}}},
        {"no room at the second of three, a shrink after it", {{"0001.nif", TBytes(8, 14)},
                                                               {"0003.nif", TBytes(2 << 20, 15)},
                                                               {"0005.nif", {}}},
         TOutcome::NoFreeSpace, "0003.nif"},
        {"room used up by the first, refused at the last", {{"0002.nif", TBytes((1 << 20) - 2048, 16)},
                                                             {"0006.nif", TBytes(4096, 17)}},
         TOutcome::NoFreeSpace, "0006.nif"},
        {"a large growth after a shrink", {{"0001.nif", TBytes(1, 18)},
                                                     {"0004.nif", TBytes((1 << 20) - 1600, 19)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Two states opened alike. once takes the whole plan in one pass and single takes each
        // file in turn.
        TWork once(entries);
        TWork single(entries);
        for (const auto& [name, bytes] : c.Files) once.Put(name, bytes);
        const TSnapshot before = Snap(once.State);
        const TFolderPlan plan = PlanFolderReplace(once.State, once.Folder);
        ASSERT_TRUE(plan.Unmatched().empty());
        const TFolderApplyResult applied = ApplyFolderPlan(once.State, plan);
        EXPECT_EQ(applied.Outcome, c.Outcome);
        // The refused file's name, empty when the apply is done.
        EXPECT_EQ(applied.File, c.Refused);

        // One at a time, in row order, up to the first refusal.
        TOutcome outcome = TOutcome::Done;
        std::string refused;
        // Sorted by each file's first row, so the one-at-a-time path runs in row order.
        std::vector<const TFolderFile*> planned = plan.Replacements();
        std::sort(planned.begin(), planned.end(),
                  [](const TFolderFile* a, const TFolderFile* b) { return a->Rows[0] < b->Rows[0]; });
        for (const TFolderFile* f : planned) {
            // Each file goes to its first row through the single-file path, reading the same file
            // in the folder.
            outcome = ReplaceResource(single.State, f->Rows[0], f->Path).Outcome;
            if (outcome != TOutcome::Done) {
                refused = f->Name;
                break;
            }
        }
        EXPECT_EQ(outcome, c.Outcome);
        EXPECT_EQ(refused, c.Refused);
        if (c.Outcome != TOutcome::Done) {
            // Only the one-pass state is compared: the single path keeps whatever it replaced
            // before the refusal.
            EXPECT_TRUE(Snap(once.State) == before); // all or nothing
            continue;
        }
        // After success both states must match, and so must the files they save, byte for byte.
        EXPECT_TRUE(Snap(once.State) == Snap(single.State));
        ASSERT_EQ(Save(once.State, once.Dir.File("once.ppm")).Outcome, TOutcome::Done);
        ASSERT_EQ(Save(single.State, single.Dir.File("single.ppm")).Outcome, TOutcome::Done);
        EXPECT_EQ(test::ReadFile(once.Dir.File("once.ppm")), test::ReadFile(single.Dir.File("single.ppm")));
    }
}

TEST(Ident, FindsRowsByNumberOrWholeWord) {
    // Idents 6 and 0x01000006 share the number 6 and differ only in the top byte.
    TWork w({{.Ident = 6, .Bytes = test::Text("a")},
             {.Ident = 0x01000006, .Bytes = test::Text("b")},
             {.Ident = 0x1F, .Bytes = test::Text("c")}});
    // The single row whose ident is 0x1F.
    EXPECT_EQ(RowsOfIdent(w.State, 0x1F), (std::vector<size_t>{2}));
    EXPECT_EQ(RowsOfIdent(w.State, 6), (std::vector<size_t>{0, 1})); // by number: both
    EXPECT_EQ(RowsOfIdent(w.State, 0x01000006), (std::vector<size_t>{1})); // the whole word: one
    // An ident no row has gives an empty list.
    EXPECT_TRUE(RowsOfIdent(w.State, 0x20).empty());
}

} // namespace
} // namespace tessaro
