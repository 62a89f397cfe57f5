// Target 3: arbitrary bytes through the header size read, the full decode and the reduced decode of each of GIF,
// PNG and JPEG (the reduced one must give the full one's verdict).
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
        bool decodes = false;
        try {
            const TPicture picture = DecodePicture(format, bytes);
            FUZZ_CHECK(picture.Width > 0 && picture.Height > 0);
            FUZZ_CHECK(picture.Rgba.size() == uint64_t(picture.Width) * uint64_t(picture.Height) * 4);
            FUZZ_CHECK(picture.Rgba.size() <= MaxPictureRgbaBytes);
            // What decodes has a readable header, and the header tells the decoded size.
            FUZZ_CHECK(header.has_value());
            FUZZ_CHECK(header->Width == picture.Width && header->Height == picture.Height);
            decodes = true;
        } catch (const TDecodeError& error) {
            FUZZ_CHECK(error.what()[0] != '\0');
        }
        // The reduced decode gives the whole decode's verdict, and no more pixels than the picture has.
        const TPictureSize least{size > 0 ? data[0] % 9 : 1, size > 1 ? data[1] % 9 : 1};
        try {
            const TPicture reduced = DecodePictureAtLeast(format, bytes, least);
            FUZZ_CHECK(decodes);
            FUZZ_CHECK(reduced.Width > 0 && reduced.Height > 0);
            FUZZ_CHECK(reduced.Width <= header->Width && reduced.Height <= header->Height);
            FUZZ_CHECK(reduced.Rgba.size() == uint64_t(reduced.Width) * uint64_t(reduced.Height) * 4);
        } catch (const TDecodeError& error) {
            FUZZ_CHECK(!decodes);
            FUZZ_CHECK(error.what()[0] != '\0');
        }
    }
    return 0;
}
