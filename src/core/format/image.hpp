#pragma once
// The PPM image parser: signature, the first TEXT chunk, name and region texts, the chunk walk, the free
// room, and the sub-sections of every chunk for the section tree.
#include <cstdint>

#include "core/format/model.hpp"

namespace tessaro {

enum class TParseOutcome { Parsed, BadPPM, TextNotFound };

// Reads state.LoadedPPM.Payload, FlashStart and FlashEnd; sets TextOffset, Region, NameEnd, Name, Prefix,
// ChunkCount, Chunks and FreeBytes. Returns BadPPM or TextNotFound without touching the chunks.
// Malformed structure throws (TStreamReadError past the end, TFormatError otherwise).
TParseOutcome ParsePPM(TState& state);

// After a successful ParsePPM: sets SectionTable, SubSectionCount and SubSections.
void ParseSections(TState& state);

// The room the flash area has left: FlashEnd - FlashStart - (TextOffset + all chunk lengths + the bytes kept
// after a blank-named chunk); below zero when the image is already too large. Growth is tested against this,
// never against the wrapped FreeBytes.
int64_t RoomLeft(const TState& state);
// RoomLeft modulo 2^32: what the status bar shows.
uint32_t FreeBytes(const TState& state);

} // namespace tessaro
