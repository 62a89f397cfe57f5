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

// An image that is not held in memory, read back a few bytes at a time (from its file, record by record).
class TImageSource {
public:
    virtual ~TImageSource() = default;
    virtual uint64_t Size() const = 0;
    // The `count` bytes from `pos` on (within Size); the view holds until the next call.
    virtual TByteView Read(uint64_t pos, size_t count) = 0;
};
// ParsePPM and ParseSections over such an image: the same fields and the same refusals and failures, but nothing
// of the image is held, so chunks' Data and the Trailer stay empty (Length and FreeBytes are right): for showing
// a file's structure, never for an edit or a save.
TParseOutcome ParsePPM(TState& state, TImageSource& image);
void ParseSections(TState& state, TImageSource& image);

// The room the flash area has left: FlashEnd - FlashStart - (TextOffset + all chunk lengths + the bytes kept
// after a blank-named chunk); below zero when the image is already too large. Growth is tested against this,
// never against the wrapped FreeBytes.
int64_t RoomLeft(const TState& state);
// The same for an image of `imageSize` bytes in all (prefix, chunks and trailer: what a parse walks), for a state
// parsed without holding the image, whose Trailer is empty.
int64_t RoomLeftOfImage(const TPPM& ppm, uint64_t imageSize);
// RoomLeft modulo 2^32: what the status bar shows.
uint32_t FreeBytes(const TState& state);

} // namespace tessaro
