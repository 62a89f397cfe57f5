#include "core/edit/edit.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "core/format/anim.hpp"
#include "core/io/buffers.hpp"

namespace tessaro {

uint32_t WordSum32(TByteView bytes) {
    const uint8_t* p = bytes.data();
    const size_t words = bytes.size() / 4;
    // Two lanes of 64-bit sums keep the adds independent; the 32-bit result is their sum modulo 2^32.
    uint64_t a = 0, b = 0;
    size_t i = 0;
    for (; i + 2 <= words; i += 2) {
        uint32_t w0, w1;
        std::memcpy(&w0, p + 4 * i, 4);
        std::memcpy(&w1, p + 4 * i + 4, 4);
        a += w0;
        b += w1;
    }
    if (i < words) {
        uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        a += w;
    }
    return static_cast<uint32_t>(a + b);
}

namespace {

constexpr uint64_t ChunkHeaderBytes = 20;
constexpr uint64_t SubHeaderBytes = 12;

uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

} // namespace

TByteView AnimTrailingSubSections(const TChnk& chunk) {
    const TByteView data = chunk.Data;
    if (data.size() < static_cast<size_t>(AnimTableStart)) return {};
    // COMM ends where its length word says (rounded to 4), never before the entry table it holds.
    const auto count = static_cast<int32_t>(ReadLE32(data, 36));
    const uint64_t tableEnd = AnimTableStart + 12 * static_cast<uint64_t>(std::max(count, 0));
    const uint64_t start = std::max(ChunkHeaderBytes + RoundUp4(ReadLE32(data, 24)), RoundUp4(tableEnd));
    // Whole sub-sections only, up to the terminator that closes the chunk; anything else is fill.
    uint64_t pos = start;
    while (InBounds(data.size(), pos, SubHeaderBytes)) {
        if (pos + SectionTerminator.size() == data.size() && SameBytes(data.subspan(pos), SectionTerminator, 16))
            break;
        const uint32_t length = ReadLE32(data, pos + 4);
        if (length < SubHeaderBytes || RoundUp4(length) > data.size() - pos) break;
        pos += RoundUp4(length);
    }
    return pos > start ? data.subspan(start, pos - start) : TByteView{};
}

uint64_t RebuiltAnimLength(const TState& state) {
    const uint64_t sum = state.Resources.TotalBytes();
    const uint64_t tail = state.AnimChunk >= 0 && static_cast<size_t>(state.AnimChunk) < state.Chunks.size()
                              ? AnimTrailingSubSections(state.Chunks[static_cast<size_t>(state.AnimChunk)]).size()
                              : 0;
    return static_cast<uint64_t>(state.AnimTableOffset) + 12 * state.Resources.size() + RoundUp4(sum) + tail +
           SectionTerminator.size();
}

namespace {

// WordSum32 of bytes that come in pieces of any length: a word split between pieces is summed whole.
class TWordSummer {
public:
    void Add(TByteView bytes) {
        while (Held_ != 0 && !bytes.empty()) {
            Word_[Held_++] = bytes[0];
            bytes = bytes.subspan(1);
            if (Held_ == 4) {
                Sum_ += WordSum32(Word_);
                Held_ = 0;
            }
        }
        const size_t whole = bytes.size() & ~size_t{3};
        Sum_ += WordSum32(bytes.first(whole));
        for (const uint8_t b : bytes.subspan(whole)) Word_[Held_++] = b;
    }
    uint32_t Sum() const { return Sum_; } // a last partial word is left out, as WordSum32 leaves it

private:
    std::array<uint8_t, 4> Word_{};
    size_t Held_ = 0;
    uint32_t Sum_ = 0;
};

constexpr std::array<uint8_t, 3> ZeroFill{};

} // namespace

TAnimPieces RebuiltAnimPieces(const TState& state, int chunk) {
    const TChnk& old = state.Chunks.at(static_cast<size_t>(chunk));
    const auto tableOffset = static_cast<size_t>(state.AnimTableOffset);
    if (tableOffset < 40 || old.Data.size() < tableOffset)
        throw TFormatError("The ANIM chunk is too short to rebuild");

    const uint64_t total = RebuiltAnimLength(state);
    if (total > UINT32_MAX) throw TFormatError("The rebuilt ANIM chunk would exceed 4 GiB");
    if (state.AnimChunk != chunk) throw TFormatError("The resource table belongs to another chunk");
    const TResourceTable& table = state.Resources;
    TAnimPieces out;
    out.Head.assign(old.Data.begin(), old.Data.begin() + static_cast<ptrdiff_t>(tableOffset));
    out.Entries.reserve(12 * table.size());
    uint64_t sum = 0;
    for (size_t r = 0; r < table.size(); ++r) {
        AppendLE32(out.Entries, table.Ident(r));
        AppendLE32(out.Entries, table.Offset(r));
        AppendLE32(out.Entries, table.DataFlag(r));
        sum += table.BytesOf(r).size();
    }
    // Two pieces for the head: the checksum word is known only once every byte after it has been summed.
    out.Pieces.emplace_back(out.Head.data(), 4);
    out.Pieces.emplace_back(TByteView(out.Head).subspan(4));
    out.Pieces.emplace_back(out.Entries);
    uint64_t size = tableOffset + out.Entries.size();
    // Resources stored one after another in the old chunk are one piece: a few pieces for a table of any size
    // as long as few rows changed.
    const TByteView stored = old.Data;
    auto inStored = [&, before = std::less_equal<const uint8_t*>()](TByteView v) {
        return before(stored.data(), v.data()) && before(v.data() + v.size(), stored.data() + stored.size());
    };
    bool joinable = false;
    for (size_t r = 0; r < table.size(); ++r) {
        const TByteView bytes = table.BytesOf(r);
        size += bytes.size();
        if (bytes.empty()) continue;
        const bool own = inStored(bytes);
        TByteView& last = out.Pieces.back();
        if (joinable && own && last.data() + last.size() == bytes.data()) {
            last = TByteView(last.data(), last.size() + bytes.size());
        } else {
            out.Pieces.push_back(bytes);
            joinable = own;
        }
    }
    // The fill goes before the terminator so that the next open's section walk finds it at the chunk's end.
    out.Pieces.emplace_back(ZeroFill.data(), (4 - size % 4) % 4);
    size += out.Pieces.back().size();
    // Sub-sections that follow COMM are the chunk's own too: they stay as stored.
    out.Pieces.push_back(AnimTrailingSubSections(old));
    out.Pieces.emplace_back(SectionTerminator);
    size += out.Pieces[out.Pieces.size() - 2].size() + SectionTerminator.size();
    out.Size = size;

    WriteLE32(out.Head, 4, static_cast<uint32_t>(size));
    WriteLE32(out.Head, 24, static_cast<uint32_t>(tableOffset - 20 + 12 * table.size() + sum));
    TWordSummer summer;
    for (size_t i = 1; i < out.Pieces.size(); ++i) summer.Add(out.Pieces[i]);
    WriteLE32(out.Head, 0, summer.Sum());
    return out;
}

TBytes RebuiltAnimChunk(const TState& state, int chunk) {
    const TAnimPieces pieces = RebuiltAnimPieces(state, chunk);
    TBytes out;
    ReserveBytes(out, pieces.Size); // huge pages when large: a fresh buffer faulted in 4 KiB at a time costs more than the copy
    for (const TByteView piece : pieces.Pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

void RebuildAnimChunk(TState& state, int chunk) {
    TBytes rebuilt = RebuiltAnimChunk(state, chunk);
    TChnk& target = state.Chunks.at(static_cast<size_t>(chunk));
    target.Length = static_cast<uint32_t>(rebuilt.size());
    target.Data = std::move(rebuilt);
    target.Modified = false;
}

} // namespace tessaro
