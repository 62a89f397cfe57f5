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
// A flash header is at most 260 bytes long: its length field is one byte (bytes 1 to 3 are 0), plus 5.
inline constexpr size_t MaxFlashHeaderBytes = 260;
// The largest image the format can address: chunk lengths, table offsets and flash addresses are 32-bit.
inline constexpr uint64_t MaxImageBytes = UINT32_MAX;

// Progress: bytes done out of total.
using TProgress = std::function<void(uint64_t done, uint64_t total)>;

// True when the file starts with B2 00 00 00.
bool HasFlashSignature(TByteView file);

// Sets HeaderSize, Header, FlashStart, FlashEnd and BlockCount of ppm from the file's bytes.
// Throws TStreamReadError for a file shorter than its header, TFormatError for a header whose first 0xF4
// stands before offset 8 (the flash bounds would lie before the file).
void ReadFlashHeader(TByteView file, TPPM& ppm);

// The sum of the data lengths of the records from headerSize on, walked as the reader walks them, from their
// headers alone: `lengthAt(at)` gives the length word of the record header at file offset `at`. Throws
// TStreamReadError for a record past the end, and TFormatError as soon as the sum passes MaxImageBytes, so that a
// file whose image the format cannot address is refused before its data is read.
uint64_t RecordedImageSize(uint64_t fileSize, uint64_t headerSize, const std::function<uint32_t(uint64_t at)>& lengthAt);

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
