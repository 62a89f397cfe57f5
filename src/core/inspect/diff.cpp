/*
 * Compares two opened states and gathers what differs into a TDiffReport. DiffFiles first makes
 * sure each state's resources are listed. It then compares header fields as text, chunks paired by
 * name and resources paired by ResourceNumber. Pairing matches the k-th item of a key on each
 * side. Equal pairs on the longest run that keeps B's order go unreported, equal pairs off it are
 * reported as moved, and items without a partner are added or removed.
 */
#include "core/inspect/diff.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"

namespace tessaro {
namespace {

// Only the first Length bytes count, and never more than Data holds.
TByteView ChunkBytes(const TChnk& c) { return TByteView(c.Data).first(std::min<size_t>(c.Length, c.Data.size())); }

// The header's bytes other than the flash bounds (the 8 bytes before its first F4) and the record count (which
// every change of the image's size rewrites): both are compared on their own.
uint32_t HeaderCRC(const TPPM& ppm) {
    TBytes header = ppm.Header;
    const auto f4 = std::find(header.begin(), header.end(), uint8_t{0xF4});
    // The 8 bytes before the first 0xF4 are zeroed only when at least 8 bytes stand before it.
    if (f4 - header.begin() >= 8) std::fill(f4 - 8, f4, uint8_t{0});
    // The record count is taken as the 4 bytes just before the header's last 2; a header shorter
    // than 6 bytes keeps all its bytes.
    if (header.size() >= 6) std::fill(header.end() - 6, header.end() - 2, uint8_t{0});
    return CRC32(header);
}

// Blobs are shown and compared only by their size and CRC-32, not byte by byte.
std::string BlobText(TByteView bytes) {
    return std::to_string(bytes.size()) + " bytes, CRC-32 " + HexText(CRC32(bytes), 8);
}

void CompareFields(const TPPM& a, const TPPM& b, std::vector<TFieldDiff>& out) {
    auto field = [&](const char* name, const std::string& ta, const std::string& tb) {
        // A field is listed only where the two texts differ; bounds and the header CRC are
        // compared as 8-digit hex.
        if (ta != tb) out.push_back({name, ta, tb});
    };
    field("header_size", std::to_string(a.HeaderSize), std::to_string(b.HeaderSize));
    field("flash_start", HexText(a.FlashStart, 8), HexText(b.FlashStart, 8));
    field("flash_end", HexText(a.FlashEnd, 8), HexText(b.FlashEnd, 8));
    field("header", HexText(HeaderCRC(a), 8), HexText(HeaderCRC(b), 8));
    field("block_count", std::to_string(a.BlockCount), std::to_string(b.BlockCount));
    field("name", a.Name, b.Name);
    field("region", a.Region, b.Region);
    field("text_offset", std::to_string(a.TextOffset), std::to_string(b.TextOffset));
    field("prefix", BlobText(a.Prefix), BlobText(b.Prefix));
    field("trailer", BlobText(a.Trailer), BlobText(b.Trailer));
    field("free_bytes", std::to_string(a.FreeBytes), std::to_string(b.FreeBytes));
}

// Pairs the k-th item of each key in A with the k-th of the same key in B, both in their own order.
// Returns (index in A, index in B) in A's order, and the unpaired indexes of each side.
template <typename Key>
struct TPairing {
    std::vector<std::pair<size_t, size_t>> Pairs;
    std::vector<size_t> OnlyA, OnlyB;
};
template <typename Key>
TPairing<Key> PairByKey(const std::vector<Key>& a, const std::vector<Key>& b) {
    TPairing<Key> pairing;
    // For each key, B's indexes in B's order. With A = [x, y, x] and B = [x, x], the pairs are
    // (0,0) and (2,1), and 1 goes to OnlyA.
    std::map<Key, std::vector<size_t>> inB;
    for (size_t j = 0; j < b.size(); ++j) inB[b[j]].push_back(j);
    std::map<Key, size_t> used;
    std::vector<bool> pairedB(b.size(), false);
    for (size_t i = 0; i < a.size(); ++i) {
        const auto found = inB.find(a[i]);
        // Counts how many of the key's B items A has taken so far. A key that B lacks gets a zero
        // count here, and the found check keeps it out of the pairs.
        size_t& k = used[a[i]];
        if (found != inB.end() && k < found->second.size()) {
            pairing.Pairs.emplace_back(i, found->second[k]);
            pairedB[found->second[k]] = true;
            ++k;
        } else {
            pairing.OnlyA.push_back(i);
        }
    }
    // B's leftovers are listed in B's order, once all of A has been walked.
    for (size_t j = 0; j < b.size(); ++j)
        if (!pairedB[j]) pairing.OnlyB.push_back(j);
    return pairing;
}

// Which pairs keep their order: the longest run of pairs whose B indexes rise in A's order. The others moved.
std::vector<bool> KeptInOrder(const std::vector<std::pair<size_t, size_t>>& pairs) {
    const size_t n = pairs.size();
    // tails[len-1] is the pair that ends a rising run of length len with the smallest B index.
    // lower_bound finds where this pair's B index fits, and before records the pair it extends.
    // With B indexes 2, 0, 1, tails goes [0], [1], [1,2], so pairs 1 and 2 are kept.
    std::vector<size_t> tails;           // index into pairs of the smallest tail of each length
    std::vector<size_t> before(n, SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
        const size_t value = pairs[i].second;
        const auto at = std::lower_bound(tails.begin(), tails.end(), value,
                                         [&](size_t p, size_t v) { return pairs[p].second < v; });
        const auto length = static_cast<size_t>(at - tails.begin());
        if (length > 0) before[i] = tails[length - 1];
        if (at == tails.end()) tails.push_back(i);
        else *at = i;
    }
    std::vector<bool> kept(n, false);
    // The chain is walked back from the end of the longest run; with no pairs, nothing is kept.
    for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i]) kept[i] = true;
    return kept;
}

void CompareChunks(const TState& a, const TState& b, std::vector<TChunkDiff>& out) {
    auto names = [](const TState& s) {
        std::vector<std::string> list;
        // Only as many chunks as both ChunkCount and the Chunks list hold are named.
        const size_t count = std::min<size_t>(s.LoadedPPM.ChunkCount, s.Chunks.size());
        for (size_t i = 0; i < count; ++i) list.push_back(s.Chunks[i].Name);
        return list;
    };
    auto side = [](const TState& s, size_t i) {
        const TChnk& c = s.Chunks[i];
        return TChunkSide{.Index = i, .Length = c.Length, .Checksum = c.Checksum, .CRC = CRC32(ChunkBytes(c))};
    };
    const TPairing<std::string> pairing = PairByKey(names(a), names(b));
    const std::vector<bool> kept = KeptInOrder(pairing.Pairs);
    for (size_t p = 0; p < pairing.Pairs.size(); ++p) {
        const auto [i, j] = pairing.Pairs[p];
        const TByteView ba = ChunkBytes(a.Chunks[i]), bb = ChunkBytes(b.Chunks[j]);
        // Two empty chunks count as the same without memcmp being called on them.
        const bool same = ba.size() == bb.size() && (ba.empty() || std::memcmp(ba.data(), bb.data(), ba.size()) == 0);
        // Equal bytes on the kept run are not reported. Equal bytes off it are Moved, and any
        // difference in bytes is Changed wherever the pair stands.
        if (same && kept[p]) continue;
        out.push_back({same ? TChange::Moved : TChange::Changed, a.Chunks[i].Name, side(a, i), side(b, j)});
    }
    for (const size_t i : pairing.OnlyA) out.push_back({TChange::Removed, a.Chunks[i].Name, side(a, i), std::nullopt});
    for (const size_t j : pairing.OnlyB) out.push_back({TChange::Added, b.Chunks[j].Name, std::nullopt, side(b, j)});
}

std::vector<TResourceSide> ResourceSides(const TState& s) {
    std::vector<TResourceSide> sides;
    sides.reserve(s.Resources.size());
    for (size_t r = 0; r < s.Resources.size(); ++r) {
        const TResource& res = s.Resources[r];
        // Size is taken from the bytes themselves, so the CRC and the size describe the same span.
        sides.push_back({.Row = r,
                         .Ident = res.Ident,
                         .Offset = res.Offset,
                         .DataFlag = res.DataFlag,
                         .Size = static_cast<uint32_t>(res.Bytes.size()),
                         .Kind = res.Kind,
                         .X = res.X,
                         .Y = res.Y,
                         .CRC = CRC32(res.Bytes)});
    }
    return sides;
}

void CompareResources(const TState& a, const TState& b, std::vector<TResourceDiff>& out) {
    const std::vector<TResourceSide> sa = ResourceSides(a), sb = ResourceSides(b);
    auto numbers = [](const std::vector<TResourceSide>& sides) {
        std::vector<uint32_t> list;
        // The key is only the ident's ResourceNumber, so idents that differ elsewhere still pair,
        // and that difference then counts as BytesChanged.
        for (const TResourceSide& s : sides) list.push_back(ResourceNumber(s.Ident));
        return list;
    };
    const TPairing<uint32_t> pairing = PairByKey(numbers(sa), numbers(sb));
    const std::vector<bool> kept = KeptInOrder(pairing.Pairs);
    for (size_t p = 0; p < pairing.Pairs.size(); ++p) {
        const TResourceSide& x = sa[pairing.Pairs[p].first];
        const TResourceSide& y = sb[pairing.Pairs[p].second];
        TResourceDiff d{.Number = ResourceNumber(x.Ident), .A = x, .B = y};
        d.BytesChanged = x.Size != y.Size || x.Kind != y.Kind || x.X != y.X || x.Y != y.Y || x.CRC != y.CRC ||
                         x.Ident != y.Ident;
        d.FlagChanged = x.DataFlag != y.DataFlag;
        // A flag change alone makes the pair Changed; Moved is used only when nothing compared
        // differs and the pair lies off the kept run.
        if (d.BytesChanged || d.FlagChanged) d.Change = TChange::Changed;
        else if (!kept[p]) d.Change = TChange::Moved;
        else continue;
        out.push_back(d);
    }
    for (const size_t i : pairing.OnlyA)
        out.push_back({.Number = ResourceNumber(sa[i].Ident), .Change = TChange::Removed, .A = sa[i]});
    for (const size_t j : pairing.OnlyB)
        out.push_back({.Number = ResourceNumber(sb[j].Ident), .Change = TChange::Added, .B = sb[j]});
    // In the order of the resources: by row in A, those only in B by their row there.
    std::stable_sort(out.begin(), out.end(), [](const TResourceDiff& l, const TResourceDiff& r) {
        // Every diff has A or B, so the key is A's row when there is one, else B's. The stable
        // sort keeps equal keys in the order they were added.
        const size_t kl = l.A ? l.A->Row : l.B->Row, kr = r.A ? r.A->Row : r.B->Row;
        return kl < kr;
    });
}

// Lists the state's resources unless they are listed; the note says why they could not be.
std::string ListForDiff(TState& state) {
    // A state whose AnimChunk is the index of its ANIM chunk counts as listed already; otherwise
    // the list is built.
    if (FindChunk(state, "ANIM") >= 0 && state.AnimChunk == FindChunk(state, "ANIM")) return {};
    try {
        const TListResult list = BuildResourceList(state);
        if (list.Outcome == TOutcome::Done) return {};
        // A failed list leaves no resources, so CompareResources sees none for this state and the
        // note tells why.
        state.Resources.clear();
        return OutcomeText(list.Outcome, list.Detail);
    } catch (const TFailure& failure) {
        state.Resources.clear();
        return failure.what();
    }
}

} // namespace

const char* ChangeText(TChange change) {
    switch (change) {
    case TChange::Added: return "added";
    case TChange::Removed: return "removed";
    case TChange::Changed: return "changed";
    case TChange::Moved: return "moved";
    }
    // Reached only for a value outside the four named ones.
    return "";
}

TDiffReport DiffFiles(TState& a, TState& b) {
    TDiffReport report;
    // Both states are listed before any comparison, since CompareResources reads their Resources;
    // the listing may change either state.
    report.AnimNoteA = ListForDiff(a);
    report.AnimNoteB = ListForDiff(b);
    CompareFields(a.LoadedPPM, b.LoadedPPM, report.Fields);
    CompareChunks(a, b, report.Chunks);
    CompareResources(a, b, report.Resources);
    return report;
}

} // namespace tessaro
