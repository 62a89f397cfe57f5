// Picture decoding over the real pictures in tests/data (see its README for how each was made and the
// formulas its pixels follow), and over damaged, cut and oversized ones.
#include "core/io/errors.hpp"
#include "core/format/picture.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tessaro {
namespace {

using test::DataFile;
using test::GifWithFrame;
using test::GifZeroRun;
using test::PngWithHeader;

struct TPictureCase {
    const char* File;
    TPictureFormat Format;
    int32_t Width;
    int32_t Height;
    bool SingleImage = true; // false: data after the first frame is not needed for the first picture
};

const std::vector<TPictureCase>& RealPictures() {
    static const std::vector<TPictureCase> cases = {
        {"gif87a_32x24.gif", TPictureFormat::Gif, 32, 24},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 40, 30},
        {"gif_animated_48x48.gif", TPictureFormat::Gif, 48, 48, false},
        {"png_palette_64x48.png", TPictureFormat::Png, 64, 48},
        {"png_rgb_64x64.png", TPictureFormat::Png, 64, 64},
        {"png_rgba_48x48.png", TPictureFormat::Png, 48, 48},
        {"png_interlaced_50x40.png", TPictureFormat::Png, 50, 40},
        {"png_grey_2bit_20x20.png", TPictureFormat::Png, 20, 20},
        {"jpeg_baseline_240x320.jpg", TPictureFormat::Jpeg, 240, 320},
        {"jpeg_progressive_120x90.jpg", TPictureFormat::Jpeg, 120, 90},
        {"jpeg_exif_64x48.jpg", TPictureFormat::Jpeg, 64, 48},
        {"jpeg_grey_40x40.jpg", TPictureFormat::Jpeg, 40, 40},
        {"jpeg_cmyk_32x32.jpg", TPictureFormat::Jpeg, 32, 32},
        {"demo_01_star_16x16.png", TPictureFormat::Png, 16, 16},
        {"demo_02_checker_24x24.gif", TPictureFormat::Gif, 24, 24},
        {"demo_03_sunset_32x32.jpg", TPictureFormat::Jpeg, 32, 32},
        {"demo_04_rings_48x48.png", TPictureFormat::Png, 48, 48},
        {"demo_05_spinner_64x64.gif", TPictureFormat::Gif, 64, 64, false},
        {"demo_06_waves_96x64.jpg", TPictureFormat::Jpeg, 96, 64},
        {"demo_07_tiles_120x160.png", TPictureFormat::Png, 120, 160},
        {"demo_08_plasma_128x128.gif", TPictureFormat::Gif, 128, 128},
        {"demo_09_sky_176x220.jpg", TPictureFormat::Jpeg, 176, 220},
        {"demo_10_bars_128x96.png", TPictureFormat::Png, 128, 96},
        {"demo_11_stripes_80x80.gif", TPictureFormat::Gif, 80, 80},
        {"demo_12_landscape_240x320.jpg", TPictureFormat::Jpeg, 240, 320},
    };
    return cases;
}

// The text of the TDecodeError that `run` throws; fails the test when it throws nothing.
std::string DecodeErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const TDecodeError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no TDecodeError";
    return {};
}

// The refusal's text of a check; empty when the check passes.
std::string CheckErrorOf(TPictureFormat format, TByteView bytes) {
    try {
        CheckPicture(format, bytes);
    } catch (const TDecodeError& error) {
        return error.what();
    }
    return {};
}

// The refusal's text of a decode at the least size (an eighth, for a JPEG); empty when it decodes.
std::string ReducedErrorOf(TPictureFormat format, TByteView bytes) {
    try {
        const TPicture reduced = DecodePictureAtLeast(format, bytes, {1, 1});
        EXPECT_EQ(reduced.Rgba.size(), static_cast<size_t>(reduced.Width) * static_cast<size_t>(reduced.Height) * 4);
    } catch (const TDecodeError& error) {
        return error.what();
    }
    return {};
}

// Bad bytes may decode to something or be refused; anything else (a crash, another exception, a picture
// whose buffer disagrees with its size) is a fault. The check without pixels gives the decode's verdict.
void ExpectDecodesOrRefuses(TPictureFormat format, TByteView bytes) {
    std::string refusal;
    TPicture picture;
    try {
        picture = DecodePicture(format, bytes);
        EXPECT_EQ(picture.Rgba.size(), static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4);
    } catch (const TDecodeError& error) {
        refusal = error.what();
    }
    EXPECT_EQ(CheckErrorOf(format, bytes), refusal);
    EXPECT_EQ(ReducedErrorOf(format, bytes), refusal);
    // The list reads the header alone: whatever decodes has a header that gives the decoded size.
    if (refusal.empty()) {
        const TPictureSize size = ReadPictureSize(format, bytes);
        EXPECT_EQ(size.Width, picture.Width);
        EXPECT_EQ(size.Height, picture.Height);
    } else {
        try {
            static_cast<void>(ReadPictureSize(format, bytes)); // may pass: the header alone can be whole
        } catch (const TDecodeError&) {
        }
    }
}

TEST(Picture, HeaderSizeMatchesFullDecodeForEveryRealPicture) {
    for (const TPictureCase& c : RealPictures()) {
        SCOPED_TRACE(c.File);
        const TBytes bytes = DataFile(c.File);
        const TPictureSize size = ReadPictureSize(c.Format, bytes);
        EXPECT_EQ(size.Width, c.Width);
        EXPECT_EQ(size.Height, c.Height);
        const TPicture picture = DecodePicture(c.Format, bytes);
        EXPECT_EQ(picture.Width, c.Width);
        EXPECT_EQ(picture.Height, c.Height);
        EXPECT_EQ(picture.Rgba.size(), static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height) * 4);
        EXPECT_EQ(CheckErrorOf(c.Format, bytes), "");
    }
}

struct TPixelCase {
    const char* File;
    TPictureFormat Format;
    int32_t X;
    int32_t Y;
    std::array<int, 4> Rgba;
    int Tolerance; // 0 for the lossless formats
};

// Expected values follow the formulas in tests/data/README.md; the 16-colour table entry i is
// (17i, 255 - 17i, 85i mod 256).
TEST(Picture, DecodedPixelsFollowThePictureFormulas) {
    const std::vector<TPixelCase> cases = {
        {"gif87a_32x24.gif", TPictureFormat::Gif, 5, 9, {51, 204, 255, 255}, 0},
        // Frame 24x16 at (8, 6), interlaced, index 0 transparent: the screen around it stays transparent.
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 0, 0, {0, 0, 0, 0}, 0},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 8, 6, {0, 0, 0, 0}, 0},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 9, 6, {17, 238, 85, 255}, 0},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 13, 13, {51, 204, 255, 255}, 0},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 31, 21, {85, 170, 169, 255}, 0},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 32, 21, {0, 0, 0, 0}, 0},
        {"gif89a_transparent_40x30.gif", TPictureFormat::Gif, 8, 22, {0, 0, 0, 0}, 0},
        {"gif_animated_48x48.gif", TPictureFormat::Gif, 24, 24, {0, 255, 0, 255}, 0},
        {"gif_animated_48x48.gif", TPictureFormat::Gif, 0, 0, {102, 153, 254, 255}, 0},
        // 4-bit palette with tRNS: entry 0 clear, entry 1 half transparent.
        {"png_palette_64x48.png", TPictureFormat::Png, 0, 0, {0, 255, 0, 0}, 0},
        {"png_palette_64x48.png", TPictureFormat::Png, 8, 0, {17, 238, 85, 128}, 0},
        {"png_palette_64x48.png", TPictureFormat::Png, 16, 8, {85, 170, 169, 255}, 0},
        {"png_rgb_64x64.png", TPictureFormat::Png, 10, 20, {40, 80, 195, 255}, 0},
        {"png_rgb_64x64.png", TPictureFormat::Png, 63, 63, {252, 252, 3, 255}, 0},
        {"png_rgba_48x48.png", TPictureFormat::Png, 7, 9, {35, 45, 200, 210}, 0},
        // Adam7, 16 bits a sample: pixels of different passes.
        {"png_interlaced_50x40.png", TPictureFormat::Png, 0, 0, {0, 0, 0, 255}, 0},
        {"png_interlaced_50x40.png", TPictureFormat::Png, 1, 1, {5, 6, 1, 255}, 0},
        {"png_interlaced_50x40.png", TPictureFormat::Png, 3, 5, {15, 30, 15, 255}, 0},
        {"png_interlaced_50x40.png", TPictureFormat::Png, 6, 7, {30, 42, 42, 255}, 0},
        {"png_interlaced_50x40.png", TPictureFormat::Png, 49, 39, {245, 234, 119, 255}, 0},
        {"png_grey_2bit_20x20.png", TPictureFormat::Png, 5, 0, {85, 85, 85, 255}, 0},
        {"png_grey_2bit_20x20.png", TPictureFormat::Png, 15, 0, {255, 255, 255, 255}, 0},
        {"png_grey_2bit_20x20.png", TPictureFormat::Png, 5, 5, {170, 170, 170, 255}, 0},
        // Colour bars: white, ..., red (sixth), blue, black; each 30 pixels wide.
        {"jpeg_baseline_240x320.jpg", TPictureFormat::Jpeg, 15, 80, {255, 255, 255, 255}, 10},
        {"jpeg_baseline_240x320.jpg", TPictureFormat::Jpeg, 165, 80, {255, 0, 0, 255}, 10},
        {"jpeg_baseline_240x320.jpg", TPictureFormat::Jpeg, 225, 80, {0, 0, 0, 255}, 10},
        {"jpeg_grey_40x40.jpg", TPictureFormat::Jpeg, 30, 10, {85, 85, 85, 255}, 6},
        {"jpeg_grey_40x40.jpg", TPictureFormat::Jpeg, 10, 30, {170, 170, 170, 255}, 6},
        // Adobe CMYK, stored inverted: cyan on the left, half-strength black on the right.
        {"jpeg_cmyk_32x32.jpg", TPictureFormat::Jpeg, 8, 16, {0, 255, 255, 255}, 6},
        {"jpeg_cmyk_32x32.jpg", TPictureFormat::Jpeg, 24, 16, {127, 127, 127, 255}, 6},
        {"jpeg_exif_64x48.jpg", TPictureFormat::Jpeg, 32, 24, {128, 96, 120, 255}, 12},
    };
    for (const TPixelCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " at " + std::to_string(c.X) + "," + std::to_string(c.Y));
        const TPicture picture = DecodePicture(c.Format, DataFile(c.File));
        const size_t at =
            (static_cast<size_t>(c.Y) * static_cast<size_t>(picture.Width) + static_cast<size_t>(c.X)) * 4;
        for (size_t channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(picture.Rgba[at + channel], c.Rgba[channel], c.Tolerance) << "channel " << channel;
        }
    }
}

TEST(Picture, CutPicturesAreRefused) {
    for (const TPictureCase& c : RealPictures()) {
        SCOPED_TRACE(c.File);
        const TBytes bytes = DataFile(c.File);
        std::vector<size_t> headerCuts = {0, 1, 5, 12};
        std::vector<size_t> cuts = headerCuts;
        cuts.push_back(40);
        if (c.SingleImage) {
            cuts.push_back(bytes.size() / 2);
            cuts.push_back(bytes.size() - 16); // inside the last image data (PNG: before the IDAT's CRC)
        }
        for (size_t cut : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const TByteView part(bytes.data(), cut);
            const std::string message = DecodeErrorOf([&] { DecodePicture(c.Format, part); });
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(CheckErrorOf(c.Format, part), message);
        }
        if (c.Format == TPictureFormat::Jpeg) {
            // Cut in half and closed with an end marker: the decoder would make up the missing half.
            const TBytes closed = test::HalfJpegWithEnd(bytes);
            const std::string message = DecodeErrorOf([&] { DecodePicture(c.Format, closed); });
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(CheckErrorOf(c.Format, closed), message);
        }
        for (size_t cut : headerCuts) {
            SCOPED_TRACE("header cut at " + std::to_string(cut));
            DecodeErrorOf([&] { ReadPictureSize(c.Format, TByteView(bytes.data(), cut)); });
        }
    }
}

// Every cut length and damage to every header byte: decoded or refused, never a crash or a read out of
// bounds (the sanitizer build watches the latter).
TEST(Picture, DamagedPicturesNeverCrash) {
    for (const TPictureCase& c : RealPictures()) {
        SCOPED_TRACE(c.File);
        const TBytes bytes = DataFile(c.File);
        const size_t step = bytes.size() / 64 + 1;
        for (size_t cut = 0; cut < bytes.size(); cut += step) {
            ExpectDecodesOrRefuses(c.Format, TByteView(bytes.data(), cut));
        }
        for (size_t place = 0; place < bytes.size(); place += place < 48 ? 1 : step) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
                TBytes damaged = bytes;
                damaged[place] = value;
                ExpectDecodesOrRefuses(c.Format, damaged);
            }
        }
    }
}

TEST(Picture, OversizedPicturesAreRefusedBeforeDecoding) {
    struct TCase {
        const char* Name;
        TPictureFormat Format;
        TBytes Bytes;
        int32_t Width;
        int32_t Height;
    };
    // The real 240 x 320 JPEG with its frame header claiming 60000 x 60000.
    TBytes bigJpeg = DataFile("jpeg_baseline_240x320.jpg");
    for (size_t at = 2; at + 8 < bigJpeg.size(); at += 2 + ((size_t{bigJpeg[at + 2]} << 8) | bigJpeg[at + 3])) {
        if (bigJpeg[at + 1] == 0xC0) {
            bigJpeg[at + 5] = 60000 >> 8; // height, then width
            bigJpeg[at + 6] = 60000 & 0xFF;
            bigJpeg[at + 7] = 60000 >> 8;
            bigJpeg[at + 8] = 60000 & 0xFF;
            break;
        }
    }
    const std::vector<TCase> cases = {
        {"PNG 100000 x 100000", TPictureFormat::Png, PngWithHeader(100000, 100000), 100000, 100000},
        {"PNG one row over 256 MiB", TPictureFormat::Png, PngWithHeader(8192, 8193), 8192, 8193},
        {"GIF 65535 x 65535 with a frame as big", TPictureFormat::Gif, GifWithFrame(65535, 65535, 65535, 65535), 65535,
         65535},
        {"JPEG 60000 x 60000", TPictureFormat::Jpeg, bigJpeg, 60000, 60000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPictureSize size = ReadPictureSize(c.Format, c.Bytes);
        EXPECT_EQ(size.Width, c.Width);
        EXPECT_EQ(size.Height, c.Height);
        const std::string expected =
            "Picture too large: " + std::to_string(c.Width) + " x " + std::to_string(c.Height) + " pixels";
        EXPECT_EQ(DecodeErrorOf([&] { DecodePicture(c.Format, c.Bytes); }), expected);
        EXPECT_EQ(CheckErrorOf(c.Format, c.Bytes), expected);
    }
}

// JPEGs whose decode would be long or large: many scans, scans with no data, sizes their bytes cannot hold,
// coefficients that do not fit beside the pixels. Each is refused by the decode and by the check alike; the
// legal neighbour of each passes.
TEST(Picture, JpegDecodeWorkIsBounded) {
    const TBytes progressive = test::EncodeJpeg(64, 48, true);
    const TBytes sequential = test::EncodeJpeg(64, 48, false);
    const TBytes emptyScans = test::WithEmptyScans(test::WithJpegSize(progressive, 8192, 8192), 3000);
    struct TCase {
        const char* Name;
        TBytes Bytes;
        std::string Message; // its beginning; empty: decodes
    };
    const std::vector<TCase> cases = {
        {"progressive, as many scans as allowed", test::WithLastScanRepeated(progressive, MaxJpegScans - 1), ""},
        {"progressive, one scan too many", test::WithLastScanRepeated(progressive, MaxJpegScans),
         "Too many scans in the JPEG picture: more than " + std::to_string(MaxJpegScans)},
        {"progressive with an empty scan", test::WithEmptyScans(progressive, 1),
         "Corrupt JPEG data: premature end of data segment"},
        {"8192 x 8192 progressive with 3000 empty scans", emptyScans,
         "Corrupt JPEG data: " + std::to_string(emptyScans.size()) +
             " bytes cannot hold the 1048576 blocks of 8192 x 8192 pixels"},
        {"sequential 8192 x 6144 over the data of 64 x 48", test::WithJpegSize(sequential, 8192, 6144),
         "Corrupt JPEG data: 581 bytes cannot hold the 786432 blocks of 8192 x 6144 pixels"},
        // Padded with comments to bytes enough for its blocks: 192 MiB of pixels and 96 MiB of coefficients do
        // not fit the cap; sequential, the same size keeps no coefficients and fails on its missing data.
        {"progressive 8192 x 6144, padded", test::WithComment(test::WithJpegSize(progressive, 8192, 6144), 100000),
         "Picture too large: 8192 x 6144 pixels need more than 256 MiB to decode"},
        {"sequential 8192 x 6144, padded", test::WithComment(test::WithJpegSize(sequential, 8192, 6144), 100000),
         "Corrupt JPEG data: premature end of data segment"},
        {"arithmetic coding", test::EncodeJpeg(64, 48, false, true), "Sorry, arithmetic coding is not supported"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string message;
        try {
            const TPicture picture = DecodePicture(TPictureFormat::Jpeg, c.Bytes);
            EXPECT_EQ(picture.Width, 64);
        } catch (const TDecodeError& error) {
            message = error.what();
        }
        EXPECT_EQ(message.substr(0, c.Message.size()), c.Message);
        EXPECT_EQ(message.empty(), c.Message.empty()) << message;
        EXPECT_EQ(CheckErrorOf(TPictureFormat::Jpeg, c.Bytes), message);
        EXPECT_EQ(ReducedErrorOf(TPictureFormat::Jpeg, c.Bytes), message);
    }
}

// A picture shown shrunk: a JPEG is decoded at the smallest of a half, a quarter or an eighth that keeps the
// pixels asked for, and each of its pixels is the mean of the block of the whole picture it stands for, within
// the coder's error (larger along the board's edges, where the colour is stored at half the resolution); GIF and
// PNG come whole.
TEST(Picture, ReducedDecodeKeepsWhatIsAskedForAndAveragesThePicture) {
    const TBytes board = test::EncodeBoardJpeg(1024, 768, false);
    struct TCase {
        const char* Name;
        TPictureFormat Format;
        TBytes Bytes;
        TPictureSize Least;
        int32_t Width;
        int32_t Height;
    };
    const std::vector<TCase> cases = {
        {"an eighth", TPictureFormat::Jpeg, board, {128, 96}, 128, 96},
        {"a quarter: an eighth is a pixel short", TPictureFormat::Jpeg, board, {129, 96}, 256, 192},
        {"a half", TPictureFormat::Jpeg, board, {10, 193}, 512, 384},
        {"whole: a half is a pixel short", TPictureFormat::Jpeg, board, {513, 1}, 1024, 768},
        {"whole: more asked than it has", TPictureFormat::Jpeg, board, {2000, 2000}, 1024, 768},
        {"nothing asked: an eighth", TPictureFormat::Jpeg, board, {0, 0}, 128, 96},
        {"sides rounded up", TPictureFormat::Jpeg, test::EncodeBoardJpeg(1001, 601, false), {126, 76}, 126, 76},
        {"progressive", TPictureFormat::Jpeg, test::EncodeBoardJpeg(1024, 768, true), {200, 150}, 256, 192},
        {"grey", TPictureFormat::Jpeg, DataFile("jpeg_grey_40x40.jpg"), {10, 10}, 10, 10},
        {"CMYK", TPictureFormat::Jpeg, DataFile("jpeg_cmyk_32x32.jpg"), {4, 4}, 4, 4},
        {"PNG", TPictureFormat::Png, DataFile("png_rgb_64x64.png"), {1, 1}, 64, 64},
        {"GIF", TPictureFormat::Gif, DataFile("gif89a_transparent_40x30.gif"), {1, 1}, 40, 30},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPicture whole = DecodePicture(c.Format, c.Bytes);
        const TPicture reduced = DecodePictureAtLeast(c.Format, c.Bytes, c.Least);
        ASSERT_EQ(reduced.Width, c.Width);
        ASSERT_EQ(reduced.Height, c.Height);
        ASSERT_EQ(reduced.Rgba.size(), size_t{4} * static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height));
        if (c.Width == whole.Width) {
            EXPECT_EQ(reduced.Rgba, whole.Rgba);
            continue;
        }
        const auto value = [](const TPicture& p, int32_t x, int32_t y, size_t channel) -> int {
            const size_t pixel = static_cast<size_t>(y) * static_cast<size_t>(p.Width) + static_cast<size_t>(x);
            return p.Rgba[pixel * 4 + channel];
        };
        const int32_t step = (whole.Width + c.Width - 1) / c.Width;
        int worst = 0;
        int64_t total = 0;
        for (int32_t y = 0; y < c.Height; ++y) {
            for (int32_t x = 0; x < c.Width; ++x) {
                for (size_t channel = 0; channel < 4; ++channel) {
                    int sum = 0;
                    int count = 0;
                    for (int32_t wy = y * step; wy < std::min(whole.Height, (y + 1) * step); ++wy)
                        for (int32_t wx = x * step; wx < std::min(whole.Width, (x + 1) * step); ++wx, ++count)
                            sum += value(whole, wx, wy, channel);
                    const int difference = std::abs(value(reduced, x, y, channel) - (sum + count / 2) / count);
                    worst = std::max(worst, difference);
                    total += difference;
                }
            }
        }
        EXPECT_LE(worst, 48);
        EXPECT_LE(static_cast<double>(total) / (4.0 * c.Width * c.Height), 1.0);
    }
}

// A check keeps no canvas: a huge screen over a small frame, or a frame wider than any screen, costs the rows
// of the frame alone. Their verdicts are those of the decode, which still allocates the screen.
TEST(Picture, CheckFollowsTheFrameNotTheScreen) {
    EXPECT_EQ(CheckErrorOf(TPictureFormat::Gif, test::TinyGif(8192, 8192)), "");
    EXPECT_EQ(CheckErrorOf(TPictureFormat::Gif, test::TinyGif(8192, 8193)), "Picture too large: 8192 x 8193 pixels");
    EXPECT_EQ(CheckErrorOf(TPictureFormat::Gif, GifWithFrame(4, 2, 65535, 65535, GifZeroRun(2 * 65535))), "");
    EXPECT_EQ(CheckErrorOf(TPictureFormat::Png, PngWithHeader(8192, 8192)), "Not enough image data");
}

TEST(Picture, GifFrameLargerThanItsScreenIsClippedNotAllocated) {
    // A 65535 x 65535 frame on a 4 x 2 screen: only its first two rows are read; the data ends after them.
    const TBytes gif = GifWithFrame(4, 2, 65535, 65535, GifZeroRun(2 * 65535));
    const TPicture picture = DecodePicture(TPictureFormat::Gif, gif);
    ASSERT_EQ(picture.Rgba.size(), 4u * 2u * 4u);
    for (size_t at = 0; at < picture.Rgba.size(); at += 4) {
        EXPECT_EQ(TBytes(picture.Rgba.begin() + static_cast<std::ptrdiff_t>(at),
                         picture.Rgba.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                  (TBytes{10, 20, 30, 255}))
            << "pixel " << at / 4;
    }
    // The same frame whose data ends within the first row is refused.
    EXPECT_FALSE(DecodeErrorOf([&] { DecodePicture(TPictureFormat::Gif, GifWithFrame(4, 2, 65535, 65535)); }).empty());
}

// An empty screen is taken from the first frame (more in kind_check_test.cpp); an empty frame has no picture.
TEST(Picture, EmptyGifScreenTakesTheFramesSize) {
    const TBytes gif = GifWithFrame(0, 10, 1, 1);
    const TPictureSize size = ReadPictureSize(TPictureFormat::Gif, gif);
    EXPECT_EQ(size.Width, 1);
    EXPECT_EQ(size.Height, 1);
    const TBytes emptyFrame = GifWithFrame(0, 10, 0, 3);
    EXPECT_EQ(ReadPictureSize(TPictureFormat::Gif, emptyFrame).Height, 3);
    EXPECT_EQ(DecodeErrorOf([&] { DecodePicture(TPictureFormat::Gif, emptyFrame); }), "Picture is empty: 0 x 3 pixels");
}

TEST(Picture, DamagedHeadersFailWithTheDecodersText) {
    struct TCase {
        const char* Name;
        TPictureFormat Format;
        const char* File;
        std::function<void(TBytes&)> Damage;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {"GIF stamp of no version", TPictureFormat::Gif, "gif87a_32x24.gif", [](TBytes& b) { b[4] = '8'; },
         "Data is not in GIF format"},
        {"GIF global colour table cut", TPictureFormat::Gif, "gif87a_32x24.gif", [](TBytes& b) { b.resize(20); },
         "Failed to read from given file"},
        {"PNG signature", TPictureFormat::Png, "png_rgb_64x64.png", [](TBytes& b) { b[1] = 'Q'; }, "Not a PNG file"},
        {"PNG width without its CRC", TPictureFormat::Png, "png_rgb_64x64.png", [](TBytes& b) { b[18] = 1; },
         "IHDR: CRC error"},
        {"PNG zero width", TPictureFormat::Png, "png_rgb_64x64.png", [](TBytes& b) { b = PngWithHeader(0, 5); },
         "Invalid IHDR data"},
        {"JPEG start marker", TPictureFormat::Jpeg, "jpeg_baseline_240x320.jpg", [](TBytes& b) { b[1] = 0xD9; },
         "Not a JPEG file: starts with 0xff 0xd9"},
        {"JPEG cut before its frame header", TPictureFormat::Jpeg, "jpeg_exif_64x48.jpg",
         [](TBytes& b) { b.resize(60); }, "Premature end of JPEG file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes bytes = DataFile(c.File);
        c.Damage(bytes);
        EXPECT_EQ(DecodeErrorOf([&] { ReadPictureSize(c.Format, bytes); }), c.Message);
        EXPECT_EQ(DecodeErrorOf([&] { DecodePicture(c.Format, bytes); }), c.Message);
    }
}

} // namespace
} // namespace tessaro
