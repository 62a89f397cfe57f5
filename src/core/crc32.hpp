#pragma once
// CRC-32 (ISO 3309 / ITU-T V.42), the same value zlib's crc32 gives.
#include <array>
#include <cstdint>
#include <string>

#include "core/bytes.hpp"

namespace tessaro {

// The classic byte-at-a-time table; built once, at compile time.
extern const std::array<uint32_t, 256> CRCTable;

// Folds bytes into a running (pre-inverted) CRC: start from 0xFFFFFFFF, complement the result.
uint32_t UpdateCRC32(uint32_t crc, TByteView bytes);
// The finished CRC-32 of a buffer.
uint32_t CRC32(TByteView bytes);
// The CRC-32 of a whole file, read in 65536-byte pieces. Throws TFileError when it cannot be read.
uint32_t FileCRC32(const std::string& path);

} // namespace tessaro
