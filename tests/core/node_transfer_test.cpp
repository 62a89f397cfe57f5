// Any chunk or sub-section to a .bin file and back, the addressing of tree nodes, and find.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/inspect/find.hpp"
#include "core/format/image.hpp"
#include "core/format/nodes.hpp"
#include "core/edit/transfer.hpp"
#include "core/inspect/verify.hpp"
#include "support/builder.hpp"
#include "support/invariants.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using namespace tessaro::test;

// The demo image is reached from the test data directory, two levels up in the examples, and is
// opened in place rather than copied into the temporary directory.
const std::string DemoPath = std::string(TESSARO_TEST_DATA) + "/../../examples/demo.ppm";

// Sub-sections of odd lengths, one after COMM in the ANIM chunk, two chunks of one name, a blank-named chunk
// (which ends the walk: the dummy chunk and three bytes follow it as trailing bytes).
std::vector<TAnimEntry> MixedEntries() {
    // Three resources with idents 7, 8 and 9: a PNG, five bytes of text and a GIF. Both MixedFile
    // and the "bigger" chunk of the refusal test use them, so those two ANIM chunks differ only in
    // their extra sub-section.
    return {{.Ident = 7, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 8, .Bytes = Text("abcde")},
            {.Ident = 9, .Bytes = DataFile("gif87a_32x24.gif")}};
}

// The tests address these chunks by index: 0 is TEXT, 1 is ANIM, 2 and 3 are the two TONE chunks,
// and 4 is the blank-named one. Everything after chunk 4 lies outside the tree.
TBytes MixedFile() {
    TImageShape shape;
    // In TEXT, sub-section 0 is LANG and 1 is STRS, so index 2 is its terminator and index 3 does
    // not exist. The refusal and addressing tests rely on both facts.
    shape.Chunks = {Chunk({.Name = "TEXT", .Type = "TEXTDATA",
                           .Body = {SubSection("LANG", Text("x")), SubSection("STRS", Text("hello world"), 5)}}),
                    AnimChunk(MixedEntries(), {}, {SubSection("NOTE", Text("after comm"))}),
                    Chunk({.Name = "TONE", .Body = {SubSection("MIDI", Text("abc"))}}),
                    Chunk({.Name = "TONE", .Body = {SubSection("MIDI", Text("defgh")), SubSection("MIDI", {})}}),
                    Chunk({.Name = std::string(4, '\0'), .Body = {SubSection("BLNK", Text("zz"))}}),
                    DummyChunk(),
                    TBytes{1, 2, 3}};
    // The built image is wrapped into the .ppm form that Open reads.
    return FlashFile(Image(shape));
}

// The fields that place one sub-section in the tree. With the defaulted comparison, two whole
// trees can be compared with a single EXPECT_EQ.
struct TTreeRow {
    int32_t Section;
    uint32_t Head, Length;
    std::array<uint8_t, 4> Name;
    // The defaulted operator compares all four fields in order, so a sub-section that moved,
    // changed length or was renamed makes the rows differ.
    bool operator==(const TTreeRow&) const = default;
};

// One row per sub-section in the state's own order. A tree that gained or lost a sub-section
// therefore fails on the vector's size.
std::vector<TTreeRow> TreeRows(const TState& state) {
    std::vector<TTreeRow> rows;
    for (const TSubSections& s : state.SubSections) rows.push_back({s.Section, s.Head, s.Length, s.Name});
    return rows;
}

// The tree as text: each chunk's node text with its length and sub-section count, then every
// sub-section's text. A change that leaves the offsets alone but alters what the tree shows still
// breaks equality.
std::vector<std::string> TreeTexts(const TState& state) {
    std::vector<std::string> texts;
    for (size_t k = 0; k < state.SectionTable.size(); ++k)
        texts.push_back(ChunkNodeText(state, k) + "/" + std::to_string(state.SectionTable[k].Length) + "/" +
                        std::to_string(state.SectionTable[k].SubCount));
    for (size_t s = 0; s < state.SubSections.size(); ++s) texts.push_back(SubSectionNodeText(state, s));
    return texts;
}

// Every node of the tree, the chunks first.
std::vector<TNodeAddress> AllNodes(const TState& state) {
    // A chunk address has no sub-section index.
    std::vector<TNodeAddress> nodes;
    for (size_t k = 0; k < ChunkCountOf(state); ++k) {
        nodes.push_back({k, std::nullopt});
        // The sub-section indexes come from SubSectionPlaces, which includes terminator places;
        // the round-trip test relies on that when it checks Terminator.
        for (size_t s = 0; s < SubSectionPlaces(state, k).size(); ++s) nodes.push_back({k, s});
    }
    return nodes;
}

// The helper uses EXPECT_EQ because gtest's ASSERT macros can only be used in functions returning
// void. A failed save is still reported, and its file is read anyway.
TBytes SavedBytes(TState& state, const TTempDir& dir, const std::string& name) {
    const TSaveResult saved = Save(state, dir.File(name));
    EXPECT_EQ(saved.Outcome, TOutcome::Done);
    return ReadFile(saved.Path);
}

// Runs the round trip over three files: the demo on disk, the mixed file, and a small sample with
// one three-byte resource.
class NodeTransferFiles : public ::testing::TestWithParam<std::string> {
protected:
    // The mixed and sample files are written into the test's temporary directory. The demo path is
    // returned unchanged.
    std::string Path(const TTempDir& dir) const {
        return GetParam() == "demo" ? DemoPath
               : GetParam() == "mixed" ? dir.Write("mixed.ppm", MixedFile())
                                       : dir.Write("sample.ppm", SampleFlashFile({{.Ident = 1, .Bytes = Text("abc")}}));
    }
};

// Exporting any node and importing the same bytes back must be a no-op: zero growth, the same
// tree, and a save equal to a save of the unedited file.
TEST_P(NodeTransferFiles, ExportThenImportOfEveryNodeGivesTheSameFile) {
    TTempDir dir;
    const std::string path = Path(dir);
    TState original;
    ASSERT_EQ(Open(original, path), TOutcome::Done);
    // The reference is a save of the unedited state. The comparison is therefore between two saves
    // and does not depend on the record layout of the file on disk.
    const TBytes expected = SavedBytes(original, dir, "unedited.ppm");
    const std::vector<std::string> tree = TreeTexts(original);

    size_t imported = 0;
    for (const TNodeAddress& node : AllNodes(original)) {
        SCOPED_TRACE(NodeSpec(original, node));
        // Each node gets a fresh open, so an import for one node cannot affect the next one.
        TState state;
        ASSERT_EQ(Open(state, path), TOutcome::Done);
        const std::string bin = dir.File("node.bin");
        ASSERT_EQ(ExportNode(state, node, bin).Outcome, TTransferOutcome::Done);
        // The .bin holds exactly the node's bytes, with nothing added around them.
        EXPECT_EQ(ReadFile(bin).size(), NodeBytes(state, node).Bytes.size());
        const TTransferResult result = ImportNode(state, node, bin);
        // A terminator can be exported but not imported. The loop checks the refusal and moves on
        // without counting it.
        if (node.Sub && SubSectionPlaces(state, node.Chunk)[*node.Sub].Terminator) {
            EXPECT_EQ(result.Outcome, TTransferOutcome::UnknownNode); // the terminator has no data of its own
            continue;
        }
        ASSERT_EQ(result.Outcome, TTransferOutcome::Done) << TransferText(result);
        // The same bytes put back must not grow or shrink the image.
        EXPECT_EQ(result.Growth, 0);
        EXPECT_EQ(BrokenInvariant(state), "");
        EXPECT_EQ(TreeTexts(state), tree);
        EXPECT_EQ(SavedBytes(state, dir, "again.ppm"), expected);
        ++imported;
    }
    // Requiring more than five successful imports stops the test from passing when the tree yields
    // almost no nodes.
    EXPECT_GT(imported, 5u);
}

// Each parameter name selects one branch of Path.
INSTANTIATE_TEST_SUITE_P(Files, NodeTransferFiles, ::testing::Values("demo", "mixed", "sample"));

// Replaces STRS in TEXT with a longer text, then checks the edited state against a reopen of its
// own save.
TEST(NodeTransfer, AChangedSubSectionSavesACleanFileWithTheOtherChunksUnchanged) {
    TTempDir dir;
    const std::string path = dir.Write("mixed.ppm", MixedFile());
    TState state;
    ASSERT_EQ(Open(state, path), TOutcome::Done);
    TState before;
    ASSERT_EQ(Open(before, path), TOutcome::Done);
    // With 1000 free bytes the growth of 20 fits, leaving 980.
    SetRoom(state, 1000);
    // Addresses the node by chunk and sub-section name. ResolveNode gives no address when either
    // name matches nothing.
    const auto node = ResolveNode(state, "TEXT", "STRS");
    ASSERT_TRUE(node);
    // 29 bytes, matching the count in the text.
    const TBytes data = Text("a longer text of 29 bytes....");
    const TTransferResult result = ImportNode(state, *node, dir.Write("new.bin", data));
    ASSERT_EQ(result.Outcome, TTransferOutcome::Done);
    // Sub-section data is rounded up to a multiple of 4: the old 11 bytes took 12, the new 29 take
    // 32, and 32 - 12 = 20.
    EXPECT_EQ(result.Growth, 20); // 11 data bytes in 12 became 29 in 32
    // 1000 - 20 = 980: the import takes its growth out of the free room.
    EXPECT_EQ(state.LoadedPPM.FreeBytes, 980u);
    EXPECT_EQ(BrokenInvariant(state), "");
    EXPECT_EQ(TBytes(NodeBytes(state, *node).Bytes.begin(), NodeBytes(state, *node).Bytes.end()), data);

    // The tree follows the new bytes exactly as a fresh open of the saved file reads them.
    const TSaveResult saved = Save(state, dir.File("out.ppm"));
    ASSERT_EQ(saved.Outcome, TOutcome::Done);
    // The saved file must pass the file verifier on its own, not only reopen.
    EXPECT_TRUE(VerifyFile(saved.Path).Ok());
    TState reopened;
    ASSERT_EQ(Open(reopened, saved.Path), TOutcome::Done);
    // Reopening the saved file must rebuild exactly the tree the import computed in memory. Its
    // rows and its texts are both compared.
    EXPECT_EQ(TreeRows(state), TreeRows(reopened));
    EXPECT_EQ(TreeTexts(state), TreeTexts(reopened));
    // Data offsets are compared only within chunk 0, the edited chunk, where the longer STRS moves
    // what follows it.
    for (size_t s = 0; s < state.SubSections.size(); ++s)
        if (state.SubSections[s].Section == 0) {
            EXPECT_EQ(state.SubSections[s].DataOffset, reopened.SubSections[s].DataOffset);
        }
    // Chunks from index 1 on must be byte-for-byte those of an open before the edit. Chunk 0 is
    // skipped because it is the one that changed.
    ASSERT_EQ(reopened.Chunks.size(), before.Chunks.size());
    for (size_t k = 1; k < before.Chunks.size(); ++k) EXPECT_EQ(reopened.Chunks[k].Data, before.Chunks[k].Data) << k;
    // The new bytes survive the save and reopen.
    EXPECT_EQ(TBytes(NodeBytes(reopened, *node).Bytes.begin(), NodeBytes(reopened, *node).Bytes.end()), data);
}

// A pending resource replacement changes what exporting COMM writes. Importing the original COMM
// bytes then undoes that replacement.
TEST(NodeTransfer, ImportIntoCommReplacesTheTableAndExportShowsPendingEdits) {
    TTempDir dir;
    const std::string path = dir.Write("mixed.ppm", MixedFile());
    TState state;
    ASSERT_EQ(Open(state, path), TOutcome::Done);
    // A large room lets the replacement GIF, which is bigger than the resource it replaces, fit.
    SetRoom(state, 100000);
    // The resource list has to be built before ReplaceResource can take a row.
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    // Row 1 of the list is replaced, which marks chunk 1 as modified.
    ASSERT_EQ(ReplaceResource(state, 1, dir.Write("r.gif", DataFile("gif89a_transparent_40x30.gif"))).Outcome,
              TOutcome::Done);
    // Sub-section 0 of chunk 1 is COMM, the first sub-section of ANIM.
    const TNodeAddress comm{1, 0};

    // Export writes what Save would write (D10) and changes nothing.
    ExportNode(state, comm, dir.File("comm.bin"));
    // Exporting does not clear the pending edit.
    EXPECT_TRUE(state.Chunks[1].Modified);
    // PrepareSave runs on a copy so that state keeps its unsaved edit. The copy's COMM bytes are
    // what a save would write.
    TState copy = state;
    ASSERT_EQ(PrepareSave(copy), TOutcome::Done);
    EXPECT_EQ(ReadFile(dir.File("comm.bin")), TBytes(NodeBytes(copy, comm).Bytes.begin(), NodeBytes(copy, comm).Bytes.end()));

    // The COMM bytes of the original file hold the whole table: imported, they replace the pending replacement.
    TState original;
    // A second, unedited open supplies COMM as it is stored in the file.
    ASSERT_EQ(Open(original, path), TOutcome::Done);
    ExportNode(original, comm, dir.File("old.bin"));
    ASSERT_EQ(ImportNode(state, comm, dir.File("old.bin")).Outcome, TTransferOutcome::Done);
    // After the import, the chunk is no longer marked modified, AnimChunk is reset to -1 and the
    // resource list is emptied. The list has to be rebuilt from the imported table.
    EXPECT_FALSE(state.Chunks[1].Modified);
    EXPECT_EQ(state.AnimChunk, -1);
    EXPECT_TRUE(state.Resources.empty());
    EXPECT_EQ(BrokenInvariant(state), "");
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    // The rebuilt list holds the three resources of MixedEntries again.
    EXPECT_EQ(state.Resources.size(), 3u);
    // The ANIM chunk is back to the file's own bytes.
    EXPECT_EQ(state.Chunks[1].Data, original.Chunks[1].Data);
}

// Each refusal names its reason and changes nothing.
TEST(NodeTransfer, RefusalsChangeNothing) {
    TTempDir dir;
    const std::string path = dir.Write("mixed.ppm", MixedFile());
    TState source;
    ASSERT_EQ(Open(source, path), TOutcome::Done);
    // The ANIM chunk's stored bytes are the basis of the malformed inputs below.
    const TBytes anim = source.Chunks[1].Data;
    TBytes wrongLength = anim;
    // Byte 4 is the low byte of the chunk's length word. Flipping bit 2 makes the word differ from
    // the real size by 4.
    wrongLength[4] ^= 4;
    TBytes noTerminator(anim.begin(), anim.end() - 16);
    // The length word is rewritten to the cut size, so the length check passes and only the cut
    // end is wrong.
    WriteLE32(noTerminator, 4, static_cast<uint32_t>(noTerminator.size()));
    TBytes overrun = anim;
    // Offset 24 is COMM's length word: 20 bytes of chunk header, then 4 bytes of sub-section name.
    WriteLE32(overrun, 24, 0x7FFFFFF0); // COMM's length word runs past the chunk
    // 12 bytes longer: one more sub-section without data.
    const TBytes bigger = AnimChunk(MixedEntries(), {}, {SubSection("NOTE", Text("after comm")), SubSection("BIG!", {})});
    // A sub-section without data is 12 bytes, so importing this chunk needs a room of exactly 12.
    ASSERT_EQ(bigger.size(), anim.size() + 12);

    // Room is the free byte count set before the import. The test expects it unchanged afterwards.
    struct TCase {
        const char* Name;
        TNodeAddress Node;
        TBytes Bin;
        uint32_t Room;
        TTransferOutcome Outcome;
    };
    // Room boundaries: the chunk needs 12 and gets 11. LANG's single byte takes 4, while 17 bytes
    // take 20, a growth of 16 against a room of 15. The value -100 is stored as the unsigned 2^32
    // - 100.
    const std::vector<TCase> cases{
        {"empty .bin for a chunk", {1, {}}, {}, 1000, TTransferOutcome::EmptyBin},
        {"shorter than a header", {1, {}}, TBytes(10, 1), 1000, TTransferOutcome::NotAChunk},
        {"another chunk's name", {1, {}}, source.Chunks[0].Data, 1000, TTransferOutcome::WrongName},
        {"length word not the size", {1, {}}, wrongLength, 1000, TTransferOutcome::NotAChunk},
        {"no terminator", {1, {}}, noTerminator, 1000, TTransferOutcome::NotAChunk},
        {"sub-section past the end", {1, {}}, overrun, 1000, TTransferOutcome::NotAChunk},
        {"no room for the chunk", {1, {}}, bigger, 11, TTransferOutcome::NoFreeSpace},
        {"no room for the sub-section", {0, 0}, TBytes(17, 7), 15, TTransferOutcome::NoFreeSpace},
        // An image already 100 bytes over its flash area: growth never fits, however the room is counted.
        {"an over-full image and a longer chunk", {1, {}}, bigger, static_cast<uint32_t>(-100),
         TTransferOutcome::NoFreeSpace},
        {"an over-full image and a longer sub-section", {0, 0}, TBytes(17, 7), static_cast<uint32_t>(-100),
         TTransferOutcome::NoFreeSpace},
        {"the terminator", {0, 2}, TBytes(4, 0), 1000, TTransferOutcome::UnknownNode},
        {"no such sub-section", {0, 3}, TBytes(4, 0), 1000, TTransferOutcome::UnknownNode},
        {"no such chunk", {99, {}}, anim, 1000, TTransferOutcome::UnknownNode},
    };
    // Each case opens afresh, sets its room, and records the tree and the assembled image before
    // importing.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TState state;
        ASSERT_EQ(Open(state, path), TOutcome::Done);
        SetRoom(state, c.Room);
        const std::vector<TTreeRow> tree = TreeRows(state);
        const TBytes image = AssembleImage(state);
        const TTransferResult result = ImportNode(state, c.Node, dir.Write("case.bin", c.Bin));
        EXPECT_EQ(result.Outcome, c.Outcome) << TransferText(result);
        // Even a refusal must come with text giving its reason.
        EXPECT_FALSE(TransferText(result).empty());
        EXPECT_EQ(AssembleImage(state), image);
        EXPECT_EQ(TreeRows(state), tree);
        // The free room stays as set, including the wrapped value of the over-full cases.
        EXPECT_EQ(state.LoadedPPM.FreeBytes, c.Room);
    }

    // The growth may take the last free byte: the same cases with one byte more room pass.
    TState state;
    ASSERT_EQ(Open(state, path), TOutcome::Done);
    SetRoom(state, 12);
    // A room of 12 equals the growth, so the import succeeds and leaves no free byte.
    EXPECT_EQ(ImportNode(state, {1, {}}, dir.Write("big.bin", bigger)).Outcome, TTransferOutcome::Done);
    EXPECT_EQ(state.LoadedPPM.FreeBytes, 0u);
    // A growth of 16 with a room of 16, which passes.
    SetRoom(state, 16);
    EXPECT_EQ(ImportNode(state, {0, 0}, dir.Write("sub.bin", TBytes(17, 7))).Outcome, TTransferOutcome::Done);

    // A file far too large is refused from its size, before it is read: too large for a sub-section or the room,
    // or for any input at all (a failure with its reason); either way nothing changes.
    TState huge;
    ASSERT_EQ(Open(huge, path), TOutcome::Done);
    const TBytes image = AssembleImage(huge);
    // 4 GiB and 5 GiB are both beyond any 32-bit length.
    for (const uint64_t size : {uint64_t{1} << 32, uint64_t{5} << 30}) {
        const std::string sparse = dir.Write("sparse.bin", {});
        // Truncating extends the empty file without writing data, so the huge size costs no disk.
        ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(size)), 0);
        for (const TNodeAddress node : {TNodeAddress{0, 0}, TNodeAddress{1, {}}}) {
            try {
                // A sub-section import is refused as TooLong, a chunk import as NoFreeSpace.
                // Alternatively, a thrown TFailure must mention "too large".
                const TTransferOutcome outcome = ImportNode(huge, node, sparse).Outcome;
                EXPECT_EQ(outcome, node.Sub ? TTransferOutcome::TooLong : TTransferOutcome::NoFreeSpace);
            } catch (const TFailure& failure) {
                EXPECT_NE(std::string(failure.what()).find("too large"), std::string::npos) << failure.what();
            }
        }
    }
    EXPECT_EQ(AssembleImage(huge), image);
    // There is no chunk 7 in the mixed file. The refused export must not create its output file.
    EXPECT_EQ(ExportNode(huge, {7, {}}, dir.File("none.bin")).Outcome, TTransferOutcome::UnknownNode);
    EXPECT_FALSE(FileExists(dir.File("none.bin")));
}

TEST(Nodes, NamesAndIndexesReadBackToTheSameNode) {
    TTempDir dir;
    TState state;
    ASSERT_EQ(Open(state, dir.Write("mixed.ppm", MixedFile())), TOutcome::Done);
    struct TCase {
        const char* Chunk;
        const char* Sub;
        std::optional<TNodeAddress> Node;
    };
    // Chunks are found by name, by index, or by name#n for the n-th chunk of that name counted
    // from 0. Names are case-sensitive. An empty name, "#0" alone, a non-numeric suffix or an
    // index past the end gives no node.
    const std::vector<TCase> cases{
        {"ANIM", "", TNodeAddress{1, {}}},  {"1", "", TNodeAddress{1, {}}},     {"TONE", "", TNodeAddress{2, {}}},
        {"TONE#1", "", TNodeAddress{3, {}}}, {"TONE#2", "", std::nullopt},       {"Dummy", "", TNodeAddress{4, {}}},
        {"Dummy#1", "", std::nullopt}, {"TONE#1", "MIDI#1", TNodeAddress{3, 1}}, {"TONE#1", "Dummy", TNodeAddress{3, 2}},
        {"TEXT", "1", TNodeAddress{0, 1}},   {"TEXT", "3", std::nullopt},        {"99", "", std::nullopt},
        {"", "", std::nullopt},              {"#0", "", std::nullopt},           {"ANIM#x", "", std::nullopt},
        {"anim", "", std::nullopt},          {"ANIM", "NOTE", TNodeAddress{1, 1}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResolveNode(state, c.Chunk, c.Sub), c.Node) << c.Chunk << " / " << c.Sub;

    // Every node's own spec must resolve back to it. The text before the first slash is the chunk
    // part, and a chunk-only spec has no slash.
    for (const TNodeAddress& node : AllNodes(state)) {
        const std::string text = NodeSpec(state, node);
        const size_t slash = text.find('/');
        EXPECT_EQ(ResolveNode(state, text.substr(0, slash), slash == std::string::npos ? "" : text.substr(slash + 1)),
                  node)
            << text;
        // Every byte of the node lies in it.
        const TNodeBytes bytes = NodeBytes(state, node);
        // Only sub-sections with bytes are checked, because an empty one has no offset inside
        // itself to look up.
        if (node.Sub && !bytes.Bytes.empty()) {
            EXPECT_EQ(NodeAtImageOffset(state, bytes.ImageOffset), node);
        }
    }
}

TEST(Nodes, VerifyPlacesNameTheirNodes) {
    TImageShape shape;
    TBytes text = Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}});
    TBytes broken = Chunk({.Name = "FONT", .Body = {SubSection("GLYF", Text("abcd")), SubSection("BAD!", Text("ab"))}});
    // The offset is 20 bytes of chunk header plus GLYF's 16 (a 12-byte header and 4 bytes of
    // data), plus 4 for BAD!'s name. The value 4 is below the 12-byte sub-section header.
    WriteLE32(broken, 20 + 16 + 4, 4);  // the second sub-section's length word: shorter than its header
    TBytes badSum = Chunk({.Name = "TONE", .Body = {SubSection("MIDI", Text("abc"))}});
    // Damaging the chunk's first byte gives a problem the report places at the chunk alone, which
    // appears as "3/-".
    badSum[0] ^= 1;
    // Chunk indexes are 0 TEXT, 1 ANIM, 2 FONT (the broken one) and 3 TONE (badSum).
    shape.Chunks = {text, AnimChunk({{.Ident = 1, .Bytes = Text("abcd")}}), broken, badSum, DummyChunk()};
    const TVerifyReport report = VerifyFlashBytes(FlashFile(Image(shape)));
    std::vector<std::string> places;
    for (const TDiagnostic& d : report.Problems) {
        // A diagnostic that belongs to no chunk is listed with "-".
        const std::optional<size_t> chunk = d.Place.Chunk();
        places.push_back((chunk ? std::to_string(*chunk) : "-") + "/" +
                         (d.Place.Sub ? std::to_string(*d.Place.Sub) : "-"));
        // The offset a report line selects: where the sub-section it names begins (after the first one's 16
        // bytes behind the chunk header), else where its chunk does.
        if (chunk == 2u && d.Place.Sub == 1u) {
            EXPECT_EQ(d.Place.ImageOffset(), *d.Place.Offset + 20 + 16) << d.Where();
        } else if (chunk) {
            EXPECT_EQ(d.Place.ImageOffset(), d.Place.Offset) << d.Where();
        }
    }
    // Both the sub-section problem and the chunk problem must be present. Other diagnostics may
    // also appear.
    EXPECT_NE(std::find(places.begin(), places.end(), "2/1"), places.end()) << ::testing::PrintToString(places);
    EXPECT_NE(std::find(places.begin(), places.end(), "3/-"), places.end()) << ::testing::PrintToString(places);
}

// Bytes may be separated by spaces or commas and written in either case. Refused inputs are an
// empty or blank pattern, an odd digit count, a pair split by a space, a 0x prefix, non-hex
// digits, and a dash.
TEST(Find, HexPatterns) {
    EXPECT_EQ(ParseHexPattern("DE AD be ef"), (TBytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(ParseHexPattern("deadbeef"), (TBytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(ParseHexPattern("00,ff"), (TBytes{0x00, 0xFF}));
    for (const char* bad : {"", " ", "D", "DEA", "D E", "0x10", "GG", "DE-AD"}) EXPECT_FALSE(ParseHexPattern(bad)) << bad;
}

// A plain scan of the assembled image is the reference; file offsets are checked against the file's bytes,
// under Save's record layout and under records of odd lengths.
TEST(Find, AgreesWithAPlainScanAndPointsIntoTheFile) {
    // A fixed seed keeps the random image, and therefore every expected match, the same on each
    // run.
    std::mt19937 random(17);
    auto bytes = [&](size_t n) {
        TBytes out(n);
        for (uint8_t& b : out) b = static_cast<uint8_t>(random() % 4); // few values: many matches
        return out;
    };
    TImageShape shape;
    // The sizes are chosen to be odd and large so that chunks and sub-sections straddle record
    // boundaries.
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", bytes(3001)), SubSection("STRS", bytes(17))}}),
                    AnimChunk({{.Ident = 1, .Bytes = bytes(20000)}, {.Ident = 2, .Bytes = bytes(9)},
                               {.Ident = 3, .Bytes = bytes(15000)}}),
                    Chunk({.Name = "FONT", .Body = {SubSection("GLYF", bytes(40000))}}), DummyChunk(), bytes(5)};
    const TBytes image = Image(shape);
    TTempDir dir;
    // 1000 + 7 + 50000 = 51007, so the fourth record takes the rest and the cuts add up to the
    // image size.
    const std::vector<uint32_t> odd{1000, 7, 50000, static_cast<uint32_t>(image.size() - 51007)};
    for (const std::vector<uint32_t>& cuts : {std::vector<uint32_t>{}, odd}) {
        TFlashShape flash;
        flash.Cuts = cuts;
        const std::string path = dir.Write("random.ppm", FlashFile(image, flash));
        const TBytes file = ReadFile(path);
        TState state;
        ASSERT_EQ(Open(state, path), TOutcome::Done);
        // The record layout is read from the written file after its header. It is empty when the
        // file uses Save's own layout.
        const TRecordLayout layout = RecordLayoutOfFile(path, state.LoadedPPM.HeaderSize);
        EXPECT_EQ(layout.Lengths.empty(), cuts.empty());
        const TBytes assembled = AssembleImage(state);
        // The opened image matches the built one byte for byte, so scanning the built image is a
        // valid reference.
        ASSERT_EQ(assembled, image);

        std::vector<TBytes> patterns{{3, 2, 1, 0, 3}, {0, 0, 0, 0, 0, 0, 0}};
        // Patterns across every boundary of the pieces (prefix, chunks, trailing bytes) and of the records.
        for (size_t k = 0; k <= ChunkCountOf(state); ++k) {
            const uint64_t at = k < ChunkCountOf(state) ? ChunkImageOffset(state, k) : image.size() - 5;
            patterns.emplace_back(image.begin() + static_cast<ptrdiff_t>(at - 3), image.begin() + static_cast<ptrdiff_t>(at + 3));
        }
        // Ten bytes spanning offset 16384.
        patterns.emplace_back(image.begin() + 16380, image.begin() + 16390);
        for (const TBytes& pattern : patterns) {
            std::vector<uint64_t> expected;
            // The reference scan advances by one byte, so overlapping matches count separately.
            for (size_t i = 0; i + pattern.size() <= image.size(); ++i)
                if (std::equal(pattern.begin(), pattern.end(), image.begin() + static_cast<ptrdiff_t>(i)))
                    expected.push_back(i);
            std::vector<uint64_t> found;
            for (const TFindHit& hit : FindInImage(state, pattern, layout)) {
                found.push_back(hit.ImageOffset);
                // Every hit must map to a file offset. Each pattern byte, mapped on its own, must
                // find the same byte in the file even where records split the match.
                ASSERT_TRUE(hit.FileOffset);
                EXPECT_EQ(file.at(*hit.FileOffset), image[hit.ImageOffset]);
                for (size_t j = 0; j < pattern.size(); ++j)
                    EXPECT_EQ(file.at(*FileOffsetOf(layout, hit.ImageOffset + j)), pattern[j]);
                // A hit names the same node that a lookup of its image offset gives.
                EXPECT_EQ(hit.Node, NodeAtImageOffset(state, hit.ImageOffset));
            }
            EXPECT_EQ(found, expected);
            ASSERT_FALSE(expected.empty());
            // Searching forward past the last match wraps round to the first. Searching backward
            // from the first match wraps round to the last.
            const auto next = FindNext(state, pattern, expected.back() + 1, true, layout);
            EXPECT_EQ(next->ImageOffset, expected.front()); // wraps round
            const auto previous = FindNext(state, pattern, expected.front(), false, layout);
            EXPECT_EQ(previous->ImageOffset, expected.back());
        }
    }
}

// The rows as the list has them: the demo's, and a table stored out of that order with two entries of one offset.
TEST(Find, NamesTheResourceRows) {
    TTempDir dir;
    // Four resources, the second with no bytes, listed under idents 0x41 to 0x44.
    const std::vector<TAnimEntry> entries{{.Ident = 0x41, .Bytes = Text("the first resource")},
                                          {.Ident = 0x42, .Bytes = {}},
                                          {.Ident = 0x43, .Bytes = Text("the third one")},
                                          {.Ident = 0x44, .Bytes = Text("the last of all")}};
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("hello"))}}),
                    AnimChunk(entries, {3, 1, 2, 0}), DummyChunk()};
    for (const std::string& path : {std::string(DemoPath), dir.Write("stored.ppm", FlashFile(Image(shape)))}) {
        SCOPED_TRACE(path);
        TState state;
        ASSERT_EQ(Open(state, path), TOutcome::Done);
        ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
        const size_t anim = static_cast<size_t>(state.AnimChunk);
        // Resource data starts after the ANIM table at AnimTableStart, which holds 12 bytes per
        // row. With four rows, that is 48 bytes, and StartPos counts from there.
        const uint64_t area = ChunkImageOffset(state, anim) + AnimTableStart + 12 * state.Resources.size();
        // The layout Save would write, because the state has not been saved.
        const TRecordLayout layout = SavedRecordLayout(state);
        for (size_t r = 0; r < state.Resources.size(); ++r) {
            const TResource& res = state.Resources[r];
            // A resource without bytes has nothing to search for.
            if (res.Bytes.empty()) continue;
            // At most 12 leading bytes, enough to find the resource where it begins.
            const TBytes lead(res.Bytes.begin(), res.Bytes.begin() + std::min<size_t>(res.Bytes.size(), 12));
            bool named = false;
            for (const TFindHit& hit : FindInImage(state, lead, layout))
                if (hit.ImageOffset == area + static_cast<uint64_t>(res.StartPos)) {
                    named = true;
                    EXPECT_EQ(hit.Row, r);
                    EXPECT_EQ(hit.Ident, res.Ident);
                    EXPECT_FALSE(hit.InTable);
                    const std::string where = HitWhereText(state, hit);
                    // The first mention of the chunk in the text must be the full phrase naming
                    // COMM and the list row.
                    EXPECT_EQ(where.find("chunk " + std::to_string(anim) + " ANIM, sub-section 0 COMM, row " +
                                         std::to_string(r)),
                              where.find("chunk " + std::to_string(anim)));
                }
            EXPECT_TRUE(named) << r;
        }
        // A match in the table names the entry's row.
        for (size_t r = 0; r < state.Resources.size(); ++r) {
            // The ident as a 4-byte little-endian word. A match in the table must give the list
            // row, even though the table is stored in another order.
            TBytes entry(4);
            WriteLE32(entry, 0, state.Resources[r].Ident);
            const auto hits = FindInImage(state, entry, layout);
            EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const TFindHit& h) { return h.InTable && h.Row == r; }))
                << r;
        }
    }
}

} // namespace
} // namespace tessaro
