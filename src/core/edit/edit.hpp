#pragma once
// Byte work of editing: the chunk checksum, the ANIM rebuild, and the lengths an edit produces.
#include <cstdint>
#include <vector>

#include "core/format/model.hpp"

namespace tessaro {

// Wrapping sum of the little-endian 32-bit words of bytes (whole words only).
uint32_t WordSum32(TByteView bytes);

// The ANIM chunk rebuilt from the resource table, as the pieces it is made of, never put together: the first
// AnimTableOffset bytes of the old chunk, the entries, the resources' bytes back to back, zero fill to a multiple
// of 4, the sub-sections that followed COMM in the old chunk as they were stored, the terminator; the word at 4
// is the total length, the word at 24 is 20 + 12n + the sum of the resource lengths, the first word the
// checksum. Only the head and the entries are bytes of their own; the rest are views of the resources' bytes
// (in the image or a replacement) and of the old chunk, so the pieces hold while the state is unchanged.
// Moving keeps the views good; a copy would not, so there is none.
struct TAnimPieces {
    TAnimPieces() = default;
    TAnimPieces(TAnimPieces&&) = default;
    TAnimPieces& operator=(TAnimPieces&&) = default;
    TAnimPieces(const TAnimPieces&) = delete;
    TAnimPieces& operator=(const TAnimPieces&) = delete;

    TBytes Head;    // the first AnimTableOffset bytes, checksum and length words set
    TBytes Entries; // 12 bytes per row
    std::vector<TByteView> Pieces;
    uint64_t Size = 0;
};
// Throws TFormatError when the chunk holds fewer than AnimTableOffset bytes or the table was parsed from
// another chunk.
TAnimPieces RebuiltAnimPieces(const TState& state, int chunk);
// The same bytes put together in one buffer.
TBytes RebuiltAnimChunk(const TState& state, int chunk);
// Replaces the chunk's Data and Length by the rebuilt bytes and clears its Modified mark.
void RebuildAnimChunk(TState& state, int chunk);
// The length RebuiltAnimChunk gives for the current table (of chunk state.AnimChunk), without building it.
uint64_t RebuiltAnimLength(const TState& state);
// The whole sub-sections that follow COMM in the ANIM chunk's bytes, up to its closing terminator.
TByteView AnimTrailingSubSections(const TChnk& chunk);

} // namespace tessaro
