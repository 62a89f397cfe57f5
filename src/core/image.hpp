#pragma once
// The PPM image parser: signature, the first TEXT chunk, name and region texts, the chunk walk, the free
// room, and the sub-sections of every chunk for the section tree.
#include <cstdint>

#include "core/model.hpp"

namespace tessaro {

enum class TParseOutcome { Parsed, BadPPM, TextNotFound };

// Reads state.LoadedPPM.Payload, FlashStart and FlashEnd; sets TextOffset, Region, NameEnd, Name, Prefix,
// ChunkCount, Chunks and FreeBytes. Returns BadPPM or TextNotFound without touching the chunks.
// Malformed structure throws (TStreamReadError past the end, TFormatError otherwise).
TParseOutcome ParsePPM(TState& state);

// After a successful ParsePPM: sets SectionTable, SubSectionCount and SubSections.
void ParseSections(TState& state);

// FlashEnd - (TextOffset + all chunk lengths) - FlashStart, modulo 2^32.
uint32_t FreeBytes(const TState& state);

} // namespace tessaro
