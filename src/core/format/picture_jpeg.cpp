// JPEG pictures through libjpeg, with the decoder's work bounded: a cap on the scans, every warning about
// corrupt data taken as a failure, and the decoder's own working memory counted within the picture cap.
#include "core/io/errors.hpp"
#include "core/format/picture_codec.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace tessaro::picture_codec {
namespace {

static_assert(MessageCapacity >= JMSG_LENGTH_MAX);

struct TJpegError {
    jpeg_error_mgr Manager; // first, so the library's pointer to it is a pointer to the whole
    std::jmp_buf Jump;
    char Message[MessageCapacity];
};

struct TJpegJob {
    jpeg_decompress_struct Info;
    TJpegError Error;
    jpeg_progress_mgr Progress;
    const uint8_t* Data;
    size_t Size;
    bool OneRow;        // a check: every row into one buffer
    unsigned Reduction; // the inverse transform makes 1/Reduction of the size each way: 1, 2, 4 or 8
    long MemoryLimit;   // for the decoder's own buffers: what the picture cap leaves beside the pixels
};

[[noreturn]] void JpegFail(j_common_ptr info, const char* text) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    CopyMessage(error->Message, text);
    std::longjmp(error->Jump, 1);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (info->err->msg_code == JERR_NO_BACKING_STORE) {
        // The decoder wanted more working memory than the limit leaves (a progressive picture keeps all its
        // coefficients); it would otherwise spill to a backing store, which this build has not.
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        char text[MessageCapacity];
        std::snprintf(text, sizeof text, "Picture too large: %u x %u pixels need more than %llu MiB to decode",
                      decompress->image_width, decompress->image_height,
                      static_cast<unsigned long long>(MaxPictureRgbaBytes >> 20));
        JpegFail(info, text);
    }
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Jump, 1);
}

// Every warning is about damaged data ("Corrupt JPEG data: ...", a made-up end of picture when the bytes run
// out, an odd progression): the decoder would go on and show made-up pixels, so the decode ends instead.
void JpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0) {
        JpegErrorExit(info);
    }
}

void JpegOutputMessage(j_common_ptr) {}

// Called before each piece of input is taken in; a scan over the cap is refused before it is decoded.
void JpegProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxJpegScans) {
        char text[MessageCapacity];
        std::snprintf(text, sizeof text, "Too many scans in the JPEG picture: more than %d", MaxJpegScans);
        JpegFail(info, text);
    }
}

bool JpegRunHeader(TJpegJob* job) {
    if (setjmp(job->Error.Jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&job->Info);
    job->Info.progress = &job->Progress;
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

// Sets the output up and starts the decode: a progressive picture is taken in whole here, all its scans, so
// most damage is found before any pixel buffer exists.
void JpegStart(TJpegJob* job) {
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
    if (job->Reduction > 1) {
        // Every coefficient is still decoded, and every bit of damage found; only the inverse transform is
        // cut down (to one value a block at an eighth).
        info->scale_num = 1;
        info->scale_denom = job->Reduction;
    }
    info->mem->max_memory_to_use = job->MemoryLimit;
    jpeg_start_decompress(info);
}

bool JpegRunStart(TJpegJob* job) {
    if (setjmp(job->Error.Jump) != 0) {
        return false;
    }
    JpegStart(job);
    return true;
}

// The next row into `row`, as RGBA.
void JpegReadRow(TJpegJob* job, uint8_t* row) {
    j_decompress_ptr info = &job->Info;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(info, rows, 1) != 1) {
        ERREXIT(info, JERR_INPUT_EOF);
    }
    // Photoshop, the usual writer of CMYK JPEGs, stores the inks inverted and marks its files with Adobe APP14.
    JpegRowToRgba(row, info->output_width, info->output_components, info->saw_Adobe_marker != 0);
}

bool JpegRunRow(TJpegJob* job, uint8_t* row) {
    if (setjmp(job->Error.Jump) != 0) {
        return false;
    }
    JpegReadRow(job, row);
    return true;
}

bool JpegRunFinish(TJpegJob* job) {
    if (setjmp(job->Error.Jump) != 0) {
        return false;
    }
    jpeg_finish_decompress(&job->Info);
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
        Job.Progress.progress_monitor = JpegProgress;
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

} // namespace

TPictureSize ReadJpegSize(std::span<const uint8_t> bytes) {
    TJpegReader reader(bytes);
    reader.ReadHeader();
    return {static_cast<int32_t>(reader.Job.Info.image_width), static_cast<int32_t>(reader.Job.Info.image_height)};
}

int ReadJpegColourSpace(std::span<const uint8_t> bytes) {
    TJpegReader reader(bytes);
    reader.ReadHeader();
    return static_cast<int>(reader.Job.Info.jpeg_color_space);
}

void DecodeJpeg(std::span<const uint8_t> bytes, TPicture* picture, const TPictureSize* least) {
    TJpegReader reader(bytes);
    reader.ReadHeader();
    TJpegJob& job = reader.Job;
    const jpeg_decompress_struct& info = job.Info;
    CheckDecodeSize(info.image_width, info.image_height);
    if (info.arith_code) {
        // As the decoders this program stands in for: only Huffman coding. An arithmetic coder also decodes
        // endless blocks out of no data without a warning, which would leave the work unbounded.
        throw TDecodeError("Sorry, arithmetic coding is not supported");
    }
    // Huffman coding spends at least one bit on every block (the code of its DC value), so bytes too few for the
    // blocks declared are damage found before any buffer is made or any scan decoded; it also ties the work of
    // each scan to the picture's bytes rather than to the size it declares.
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    if (blocks > uint64_t{bytes.size()} * 8) {
        throw TDecodeError("Corrupt JPEG data: " + std::to_string(bytes.size()) + " bytes cannot hold the " +
                           std::to_string(blocks) + " blocks of " + std::to_string(info.image_width) + " x " +
                           std::to_string(info.image_height) + " pixels");
    }
    // The limit is the same for a check as for the decode it stands for, so that both give one verdict. At
    // least 1: the library reads 0 as no limit.
    const uint64_t pixelBytes = uint64_t{info.image_width} * info.image_height * 4;
    job.MemoryLimit = static_cast<long>(std::max<uint64_t>(MaxPictureRgbaBytes - pixelBytes, 1));
    job.OneRow = picture == nullptr;
    // A check makes no pixels: an eighth is the least work. A reduced picture keeps at least `least` each way
    // (the library rounds a reduced side up).
    job.Reduction = job.OneRow ? 8 : 1;
    if (picture != nullptr && least != nullptr) {
        for (const unsigned reduction : {8u, 4u, 2u}) {
            const uint64_t width = (uint64_t{info.image_width} + reduction - 1) / reduction;
            const uint64_t height = (uint64_t{info.image_height} + reduction - 1) / reduction;
            if (width >= static_cast<uint64_t>(std::max(least->Width, 1)) &&
                height >= static_cast<uint64_t>(std::max(least->Height, 1))) {
                job.Reduction = reduction;
                break;
            }
        }
    }
    if (!JpegRunStart(&job)) {
        throw TDecodeError(job.Error.Message);
    }
    // The pixels are taken row by row as they are decoded: a picture whose data gives out early costs the rows
    // it had. A check decodes every row into one buffer, with room for a row at any scale and colour space.
    const size_t stride = static_cast<size_t>(info.output_width) * 4;
    std::vector<uint8_t> row;
    if (picture != nullptr) {
        picture->Width = static_cast<int32_t>(info.output_width);
        picture->Height = static_cast<int32_t>(info.output_height);
        picture->Rgba.clear();
        picture->Rgba.reserve(stride * info.output_height);
    } else {
        row.assign(static_cast<size_t>(info.image_width) * 4, 0);
    }
    while (info.output_scanline < info.output_height) {
        uint8_t* target = row.data();
        if (picture != nullptr) {
            const size_t at = static_cast<size_t>(info.output_scanline) * stride;
            picture->Rgba.resize(at + stride);
            target = picture->Rgba.data() + at;
        }
        if (!JpegRunRow(&job, target)) {
            throw TDecodeError(job.Error.Message);
        }
    }
    if (!JpegRunFinish(&job)) {
        throw TDecodeError(job.Error.Message);
    }
}

} // namespace tessaro::picture_codec
