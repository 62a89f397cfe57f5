#include "core/format/picture.hpp"

#include "core/io/errors.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <png.h>

#include "core/format/picture_codec.hpp"

namespace tessaro {
namespace picture_codec {

void CopyMessage(char* target, const char* text) {
    std::snprintf(target, MessageCapacity, "%s", text != nullptr ? text : "");
}

void CheckDecodeSize(uint64_t width, uint64_t height) {
    const std::string dimensions = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width == 0 || height == 0) {
        throw TDecodeError("Picture is empty: " + dimensions);
    }
    if (width > MaxPictureRgbaBytes / 4 / height) {
        throw TDecodeError("Picture too large: " + dimensions);
    }
}

} // namespace picture_codec

namespace {

using namespace picture_codec;

// ---- GIF ----------------------------------------------------------------------------------------------

struct TGifReader {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;
};

// giflib treats a short count as a read failure, so clamping at the end is all that truncation needs.
int GifReadData(GifFileType* gif, GifByteType* target, int count) {
    auto* reader = static_cast<TGifReader*>(gif->UserData);
    if (count <= 0) {
        return 0;
    }
    const size_t taken = std::min(static_cast<size_t>(count), reader->Size - reader->Position);
    if (taken > 0) {
        std::memcpy(target, reader->Data + reader->Position, taken);
    }
    reader->Position += taken;
    return static_cast<int>(taken);
}

[[noreturn]] void ThrowGifError(int code) {
    const char* text = GifErrorString(code);
    throw TDecodeError(text != nullptr ? text : "Unknown GIF error");
}

struct TGifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using TGifHandle = std::unique_ptr<GifFileType, TGifCloser>;

// The screen descriptor read directly: the list asks for the size of every resource, and DGifOpen would
// allocate for each. The checks and messages are those of DGifOpen, with the full six-byte stamp required.
TPictureSize ReadGifScreen(std::span<const uint8_t> bytes) {
    constexpr size_t StampLength = 6;
    constexpr size_t ScreenEnd = 13;
    if (bytes.size() < StampLength) {
        ThrowGifError(D_GIF_ERR_READ_FAILED);
    }
    if (std::memcmp(bytes.data(), "GIF87a", StampLength) != 0 &&
        std::memcmp(bytes.data(), "GIF89a", StampLength) != 0) {
        ThrowGifError(D_GIF_ERR_NOT_GIF_FILE);
    }
    if (bytes.size() < ScreenEnd) {
        ThrowGifError(D_GIF_ERR_READ_FAILED);
    }
    const uint8_t flags = bytes[10];
    if ((flags & 0x80) != 0) {
        const size_t tableBytes = size_t{3} << ((flags & 0x07) + 1);
        if (bytes.size() - ScreenEnd < tableBytes) {
            ThrowGifError(D_GIF_ERR_READ_FAILED);
        }
    }
    return {bytes[6] | (bytes[7] << 8), bytes[8] | (bytes[9] << 8)};
}

bool EmptyScreen(const TPictureSize& screen) {
    return screen.Width == 0 || screen.Height == 0;
}

// The size of the first frame, found by stepping over the colour table and the extensions before it. Pictures
// in the wild with an empty logical screen show, in the common viewers, as their first frame at the top-left corner.
TPictureSize ReadGifFirstFrameSize(std::span<const uint8_t> bytes) {
    const uint8_t flags = bytes[10];
    size_t at = 13 + ((flags & 0x80) != 0 ? size_t{3} << ((flags & 0x07) + 1) : 0);
    auto need = [&](size_t count) {
        if (at > bytes.size() || bytes.size() - at < count) {
            ThrowGifError(D_GIF_ERR_READ_FAILED);
        }
    };
    for (;;) {
        need(1);
        const uint8_t record = bytes[at++];
        if (record == 0x2C) {
            need(8);
            return {bytes[at + 4] | (bytes[at + 5] << 8), bytes[at + 6] | (bytes[at + 7] << 8)};
        }
        if (record == 0x3B) {
            ThrowGifError(D_GIF_ERR_NO_IMAG_DSCR);
        }
        if (record != 0x21) {
            ThrowGifError(D_GIF_ERR_WRONG_RECORD);
        }
        need(1);
        ++at; // the extension's label, then its sub-blocks up to the empty one
        for (;;) {
            need(1);
            const uint8_t length = bytes[at++];
            if (length == 0) {
                break;
            }
            need(length);
            at += length;
        }
    }
}

// The size the picture shows at: its logical screen, or its first frame when the screen is empty.
TPictureSize ReadGifSize(std::span<const uint8_t> bytes) {
    const TPictureSize screen = ReadGifScreen(bytes);
    return EmptyScreen(screen) ? ReadGifFirstFrameSize(bytes) : screen;
}

// Rows of a frame in the order the file stores them.
std::vector<int32_t> GifRowOrder(int32_t height, bool interlaced) {
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int32_t row = 0; row < height; ++row) {
            order.push_back(row);
        }
        return order;
    }
    constexpr int32_t starts[4] = {0, 4, 2, 1};
    constexpr int32_t steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int32_t row = starts[pass]; row < height; row += steps[pass]) {
            order.push_back(row);
        }
    }
    return order;
}

// The first frame composed onto the screen in `picture`; with no picture the frame's rows are decoded into one
// row and dropped, so a check costs the frame's data and never the screen's size.
void DecodeGif(std::span<const uint8_t> bytes, TPicture* picture) {
    const bool frameIsScreen = EmptyScreen(ReadGifScreen(bytes));
    const TPictureSize screen = ReadGifSize(bytes);
    CheckDecodeSize(static_cast<uint64_t>(screen.Width), static_cast<uint64_t>(screen.Height));

    TGifReader reader{bytes.data(), bytes.size(), 0};
    int openError = 0;
    TGifHandle gif(DGifOpen(&reader, GifReadData, &openError));
    if (!gif) {
        ThrowGifError(openError);
    }

    // Find the first image; a graphic control extension before it gives its transparent index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (bool imageFound = false; !imageFound;) {
        GifRecordType recordType = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &recordType) == GIF_ERROR) {
            ThrowGifError(gif->Error);
        }
        switch (recordType) {
        case IMAGE_DESC_RECORD_TYPE:
            imageFound = true;
            break;
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                ThrowGifError(gif->Error);
            }
            GraphicsControlBlock control{};
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                transparent = control.TransparentColor;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    ThrowGifError(gif->Error);
                }
            }
            break;
        }
        case TERMINATE_RECORD_TYPE:
            ThrowGifError(D_GIF_ERR_NO_IMAG_DSCR);
        default:
            ThrowGifError(D_GIF_ERR_WRONG_RECORD);
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        ThrowGifError(gif->Error);
    }
    GifImageDesc frame = gif->Image;
    if (frameIsScreen) {
        // The frame is the screen (its size was read above from the same descriptor), at the top-left corner.
        frame.Left = 0;
        frame.Top = 0;
    }
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
        ThrowGifError(D_GIF_ERR_NO_COLOR_MAP);
    }

    if (picture != nullptr) {
        picture->Width = screen.Width;
        picture->Height = screen.Height;
        picture->Rgba.assign(static_cast<size_t>(screen.Width) * static_cast<size_t>(screen.Height) * 4, 0);
    }
    if (frame.Width <= 0 || frame.Height <= 0) {
        return;
    }

    // Only rows that land on the screen matter; reading stops after the last of them, so a frame far larger
    // than its screen costs no more than the part that shows.
    const std::vector<int32_t> order = GifRowOrder(frame.Height, frame.Interlace);
    auto visible = [&](int32_t row) { return frame.Top + row < screen.Height; };
    size_t lineCount = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (visible(order[k])) {
            lineCount = k + 1;
        }
    }
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    const int32_t visibleWidth = std::max(0, std::min(frame.Width, screen.Width - frame.Left));
    for (size_t k = 0; k < lineCount; ++k) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
            ThrowGifError(gif->Error);
        }
        const int32_t row = order[k];
        if (picture == nullptr || !visible(row)) {
            continue;
        }
        uint8_t* target =
            picture->Rgba.data() + (static_cast<size_t>(frame.Top + row) * static_cast<size_t>(screen.Width) +
                                   static_cast<size_t>(frame.Left)) *
                                      4;
        for (int32_t x = 0; x < visibleWidth; ++x, target += 4) {
            const int index = line[static_cast<size_t>(x)];
            if (index == transparent || index >= colours->ColorCount) {
                continue;
            }
            const GifColorType& colour = colours->Colors[index];
            target[0] = colour.Red;
            target[1] = colour.Green;
            target[2] = colour.Blue;
            target[3] = 0xFF;
        }
    }
}

// ---- PNG ----------------------------------------------------------------------------------------------

struct TPngJob {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;
    bool HeaderOnly = false;
    bool HeaderDone = false;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    uint8_t* Pixels = nullptr;
    bool OneRow = false; // every row into the one row at Pixels (a check keeps no picture)
    char Message[MessageCapacity] = {};
};

void PngReadData(png_structp png, png_bytep target, size_t count) {
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    // A size query ends as soon as IHDR has been read and checked: nothing after it is needed.
    if (job->HeaderOnly && png_get_image_width(png, job->Info) != 0) {
        job->HeaderDone = true;
        png_error(png, "IHDR read");
    }
    if (count > job->Size - job->Position) {
        png_error(png, "Read Error");
    }
    std::memcpy(target, job->Data + job->Position, count);
    job->Position += count;
}

void PngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
    CopyMessage(job->Message, message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool PngRunInfo(TPngJob* job) {
    if (setjmp(png_jmpbuf(job->Png)) != 0) {
        return false;
    }
    png_read_info(job->Png, job->Info);
    return true;
}

// Every colour type and bit depth to 8-bit RGBA; rows go straight into the picture, pass after pass.
void PngReadPixels(TPngJob* job) {
    png_structp png = job->Png;
    png_infop info = job->Info;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (hasTransparency) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_scale_16(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != stride) {
        png_error(png, "Unexpected row layout");
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 row = 0; row < height; ++row) {
            png_read_row(png, job->Pixels + (job->OneRow ? 0 : static_cast<size_t>(row) * stride), nullptr);
        }
    }
}

bool PngRunPixels(TPngJob* job) {
    if (setjmp(png_jmpbuf(job->Png)) != 0) {
        return false;
    }
    PngReadPixels(job);
    return true;
}

// Owns the libpng structures in the C++ frame, outside every setjmp region.
struct TPngReader {
    TPngJob Job;

    TPngReader(std::span<const uint8_t> bytes, bool headerOnly) {
        Job.Data = bytes.data();
        Job.Size = bytes.size();
        Job.HeaderOnly = headerOnly;
        Job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Job, PngError, PngWarning);
        if (Job.Png == nullptr) {
            throw TDecodeError("Cannot create the PNG reader");
        }
        Job.Info = png_create_info_struct(Job.Png);
        if (Job.Info == nullptr) {
            png_destroy_read_struct(&Job.Png, nullptr, nullptr);
            throw TDecodeError("Cannot create the PNG reader");
        }
        png_set_read_fn(Job.Png, &Job, PngReadData);
    }
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;
    ~TPngReader() { png_destroy_read_struct(&Job.Png, &Job.Info, nullptr); }

    TPictureSize Size() const {
        return {static_cast<int32_t>(png_get_image_width(Job.Png, Job.Info)),
                static_cast<int32_t>(png_get_image_height(Job.Png, Job.Info))};
    }
};

TPictureSize ReadPngSize(std::span<const uint8_t> bytes) {
    TPngReader reader(bytes, true);
    if (!PngRunInfo(&reader.Job) && !reader.Job.HeaderDone) {
        throw TDecodeError(reader.Job.Message);
    }
    return reader.Size();
}

// The whole picture into `picture`; with no picture every row goes through one row buffer.
void DecodePng(std::span<const uint8_t> bytes, TPicture* picture) {
    TPngReader reader(bytes, false);
    if (!PngRunInfo(&reader.Job)) {
        throw TDecodeError(reader.Job.Message);
    }
    const TPictureSize size = reader.Size();
    CheckDecodeSize(static_cast<uint64_t>(size.Width), static_cast<uint64_t>(size.Height));
    std::vector<uint8_t> row;
    if (picture != nullptr) {
        picture->Width = size.Width;
        picture->Height = size.Height;
        picture->Rgba.assign(static_cast<size_t>(size.Width) * static_cast<size_t>(size.Height) * 4, 0);
        reader.Job.Pixels = picture->Rgba.data();
    } else {
        row.assign(static_cast<size_t>(size.Width) * 4, 0);
        reader.Job.Pixels = row.data();
        reader.Job.OneRow = true;
    }
    if (!PngRunPixels(&reader.Job)) {
        throw TDecodeError(reader.Job.Message);
    }
}

} // namespace

TPictureSize ReadPictureSize(TPictureFormat format, std::span<const uint8_t> bytes) {
    switch (format) {
    case TPictureFormat::Gif:
        return ReadGifSize(bytes);
    case TPictureFormat::Png:
        return ReadPngSize(bytes);
    case TPictureFormat::Jpeg:
        return ReadJpegSize(bytes);
    }
    throw TDecodeError("Unknown picture format");
}

TPicture DecodePicture(TPictureFormat format, std::span<const uint8_t> bytes) {
    TPicture picture;
    switch (format) {
    case TPictureFormat::Gif:
        DecodeGif(bytes, &picture);
        return picture;
    case TPictureFormat::Png:
        DecodePng(bytes, &picture);
        return picture;
    case TPictureFormat::Jpeg:
        DecodeJpeg(bytes, &picture);
        return picture;
    }
    throw TDecodeError("Unknown picture format");
}

TPicture DecodePictureAtLeast(TPictureFormat format, std::span<const uint8_t> bytes, TPictureSize least) {
    if (format != TPictureFormat::Jpeg) return DecodePicture(format, bytes);
    TPicture picture;
    DecodeJpeg(bytes, &picture, &least);
    return picture;
}

void CheckPicture(TPictureFormat format, std::span<const uint8_t> bytes) {
    switch (format) {
    case TPictureFormat::Gif:
        return DecodeGif(bytes, nullptr);
    case TPictureFormat::Png:
        return DecodePng(bytes, nullptr);
    case TPictureFormat::Jpeg:
        return DecodeJpeg(bytes, nullptr);
    }
    throw TDecodeError("Unknown picture format");
}

} // namespace tessaro
