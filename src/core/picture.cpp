#include "core/picture.hpp"

#include "core/errors.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gif_lib.h>
#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace tessaro {
namespace {

// libpng and libjpeg report failures by longjmp. Each setjmp sits in a small plain function whose frame and
// callees hold only trivially destructible data; the message is copied into a char buffer there, and the
// C++ exception is thrown only after that function has returned.
constexpr size_t MessageCapacity = 256;
static_assert(MessageCapacity >= JMSG_LENGTH_MAX);

void CopyMessage(char* target, const char* text) {
    std::snprintf(target, MessageCapacity, "%s", text != nullptr ? text : "");
}

// Empty and oversized pictures are refused on the header's numbers, before any pixel buffer exists.
void CheckDecodeSize(uint64_t width, uint64_t height) {
    const std::string dimensions = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width == 0 || height == 0) {
        throw TDecodeError("Picture is empty: " + dimensions);
    }
    if (width > MaxPictureRgbaBytes / 4 / height) {
        throw TDecodeError("Picture too large: " + dimensions);
    }
}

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

TPicture DecodeGif(std::span<const uint8_t> bytes) {
    const TPictureSize screen = ReadGifScreen(bytes);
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
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
        ThrowGifError(D_GIF_ERR_NO_COLOR_MAP);
    }

    TPicture picture;
    picture.Width = screen.Width;
    picture.Height = screen.Height;
    picture.Rgba.assign(static_cast<size_t>(screen.Width) * static_cast<size_t>(screen.Height) * 4, 0);
    if (frame.Width <= 0 || frame.Height <= 0) {
        return picture;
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
        if (!visible(row)) {
            continue;
        }
        uint8_t* target =
            picture.Rgba.data() + (static_cast<size_t>(frame.Top + row) * static_cast<size_t>(screen.Width) +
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
    return picture;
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
            png_read_row(png, job->Pixels + static_cast<size_t>(row) * stride, nullptr);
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

TPicture DecodePng(std::span<const uint8_t> bytes) {
    TPngReader reader(bytes, false);
    if (!PngRunInfo(&reader.Job)) {
        throw TDecodeError(reader.Job.Message);
    }
    TPicture picture;
    const TPictureSize size = reader.Size();
    CheckDecodeSize(static_cast<uint64_t>(size.Width), static_cast<uint64_t>(size.Height));
    picture.Width = size.Width;
    picture.Height = size.Height;
    picture.Rgba.assign(static_cast<size_t>(size.Width) * static_cast<size_t>(size.Height) * 4, 0);
    reader.Job.Pixels = picture.Rgba.data();
    if (!PngRunPixels(&reader.Job)) {
        throw TDecodeError(reader.Job.Message);
    }
    return picture;
}

// ---- JPEG ---------------------------------------------------------------------------------------------

struct TJpegError {
    jpeg_error_mgr Manager; // first, so the library's pointer to it is a pointer to the whole
    std::jmp_buf Jump;
    char Message[MessageCapacity];
};

struct TJpegJob {
    jpeg_decompress_struct Info;
    TJpegError Error;
    const uint8_t* Data;
    size_t Size;
    uint8_t* Pixels;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Jump, 1);
}

// The memory source answers running out of data with a warning and a made-up end of picture; a cut picture
// must fail rather than show grey rows, so that warning ends the decode.
void JpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0) {
        if (info->err->msg_code == JWRN_JPEG_EOF) {
            JpegErrorExit(info);
        }
        ++info->err->num_warnings;
    }
}

void JpegOutputMessage(j_common_ptr) {}

bool JpegRunHeader(TJpegJob* job) {
    if (setjmp(job->Error.Jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&job->Info);
    jpeg_mem_src(&job->Info, job->Data, static_cast<unsigned long>(job->Size));
    jpeg_read_header(&job->Info, TRUE);
    return true;
}

// One decoded row, 1, 3 or 4 bytes a pixel at the row's start, spread to RGBA in place (backwards, so no
// pixel is overwritten before it is read).
void JpegRowToRgba(uint8_t* row, size_t width, int components, bool invertedCmyk) {
    if (components == 4) {
        for (size_t x = 0; x < width; ++x) {
            uint8_t* pixel = row + x * 4;
            unsigned c = pixel[0], m = pixel[1], y = pixel[2], k = pixel[3];
            if (!invertedCmyk) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            pixel[0] = static_cast<uint8_t>(c * k / 255);
            pixel[1] = static_cast<uint8_t>(m * k / 255);
            pixel[2] = static_cast<uint8_t>(y * k / 255);
            pixel[3] = 0xFF;
        }
        return;
    }
    for (size_t x = width; x-- > 0;) {
        const uint8_t* source = row + x * static_cast<size_t>(components);
        const uint8_t red = source[0];
        const uint8_t green = components == 3 ? source[1] : red;
        const uint8_t blue = components == 3 ? source[2] : red;
        uint8_t* pixel = row + x * 4;
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
        pixel[3] = 0xFF;
    }
}

void JpegReadPixels(TJpegJob* job) {
    j_decompress_ptr info = &job->Info;
    switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
        info->out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info->out_color_space = JCS_CMYK;
        break;
    default:
        info->out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(info);
    // Photoshop, the usual writer of CMYK JPEGs, stores the inks inverted and marks its files with Adobe APP14.
    const bool invertedCmyk = info->saw_Adobe_marker != 0;
    const size_t stride = static_cast<size_t>(info->output_width) * 4;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = job->Pixels + static_cast<size_t>(info->output_scanline) * stride;
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            ERREXIT(info, JERR_INPUT_EOF);
        }
        JpegRowToRgba(row, info->output_width, info->output_components, invertedCmyk);
    }
    jpeg_finish_decompress(info);
}

bool JpegRunPixels(TJpegJob* job) {
    if (setjmp(job->Error.Jump) != 0) {
        return false;
    }
    JpegReadPixels(job);
    return true;
}

// Owns the decompressor in the C++ frame, outside every setjmp region.
struct TJpegReader {
    TJpegJob Job{};

    explicit TJpegReader(std::span<const uint8_t> bytes) {
        Job.Data = bytes.data();
        Job.Size = bytes.size();
        Job.Info.err = jpeg_std_error(&Job.Error.Manager);
        Job.Error.Manager.error_exit = JpegErrorExit;
        Job.Error.Manager.emit_message = JpegEmitMessage;
        Job.Error.Manager.output_message = JpegOutputMessage;
    }
    TJpegReader(const TJpegReader&) = delete;
    TJpegReader& operator=(const TJpegReader&) = delete;
    // Safe on a decompressor that was never created: it frees nothing then.
    ~TJpegReader() { jpeg_destroy_decompress(&Job.Info); }

    void ReadHeader() {
        if (!JpegRunHeader(&Job)) {
            throw TDecodeError(Job.Error.Message);
        }
    }
};

TPictureSize ReadJpegSize(std::span<const uint8_t> bytes) {
    TJpegReader reader(bytes);
    reader.ReadHeader();
    return {static_cast<int32_t>(reader.Job.Info.image_width), static_cast<int32_t>(reader.Job.Info.image_height)};
}

TPicture DecodeJpeg(std::span<const uint8_t> bytes) {
    TJpegReader reader(bytes);
    reader.ReadHeader();
    const jpeg_decompress_struct& info = reader.Job.Info;
    CheckDecodeSize(info.image_width, info.image_height);
    TPicture picture;
    picture.Width = static_cast<int32_t>(info.image_width);
    picture.Height = static_cast<int32_t>(info.image_height);
    picture.Rgba.assign(static_cast<size_t>(info.image_width) * info.image_height * 4, 0);
    reader.Job.Pixels = picture.Rgba.data();
    if (!JpegRunPixels(&reader.Job)) {
        throw TDecodeError(reader.Job.Error.Message);
    }
    return picture;
}

} // namespace

TPictureSize ReadPictureSize(TPictureFormat format, std::span<const uint8_t> bytes) {
    switch (format) {
    case TPictureFormat::Gif:
        return ReadGifScreen(bytes);
    case TPictureFormat::Png:
        return ReadPngSize(bytes);
    case TPictureFormat::Jpeg:
        return ReadJpegSize(bytes);
    }
    throw TDecodeError("Unknown picture format");
}

TPicture DecodePicture(TPictureFormat format, std::span<const uint8_t> bytes) {
    switch (format) {
    case TPictureFormat::Gif:
        return DecodeGif(bytes);
    case TPictureFormat::Png:
        return DecodePng(bytes);
    case TPictureFormat::Jpeg:
        return DecodeJpeg(bytes);
    }
    throw TDecodeError("Unknown picture format");
}

} // namespace tessaro
