// The compact resource table: rows written back read the same, whether they stay views or keep bytes aside,
// and the bytes outlive the chunk they came from.
#include <gtest/gtest.h>

#include <functional>

#include "core/format/anim.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

TState Parsed(const std::vector<test::TAnimEntry>& entries) {
    TState state;
    TChnk c;
    c.Name = "ANIM";
    c.Data = test::AnimChunk(entries);
    c.Length = static_cast<uint32_t>(c.Data.size());
    state.Chunks.push_back(c);
    state.LoadedPPM.ChunkCount = 1;
    EXPECT_EQ(ParseAnimChunk(state, 0).Outcome, TAnimParseOutcome::Parsed);
    return state;
}

void ExpectSame(const TResource& a, const TResource& b, const std::string& where) {
    EXPECT_EQ(a.Ident, b.Ident) << where;
    EXPECT_EQ(a.Offset, b.Offset) << where;
    EXPECT_EQ(a.DataFlag, b.DataFlag) << where;
    EXPECT_EQ(a.Size, b.Size) << where;
    EXPECT_EQ(a.Kind, b.Kind) << where;
    EXPECT_EQ(a.X, b.X) << where;
    EXPECT_EQ(a.Y, b.Y) << where;
    EXPECT_EQ(a.Changed, b.Changed) << where;
    EXPECT_EQ(a.StartPos, b.StartPos) << where;
    EXPECT_EQ(a.Bytes, b.Bytes) << where;
}

TEST(ResourceTable, RowsWrittenBackReadTheSame) {
    const TBytes gif = test::DataFile("gif87a_32x24.gif");
    TState state = Parsed({{.Ident = 1, .Bytes = test::Text("blob")}, {.Ident = 2, .Bytes = gif}, {.Ident = 3, .Bytes = test::Text("tail")}});
    TResourceTable& table = state.Resources;
    const std::vector<TResource> before = table;
    ASSERT_EQ(before[1].Kind, 1);
    ASSERT_EQ(before[1].X, 32);

    struct Case {
        const char* what;
        std::function<void(TResource&)> change;
    };
    const std::vector<Case> cases{
        {"unchanged", [](TResource&) {}},
        {"marked", [](TResource& r) { r.Changed = true, r.DataFlag = 7, r.Offset += 4; }},
        // The area's bytes, but a kind and size they do not show: kept as given.
        {"other size", [](TResource& r) { r.X = 5, r.Y = 6, r.Kind = 3; }},
        {"own bytes", [](TResource& r) { r.Bytes = test::Text("replaced"), r.Size = 8, r.Kind = 0, r.X = r.Y = 0; }},
        // A part of the area's bytes at another size.
        {"shorter view", [](TResource& r) { r.Bytes = r.Bytes.Sub(0, 6), r.Size = 6; }},
    };
    for (const Case& c : cases) {
        TResource row = before[1];
        c.change(row);
        table.Set(1, row);
        ExpectSame(table[1], row, c.what);
        EXPECT_EQ(table.BytesOf(1).size(), row.Size) << c.what;
        EXPECT_EQ(table.Kind(1), row.Kind) << c.what;
        EXPECT_EQ(table.TotalBytes(), 8 + row.Size) << c.what;
        ExpectSame(table[0], before[0], c.what);
        ExpectSame(table[2], before[2], c.what);
        table.Set(1, before[1]);
        ExpectSame(table[1], before[1], std::string(c.what) + ", then back");
    }
}

TEST(ResourceTable, BytesOutliveTheChunkAndTheTable) {
    TResource kept;
    TResourceTable copy;
    {
        TState state = Parsed({{.Ident = 1, .Bytes = test::Text("first")}, {.Ident = 2, .Bytes = test::Text("second")}});
        TResource own = state.Resources[0];
        own.Bytes = test::Text("mine");
        own.Size = 4;
        state.Resources.Set(0, own);
        kept = state.Resources[1];
        copy = state.Resources;
        state.Chunks[0].Data = TBytes(8, 0); // an import or a rebuild replaces the chunk's bytes
        state.Resources.clear();
    }
    EXPECT_EQ(kept.Bytes, test::Text("second"));
    EXPECT_EQ(copy[0].Bytes, test::Text("mine"));
    EXPECT_EQ(copy[1].Bytes, test::Text("second"));
    // Rows cut off by a smaller size come back empty, not with the bytes they had.
    copy.resize(1);
    copy.resize(2);
    EXPECT_EQ(copy[1].Size, 0u);
    EXPECT_TRUE(copy[1].Bytes.empty());
}

} // namespace
} // namespace tessaro
