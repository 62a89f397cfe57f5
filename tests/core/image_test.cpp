// The image parser, the text helpers and the whole open.
#include <gtest/gtest.h>

#include "core/edit/document.hpp"
#include "core/format/image.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

using test::Text;

// Fills only the payload and flash bounds of the loaded PPM, then runs both parse stages. The
// Parsed check is a non-fatal expectation, so ParseSections still runs after a failed ParsePPM.
// The default bounds leave far more room than any test image needs, so FreeBytes stays small and
// positive unless a test passes tighter bounds.
TState ParsedState(const TBytes& image, uint32_t flashStart = 0, uint32_t flashEnd = 0x100000) {
    TState state;
    state.LoadedPPM.Payload = image;
    state.LoadedPPM.FlashStart = flashStart;
    state.LoadedPPM.FlashEnd = flashEnd;
    EXPECT_EQ(ParsePPM(state), TParseOutcome::Parsed);
    ParseSections(state);
    return state;
}

TEST(TextHelpers, PadNumberBytesToTextSameBytes) {
    // PadNumber adds leading zeros up to the width and never cuts digits, and a width of 12 still
    // gives only ten characters, the number of digits in the largest uint32.
    EXPECT_EQ(PadNumber(7, 4), "0007");
    EXPECT_EQ(PadNumber(12345, 4), "12345");
    EXPECT_EQ(PadNumber(1, 12), "0000000001");
    EXPECT_EQ(PadNumber(0, 0), "0");
    EXPECT_EQ(PadNumber(static_cast<uint32_t>(-1), 4), "4294967295");

    // With true the bytes are read in reverse ("TXET" becomes "TEXT"). With false, bytes below
    // 0x1A and above 0x7F become '_', while 0x1A and 0x7F pass through as they are.
    EXPECT_EQ(BytesToText(Text("TXET"), 4, true), "TEXT");
    EXPECT_EQ(BytesToText(TBytes(4, 0), 4, false), "____");
    EXPECT_EQ(BytesToText(TBytes{0x19, 0x1A, 0x7F, 0x80}, 4, false), "_\x1A\x7F_");
    EXPECT_EQ(BytesToText(Text("ab"), 0, false), "");

    // SameBytes compares only the first n bytes, and a count of zero reports false even for a
    // buffer compared with itself.
    TBytes a(16, 0), b(16, 0);
    b[0] = 1;
    EXPECT_FALSE(SameBytes(a, b, 16));
    EXPECT_TRUE(SameBytes(a, a, 16));
    EXPECT_FALSE(SameBytes(a, a, 0));
    // HexText gives upper-case digits padded to the width, and longer values keep all their
    // digits.
    EXPECT_EQ(HexText(0x1F, 4), "001F");
    EXPECT_EQ(HexText(0xABCDEF, 4), "ABCDEF");
}

// Each case places tags in a 600-byte image. A TXET anywhere beats any TEXT, the first TXET wins
// over later ones, and the last TEXT wins over earlier ones. A tag counts only after offset 8 and
// only when it starts at 510 or below. TextOffset is the tag's position minus 8, so 100 gives 92.
TEST(ParsePPM, TextSearch) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, std::string>> tags;
        TParseOutcome outcome;
        int32_t textOffset;
    };
    const std::vector<Case> cases{
        {"first TXET wins", {{100, "TXET"}, {300, "TXET"}}, TParseOutcome::Parsed, 92},
        {"last TEXT wins", {{100, "TEXT"}, {300, "TEXT"}}, TParseOutcome::Parsed, 292},
        {"TXET beats TEXT", {{100, "TEXT"}, {300, "TXET"}}, TParseOutcome::Parsed, 292},
        {"TXET at 511 is outside", {{511, "TXET"}}, TParseOutcome::TextNotFound, 0},
        {"TXET at 510 is inside", {{510, "TXET"}}, TParseOutcome::Parsed, 502},
        {"a tag at 8 counts as none", {{8, "TXET"}}, TParseOutcome::TextNotFound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TState state;
        TBytes image = test::TaggedImage(600, c.tags);
        // Writes the chunk's length word 4 bytes past its start, making one chunk run to the
        // image's end: for 92 the word at 96 holds 508.
        if (c.textOffset > 0) // one chunk from the tag to the end
            WriteLE32(image, c.textOffset + 4, 600 - c.textOffset);
        state.LoadedPPM.Payload = std::move(image);
        EXPECT_EQ(ParsePPM(state), c.outcome);
        // With no tag found, TextOffset stays 0.
        EXPECT_EQ(state.LoadedPPM.TextOffset, c.textOffset);
    }
}

TEST(ParsePPM, NameRegionPrefixAndChunks) {
    const TBytes text = test::Chunk({.Name = "TEXT", .Body = {test::SubSection("ABCD", Text("x"))}});
    const TBytes anim = test::AnimChunk({{.Ident = 1, .Bytes = TBytes(8, 1)}});
    TBytes image = test::Image({.Name = "Model (c) Nokia v1", .Region = std::string("E\0R\xE9", 4),
                                .TextOffset = 40, .Chunks = {text, anim, test::DummyChunk()}});
    // The dummy chunk absorbs these 50 bytes into its Length (36 + 50), while the section table
    // keeps its stored length of 36.
    image.insert(image.end(), 50, 0xEE); // swallowed by the dummy chunk
    // The flash end lies 10 bytes past the image, so FreeBytes comes out as 10.
    const TState state = ParsedState(image, 0x1000, 0x1000 + static_cast<uint32_t>(image.size()) + 10);
    const TPPM& ppm = state.LoadedPPM;
    EXPECT_EQ(ppm.TextOffset, 40);
    EXPECT_EQ(ppm.Name, "Model (c) Nokia");
    EXPECT_EQ(ppm.NameEnd, 19);
    // Region comes out one byte longer than the four given, and that extra byte is the first byte
    // of the TEXT chunk.
    EXPECT_EQ(ppm.Region, std::string("E\0R\xE9", 4) + char(text[0]));
    EXPECT_EQ(ppm.Prefix, TBytes(image.begin(), image.begin() + 40));
    ASSERT_EQ(ppm.ChunkCount, 3);
    EXPECT_EQ(state.Chunks[0].Name, "TEXT");
    EXPECT_EQ(state.Chunks[0].Data, text);
    EXPECT_EQ(state.Chunks[1].Name, "ANIM");
    EXPECT_EQ(state.Chunks[1].TypeText, "ANIMDATA");
    EXPECT_EQ(state.Chunks[2].Name, "DUMM");
    EXPECT_EQ(state.Chunks[2].Length, 36u + 50u);
    EXPECT_EQ(state.SectionTable[2].Length, 36u);
    EXPECT_EQ(ppm.FreeBytes, 10u);
    // The prefix and the chunks make the image again.
    TBytes again = ppm.Prefix;
    // Prefix plus every chunk's Data must give back the image byte for byte, the swallowed 0xEE
    // bytes included.
    for (const TChnk& c : state.Chunks) again.insert(again.end(), c.Data.begin(), c.Data.end());
    EXPECT_EQ(again, image);

    // Sub-sections: TEXT has ABCD + terminator, ANIM has COMM + terminator, the dummy its terminator.
    ASSERT_EQ(ppm.SubSectionCount, 5);
    EXPECT_EQ(state.SectionTable[0].SubCount, 2);
    EXPECT_EQ(state.SubSections[0].Length, 1u);
    // SubSectionData gives only the body of a sub-section, here the one byte "x".
    EXPECT_EQ(TBytes(SubSectionData(state, state.SubSections[0]).begin(), SubSectionData(state, state.SubSections[0]).end()), Text("x"));
    // Sub-section 1 is the TEXT chunk's terminator and sub-section 2 is ANIM's COMM, which shows
    // that the numbering runs across chunks.
    EXPECT_EQ(SubSectionNodeText(state, 1), "Dummy");
    EXPECT_EQ(ChunkNodeText(state, 2), "Dummy");
    EXPECT_EQ(ChunkNodeText(state, 1), "ANIM");
    EXPECT_EQ(SubSectionNodeText(state, 2), "COMM");
}

TEST(ParsePPM, WalkEndings) {
    // A name of four zero bytes or four spaces ends the walk and is itself a chunk.
    for (const std::string& name : {std::string(4, '\0'), std::string(4, ' ')}) {
        const TBytes end = test::Chunk({.Name = name, .Body = {}});
        const TBytes image = test::Image({.Chunks = {test::Chunk({.Name = "TEXT"}), end}});
        const TState state = ParsedState(image);
        EXPECT_EQ(state.LoadedPPM.ChunkCount, 2);
        EXPECT_EQ(state.Chunks[1].Name, "    ");
        EXPECT_EQ(ChunkNodeText(state, 1), name[0] == '\0' ? "Dummy" : "    ");
        EXPECT_TRUE(state.LoadedPPM.Trailer.empty());
    }
    // Bytes after such a chunk are kept so that a save does not lose them.
    TBytes image = test::Image({.Chunks = {test::Chunk({.Name = "TEXT"}), test::Chunk({.Name = std::string(4, '\0')})}});
    // These three bytes follow the ending chunk and must land in Trailer.
    image.insert(image.end(), {1, 2, 3});
    EXPECT_EQ(ParsedState(image).LoadedPPM.Trailer, (TBytes{1, 2, 3}));
}

TEST(ParsePPM, SubSectionsEdgeCases) {
    // L = 13: one data byte, 16 bytes occupied.
    TBytes almost = test::Terminator();
    // Nothing after this sub-section ends the body, because WithTerminator is false.
    almost[0] = 1; // not the terminator: read as an ordinary sub-section with its own length word
    const std::string zeros(4, '\0');
    const TBytes chunk = test::Chunk({.Name = "TEXT",
                                      .Body = {test::SubSection("ONE_", TBytes{9}), test::SubSection(zeros, TBytes(8, 1)),
                                               almost},
                                      .WithTerminator = false});
    const TState state = ParsedState(test::Image({.Chunks = {chunk, test::DummyChunk()}}));
    ASSERT_EQ(state.SectionTable[0].SubCount, 3);
    EXPECT_EQ(state.SubSections[0].Length, 1u);
    // Reading the altered terminator as an ordinary sub-section gives Head 1 and Length 4.
    EXPECT_EQ(state.SubSections[2].Head, 1u);
    EXPECT_EQ(state.SubSections[2].Length, 4u);
    // A blank name is "Dummy" only with the terminator's Length of 4.
    EXPECT_EQ(SubSectionNodeText(state, 0), "ONE_");
    EXPECT_EQ(SubSectionNodeText(state, 1), "____");
    EXPECT_EQ(SubSectionNodeText(state, 2), "Dummy");
    // A chunk of stored length 20 has no sub-sections.
    const TState bare = ParsedState(test::Image({.Chunks = {test::Chunk({.Name = "TEXT", .WithTerminator = false}),
                                                            test::DummyChunk()}}));
    // Bare chunks are still recorded, just with no sub-sections.
    EXPECT_EQ(bare.SectionTable[0].SubCount, 0);
}

TEST(ParsePPM, FreeBytesWrapsWhenTheImageIsTooLarge) {
    const TBytes image = test::Image({.Chunks = {test::Chunk({.Name = "TEXT"}), test::DummyChunk()}});
    const auto size = static_cast<uint32_t>(image.size());
    // The flash end is one byte short of the image, so the unsigned free count wraps to 2^32 - 1
    // instead of going negative.
    EXPECT_EQ(ParsedState(image, 100, 100 + size - 1).LoadedPPM.FreeBytes, 4294967295u);
}

} // namespace
} // namespace tessaro
