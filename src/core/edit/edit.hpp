#pragma once
// Byte work of editing: the chunk checksum, the ANIM rebuild, and the lengths an edit produces.
#include <cstdint>

#include "core/format/model.hpp"

namespace tessaro {

// Wrapping sum of the little-endian 32-bit words of bytes (whole words only).
uint32_t WordSum32(TByteView bytes);

// The ANIM chunk's bytes rebuilt from the resource table: the first AnimTableOffset bytes of the old chunk,
// the entries, the resources' bytes back to back, zero fill to a multiple of 4, the sub-sections that followed
// COMM in the old chunk as they were stored, the terminator; the word at 4 is the total length, the word at 24
// is 20 + 12n + the sum of the resource lengths, the first word the checksum. Throws TFormatError when the
// chunk holds fewer than AnimTableOffset bytes or the table was parsed from another chunk.
TBytes RebuiltAnimChunk(const TState& state, int chunk);
// Replaces the chunk's Data and Length by the rebuilt bytes and clears its Modified mark.
void RebuildAnimChunk(TState& state, int chunk);
// The length RebuiltAnimChunk gives for the current table (of chunk state.AnimChunk), without building it.
uint64_t RebuiltAnimLength(const TState& state);
// The whole sub-sections that follow COMM in the ANIM chunk's bytes, up to its closing terminator.
TByteView AnimTrailingSubSections(const TChnk& chunk);

} // namespace tessaro
