#pragma once
// What an open-file state must satisfy after every command, written from the format itself rather than by
// calling the core, so that a fault in the core's own bookkeeping cannot hide behind the same fault here.
#include <cstdint>
#include <string>

#include "core/format/model.hpp"

namespace tessaro::test {

// The length an ANIM chunk rebuilt from the state's resource table has: its 40 leading bytes, 12 per entry,
// the resources' bytes with zero fill to 4, the whole sub-sections stored after COMM, the 16-byte terminator.
uint64_t ExpectedRebuiltLength(const TState& state, size_t chunk);
// Every byte Save writes for the image: the prefix, each chunk (rebuilt when it has pending table edits),
// the bytes kept after a blank-named chunk.
uint64_t ExpectedImageSize(const TState& state);
// Gives the flash area exactly `room` bytes beyond what the image uses (moves FlashEnd; FreeBytes follows).
void SetRoom(TState& state, uint32_t room);
// Empty when the state keeps its promises: each chunk's Length is what Save writes for it, FreeBytes is the
// flash area less the image (modulo 2^32), and, unless the image was too large when opened (`wasOver`), the
// image fits the flash area. Otherwise the first broken promise, in words.
std::string BrokenInvariant(const TState& state, bool wasOver = false);

} // namespace tessaro::test
