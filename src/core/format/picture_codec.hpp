#pragma once
// What the picture decoders share inside the core: the text buffer of the longjmp-based libraries, the size
// check, and the JPEG decoder, which lives in picture_jpeg.cpp.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/format/picture.hpp"

namespace tessaro::picture_codec {

// libpng and libjpeg report failures by longjmp. Each setjmp sits in a small plain function whose frame and
// callees hold only trivially destructible data; the message is copied into a char buffer there, and the
// C++ exception is thrown only after that function has returned.
inline constexpr size_t MessageCapacity = 256;
void CopyMessage(char* target, const char* text);

// Empty and oversized pictures are refused on the header's numbers, before any pixel buffer exists.
void CheckDecodeSize(uint64_t width, uint64_t height);

TPictureSize ReadJpegSize(std::span<const uint8_t> bytes);
// The colour space the decoder takes the picture's components to be in (libjpeg's J_COLOR_SPACE), read from
// its header alone: the JFIF and Adobe segments and the component ids decide it.
int ReadJpegColourSpace(std::span<const uint8_t> bytes);
// The whole decode into `picture`; with no picture the same decode, checked only (see CheckPicture). With
// `least`, the picture at the smallest of a half, a quarter or an eighth of its size that keeps `least` pixels.
void DecodeJpeg(std::span<const uint8_t> bytes, TPicture* picture, const TPictureSize* least = nullptr);

} // namespace tessaro::picture_codec
