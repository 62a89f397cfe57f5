#pragma once
// GIF, PNG and JPEG pictures through giflib, libpng and libjpeg: the size from the header alone (for the
// resource list) and the whole picture as RGBA pixels (for the preview and the integrity report).
#include <cstdint>
#include <span>
#include <vector>

namespace tessaro {

enum class TPictureFormat { Gif, Png, Jpeg };

struct TPictureSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

// Row-major, 4 bytes per pixel (R, G, B, A), not premultiplied.
struct TPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Rgba;
};

// Largest RGBA buffer a decode may ask for; a bigger picture is refused before anything is allocated.
inline constexpr uint64_t MaxPictureRgbaBytes = 256ull * 1024 * 1024;

// Width and height from the header alone (GIF logical screen descriptor, PNG IHDR, JPEG SOF); no pixel is
// decoded. A damaged header throws TDecodeError with the decoder's text.
TPictureSize ReadPictureSize(TPictureFormat format, std::span<const uint8_t> bytes);

// The whole picture as RGBA. GIF: the first frame composed onto the logical screen, transparent where the
// frame has no pixels. PNG: any colour type, bit depth and interlace. JPEG: grey, RGB/YCbCr and CMYK.
// JPEG: at most MaxJpegScans scans, corrupt data (every decoder warning) refused, and the decoder's own working
// memory counted with the picture within MaxPictureRgbaBytes. Throws TDecodeError.
TPicture DecodePicture(TPictureFormat format, std::span<const uint8_t> bytes);

// The picture as DecodePicture decodes it, or smaller where that costs less: a JPEG at a half, a quarter or an
// eighth of its size (the decoder's reduced inverse transform, which averages each block), the smallest of these
// that keeps at least `least` pixels each way; GIF and PNG whole. For a picture that is shown shrunk anyway. The
// same checks, and so the same verdict, as DecodePicture. Throws TDecodeError.
TPicture DecodePictureAtLeast(TPictureFormat format, std::span<const uint8_t> bytes, TPictureSize least);

// Whether DecodePicture would decode the picture, at a cost that follows its bytes rather than its declared
// size: every row is decoded, through a buffer of one row (JPEG at an eighth of its size, which decodes every
// coefficient all the same). Throws the TDecodeError that DecodePicture would throw, oversized pictures
// included, without allocating their pixels.
void CheckPicture(TPictureFormat format, std::span<const uint8_t> bytes);

// A progressive JPEG of more scans is refused: each scan costs a pass over all the picture's blocks, and
// pictures in the wild use about ten.
inline constexpr int MaxJpegScans = 100;

} // namespace tessaro
