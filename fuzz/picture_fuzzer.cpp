// Target 3: arbitrary bytes through the header size read and the full decode of each of GIF, PNG and JPEG.
// Every decoder failure must be a TDecodeError (no crash, no leak across the longjmp of libpng and libjpeg,
// no giflib handle left open), and no picture may need more than MaxPictureRgbaBytes of RGBA.
#include "fuzz_support.hpp"

#include "core/format/picture.hpp"

using namespace tessaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TByteView bytes(data, size);
    for (const TPictureFormat format : {TPictureFormat::Gif, TPictureFormat::Png, TPictureFormat::Jpeg}) {
        std::optional<TPictureSize> header;
        try {
            header = ReadPictureSize(format, bytes);
            FUZZ_CHECK(header->Width >= 0 && header->Height >= 0);
        } catch (const TDecodeError& error) {
            FUZZ_CHECK(error.what()[0] != '\0');
        }
        try {
            const TPicture picture = DecodePicture(format, bytes);
            FUZZ_CHECK(picture.Width > 0 && picture.Height > 0);
            FUZZ_CHECK(picture.Rgba.size() == uint64_t(picture.Width) * uint64_t(picture.Height) * 4);
            FUZZ_CHECK(picture.Rgba.size() <= MaxPictureRgbaBytes);
            // What decodes has a readable header, and the header tells the decoded size.
            FUZZ_CHECK(header.has_value());
            FUZZ_CHECK(header->Width == picture.Width && header->Height == picture.Height);
        } catch (const TDecodeError& error) {
            FUZZ_CHECK(error.what()[0] != '\0');
        }
    }
    return 0;
}
