#pragma once
// CRC-32 (ISO 3309 / ITU-T V.42), the same value zlib's crc32 gives.
#include <array>
#include <cstdint>
#include <string>

#include "core/io/bytes.hpp"

namespace tessaro {

// The classic byte-at-a-time table; built once, at compile time.
extern const std::array<uint32_t, 256> CRCTable;

// Folds bytes into a running (pre-inverted) CRC: start from 0xFFFFFFFF, complement the result.
// Takes the carry-less multiplication path where the processor has it, the tables elsewhere.
uint32_t UpdateCRC32(uint32_t crc, TByteView bytes);
// The finished CRC-32 of a buffer.
uint32_t CRC32(TByteView bytes);
// The CRC-32 of a whole file, read in 65536-byte pieces. Throws TFileError when it cannot be read.
uint32_t FileCRC32(const std::string& path);

// The two paths of UpdateCRC32 on their own, so that tests and benchmarks can hold each to the other.
// Slicing-by-8 tables, on every processor:
uint32_t UpdateCRC32Tables(uint32_t crc, TByteView bytes);
// True when this processor can run UpdateCRC32Clmul (x86 with PCLMULQDQ and SSE4.1).
bool CRC32ClmulAvailable();
// Folding by carry-less multiplication, 64 bytes a step; only where CRC32ClmulAvailable() is true.
uint32_t UpdateCRC32Clmul(uint32_t crc, TByteView bytes);

} // namespace tessaro
