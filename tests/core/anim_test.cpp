// The ANIM table: kinds, picture sizes, the parse and the rebuild.
#include <gtest/gtest.h>

#include <random>

#include "core/format/anim.hpp"
#include "core/edit/edit.hpp"
#include "core/format/image.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;

using test::DataFile;

// A state whose chunk 0 is the given ANIM chunk.
TState AnimState(const TBytes& chunk) {
    TState state;
    TChnk c;
    c.Name = "ANIM";
    c.Length = static_cast<uint32_t>(chunk.size());
    c.Data = chunk;
    state.Chunks.push_back(c);
    state.LoadedPPM.ChunkCount = 1;
    return state;
}

TEST(ResourceKinds, DetectFromLeadingBytes) {
    struct Case {
        TBytes bytes;
        int32_t kind;
    };
    const TBytes jfif{0xFF, 0xD8, 0xFF, 0x12, 0x34, 0x56, 'J', 'F', 'I', 'F', 0};
    TBytes jfifNoZero = jfif;
    jfifNoZero[10] = 1;
    const std::vector<Case> cases{
        {{}, 0},
        {test::Text("GIF"), 0},
        {test::Text("GIF8"), 1},
        {test::Text("GIF7a"), 0},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 2},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, 0},
        {{0xAB, 'J', 'S', 'R', '1', '8', '4', 0xBB}, 5},
        {jfif, 3},
        {jfifNoZero, 0},
        {TBytes(jfif.begin(), jfif.end() - 1), 0},
        {{0x00, 0x01, 0x02, 0x03}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(DetectResourceKind(cases[i].bytes), cases[i].kind) << i;
}

TEST(ResourceKinds, RealPictures) {
    struct Case {
        const char* file;
        int32_t kind, width, height;
    };
    for (const Case& c : {Case{"jpeg_baseline_240x320.jpg", 3, 240, 320}, Case{"jpeg_progressive_120x90.jpg", 3, 120, 90},
                          Case{"jpeg_exif_64x48.jpg", 0, 0, 0}, Case{"gif87a_32x24.gif", 1, 32, 24},
                          Case{"gif89a_transparent_40x30.gif", 1, 40, 30}, Case{"gif_animated_48x48.gif", 1, 48, 48},
                          Case{"png_palette_64x48.png", 2, 64, 48}, Case{"png_interlaced_50x40.png", 2, 50, 40}}) {
        SCOPED_TRACE(c.file);
        const TPictureInfo info = GetPictureSize(DataFile(c.file));
        EXPECT_EQ(info.Kind, c.kind);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
    }
    // A picture signature over bytes that do not decode ends the parse with the decoder's failure.
    TBytes damaged = DataFile("png_rgb_64x64.png");
    damaged.resize(20);
    EXPECT_THROW(GetPictureSize(damaged), TDecodeError);
}

TEST(ParseAnim, SortsStablyAndSplitsTheDataArea) {
    // Stored order 2, 0, 1; entries 1 and 2 share an offset (the earlier gets no bytes).
    const std::vector<TAnimEntry> entries{{.Ident = 0xAB000010, .Bytes = test::Text("first-"), .DataFlag = 7},
                                          {.Ident = 0x11, .Bytes = {}, .DataFlag = 1},
                                          {.Ident = 0x12, .Bytes = test::Text("last-bytes")}};
    TState state = AnimState(test::AnimChunk(entries, {2, 0, 1}));
    ASSERT_EQ(ParseAnimChunk(state, 0).Outcome, TAnimParseOutcome::Parsed);
    ASSERT_EQ(state.Resources.size(), 3u);
    EXPECT_EQ(state.ResourceCount, 3);
    EXPECT_EQ(state.AnimTableOffset, 40);
    EXPECT_EQ(state.AnimChunk, 0);
    EXPECT_EQ(state.Resources[0].Ident, 0xAB000010u);
    EXPECT_EQ(state.Resources[0].Bytes, test::Text("first-"));
    EXPECT_EQ(state.Resources[0].DataFlag, 7u);
    // Equal offsets keep their stored order (0x12 was stored first), and the earlier gets no bytes.
    EXPECT_EQ(state.Resources[1].Ident, 0x12u);
    EXPECT_EQ(state.Resources[1].Size, 0u);
    // The last resource ends where the COMM sub-section ends: no terminator, no fill.
    EXPECT_EQ(state.Resources[2].Ident, 0x11u);
    EXPECT_EQ(state.Resources[2].Bytes, test::Text("last-bytes"));
    for (const TResource& r : state.Resources) EXPECT_FALSE(r.Changed);
}

TEST(ParseAnim, SmallTablesAndFailures) {
    TState empty = AnimState(test::AnimChunk({}));
    EXPECT_EQ(ParseAnimChunk(empty, 0).Outcome, TAnimParseOutcome::Parsed);
    EXPECT_TRUE(empty.Resources.empty());

    // One entry takes the whole data area, whatever its own offset.
    TState one = AnimState(test::AnimChunk({{.Ident = 1, .Bytes = test::Text("abcde"), .Offset = 999}}));
    ASSERT_EQ(ParseAnimChunk(one, 0).Outcome, TAnimParseOutcome::Parsed);
    EXPECT_EQ(one.Resources[0].Bytes, test::Text("abcde"));

    TBytes comm = test::AnimChunk({{.Ident = 1, .Bytes = test::Text("x")}});
    comm[28] = 'c'; // "cOMM"
    TState noComm = AnimState(comm);
    noComm.Resources.resize(3);
    EXPECT_EQ(ParseAnimChunk(noComm, 0).Outcome, TAnimParseOutcome::CommNotFound);
    EXPECT_TRUE(noComm.Resources.empty());

    // Failures leave the previous table as it was.
    struct Case {
        const char* what;
        TBytes chunk;
    };
    TBytes negative = test::AnimChunk({});
    WriteLE32(negative, 36, 0xFFFFFFFF);
    TBytes tooMany = test::AnimChunk({});
    WriteLE32(tooMany, 36, 1000);
    const TBytes pastArea =
        test::AnimChunk({{.Ident = 1, .Bytes = test::Text("ab")}, {.Ident = 2, .Bytes = test::Text("cd"), .Offset = 50}});
    TBytes badPicture = test::AnimChunk({{.Ident = 1, .Bytes = test::Text("GIF89a-b")}});
    for (const Case& c : {Case{"negative count", negative}, Case{"count past the chunk", tooMany},
                          Case{"offset past the data area", pastArea}, Case{"undecodable picture", badPicture}}) {
        SCOPED_TRACE(c.what);
        TState state = AnimState(c.chunk);
        state.Resources.resize(2);
        EXPECT_THROW(ParseAnimChunk(state, 0), TFailure);
        EXPECT_EQ(state.Resources.size(), 2u);
        EXPECT_EQ(state.AnimChunk, -1);
    }
    // A recorded length beyond the bytes held is never read past.
    TState longer = AnimState(test::AnimChunk({{.Ident = 1, .Bytes = test::Text("abcd")}}));
    longer.Chunks[0].Length += 1000;
    EXPECT_EQ(ParseAnimChunk(longer, 0).Outcome, TAnimParseOutcome::Parsed);
}

TEST(Rebuild, WordSumAndLayout) {
    const TBytes words{1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(WordSum32(words), 2u);
    EXPECT_EQ(WordSum32({}), 0u);

    TState empty = AnimState(test::AnimChunk({}));
    ParseAnimChunk(empty, 0);
    RebuildAnimChunk(empty, 0);
    EXPECT_EQ(empty.Chunks[0].Length, 56u);
    EXPECT_EQ(ReadLE32(empty.Chunks[0].Data, 24), 20u);

    // Resource lengths that do not add up to a multiple of 4: the fill goes before the terminator.
    TState odd = AnimState(test::AnimChunk({{.Ident = 1, .Bytes = test::Text("abc")}}));
    ParseAnimChunk(odd, 0);
    odd.Chunks[0].Modified = true;
    RebuildAnimChunk(odd, 0);
    const TBytes data = odd.Chunks[0].Data.Copy();
    EXPECT_EQ(data.size(), 40u + 12 + 4 + 16);
    EXPECT_EQ(ReadLE32(data, 24), 20u + 12 + 3);
    EXPECT_TRUE(SameBytes(TByteView(data).last(16), SectionTerminator, 16));
    EXPECT_EQ(ReadLE32(data, 0), WordSum32(TByteView(data).subspan(4)));
    EXPECT_FALSE(odd.Chunks[0].Modified);
    EXPECT_EQ(odd.Chunks[0].Length, RebuiltAnimLength(odd));
}

// Random tables: parse, rebuild and parse again give every resource back; the section walk over an image
// holding the rebuilt chunk finds its terminator.
TEST(Rebuild, RandomTablesRoundTrip) {
    std::mt19937 random(42);
    for (int round = 0; round < 60; ++round) {
        const size_t n = round == 0 ? 0 : random() % 201;
        std::vector<TAnimEntry> entries(n);
        for (size_t i = 0; i < n; ++i) {
            entries[i].Ident = static_cast<uint32_t>(random());
            entries[i].DataFlag = random() % 3;
            entries[i].Bytes.resize(random() % 4 == 0 ? 0 : random() % 37);
            for (auto& b : entries[i].Bytes) b = static_cast<uint8_t>(random() | 1); // no accidental signatures
            if (!entries[i].Bytes.empty()) entries[i].Bytes[0] = 0x01;
        }
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);

        TState first = AnimState(test::AnimChunk(entries, order));
        ASSERT_EQ(ParseAnimChunk(first, 0).Outcome, TAnimParseOutcome::Parsed);
        TState second = first;
        RebuildAnimChunk(second, 0);
        const TBytes rebuilt = second.Chunks[0].Data.Copy();
        EXPECT_EQ(ReadLE32(rebuilt, 0), WordSum32(TByteView(rebuilt).subspan(4)));
        ASSERT_EQ(ParseAnimChunk(second, 0).Outcome, TAnimParseOutcome::Parsed);
        ASSERT_EQ(second.Resources.size(), n);
        for (size_t i = 0; i < n; ++i) {
            const TResource& a = first.Resources[i];
            const TResource& b = second.Resources[i];
            EXPECT_EQ(a.Bytes, b.Bytes) << "round " << round << " row " << i;
            EXPECT_EQ(a.Ident, b.Ident);
            EXPECT_EQ(a.Offset, b.Offset);
            EXPECT_EQ(a.DataFlag, b.DataFlag);
        }

        TState image;
        image.LoadedPPM.Payload = test::Image({.Chunks = {test::Chunk({.Name = "TEXT"}), rebuilt, test::DummyChunk()}});
        ASSERT_EQ(ParsePPM(image), TParseOutcome::Parsed);
        ParseSections(image);
        ASSERT_EQ(image.SectionTable[1].SubCount, 2); // COMM and the terminator
        EXPECT_EQ(image.SubSections[2].Length, 4u);
        EXPECT_EQ(image.SectionTable[2].SubCount, 1); // the walk stays in step up to the dummy chunk
    }
}

} // namespace
} // namespace tessaro
