// The compact resource table: rows written back read the same, whether they stay views or keep bytes aside,
// and the bytes outlive the chunk they came from.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/format/anim.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

TState Parsed(const std::vector<test::TAnimEntry>& entries, const std::vector<size_t>& storedOrder = {}) {
    TState state;
    TChnk c;
    c.Name = "ANIM";
    c.Data = test::AnimChunk(entries, storedOrder);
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


// What a row reads as, field by field and through every accessor; empty when `table` shows `expected`.
std::string Differs(const TResourceTable& table, const std::vector<TResource>& expected) {
    if (table.size() != expected.size()) return "size " + std::to_string(table.size());
    uint64_t total = 0;
    for (size_t r = 0; r < expected.size(); ++r) {
        const TResource a = table[r];
        const TResource& b = expected[r];
        total += b.Bytes.size();
        const bool same = a.Ident == b.Ident && a.Offset == b.Offset && a.DataFlag == b.DataFlag && a.Size == b.Size &&
                          a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.Changed == b.Changed &&
                          a.StartPos == b.StartPos && a.EndPos == b.EndPos && a.Bytes == b.Bytes;
        const bool fields = table.Ident(r) == b.Ident && table.Offset(r) == b.Offset && table.DataFlag(r) == b.DataFlag &&
                            table.Size(r) == b.Size && table.Changed(r) == b.Changed && table.Kind(r) == b.Kind &&
                            TBytes(table.BytesOf(r).begin(), table.BytesOf(r).end()) == b.Bytes.Copy();
        if (!same || !fields) return "row " + std::to_string(r);
    }
    return table.TotalBytes() == total ? "" : "total bytes";
}

// Stored out of order, with empty resources that share their offset with the next one, and a picture.
TState MixedTable() {
    std::vector<test::TAnimEntry> entries;
    const TBytes gif = test::DataFile("gif87a_32x24.gif");
    for (uint32_t i = 0; i < 40; ++i)
        entries.push_back({.Ident = 0x100 + i,
                           .Bytes = i % 7 == 3 ? gif : i % 5 == 0 ? TBytes{} : test::Text(std::string(1 + i % 9, 'a' + i % 26)),
                           .DataFlag = i % 3});
    std::vector<size_t> stored(entries.size());
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = (i * 17) % stored.size();
    return Parsed(entries, stored);
}

// Random edits of every kind, applied to the table and to a plain copy of its rows: the table must read as the
// copy after each. Many replacements leave many shift points; sets after shifts move single rows among them.
TEST(ResourceTable, EditsReadAsOnAPlainCopy) {
    TState state = MixedTable();
    const std::vector<TResource> parsed = state.Resources;
    for (const bool fromParse : {true, false}) {
        SCOPED_TRACE(fromParse ? "parsed table" : "table of values");
        TResourceTable table = fromParse ? state.Resources : TResourceTable(parsed);
        std::vector<TResource> plain = parsed;
        std::mt19937 random(fromParse ? 7 : 8);
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        std::vector<std::pair<TResourceTable::TOffsets, std::vector<uint32_t>>> taken;
        for (int step = 0; step < 1500; ++step) {
            const size_t row = pick(plain.size());
            const auto value = static_cast<uint32_t>(random());
            switch (pick(8)) {
            case 0:
            case 1: { // a replacement's shift of every later row, often by a negative amount
                const uint32_t delta = pick(2) ? value % 64 : 0 - value % 64;
                table.ShiftOffsets(row, delta);
                for (size_t r = row; r < plain.size(); ++r) plain[r].Offset += delta;
                break;
            }
            case 2: { // a single row's Offset, or the one it has already
                const uint32_t offset = pick(2) ? value : plain[row].Offset;
                table.SetOffset(row, offset);
                plain[row].Offset = offset;
                break;
            }
            case 3:
                table.SetDataFlag(row, value);
                table.SetChanged(row, pick(2) == 0);
                plain[row].DataFlag = value;
                plain[row].Changed = table.Changed(row);
                break;
            case 4: { // bytes of its own, or another row's bytes (a view elsewhere in the area)
                TResource own = plain[row];
                if (pick(2)) {
                    own.Bytes = test::Text(std::string(1 + pick(12), 'z'));
                    own.Kind = 0, own.X = own.Y = 0;
                } else {
                    const TResource& other = parsed[pick(parsed.size())];
                    own.Bytes = other.Bytes, own.Kind = other.Kind, own.X = other.X, own.Y = other.Y;
                }
                own.Size = static_cast<uint32_t>(own.Bytes.size());
                own.Changed = true;
                own.Offset = pick(2) ? own.Offset : value;
                table.Set(row, own);
                plain[row] = own;
                break;
            }
            case 5: { // the row as the parse read it, at the Offset it has now: back to a view
                TResource back = parsed[row];
                back.Offset = plain[row].Offset;
                table.Set(row, back);
                plain[row] = back;
                break;
            }
            case 6: {
                std::vector<uint32_t> offsets;
                for (const TResource& r : plain) offsets.push_back(r.Offset);
                taken.emplace_back(table.Offsets(), offsets);
                break;
            }
            default:
                if (taken.empty()) break;
                const auto& [offsets, expected] = taken[pick(taken.size())];
                ASSERT_EQ(offsets.size(), plain.size());
                for (size_t r = 0; r < plain.size(); ++r) ASSERT_EQ(offsets[r], expected[r]) << "row " << r;
                table.RestoreOffsets(offsets);
                for (size_t r = 0; r < plain.size(); ++r) plain[r].Offset = expected[r];
                break;
            }
            ASSERT_EQ(Differs(table, plain), "") << "step " << step;
            ASSERT_EQ(Differs(TResourceTable(table), plain), "") << "copy, step " << step;
        }
    }
}

// Offsets taken from one parse put back on another of the same chunk (the list built again in between).
TEST(ResourceTable, OffsetsRestoredOnAnotherParse) {
    TState state = MixedTable();
    state.Resources.ShiftOffsets(5, 12);
    state.Resources.SetOffset(20, 3);
    state.Resources.ShiftOffsets(30, 0 - 40u);
    const TResourceTable::TOffsets offsets = state.Resources.Offsets();
    std::vector<uint32_t> expected;
    for (size_t r = 0; r < state.Resources.size(); ++r) expected.push_back(state.Resources.Offset(r));
    ASSERT_EQ(ParseAnimChunk(state, 0).Outcome, TAnimParseOutcome::Parsed);
    ASSERT_NE(state.Resources.Offset(5), expected[5]);
    state.Resources.RestoreOffsets(offsets);
    for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(state.Resources.Offset(r), expected[r]) << "row " << r;
    TResourceTable shorter = state.Resources;
    shorter.resize(3);
    EXPECT_THROW(shorter.RestoreOffsets(offsets), std::invalid_argument);
}

// A table the parse stopped in: rows before the stop are pictures of no known size, the rest hold nothing; the
// words of every row stay as stored, in the order of their offsets.
TEST(ResourceTable, StoppedParse) {
    TBytes entries;
    const std::vector<std::array<uint32_t, 3>> words{{9, 6, 1}, {7, 0, 2}, {8, 2, 3}, {6, 6, 4}};
    for (const auto& w : words)
        for (const uint32_t word : w) AppendLE32(entries, word);
    const TSharedBytes area = test::Text("aabbbbcc");
    // Sorted: stored 1 (offset 0), 2 (2), 0 (6), 3 (6).
    const TResourceTable table = TResourceTable::FromArea(TSharedBytes(entries), area, {1, 2, 0, 3}, 2);
    ASSERT_EQ(table.size(), 4u);
    const std::vector<uint32_t> idents{7, 8, 9, 6}, offsets{0, 2, 6, 6}, flags{2, 3, 1, 4}, sizes{2, 4, 0, 0};
    for (size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const TResource row = table[r];
        EXPECT_EQ(row.Ident, idents[r]);
        EXPECT_EQ(row.Offset, offsets[r]);
        EXPECT_EQ(row.DataFlag, flags[r]);
        EXPECT_EQ(row.Size, sizes[r]);
        EXPECT_EQ(row.Kind, r < 2 ? 1 : 0);
        EXPECT_EQ(table.Kind(r), row.Kind);
        EXPECT_EQ(row.X, 0);
    }
    EXPECT_EQ(table[1].Bytes, test::Text("bbbb"));
    EXPECT_EQ(table.TotalBytes(), 6u);
}

} // namespace
} // namespace tessaro
