#pragma once
// The flash file container: a big-endian flash header followed by data records of a 19-byte header and data.
#include <array>
#include <cstdint>
#include <functional>

#include "core/io/bytes.hpp"
#include "core/format/model.hpp"

namespace tessaro {

inline constexpr size_t BlockHeaderSize = 19;
inline constexpr uint32_t RecordDataSize = 16384;

// Progress: bytes done out of total.
using TProgress = std::function<void(uint64_t done, uint64_t total)>;

// True when the file starts with B2 00 00 00.
bool HasFlashSignature(TByteView file);

// Sets HeaderSize, Header, FlashStart, FlashEnd and BlockCount of ppm from the file's bytes.
// Throws TStreamReadError for a file shorter than its header, TFormatError for a header whose first 0xF4
// stands before offset 8 (the flash bounds would lie before the file).
void ReadFlashHeader(TByteView file, TPPM& ppm);

// The concatenated data of the records from HeaderSize on; a remainder of fewer than 20 bytes is ignored.
// Reports the file position after each record. Throws TStreamReadError for a record past the end.
TBytes ReadDataBlocks(TByteView file, const TPPM& ppm, const TProgress& progress = {});

// ReadDataBlocks made in the file's own buffer, which it takes: the same image and progress, without a second
// buffer of the file's size. Throws as ReadDataBlocks does, before anything is moved.
TBytes TakeDataBlocks(TBytes file, const TPPM& ppm, const TProgress& progress = {});

// XOR of the data as little-endian 16-bit words; an odd count takes 0 as the missing byte.
uint16_t XorSum16(TByteView data);
// 255 minus the 8-bit sum of the bytes.
uint8_t ByteSumComplement(TByteView data);
// The 19-byte record header for `data` at flash address `address`.
std::array<uint8_t, BlockHeaderSize> BuildBlockHeader(uint32_t address, uint32_t length, TByteView data);

} // namespace tessaro
