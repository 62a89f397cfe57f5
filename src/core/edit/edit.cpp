#include "core/edit/edit.hpp"

#include <algorithm>
#include <cstring>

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

TBytes RebuiltAnimChunk(const TState& state, int chunk) {
    const TChnk& old = state.Chunks.at(static_cast<size_t>(chunk));
    const auto tableOffset = static_cast<size_t>(state.AnimTableOffset);
    if (tableOffset < 40 || old.Data.size() < tableOffset)
        throw TFormatError("The ANIM chunk is too short to rebuild");

    const uint64_t total = RebuiltAnimLength(state);
    if (total > UINT32_MAX) throw TFormatError("The rebuilt ANIM chunk would exceed 4 GiB");
    if (state.AnimChunk != chunk) throw TFormatError("The resource table belongs to another chunk");
    TBytes out;
    ReserveBytes(out, total); // huge pages when large: a fresh buffer faulted in 4 KiB at a time costs more than the copy
    out.insert(out.end(), old.Data.begin(), old.Data.begin() + static_cast<ptrdiff_t>(tableOffset));
    const TResourceTable& table = state.Resources;
    uint64_t sum = 0;
    for (size_t r = 0; r < table.size(); ++r) {
        AppendLE32(out, table.Ident(r));
        AppendLE32(out, table.Offset(r));
        AppendLE32(out, table.DataFlag(r));
        sum += table.BytesOf(r).size();
    }
    for (size_t r = 0; r < table.size(); ++r) {
        const TByteView bytes = table.BytesOf(r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The fill goes before the terminator so that the next open's section walk finds it at the chunk's end.
    while (out.size() % 4) out.push_back(0);
    // Sub-sections that follow COMM are the chunk's own too: they stay as stored.
    const TByteView tail = AnimTrailingSubSections(old);
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), SectionTerminator.begin(), SectionTerminator.end());

    WriteLE32(out, 4, static_cast<uint32_t>(out.size()));
    WriteLE32(out, 24, static_cast<uint32_t>(tableOffset - 20 + 12 * state.Resources.size() + sum));
    WriteLE32(out, 0, WordSum32(TByteView(out).subspan(4)));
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
