#pragma once
// Pictures built byte by byte for the tests and benchmarks: headers that declare any size over little data,
// and JPEGs made by libjpeg's encoder, then patched (size, scans) into the shapes an attacker would send.
#include <cstddef>
#include <cstdint>
#include <string>

#include <vector>

#include "core/io/bytes.hpp"
#include "support/builder.hpp"

namespace tessaro::test {

// The bytes of tests/data/<name>; throws when the file is missing, so a test never passes without it.
TBytes DataFile(const std::string& name);

// Four rows of every kind, idents 6 to 9: a png, a gif with its data flag set, a blob and a grey jpg.
std::vector<TAnimEntry> FourKindEntries();

// A PNG with a valid IHDR of any size (8-bit RGB), an IDAT of 64 zero bytes and IEND.
TBytes PngWithHeader(uint32_t width, uint32_t height);

// A GIF89a screen with one frame at (0, 0) and a two-colour local table, entry 0 being (10, 20, 30); `data` is
// what follows the LZW code size of 2: sub-blocks, by default a few codes and then the end of the file.
TBytes GifWithFrame(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameWidth, uint16_t frameHeight,
                    const TBytes& data = {0x03, 0x84, 0x1D, 0x05});
// LZW data (code size 2) for at least `pixels` pixels of colour 0, in sub-blocks ending with the empty one:
// after the clear code and a first 0, each new code repeats the previous string plus one pixel.
TBytes GifZeroRun(size_t pixels);
// A whole GIF of 43 bytes: the screen as given, a 1 x 1 frame of colour 0, the trailer.
TBytes TinyGif(uint16_t screenWidth, uint16_t screenHeight);

// A whole GIF with a 0 x 0 logical screen: one frame of `frameWidth` x `frameHeight` in colour 0 (10, 20, 30)
// at (`left`, `top`), after a graphic control extension when `extension` is set (colour 0 transparent), then the
// trailer.
TBytes ZeroScreenGif(uint16_t frameWidth, uint16_t frameHeight, uint16_t left = 0, uint16_t top = 0,
                     bool extension = false);

// The segments a colour JPEG begins with after its start marker.
enum class TJpegHead {
    Jfif,  // a JFIF APP0 segment, as libjpeg writes by default
    None,  // no APP segment at all: the quantisation tables follow the start marker
    Exif,  // an Exif APP1 segment and no JFIF segment, as phone cameras write
    Rgb,   // no APP segment, components stored as R, G, B (ids 'R', 'G', 'B'), no colour transform
};
// A colour JPEG made by libjpeg (quality 90, 4:2:0 except Rgb): red 4x, green 200 - 3y, blue 60 + 2(x + y).
TBytes EncodeColourJpeg(uint32_t width, uint32_t height, TJpegHead head);

// A large colour JPEG made by libjpeg (quality 90, 4:2:0; progressive: libjpeg's own progression) whose
// features span the whole picture: red rises from left to right, green from top to bottom, and blue is 200 in
// the dark squares of a 4 x 4 board, 0 in the others.
TBytes EncodeBoardJpeg(uint32_t width, uint32_t height, bool progressive);

// A grey JPEG made by libjpeg (a gradient, quality 90). Progressive: two scans, DC then AC 1-63 both at full
// precision, so that the AC scan may be repeated and the file stays valid. Arithmetic: arithmetic coding in
// place of Huffman coding.
TBytes EncodeJpeg(uint32_t width, uint32_t height, bool progressive, bool arithmetic = false);
// The JPEG with comment segments of `bytes` bytes in all after its start marker: bytes that hold no picture.
TBytes WithComment(const TBytes& jpeg, size_t bytes);
// The JPEG with its frame header (SOF0 or SOF2) declaring another size; the data stays what it was.
TBytes WithJpegSize(TBytes jpeg, uint16_t width, uint16_t height);
// The JPEG with its last scan (header and data) written `times` times in all.
TBytes WithLastScanRepeated(const TBytes& jpeg, size_t times);
// The JPEG with `count` scan headers of its last scan added before the end marker, each with no data.
TBytes WithEmptyScans(const TBytes& jpeg, size_t count);
// The first half of the JPEG followed by an end marker.
TBytes HalfJpegWithEnd(const TBytes& jpeg);

} // namespace tessaro::test
