#pragma once
// Bounds-checked reads and writes of little- and big-endian words over byte spans.
// Every read past the end throws TStreamReadError: damaged files must never be read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/io/errors.hpp"

namespace tessaro {

using TBytes = std::vector<uint8_t>;
using TByteView = std::span<const uint8_t>;
// Bytes written one after another as if they were one buffer.
using TBytePieces = std::span<const TByteView>;

// True when [pos, pos + count) lies inside a buffer of `size` bytes; safe against overflow.
constexpr bool InBounds(uint64_t size, uint64_t pos, uint64_t count) {
    return pos <= size && count <= size - pos;
}

inline void RequireBytes(TByteView data, uint64_t pos, uint64_t count) {
    if (!InBounds(data.size(), pos, count)) throw TStreamReadError();
}

inline uint8_t ReadU8(TByteView data, uint64_t pos) {
    RequireBytes(data, pos, 1);
    return data[pos];
}

inline uint16_t ReadBE16(TByteView data, uint64_t pos) {
    RequireBytes(data, pos, 2);
    return static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
}

inline uint32_t ReadLE32(TByteView data, uint64_t pos) {
    RequireBytes(data, pos, 4);
    return uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
           uint32_t(data[pos + 3]) << 24;
}

inline uint32_t ReadBE32(TByteView data, uint64_t pos) {
    RequireBytes(data, pos, 4);
    return uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 | uint32_t(data[pos + 2]) << 8 |
           uint32_t(data[pos + 3]);
}

// A view of `count` bytes at `pos`, or TStreamReadError.
inline TByteView Slice(TByteView data, uint64_t pos, uint64_t count) {
    RequireBytes(data, pos, count);
    return data.subspan(pos, count);
}

inline void WriteLE32(std::span<uint8_t> data, uint64_t pos, uint32_t value) {
    if (!InBounds(data.size(), pos, 4)) throw TStreamReadError();
    for (int i = 0; i < 4; ++i) data[pos + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void WriteBE32(std::span<uint8_t> data, uint64_t pos, uint32_t value) {
    if (!InBounds(data.size(), pos, 4)) throw TStreamReadError();
    for (int i = 0; i < 4; ++i) data[pos + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void AppendLE32(TBytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void AppendBE32(TBytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

} // namespace tessaro
