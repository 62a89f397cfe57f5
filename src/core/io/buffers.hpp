#pragma once
// Large byte buffers. Fresh memory is mapped page by page as it is first written; for buffers of many MiB that
// first touch costs more than the work done on them, so the kernel is asked, where it can, to back them with
// huge pages. Advice only: contents and sizes are exactly those of the plain vector operations.
#include <cstddef>

#include "core/io/bytes.hpp"

namespace tessaro {

// From this size on a buffer is worth the advice.
inline constexpr size_t LargeBufferBytes = size_t{2} << 20;

// bytes.reserve(capacity), with the advice for the new room when it is large.
void ReserveBytes(TBytes& bytes, size_t capacity);
// A copy of the bytes, made with ReserveBytes.
TBytes CopyBytes(TByteView bytes);

} // namespace tessaro
