// Writes the small pictures in tests/data with the libraries' own encoders (giflib, libpng, libjpeg).
// Usage: make_test_pictures <output folder>. The output is the same on every run, so the committed files
// can be made again and compared. tests/data/README.md describes each picture and its pixel formula.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

// One 8-bit sample per channel; the pixel formulas build these with Clamp so each value stays
// within 0..255.
struct TRgb {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
};

// Set once by main from its argument before any writer runs; every output name is joined to it
// with a slash.
std::string OutputFolder;

std::string OutputPath(const std::string& name) {
    return OutputFolder + "/" + name;
}

// Prints the message with the tool's prefix and ends the process with status 1, so callers never
// see a return and files already open are left as they are.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "make_test_pictures: %s\n", what.c_str());
    std::exit(1);
}

// Limits to 0..255 before rounding half away from zero, so 127.5 becomes 128 and -3 becomes 0.
uint8_t Clamp(double value) {
    return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

// The sixteen-colour table of the test pictures: entry i is (17i, 255 - 17i, 85i mod 256).
TRgb Palette16(int index) {
    // For example, index 3 gives (51, 204, 255) and index 4 gives (68, 187, 84), because 340 mod
    // 256 is 84.
    return {static_cast<uint8_t>(17 * index), static_cast<uint8_t>(255 - 17 * index),
            static_cast<uint8_t>((85 * index) % 256)};
}

std::vector<TRgb> Palette16Table() {
    std::vector<TRgb> table;
    for (int i = 0; i < 16; ++i) {
        table.push_back(Palette16(i));
    }
    return table;
}

// A fully saturated colour on the colour wheel, hue in [0, 1).
TRgb Hue(double hue) {
    // Keeps only the fractional part, so 1.25 and -0.75 both act as 0.25.
    hue = hue - std::floor(hue);
    // The six sixths of the wheel are chosen by the integer part of h, and the fraction inside the
    // sixth drives the one channel that is ramping.
    const double h = hue * 6.0;
    const double rising = h - std::floor(h);
    const double falling = 1.0 - rising;
    double r = 0, g = 0, b = 0;
    // Trace for hue 0.25: h is 1.5, so case 1 applies with falling 0.5, and the result is (128,
    // 255, 0).
    switch (static_cast<int>(h)) {
    case 0:
        r = 1;
        g = rising;
        break;
    case 1:
        r = falling;
        g = 1;
        break;
    case 2:
        g = 1;
        b = rising;
        break;
    case 3:
        g = falling;
        b = 1;
        break;
    case 4:
        r = rising;
        b = 1;
        break;
    // Covers h in [5, 6), the step from magenta back to red.
    default:
        r = 1;
        b = falling;
        break;
    }
    return {Clamp(r * 255), Clamp(g * 255), Clamp(b * 255)};
}

// Spreads count hues evenly from red; for example, count 6 gives red, yellow, green, cyan, blue
// and magenta at 0, 1/6 ... 5/6.
std::vector<TRgb> HueTable(int count) {
    std::vector<TRgb> table;
    for (int i = 0; i < count; ++i) {
        table.push_back(Hue(static_cast<double>(i) / count));
    }
    return table;
}

// ---- GIF ----------------------------------------------------------------------------------------------

struct TGifFrame {
    // Offset of the frame inside the logical screen given to WriteGif.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
    // The index drawn see-through; the default means the frame has none. It is written only when
    // the file is GIF89a.
    int Transparent = NO_TRANSPARENT_COLOR;
    // Delay after the frame in hundredths of a second, written in the graphics control block.
    int DelayCs = 0;
    // Must return an index below the padded colour-table size, since the value is narrowed to a
    // GIF pixel.
    std::function<int(int, int)> Index; // colour index of frame pixel (x, y)
};

// Turns a giflib failure into Fail, using the error code stored in the open handle.
void CheckGif(int result, GifFileType* gif, const std::string& name) {
    if (result == GIF_ERROR) {
        const char* text = GifErrorString(gif->Error);
        Fail(name + ": " + (text != nullptr ? text : "GIF error"));
    }
}

// A GIF with a global colour table; any extension block makes it GIF89a, none leaves it GIF87a.
void WriteGif(const std::string& name, int width, int height, const std::vector<TRgb>& palette,
              const std::vector<TGifFrame>& frames, bool gif89, bool loop) {
    // EGifOpenFileName reports its failure here because there is no handle yet; a missing output
    // folder ends the program at this point.
    int error = 0;
    GifFileType* gif = EGifOpenFileName(OutputPath(name).c_str(), false, &error);
    if (gif == nullptr) {
        Fail(name + ": " + GifErrorString(error));
    }
    // A GIF colour table holds a power of two entries, at least 2; for example, 9 colours give 16
    // and 6 give 8, with the padding left black.
    int tableSize = 2;
    while (tableSize < static_cast<int>(palette.size())) {
        tableSize *= 2;
    }
    std::vector<GifColorType> colours(static_cast<size_t>(tableSize), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i) {
        colours[i] = GifColorType{palette[i].R, palette[i].G, palette[i].B};
    }
    ColorMapObject* map = GifMakeMapObject(tableSize, colours.data());
    // Sets the version header from the flag.
    EGifSetGifVersion(gif, gif89);
    // The colour resolution is 8 bits and the background is index 0; the global table is the map
    // built above.
    CheckGif(EGifPutScreenDesc(gif, width, height, 8, 0, map), gif, name);
    if (loop) {
        // The looping application extension goes before any frame; its sub-block 1 followed by a
        // zero little-endian count means an endless loop.
        const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType repeat[] = {1, 0, 0}; // loop for ever
        CheckGif(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, name);
        CheckGif(EGifPutExtensionBlock(gif, sizeof application, application), gif, name);
        CheckGif(EGifPutExtensionBlock(gif, sizeof repeat, repeat), gif, name);
        CheckGif(EGifPutExtensionTrailer(gif), gif, name);
    }
    for (const TGifFrame& frame : frames) {
        // Only GIF89a files get a graphics control block ahead of each frame, carrying the delay
        // and the transparent index.
        if (gif89) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.DelayTime = frame.DelayCs;
            control.TransparentColor = frame.Transparent;
            GifByteType block[4];
            // Returns the encoded length of the block, which is passed on so the extension's size
            // matches what was written.
            const size_t length = EGifGCBToExtension(&control, block);
            CheckGif(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block), gif, name);
        }
        // A null colour map makes the frame use the global table.
        CheckGif(EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, frame.Interlaced, nullptr),
                 gif, name);
        // The encoder takes the rows in the order the file stores them.
        std::vector<int> rows;
        if (frame.Interlaced) {
            // The four GIF interlace passes; for height 16 the order is 0, 8, then 4, 12, then 2,
            // 6, 10, 14, then the odd rows, giving all 16 rows once each.
            const int starts[4] = {0, 4, 2, 1};
            const int steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = starts[pass]; y < frame.Height; y += steps[pass]) {
                    rows.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < frame.Height; ++y) {
                rows.push_back(y);
            }
        }
        // One reusable buffer for a single row of the frame, filled from Index in the chosen row
        // order.
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        for (int y : rows) {
            for (int x = 0; x < frame.Width; ++x) {
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>(frame.Index(x, y));
            }
            CheckGif(EGifPutLine(gif, line.data(), frame.Width), gif, name);
        }
    }
    // The screen descriptor has taken its own copy of the map, so the local one is released before
    // the file is closed.
    GifFreeMapObject(map);
    // Closing flushes the last compressed data; a failure here still ends the program through
    // Fail.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        Fail(name + ": " + GifErrorString(error));
    }
}

// Helper for a frame covering the whole screen at (0, 0), with no interlace, transparency or
// delay.
TGifFrame WholeFrame(int width, int height, std::function<int(int, int)> index) {
    TGifFrame frame;
    frame.Width = width;
    frame.Height = height;
    frame.Index = std::move(index);
    return frame;
}

// ---- PNG ----------------------------------------------------------------------------------------------

void PngFail(png_structp, png_const_charp message) {
    // libpng error callback; because Fail exits, control never goes back into libpng.
    Fail(std::string("libpng: ") + message);
}

// Warnings are dropped so that only errors stop the run.
void PngWarn(png_structp, png_const_charp) {}

struct TPngLayout {
    int Width = 0;
    int Height = 0;
    // The default layout is 8-bit RGB, three samples per pixel.
    int ColourType = PNG_COLOR_TYPE_RGB;
    int BitDepth = 8;
    bool Interlaced = false;
    std::vector<TRgb> Palette;
    // Alpha values for the first palette entries; entries beyond its length stay opaque.
    std::vector<uint8_t> PaletteAlpha; // tRNS of a palette picture
    // Samples of pixel (x, y), as many as the colour type has channels; 16-bit samples as 0..65535,
    // sub-byte samples as 0..2^depth - 1.
    std::function<std::vector<unsigned>(int, int)> Samples;
};

void WritePng(const std::string& name, const TPngLayout& layout) {
    FILE* file = std::fopen(OutputPath(name).c_str(), "wb");
    if (file == nullptr) {
        Fail(name + ": cannot create");
    }
    // The error and warning callbacks are registered at creation, so any libpng failure from here
    // on goes through Fail.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // Highest zlib level, for smallest files.
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.Width), static_cast<png_uint_32>(layout.Height),
                 layout.BitDepth, layout.ColourType, layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const TRgb& colour : layout.Palette) {
        palette.push_back(png_color{colour.R, colour.G, colour.B});
    }
    // Only palette pictures are given a PLTE chunk; other colour types leave Palette empty.
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!layout.PaletteAlpha.empty()) {
        png_set_tRNS(png, info, layout.PaletteAlpha.data(), static_cast<int>(layout.PaletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    // At depths 1, 2 and 4 libpng packs the one-sample-per-byte rows into bits itself.
    if (layout.BitDepth < 8) {
        png_set_packing(png); // rows below hold one sample per byte
    }

    // Rows as the encoder takes them: one byte per sample at depth 8 and below, two (big-endian) at 16.
    const int bytesPerSample = layout.BitDepth == 16 ? 2 : 1;
    // Every row is built before writing, because png_write_image takes the whole image at once.
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(layout.Height));
    for (int y = 0; y < layout.Height; ++y) {
        std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < layout.Width; ++x) {
            for (unsigned sample : layout.Samples(x, y)) {
                // 16-bit samples go high byte first, as PNG stores them; for example, 65535
                // becomes FF FF.
                if (bytesPerSample == 2) {
                    row.push_back(static_cast<uint8_t>(sample >> 8));
                }
                row.push_back(static_cast<uint8_t>(sample & 0xFF));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    // For Adam7 this lets libpng pull each pass's pixels out of the full rows; without interlace
    // it is a single pass.
    png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    // Frees both the write and info structures; the FILE is closed separately after this.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// ---- JPEG ---------------------------------------------------------------------------------------------

struct TJpegLayout {
    int Width = 0;
    int Height = 0;
    // libjpeg quality scale, 1..100.
    int Quality = 85;
    bool Progressive = false;
    bool Jfif = true;
    std::vector<uint8_t> App1; // written right after SOI when Jfif is off
    // Also decides the component count below, where grayscale has 1, CMYK 4 and anything else 3.
    J_COLOR_SPACE InputSpace = JCS_RGB;
    std::function<std::vector<uint8_t>(int, int)> Samples;
};

void WriteJpeg(const std::string& name, const TJpegLayout& layout) {
    FILE* file = std::fopen(OutputPath(name).c_str(), "wb");
    if (file == nullptr) {
        Fail(name + ": cannot create");
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error); // the default error exit ends the program with the library's text
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(layout.Width);
    info.image_height = static_cast<JDIMENSION>(layout.Height);
    // The input colour space must be set before jpeg_set_defaults, which derives the output colour
    // space and component settings from it.
    info.in_color_space = layout.InputSpace;
    info.input_components = layout.InputSpace == JCS_GRAYSCALE ? 1 : layout.InputSpace == JCS_CMYK ? 4 : 3;
    jpeg_set_defaults(&info);
    // For CMYK the output is kept as CMYK rather than converted, by overriding the colour space
    // chosen by the defaults.
    if (layout.InputSpace == JCS_CMYK) {
        jpeg_set_colorspace(&info, JCS_CMYK); // with the Adobe APP14 marker, as Photoshop writes it
    }
    // TRUE limits quantisation values to the 8-bit range of baseline JPEG.
    jpeg_set_quality(&info, layout.Quality, TRUE);
    if (layout.Progressive) {
        // Replaces the single scan with the library's standard progressive scan script.
        jpeg_simple_progression(&info);
    }
    // Set after the defaults and the colour-space override, because both of those choose the JFIF
    // flag themselves.
    info.write_JFIF_header = layout.Jfif ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // Extra markers are allowed only after jpeg_start_compress and before the first scanline,
    // which puts this APP1 right after the headers written at start.
    if (!layout.App1.empty()) {
        jpeg_write_marker(&info, JPEG_APP0 + 1, layout.App1.data(), static_cast<unsigned>(layout.App1.size()));
    }
    std::vector<uint8_t> row;
    // One scanline per call, with the row buffer reused; Samples must return input_components
    // bytes per pixel.
    for (int y = 0; y < layout.Height; ++y) {
        row.clear();
        for (int x = 0; x < layout.Width; ++x) {
            for (uint8_t sample : layout.Samples(x, y)) {
                row.push_back(sample);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Writes the last data and the EOI marker before the object and the FILE are released.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// Turns a colour into the three RGB samples that WriteJpeg expects.
std::vector<uint8_t> Bytes(TRgb colour) {
    return {colour.R, colour.G, colour.B};
}

// A minimal Exif block: the TIFF header and one IFD holding Orientation = 1.
std::vector<uint8_t> ExifSegment() {
    return {'E',  'x',  'i',  'f',  0,    0,                               // Exif identifier
            'I',  'I',  0x2A, 0x00, 0x08, 0, 0, 0,                         // little-endian TIFF, IFD0 at 8
            0x01, 0x00,                                                    // one entry
            0x12, 0x01, 0x03, 0x00, 0x01, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, // Orientation, SHORT, 1
            0,    0,    0,    0};                                          // no next IFD
}

// ---- the pictures -------------------------------------------------------------------------------------

void MakeTestPictures() {
    const std::vector<TRgb> palette16 = Palette16Table();

    // Diagonal stripes of 4×4 blocks running through all sixteen palette entries; with no
    // extension block the file stays GIF87a.
    WriteGif("gif87a_32x24.gif", 32, 24, palette16,
             {WholeFrame(32, 24, [](int x, int y) { return (x / 4 + y / 4) % 16; })}, false, false);

    // A 24×16 interlaced frame at (8, 6) on a 40×30 screen, so the screen around it is not covered
    // by any frame, and index 0 is transparent.
    TGifFrame framed;
    framed.Left = 8;
    framed.Top = 6;
    framed.Width = 24;
    framed.Height = 16;
    framed.Interlaced = true;
    framed.Transparent = 0;
    framed.Index = [](int x, int y) { return (x + 2 * y) % 16; };
    WriteGif("gif89a_transparent_40x30.gif", 40, 30, palette16, {framed}, true, false);

    std::vector<TGifFrame> rings;
    for (int f = 0; f < 3; ++f) {
        // Square rings around (24, 24), measured as the larger of the x and y distances; each
        // frame moves the colours on by 5 entries.
        TGifFrame frame = WholeFrame(48, 48, [f](int x, int y) {
            const int distance = std::max(std::abs(x - 24), std::abs(y - 24));
            return (distance / 4 + 5 * f) % 16;
        });
        // 25 hundredths of a second per frame, looped forever by the extension.
        frame.DelayCs = 25;
        rings.push_back(frame);
    }
    WriteGif("gif_animated_48x48.gif", 48, 48, palette16, rings, true, true);

    TPngLayout palettePng;
    palettePng.Width = 64;
    palettePng.Height = 48;
    palettePng.ColourType = PNG_COLOR_TYPE_PALETTE;
    palettePng.BitDepth = 4;
    // Twelve colours at 4 bits per index; the formula gives values 0..11 only.
    palettePng.Palette.assign(palette16.begin(), palette16.begin() + 12);
    // Entry 0 is fully transparent, entry 1 half transparent, and the other ten are opaque.
    palettePng.PaletteAlpha = {0, 128};
    palettePng.Samples = [](int x, int y) {
        return std::vector<unsigned>{static_cast<unsigned>((x / 8 + 3 * (y / 8)) % 12)};
    };
    WritePng("png_palette_64x48.png", palettePng);

    TPngLayout rgbPng;
    rgbPng.Width = 64;
    rgbPng.Height = 64;
    rgbPng.Samples = [](int x, int y) {
        // Largest values are 252 for red and green; blue falls from 255 to 3 at (63, 63).
        return std::vector<unsigned>{static_cast<unsigned>(4 * x), static_cast<unsigned>(4 * y),
                                     static_cast<unsigned>(255 - 2 * (x + y))};
    };
    WritePng("png_rgb_64x64.png", rgbPng);

    TPngLayout rgbaPng;
    rgbaPng.Width = 48;
    rgbaPng.Height = 48;
    rgbaPng.ColourType = PNG_COLOR_TYPE_RGBA;
    rgbaPng.Samples = [](int x, int y) {
        // Alpha falls with y, from 255 in the top row to 20 in the bottom row at y = 47.
        return std::vector<unsigned>{static_cast<unsigned>(5 * x), static_cast<unsigned>(5 * y), 200,
                                     static_cast<unsigned>(255 - 5 * y)};
    };
    WritePng("png_rgba_48x48.png", rgbaPng);

    TPngLayout interlacedPng;
    interlacedPng.Width = 50;
    interlacedPng.Height = 40;
    interlacedPng.BitDepth = 16;
    interlacedPng.Interlaced = true;
    interlacedPng.Samples = [](int x, int y) {
        // Multiplying by 257 maps 0..255 onto 0..65535, so 255 becomes 65535.
        return std::vector<unsigned>{257u * static_cast<unsigned>(5 * x), 257u * static_cast<unsigned>(6 * y),
                                     257u * static_cast<unsigned>((x * y) % 256)};
    };
    WritePng("png_interlaced_50x40.png", interlacedPng);

    TPngLayout greyPng;
    greyPng.Width = 20;
    greyPng.Height = 20;
    greyPng.ColourType = PNG_COLOR_TYPE_GRAY;
    greyPng.BitDepth = 2;
    // Four grey levels in 5×5 blocks, stored at two bits per sample.
    greyPng.Samples = [](int x, int y) { return std::vector<unsigned>{static_cast<unsigned>((x / 5 + y / 5) % 4)}; };
    WritePng("png_grey_2bit_20x20.png", greyPng);

    // Colour bars over a gradient.
    static const TRgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                 {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    TJpegLayout baseline;
    baseline.Width = 240;
    baseline.Height = 320;
    baseline.Samples = [](int x, int y) {
        if (y < 160) {
            // Eight bars 30 pixels wide across the 240-pixel width, so x / 30 runs 0..7.
            return Bytes(bars[x / 30]);
        }
        // Lower half: red follows x and green follows y - 160, each reaching 255 at the last
        // column or row.
        return Bytes({Clamp(x * 255.0 / 239), Clamp((y - 160) * 255.0 / 159), 128});
    };
    WriteJpeg("jpeg_baseline_240x320.jpg", baseline);

    TJpegLayout progressive;
    progressive.Width = 120;
    progressive.Height = 90;
    progressive.Progressive = true;
    progressive.Samples = [](int x, int y) { return Bytes(Hue((x + y) / 210.0)); };
    WriteJpeg("jpeg_progressive_120x90.jpg", progressive);

    TJpegLayout exif;
    exif.Width = 64;
    exif.Height = 48;
    exif.Jfif = false;
    exif.App1 = ExifSegment();
    // A JPEG without JFIF but with the Exif APP1 segment; red and green values stay within the
    // clamped range.
    exif.Samples = [](int x, int y) { return Bytes({Clamp(x * 4.0), 96, Clamp(y * 5.0)}); };
    WriteJpeg("jpeg_exif_64x48.jpg", exif);

    TJpegLayout grey;
    grey.Width = 40;
    grey.Height = 40;
    grey.InputSpace = JCS_GRAYSCALE;
    grey.Samples = [](int x, int y) {
        // Four 20×20 quadrants of grey 0, 85, 170 and 255.
        return std::vector<uint8_t>{static_cast<uint8_t>(85 * (x / 20 + 2 * (y / 20)))};
    };
    WriteJpeg("jpeg_grey_40x40.jpg", grey);

    // Inks stored inverted (255 - ink), as Adobe's CMYK JPEGs hold them: left half pure cyan, right half
    // half-strength black.
    TJpegLayout cmyk;
    cmyk.Width = 32;
    cmyk.Height = 32;
    cmyk.InputSpace = JCS_CMYK;
    cmyk.Jfif = false;
    // Each pixel gives C, M, Y, K in the stored form, so 255 means no ink.
    cmyk.Samples = [](int x, int) {
        return x < 16 ? std::vector<uint8_t>{0, 255, 255, 255} : std::vector<uint8_t>{255, 255, 255, 127};
    };
    WriteJpeg("jpeg_cmyk_32x32.jpg", cmyk);
}

// A dozen colourful pictures for the demo flash file.
void MakeDemoPictures() {
    TPngLayout star;
    star.Width = 16;
    star.Height = 16;
    star.ColourType = PNG_COLOR_TYPE_RGBA;
    star.Samples = [](int x, int y) {
        // The centre is 7.5 so the 16×16 star is symmetric.
        const double dx = x - 7.5, dy = y - 7.5;
        const double radius = std::sqrt(dx * dx + dy * dy);
        // Five lobes whose edge moves between 2.5 and 7.5 pixels from the centre; pixels beyond it
        // get alpha 0.
        const double reach = 5.0 + 2.5 * std::cos(5 * std::atan2(dy, dx));
        const TRgb colour = Hue(radius / 16.0 + 0.1);
        return std::vector<unsigned>{colour.R, colour.G, colour.B, radius <= reach ? 255u : 0u};
    };
    WritePng("demo_01_star_16x16.png", star);

    // Index = 4 × (6-pixel checker parity) + (12-pixel diagonal band mod 4), giving 0..7 in the
    // eight-hue table.
    WriteGif("demo_02_checker_24x24.gif", 24, 24, HueTable(8),
             {WholeFrame(24, 24, [](int x, int y) { return ((x / 6 + y / 6) % 2) * 4 + (x / 12 + y / 12) % 4; })},
             false, false);

    TJpegLayout sunset;
    sunset.Width = 32;
    sunset.Height = 32;
    sunset.Samples = [](int x, int y) {
        const double dx = x - 16, dy = y - 22;
        // Sun disc of radius 8 centred at (16, 22), cut off at the waterline y = 24.
        if (dx * dx + dy * dy < 64 && y < 24) {
            return Bytes({255, 220, 40});
        }
        if (y >= 24) {
            // Below the waterline the blue rises from 120 to 148 at row 31.
            return Bytes({20, 40, Clamp(120 + 4 * (y - 24))});
        }
        return Bytes({Clamp(255 - 2 * y), Clamp(60 + 4 * y), Clamp(160 - 3 * y)});
    };
    WriteJpeg("demo_03_sunset_32x32.jpg", sunset);

    TPngLayout rings;
    rings.Width = 48;
    rings.Height = 48;
    rings.ColourType = PNG_COLOR_TYPE_PALETTE;
    rings.BitDepth = 4;
    rings.Palette = HueTable(12);
    rings.Samples = [](int x, int y) {
        const double dx = x - 23.5, dy = y - 23.5;
        return std::vector<unsigned>{static_cast<unsigned>(std::sqrt(dx * dx + dy * dy) / 3) % 12};
    };
    WritePng("demo_04_rings_48x48.png", rings);

    std::vector<TGifFrame> spinner;
    for (int f = 0; f < 4; ++f) {
        TGifFrame frame = WholeFrame(64, 64, [f](int x, int y) {
            const double dx = x - 31.5, dy = y - 31.5;
            const double radius = std::sqrt(dx * dx + dy * dy);
            // Index 0, the dark first palette entry, fills everything outside the ring between
            // radius 12 and 30.
            if (radius > 30 || radius < 12) {
                return 0;
            }
            // atan2 over 2π plus 0.5 lies in [0, 1]; each frame adds a quarter turn, so the eight
            // sectors move by two per frame.
            const double turn = std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5 + f / 4.0;
            // Trace for f = 1 at angle 0: turn is 0.75, turn × 8 is 6, and the index is 7.
            return 1 + static_cast<int>(turn * 8) % 8;
        });
        frame.DelayCs = 10;
        spinner.push_back(frame);
    }
    // Background colour plus eight hues gives nine entries, padded to a 16-entry table.
    std::vector<TRgb> spinnerPalette = {{16, 16, 32}};
    for (const TRgb& colour : HueTable(8)) {
        spinnerPalette.push_back(colour);
    }
    WriteGif("demo_05_spinner_64x64.gif", 64, 64, spinnerPalette, spinner, true, true);

    TJpegLayout waves;
    waves.Width = 96;
    waves.Height = 64;
    waves.Samples = [](int x, int y) {
        // The waterline swings 10 pixels either side of row 32.
        const double wave = 32 + 10 * std::sin(x / 8.0);
        return y < wave ? Bytes({Clamp(120 + y * 2), Clamp(190 + y), 255})
                        : Bytes({0, Clamp(90 + 40 * std::sin((x + y) / 6.0)), Clamp(160 - y)});
    };
    WriteJpeg("demo_06_waves_96x64.jpg", waves);

    TPngLayout tiles;
    tiles.Width = 120;
    tiles.Height = 160;
    tiles.ColourType = PNG_COLOR_TYPE_PALETTE;
    // Indices 0..23 are hues and index 24, added next, is white for the grid lines.
    tiles.Palette = HueTable(24);
    tiles.Palette.push_back({255, 255, 255});
    tiles.Samples = [](int x, int y) {
        // Every twentieth row and column is a white line.
        if (x % 20 == 0 || y % 20 == 0) {
            return std::vector<unsigned>{24};
        }
        return std::vector<unsigned>{static_cast<unsigned>((x / 20) * 3 + (y / 20) * 2) % 24};
    };
    WritePng("demo_07_tiles_120x160.png", tiles);

    WriteGif("demo_08_plasma_128x128.gif", 128, 128, HueTable(64),
             {WholeFrame(128, 128,
                         [](int x, int y) {
                             const double value = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0);
                             // The three sines sum to the range -3..3, mapped onto 0..63; 63.99
                             // keeps a sum of 3.0 at index 63.
                             return static_cast<int>((value + 3.0) / 6.0 * 63.99);
                         })},
             false, false);

    TJpegLayout sky;
    sky.Width = 176;
    sky.Height = 220;
    sky.Samples = [](int x, int y) {
        const double dx = x - 130, dy = y - 50;
        // Sun of radius 20 at (130, 50).
        if (dx * dx + dy * dy < 400) {
            return Bytes({255, 240, 120});
        }
        // Hills start where y passes a line that waves 10 pixels about row 170.
        if (y > 170 + 10 * std::sin(x / 20.0)) {
            return Bytes({40, Clamp(140 + (y - 170)), 50});
        }
        return Bytes({Clamp(60 + y / 2), Clamp(120 + y / 3), 240});
    };
    WriteJpeg("demo_09_sky_176x220.jpg", sky);

    TPngLayout bars;
    bars.Width = 128;
    bars.Height = 96;
    bars.Samples = [](int x, int y) {
        const TRgb colour = Hue(x / 128.0);
        // Brightness falls with y, from 1 in the top row to about 0.26 in the bottom row (y = 95).
        const double shade = 1.0 - y / 128.0;
        return std::vector<unsigned>{Clamp(colour.R * shade), Clamp(colour.G * shade), Clamp(colour.B * shade)};
    };
    WritePng("demo_10_bars_128x96.png", bars);

    WriteGif("demo_11_stripes_80x80.gif", 80, 80, HueTable(6),
             {WholeFrame(80, 80, [](int x, int y) { return ((x + y) / 10) % 6; })}, false, false);

    TJpegLayout landscape;
    landscape.Width = 240;
    landscape.Height = 320;
    landscape.Samples = [](int x, int y) {
        // Hill line about row 200, moved by two sines by up to 45 pixels.
        const double hill = 200 + 30 * std::sin(x / 30.0) + 15 * std::sin(x / 11.0);
        if (y < hill) {
            const double dx = x - 60, dy = y - 80;
            // Sun of radius 30 at (60, 80), drawn only above the hill line.
            if (dx * dx + dy * dy < 900) {
                return Bytes({255, 200, 60});
            }
            return Bytes({Clamp(90 + y / 3), Clamp(150 + y / 4), 250});
        }
        return Bytes({Clamp(60 + (y - 200) / 2), Clamp(160 - (y - 200) / 3), 60});
    };
    WriteJpeg("demo_12_landscape_240x320.jpg", landscape);
}

} // namespace

int main(int argc, char** argv) {
    // Only the output folder is taken; it must already exist, since each writer fails when it
    // cannot create its file.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_pictures <output folder>\n");
        return 2;
    }
    OutputFolder = argv[1];
    // The test pictures come first, then the demo set, all in the same folder; the first failure
    // ends the run.
    MakeTestPictures();
    MakeDemoPictures();
    return 0;
}
