/*
 * Builds picture files byte by byte: PNGs with zlib for the CRCs and packed data, GIFs whose LZW
 * codes are packed by hand, and JPEGs encoded into memory by libjpeg through CompressJpeg. The
 * JPEG patchers share JpegMarkers, which walks marker segments and steps over entropy-coded data,
 * and LastScan, built on it; each patcher edits or copies the encoder's output rather than
 * encoding again. DataFile and FourKindEntries read fixtures from the TESSARO_TEST_DATA folder.
 */
#include "support/pictures.hpp"

#include "support/builder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace tessaro::test {
namespace {

void PutBigEndian32(TBytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void PutLittleEndian16(TBytes& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendPngChunk(TBytes& png, const char* type, const TBytes& data) {
    PutBigEndian32(png, static_cast<uint32_t>(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The CRC covers the type and data but not the length word, so typeAt is taken before the type
    // goes in.
    PutBigEndian32(png, static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
}

// Where each marker segment of a JPEG begins (the FF byte), up to and with the end marker; the entropy-coded
// data after a scan header is stepped over (FF 00 and restart markers belong to it).
struct TJpegMarker {
    size_t At;
    uint8_t Code;
};
std::vector<TJpegMarker> JpegMarkers(const TBytes& jpeg) {
    // The start marker is assumed at offset 0 without a check; the walk resumes at 2.
    std::vector<TJpegMarker> markers{{0, 0xD8}};
    size_t at = 2;
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != 0xFF) throw std::runtime_error("JPEG marker expected");
        const uint8_t code = jpeg[at + 1];
        markers.push_back({at, code});
        if (code == 0xD9) break;
        // A segment's big-endian length counts its own two bytes but not the marker's, hence the
        // extra 2.
        at += 2 + ((size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
        if (code != 0xDA) continue;
        // After a scan header, skip to the next FF that is neither stuffed (FF 00) nor a restart
        // marker D0 to D7.
        while (at + 1 < jpeg.size() &&
               !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00 && (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7)))
            ++at;
    }
    return markers;
}

// The last scan: where its header begins and where the end marker stands.
std::pair<size_t, size_t> LastScan(const TBytes& jpeg) {
    const std::vector<TJpegMarker> markers = JpegMarkers(jpeg);
    if (markers.back().Code != 0xD9) throw std::runtime_error("JPEG without an end marker");
    // Walks back from the end, so the last scan header wins; its data runs up to the end marker.
    for (size_t i = markers.size(); i-- > 0;)
        if (markers[i].Code == 0xDA) return {markers[i].At, markers.back().At};
    throw std::runtime_error("JPEG without a scan");
}

} // namespace

TBytes PngWithHeader(uint32_t width, uint32_t height) {
    TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    TBytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // Bit depth 8, colour type 2 (RGB), then zero compression, filter and interlace methods; the
    // IDAT below stays 64 zero bytes whatever size is declared.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    AppendPngChunk(png, "IHDR", header);
    const TBytes raw(64, 0);
    TBytes packed(compressBound(raw.size()));
    uLongf packedSize = packed.size();
    compress(packed.data(), &packedSize, raw.data(), raw.size());
    packed.resize(packedSize);
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

TBytes GifWithFrame(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameWidth, uint16_t frameHeight,
                    const TBytes& data) {
    TBytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutLittleEndian16(gif, screenWidth);
    PutLittleEndian16(gif, screenHeight);
    // No global colour table, background and aspect bytes of 0, then the image separator at offset
    // 13.
    gif.insert(gif.end(), {0x00, 0x00, 0x00, 0x2C});
    PutLittleEndian16(gif, 0);
    PutLittleEndian16(gif, 0);
    PutLittleEndian16(gif, frameWidth);
    PutLittleEndian16(gif, frameHeight);
    gif.insert(gif.end(), {0x80, 10, 20, 30, 255, 255, 255, 0x02});
    gif.insert(gif.end(), data.begin(), data.end());
    return gif;
}

TBytes GifZeroRun(size_t pixels) {
    TBytes packed;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    int width = 3;
    auto emit = [&](uint32_t code) {
        bitBuffer |= code << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            packed.push_back(static_cast<uint8_t>(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    // Code size 2 fixes the clear code at 4, the end code at 5, the first free code at 6 and the
    // starting width at 3 bits; codes are packed from the low bit up.
    emit(4);
    emit(0);
    uint32_t nextCode = 6;
    // Each emitted code is the one not yet defined, which decodes as the previous string plus one
    // more 0, so runs grow 2, 3, 4 after the first 0. For 10 pixels, 1 + 2 + 3 + 4 = 10 after
    // three codes; 11 pixels take a fourth and give 15.
    for (size_t done = 1, run = 2; done < pixels; done += run, ++run) {
        emit(nextCode);
        // The width grows as soon as the next code no longer fits, in step with a decoder that
        // adds an entry per code read: after code 7, the width becomes 4.
        if (++nextCode == (1u << width)) ++width;
    }
    emit(5);
    if (bitCount > 0) packed.push_back(static_cast<uint8_t>(bitBuffer & 0xFF));
    TBytes blocks;
    // Sub-blocks hold at most 255 bytes, each after its length byte; the zero byte after them ends
    // the data.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t length = std::min<size_t>(255, packed.size() - at);
        blocks.push_back(static_cast<uint8_t>(length));
        blocks.insert(blocks.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                      packed.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    blocks.push_back(0);
    return blocks;
}

TBytes TinyGif(uint16_t screenWidth, uint16_t screenHeight) {
    TBytes gif = GifWithFrame(screenWidth, screenHeight, 1, 1, GifZeroRun(1));
    gif.push_back(0x3B);
    return gif;
}

TBytes ZeroScreenGif(uint16_t frameWidth, uint16_t frameHeight, uint16_t left, uint16_t top, bool extension) {
    TBytes gif = GifWithFrame(0, 0, frameWidth, frameHeight, GifZeroRun(size_t{frameWidth} * frameHeight));
    constexpr size_t frameAt = 13; // the image separator, after a screen descriptor without a colour table
    gif[frameAt + 1] = static_cast<uint8_t>(left & 0xFF);
    gif[frameAt + 2] = static_cast<uint8_t>(left >> 8);
    gif[frameAt + 3] = static_cast<uint8_t>(top & 0xFF);
    gif[frameAt + 4] = static_cast<uint8_t>(top >> 8);
    // The extension goes in only after left and top are patched, since inserting it moves the
    // frame eight bytes further on.
    if (extension) gif.insert(gif.begin() + frameAt, {0x21, 0xF9, 0x04, 0x01, 0x0A, 0x00, 0x00, 0x00});
    gif.push_back(0x3B);
    return gif;
}

namespace {

// libjpeg's encoder into memory at quality 90: `setUp` runs after the defaults, `afterStart` after the start
// marker (and any JFIF segment) is written, `fill` gives each row's samples.
TBytes CompressJpeg(uint32_t width, uint32_t height, int components, J_COLOR_SPACE space,
                    const std::function<void(jpeg_compress_struct&)>& setUp,
                    const std::function<void(jpeg_compress_struct&)>& afterStart,
                    const std::function<void(uint32_t y, std::vector<JSAMPLE>& row)>& fill) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // jpeg_mem_dest allocates the output with malloc and updates out and outSize as the encoder
    // writes; the buffer is released with std::free after copying.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so the input description comes first; setUp runs
    // after it so its changes are not overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (setUp) setUp(info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline, which
    // is why afterStart runs here.
    if (afterStart) afterStart(info);
    std::vector<JSAMPLE> row(size_t{width} * static_cast<size_t>(components));
    while (info.next_scanline < height) {
        fill(info.next_scanline, row);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    TBytes jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

} // namespace

TBytes EncodeColourJpeg(uint32_t width, uint32_t height, TJpegHead head) {
    auto setUp = [head](jpeg_compress_struct& info) {
        if (head == TJpegHead::Rgb) {
            jpeg_set_colorspace(&info, JCS_RGB);
            info.write_Adobe_marker = FALSE; // the decoder then knows RGB from the component ids alone
        }
        // Set after jpeg_set_colorspace, which chooses its own JFIF flag for the colour space, so
        // only Jfif writes the APP0 segment.
        info.write_JFIF_header = head == TJpegHead::Jfif ? TRUE : FALSE;
    };
    auto afterStart = [head](jpeg_compress_struct& info) {
        if (head != TJpegHead::Exif) return;
        // The TIFF header and an IFD of one entry, Orientation 1.
        static const JOCTET exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                      0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    };
    return CompressJpeg(width, height, 3, JCS_RGB, setUp, afterStart, [width](uint32_t y, std::vector<JSAMPLE>& row) {
        for (uint32_t x = 0; x < width; ++x) {
            // At x = 70, y = 10: red min(280, 255) = 255, green 200 - 30 = 170, blue 60 + 160 =
            // 220.
            row[3 * x] = static_cast<JSAMPLE>(std::min<uint32_t>(4 * x, 255));
            row[3 * x + 1] = static_cast<JSAMPLE>(200 - std::min<uint32_t>(3 * y, 200));
            row[3 * x + 2] = static_cast<JSAMPLE>(std::min<uint32_t>(60 + 2 * (x + y), 255));
        }
    });
}

TBytes EncodeBoardJpeg(uint32_t width, uint32_t height, bool progressive) {
    auto setUp = [progressive](jpeg_compress_struct& info) {
        if (progressive) jpeg_simple_progression(&info);
    };
    return CompressJpeg(width, height, 3, JCS_RGB, setUp, {}, [width, height](uint32_t y, std::vector<JSAMPLE>& row) {
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>(255 * x / width);
            row[3 * x + 1] = static_cast<JSAMPLE>(255 * y / height);
            // Each square spans a quarter of each side: with width 400 and y in the top quarter, x
            // = 150 gives 600 / 400 = 1, odd, so blue is 200.
            row[3 * x + 2] = static_cast<JSAMPLE>(((4 * x / width + 4 * y / height) % 2) ? 200 : 0);
        }
    });
}

TBytes EncodeJpeg(uint32_t width, uint32_t height, bool progressive, bool arithmetic) {
    auto setUp = [progressive, arithmetic](jpeg_compress_struct& info) {
        info.arith_code = arithmetic ? TRUE : FALSE;
        // Both scans cover component 0 alone: DC only (0 to 0), then AC 1 to 63, with no
        // successive-approximation bits; the table is static because libjpeg keeps the pointer
        // until compression ends.
        static const jpeg_scan_info scans[2] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
        if (progressive) {
            info.scan_info = scans;
            info.num_scans = 2;
        }
    };
    return CompressJpeg(width, height, 1, JCS_GRAYSCALE, setUp, {}, [width](uint32_t y, std::vector<JSAMPLE>& row) {
        for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<JSAMPLE>((x + y) & 0xFF);
    });
}

TBytes WithComment(const TBytes& jpeg, size_t bytes) {
    TBytes out(jpeg.begin(), jpeg.begin() + 2);
    while (bytes > 0) {
        // The 16-bit length counts itself, so a body is at most 65533 bytes: 70000 bytes become
        // segments of 65533 and 4467, and zero bytes give the JPEG unchanged.
        const size_t body = std::min<size_t>(bytes, 65533);
        out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>((body + 2) >> 8), static_cast<uint8_t>((body + 2) & 0xFF)});
        out.insert(out.end(), body, 'c');
        bytes -= body;
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TBytes WithJpegSize(TBytes jpeg, uint16_t width, uint16_t height) {
    for (const TJpegMarker& m : JpegMarkers(jpeg)) {
        if (m.Code != 0xC0 && m.Code != 0xC2) continue;
        // In a frame header the precision byte stands at +4, so height sits at +5 and width at +7,
        // both big-endian; only the first SOF0 or SOF2 is changed.
        jpeg[m.At + 5] = static_cast<uint8_t>(height >> 8);
        jpeg[m.At + 6] = static_cast<uint8_t>(height & 0xFF);
        jpeg[m.At + 7] = static_cast<uint8_t>(width >> 8);
        jpeg[m.At + 8] = static_cast<uint8_t>(width & 0xFF);
        return jpeg;
    }
    throw std::runtime_error("JPEG without a frame header");
}

TBytes WithLastScanRepeated(const TBytes& jpeg, size_t times) {
    const auto [scan, end] = LastScan(jpeg);
    // Everything before the last scan is kept; with times 0 the output has no scan before its end
    // marker.
    TBytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan));
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TBytes WithEmptyScans(const TBytes& jpeg, size_t count) {
    const auto [scan, end] = LastScan(jpeg);
    // The header ends after its stored length, which counts its own two bytes; only those header
    // bytes are copied, with no entropy data.
    const size_t headerEnd = scan + 2 + ((size_t{jpeg[scan + 2]} << 8) | jpeg[scan + 3]);
    TBytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TBytes HalfJpegWithEnd(const TBytes& jpeg) {
    TBytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

std::vector<TAnimEntry> FourKindEntries() {
    // DataFlag is 0 and Offset empty except where given; three rows need files from DataFile,
    // which throws when one is missing.
    return {{.Ident = 6, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 7, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 8, .Bytes = Text("a blob of eleven")},
            {.Ident = 9, .Bytes = DataFile("jpeg_grey_40x40.jpg")}};
}

TBytes DataFile(const std::string& name) {
    const std::string path = std::string(TESSARO_TEST_DATA) + "/" + name;
    // Checking first turns a missing file into an exception that names the path.
    if (!FileExists(path)) throw std::runtime_error("missing test picture " + path);
    return ReadFile(path);
}

} // namespace tessaro::test
