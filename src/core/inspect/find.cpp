#include "core/inspect/find.hpp"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "core/format/anim.hpp"
#include "core/io/errors.hpp"
#include "core/format/flash.hpp"

namespace tessaro {
namespace {

constexpr std::array<uint8_t, 4> CommName{0x43, 0x4F, 0x4D, 0x4D};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The image as the pieces Save puts together: prefix, each chunk's bytes, the bytes after a blank-named chunk.
struct TPieces {
    std::vector<TByteView> Views;
    std::vector<uint64_t> Starts;
    uint64_t Size = 0;

    explicit TPieces(const TState& state) {
        Add(state.LoadedPPM.Prefix);
        for (size_t k = 0; k < ChunkCountOf(state); ++k) Add(state.Chunks[k].Data);
        Add(state.LoadedPPM.Trailer);
    }
    void Add(TByteView view) {
        Views.push_back(view);
        Starts.push_back(Size);
        Size += view.size();
    }
    uint8_t At(uint64_t offset) const {
        const size_t p = static_cast<size_t>(std::upper_bound(Starts.begin(), Starts.end(), offset) - Starts.begin()) - 1;
        return Views[p][offset - Starts[p]];
    }
};

// Calls found(offset) for each match at or after `from`, in image order, until it returns false.
void ForEachMatch(const TPieces& pieces, TByteView pattern, uint64_t from,
                  const std::function<bool(uint64_t)>& found) {
    const size_t m = pattern.size();
    if (m == 0 || m > pieces.Size) return;
    for (size_t p = 0; p < pieces.Views.size(); ++p) {
        const TByteView view = pieces.Views[p];
        const uint64_t start = pieces.Starts[p];
        if (start + view.size() <= from) continue;
        uint64_t i = from > start ? from - start : 0;
        // Matches wholly inside this piece.
        // glibc's memmem runs at memory speed for short patterns; a search template with skips of at most the
        // pattern's length took a quarter of a second over 60 MiB.
        for (size_t at = i; at < view.size();) {
            const void* hit = ::memmem(view.data() + at, view.size() - at, pattern.data(), m);
            if (!hit) break;
            const auto foundAt = static_cast<size_t>(static_cast<const uint8_t*>(hit) - view.data());
            if (!found(start + foundAt)) return;
            at = foundAt + 1;
        }
        // Matches that begin in this piece's last m - 1 bytes and run on into the next pieces.
        const uint64_t tail = view.size() >= m ? view.size() - m + 1 : 0;
        for (i = std::max(i, tail); i < view.size(); ++i) {
            const uint64_t offset = start + i;
            if (offset + m > pieces.Size) break;
            bool same = true;
            for (size_t j = 0; j < m && same; ++j) same = pieces.At(offset + j) == pattern[j];
            if (same && !found(offset)) return;
        }
    }
}

// The first ANIM chunk's resources as spans of its bytes, in list order, read from the bytes themselves when asked
// for: a table millions of entries long costs nothing here when it is stored in that order, as tables usually
// are, and two numbers an entry when it is not.
struct TAnimRows {
    std::optional<size_t> Chunk;
    TByteView Bytes;
    uint64_t TableEnd = 0, Area = 0, Count = 0;
    // The list's order where the table is not stored in it: the table sorted by offset, equal offsets in stored
    // order; each row's entry and each entry's row.
    std::vector<uint32_t> EntryOfRow, RowOfEntry;

    explicit TAnimRows(const TState& state) {
        const int chunk = FindChunk(state, "ANIM");
        if (chunk < 0) return;
        const TByteView bytes = state.Chunks[static_cast<size_t>(chunk)].Data;
        if (bytes.size() < static_cast<size_t>(AnimTableStart) || !SameBytes(bytes.subspan(28), CommName, 4)) return;
        const auto count = static_cast<int32_t>(ReadLE32(bytes, 36));
        if (count < 0 || !InBounds(bytes.size(), AnimTableStart, 12 * uint64_t(count))) return;
        Bytes = bytes;
        Count = static_cast<uint64_t>(count);
        TableEnd = AnimTableStart + 12 * Count;
        Area = std::max(TableEnd, std::min<uint64_t>(20 + uint64_t{ReadLE32(bytes, 24)}, bytes.size())) - TableEnd;
        bool inOrder = true;
        for (uint64_t i = 1; i < Count && inOrder; ++i) inOrder = OffsetOf(i - 1) <= OffsetOf(i);
        if (!inOrder) {
            EntryOfRow.resize(Count);
            for (uint64_t i = 0; i < Count; ++i) EntryOfRow[i] = static_cast<uint32_t>(i);
            std::stable_sort(EntryOfRow.begin(), EntryOfRow.end(),
                             [&](uint32_t a, uint32_t b) { return OffsetOf(a) < OffsetOf(b); });
            RowOfEntry.resize(Count);
            for (uint64_t r = 0; r < Count; ++r) RowOfEntry[EntryOfRow[r]] = static_cast<uint32_t>(r);
        }
        Chunk = static_cast<size_t>(chunk);
    }

    uint32_t OffsetOf(uint64_t entry) const { return ReadLE32(Bytes, AnimTableStart + 12 * entry + 4); }
    uint64_t EntryOf(uint64_t row) const { return EntryOfRow.empty() ? row : EntryOfRow[row]; }
    uint32_t IdentOf(uint64_t row) const { return ReadLE32(Bytes, AnimTableStart + 12 * EntryOf(row)); }
    // Chunk offsets of the row's bytes: from its offset (the first row's from the area's start) to the next row's.
    uint64_t StartOf(uint64_t row) const {
        return TableEnd + (row == 0 ? 0 : std::min<uint64_t>(OffsetOf(EntryOf(row)), Area));
    }
    uint64_t EndOf(uint64_t row) const {
        return TableEnd + (row + 1 < Count ? std::min<uint64_t>(OffsetOf(EntryOf(row + 1)), Area) : Area);
    }

    void Place(uint64_t inChunk, TFindHit& hit) const {
        if (inChunk >= AnimTableStart && inChunk < TableEnd) {
            const uint64_t entry = (inChunk - AnimTableStart) / 12;
            const uint64_t r = RowOfEntry.empty() ? entry : RowOfEntry[entry];
            hit.Row = static_cast<size_t>(r), hit.Ident = IdentOf(r), hit.InTable = true;
            return;
        }
        // The last row whose bytes begin at or before the offset, and hold it.
        uint64_t after = 0;
        for (uint64_t hi = Count; after < hi;) {
            const uint64_t mid = after + (hi - after) / 2;
            if (inChunk < StartOf(mid)) hi = mid;
            else after = mid + 1;
        }
        for (uint64_t r = after; r > 0;) {
            --r;
            if (inChunk < EndOf(r)) {
                hit.Row = static_cast<size_t>(r), hit.Ident = IdentOf(r);
                return;
            }
            if (StartOf(r) < inChunk) return;
        }
    }
};

struct TDescriber {
    const TState& State;
    const TRecordLayout& Layout;
    TAnimRows Anim;
    std::vector<uint64_t> ChunkStarts;

    mutable std::vector<std::optional<std::vector<TSubPlace>>> Places; // walked when first needed

    TDescriber(const TState& state, const TRecordLayout& layout) : State(state), Layout(layout), Anim(state) {
        for (size_t k = 0; k < ChunkCountOf(state); ++k) ChunkStarts.push_back(ChunkImageOffset(state, k));
        Places.resize(ChunkStarts.size());
    }

    const std::vector<TSubPlace>& PlacesOf(size_t chunk) const {
        if (!Places[chunk]) Places[chunk] = SubSectionPlaces(State, chunk);
        return *Places[chunk];
    }

    TFindHit Describe(uint64_t offset) const {
        TFindHit hit;
        hit.ImageOffset = offset;
        hit.FileOffset = FileOffsetOf(Layout, offset);
        const auto after = std::upper_bound(ChunkStarts.begin(), ChunkStarts.end(), offset);
        if (after == ChunkStarts.begin()) return hit;
        const auto k = static_cast<size_t>(after - ChunkStarts.begin()) - 1;
        const uint64_t in = offset - ChunkStarts[k];
        if (in >= TByteView(State.Chunks[k].Data).size()) return hit; // the trailing bytes
        hit.Node = TNodeAddress{k, std::nullopt};
        // Sub-sections in chunk order: the last that begins at or before the offset, if it holds it.
        const std::vector<TSubPlace>& places = PlacesOf(k);
        const auto next = std::upper_bound(places.begin(), places.end(), in,
                                           [](uint64_t at, const TSubPlace& p) { return at < p.Offset; });
        if (next != places.begin() && in - std::prev(next)->Offset < std::prev(next)->Occupied())
            hit.Node->Sub = static_cast<size_t>(next - places.begin()) - 1;
        if (Anim.Chunk == k) Anim.Place(in, hit);
        return hit;
    }
};

} // namespace

std::optional<TBytes> ParseHexPattern(std::string_view text) {
    TBytes bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (high >= 0) return std::nullopt; // a lone digit
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

TRecordLayout SavedRecordLayout(const TState& state) {
    return {state.LoadedPPM.Header.size(), {}};
}

TRecordLayout RecordLayoutOfFile(const std::string& path, uint64_t headerSize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TFileError("Cannot open file \"" + path + "\"");
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    TRecordLayout layout{headerSize, {}};
    // As the reader takes the records: while a whole header and more stand before the end.
    for (uint64_t pos = headerSize; pos + BlockHeaderSize < size;) {
        std::array<uint8_t, BlockHeaderSize> header{};
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) break;
        const uint32_t length = ReadBE32(header, 10);
        if (length > size - pos - BlockHeaderSize) break;
        layout.Lengths.push_back(length);
        pos += BlockHeaderSize + length;
    }
    // A file of Save's own layout needs no table.
    const bool saved = !layout.Lengths.empty() &&
                       std::all_of(layout.Lengths.begin(), layout.Lengths.end() - 1,
                                   [](uint32_t l) { return l == RecordDataSize; }) &&
                       layout.Lengths.back() <= RecordDataSize && layout.Lengths.back() > 0;
    if (saved) layout.Lengths.clear();
    return layout;
}

std::optional<uint64_t> FileOffsetOf(const TRecordLayout& layout, uint64_t offset) {
    if (layout.Lengths.empty())
        return layout.HeaderSize + BlockHeaderSize * (offset / RecordDataSize + 1) + offset;
    uint64_t file = layout.HeaderSize, image = 0;
    for (const uint32_t length : layout.Lengths) {
        if (offset < image + length) return file + BlockHeaderSize + (offset - image);
        file += BlockHeaderSize + length;
        image += length;
    }
    return std::nullopt;
}

void ForEachHit(const TState& state, TByteView pattern, const TRecordLayout& layout,
                const std::function<bool(const TFindHit&)>& found) {
    const TPieces pieces(state);
    const TDescriber describer(state, layout);
    ForEachMatch(pieces, pattern, 0, [&](uint64_t offset) { return found(describer.Describe(offset)); });
}

std::vector<TFindHit> FindInImage(const TState& state, TByteView pattern, const TRecordLayout& layout, size_t limit) {
    std::vector<TFindHit> hits;
    ForEachHit(state, pattern, layout, [&](const TFindHit& hit) {
        hits.push_back(hit);
        return limit == 0 || hits.size() < limit;
    });
    return hits;
}

std::optional<TFindHit> FindNext(const TState& state, TByteView pattern, uint64_t from, bool forward,
                                 const TRecordLayout& layout) {
    const TPieces pieces(state);
    std::optional<uint64_t> found;
    if (forward) {
        ForEachMatch(pieces, pattern, from, [&](uint64_t offset) { return found = offset, false; });
        if (!found) ForEachMatch(pieces, pattern, 0, [&](uint64_t offset) { return found = offset, false; });
    } else {
        // The last match before `from`, else the last of all.
        ForEachMatch(pieces, pattern, 0, [&](uint64_t offset) {
            if (offset >= from) return false;
            found = offset;
            return true;
        });
        if (!found) ForEachMatch(pieces, pattern, from, [&](uint64_t offset) { return found = offset, true; });
    }
    if (!found) return std::nullopt;
    return TDescriber(state, layout).Describe(*found);
}

std::string HitWhereText(const TState& state, const TFindHit& hit) {
    std::string text = "image offset " + std::to_string(hit.ImageOffset);
    if (hit.FileOffset) text += ", file offset " + std::to_string(*hit.FileOffset);
    if (hit.Node) {
        text += ", " + ChunkWhereText(hit.Node->Chunk, ChunkNameText(state, hit.Node->Chunk));
        if (hit.Node->Sub) {
            const std::vector<TSubPlace> places = SubSectionPlaces(state, hit.Node->Chunk);
            text += ", " + SubWhereText(*hit.Node->Sub) + " " + SubNameText(places.at(*hit.Node->Sub));
        }
    }
    if (hit.Row) text += ", " + RowWhereText(*hit.Row, hit.Ident) + (hit.InTable ? " table entry" : "");
    return text;
}

} // namespace tessaro
