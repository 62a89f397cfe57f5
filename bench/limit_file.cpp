/*
 * Writes a valid flash file near the format's 32-bit address limit while keeping only a few MiB in
 * memory. TRecordWriter cuts the image into RecordDataSize records, puts a block header before
 * each, and writes them out in batches. WriteLimitFile first plans the ANIM chunk: the size and
 * offset of each resource, and a flash start that leaves the image below MaxImageBytes. It then
 * streams the header, the TEXT chunk, the ANIM chunk (also fed to TWordSum) and the tail chunks.
 * The ANIM checksum is written as zero and patched at the end by reading its record back, setting
 * the word and rebuilding that record's header.
 */
#include "limit_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench_inputs.hpp"
#include "core/format/flash.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro::bench {
namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint32_t HeaderBytes = 32; // the test builders' flash header

// The message reads errno, so this must run straight after the failing system call, before
// anything else can change errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The chunk checksum over bytes fed in pieces of any length: the wrapping sum of the chunk's little-endian
// words after its first.
class TWordSum {
public:
    // Bytes at chunk positions 0 to 3 are skipped. The code takes single bytes until Pos_ is
    // word-aligned past 4, then whole words, then the trailing bytes. Example: a 6-byte call skips
    // 4 bytes and adds bytes 4 and 5 at shifts 0 and 8. A following 10-byte call adds 2 bytes at
    // shifts 16 and 24, then two whole words.
    void Add(TByteView bytes) {
        size_t i = 0;
        while (i < bytes.size() && (Pos_ < 4 || Pos_ % 4 != 0)) Byte(bytes[i++]);
        uint64_t sum = 0;
        const size_t words = (bytes.size() - i) / 4;
        for (size_t w = 0; w < words; ++w, i += 4) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + i, 4);
            sum += word;
        }
        // Truncating the 64-bit total gives the same wrapping sum modulo 2^32 as adding each word
        // to Sum_.
        Sum_ += static_cast<uint32_t>(sum);
        Pos_ += 4 * words;
        while (i < bytes.size()) Byte(bytes[i++]);
    }
    uint32_t Sum() const { return Sum_; }

private:
    void Byte(uint8_t b) {
        // The shift puts the byte in its lane of the current little-endian word, so bytes fed one
        // at a time add up to the same total as the whole word.
        if (Pos_ >= 4) Sum_ += uint32_t{b} << (8 * (Pos_ % 4));
        ++Pos_;
    }
    uint64_t Pos_ = 0;
    uint32_t Sum_ = 0;
};

// The image cut into records of 16384 bytes as it is produced, each behind its 19-byte header, written out in
// pieces of a few MiB.
class TRecordWriter {
public:
    TRecordWriter(int fd, std::string path, uint32_t address) : Fd_(fd), Path_(std::move(path)), Address_(address) {
        // Out_ stays below OutBytes until Flush adds one header and one record, so this capacity
        // avoids any reallocation.
        Out_.reserve(OutBytes + RecordDataSize + BlockHeaderSize);
    }
    // The bytes go straight to the output, outside any record, and do not advance Address_. It is
    // used for the file header before the first record.
    void Raw(TByteView bytes) {
        Out_.insert(Out_.end(), bytes.begin(), bytes.end());
    }
    // Records break at fixed image offsets, however the caller splits its bytes.
    void Write(TByteView bytes) {
        while (!bytes.empty()) {
            const size_t take = std::min<size_t>(RecordDataSize - Fill_, bytes.size());
            std::memcpy(Record_.data() + Fill_, bytes.data(), take);
            Fill_ += take;
            bytes = bytes.subspan(take);
            if (Fill_ == RecordDataSize) Flush();
        }
    }
    // A partial last record is flushed with its short length. Any Write after this would start
    // records at addresses that continue past it.
    void Finish() {
        if (Fill_ > 0) Flush();
        Drain();
    }
    uint64_t Records() const { return Records_; }

private:
    static constexpr size_t OutBytes = 8 * MiB;
    void Flush() {
        const TByteView data(Record_.data(), Fill_);
        const auto header = BuildBlockHeader(Address_, static_cast<uint32_t>(Fill_), data);
        Out_.insert(Out_.end(), header.begin(), header.end());
        Out_.insert(Out_.end(), data.begin(), data.end());
        // Address_ always advances by a full record, so only the last record may be short.
        Address_ += RecordDataSize;
        Fill_ = 0;
        ++Records_;
        if (Out_.size() >= OutBytes) Drain();
    }
    // Loops over partial writes and retries on EINTR. A zero or failed write throws.
    void Drain() {
        for (size_t done = 0; done < Out_.size();) {
            const ssize_t wrote = ::write(Fd_, Out_.data() + done, Out_.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) Fail("Cannot write", Path_);
            done += static_cast<size_t>(wrote);
        }
        Out_.clear();
    }
    int Fd_;
    std::string Path_;
    uint32_t Address_;
    std::array<uint8_t, RecordDataSize> Record_{};
    size_t Fill_ = 0;
    uint64_t Records_ = 0;
    TBytes Out_;
};

void PutLE(TBytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A large JPEG: 4096 x 3072 pixels, and comment segments after its JFIF segment up to about `bytes`, so that it
// stays a picture that the kind test and the decoders take.
TBytes LargeJpeg(uint64_t bytes) {
    const TBytes jpeg = test::EncodeColourJpeg(4096, 3072, test::TJpegHead::Jfif);
    // Bytes 4 and 5 hold the big-endian length of the segment after SOI, which counts its own two
    // length bytes. Adding 4 for SOI and the marker gives the offset just past that segment.
    const size_t app0End = 4 + (size_t{jpeg[4]} << 8 | jpeg[5]);
    TBytes out(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(app0End));
    // Each comment segment costs 4 bytes plus up to 65533 of body, so its length field body+2
    // stays within 65535. Up to 4 bytes can be left unfilled. Example: 70000 extra bytes give
    // bodies of 65533 and 4459.
    for (uint64_t left = bytes > jpeg.size() ? bytes - jpeg.size() : 0; left > 4;) {
        const size_t body = static_cast<size_t>(std::min<uint64_t>(left - 4, 65533));
        out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>((body + 2) >> 8), static_cast<uint8_t>((body + 2) & 0xFF)});
        out.insert(out.end(), body, 'c');
        left -= body + 4;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(app0End), jpeg.end());
    return out;
}

} // namespace

TLimitFile WriteLimitFile(const std::string& path, uint64_t fileBytes, uint32_t count) {
    // With count 8 the second large row is 4. Below 8, (count/2)&~1 falls on row 2, the same row
    // as the first large picture.
    if (count < 8) throw std::invalid_argument("at least 8 resources");
    const TBytes head = test::Image({.Chunks = {test::Chunk(
                                         {.Name = "TEXT", .Type = "TEXTDATA",
                                          .Body = {test::SubSection("LANG", test::Text("limit of the format"))}})}});
    TBytes tail = test::Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {test::SubSection("GLYF", TBytes(40, 7))}});
    const TBytes dummy = test::DummyChunk();
    tail.insert(tail.end(), dummy.begin(), dummy.end());

    // The ANIM chunk: header, COMM sub-section header, two words, the table, the data, the terminator.
    const uint64_t target = (fileBytes > HeaderBytes ? fileBytes - HeaderBytes : 0) * RecordDataSize /
                            (RecordDataSize + BlockHeaderSize);
    // target is the image that fileBytes leaves after the 32-byte header and one block header per
    // record. frame is everything except the resource data: TEXT, the tail, and the ANIM header,
    // COMM words, table and terminator.
    const uint64_t frame = head.size() + tail.size() + 20 + 20 + 12 * uint64_t{count} + 16;
    if (target < frame + 4 * MiB) throw std::invalid_argument("too small a file for that many resources");
    // The data is rounded down to a multiple of 4.
    const uint64_t data = (target - frame) & ~uint64_t{3};

    // Sizes: even rows pictures (two of them large), odd rows blobs; half the blob bytes in blobs of a few
    // hundred MiB (well under the 2 GiB a middle resource may hold), the rest spread evenly.
    const std::vector<TNamedPicture> pictures = TestPictures();
    const uint64_t largeBytes = std::min<uint64_t>(48 * MiB, data / 16);
    const std::vector<TBytes> large{LargeJpeg(largeBytes), LargeJpeg(largeBytes / 2)};
    const std::vector<uint32_t> largeRows{2, (count / 2) & ~1u};
    std::vector<uint32_t> size(count, 0);
    std::vector<int32_t> picture(count, -1); // index into pictures, or -2 - k for large[k]; -1 a blob
    uint64_t pictureBytes = 0;
    for (uint32_t i = 0; i < count; i += 2) {
        // Even rows cycle through the test pictures. A row listed in largeRows is overridden with
        // a large JPEG.
        picture[i] = static_cast<int32_t>((i / 2) % pictures.size());
        for (size_t k = 0; k < largeRows.size(); ++k)
            if (largeRows[k] == i) picture[i] = -2 - static_cast<int32_t>(k);
        size[i] = static_cast<uint32_t>(picture[i] >= 0 ? pictures[static_cast<size_t>(picture[i])].Bytes.size()
                                                        : large[static_cast<size_t>(-2 - picture[i])].size());
        pictureBytes += size[i];
    }
    const uint32_t blobs = count / 2;
    // Every blob needs at least one byte.
    if (data < pictureBytes + blobs) throw std::invalid_argument("too small a file for that many resources");
    uint64_t blobBytes = data - pictureBytes;
    const uint64_t bigBytes = blobBytes / 2;
    // Big blobs exist only when half the blob bytes reach 64 MiB, with one per 256 MiB and at
    // least one. Example: 1000 MiB gives 3 blobs of about 333 MiB.
    const uint32_t bigCount = bigBytes >= 64 * MiB ? static_cast<uint32_t>(std::max<uint64_t>(1, bigBytes / (256 * MiB))) : 0;
    TLimitFile made;
    for (uint32_t k = 0; k < bigCount; ++k) {
        // Big blobs are spread over the odd rows. Example: with 100 blobs and 3 big ones they land
        // on rows 1, 67 and 133.
        const uint32_t row = 1 + 2 * (k * (blobs / bigCount));
        // The remainder goes one byte at a time to the first blobs, so the sizes add up exactly to
        // bigBytes. The small blobs below are sized the same way.
        size[row] = static_cast<uint32_t>(bigBytes / bigCount + (k < bigBytes % bigCount ? 1 : 0));
        blobBytes -= size[row];
        ++made.Blobs;
    }
    const uint32_t small = blobs - bigCount;
    if (small == 0) throw std::invalid_argument("too few resources for the blobs");
    for (uint32_t i = 1, k = 0; i < count; i += 2) {
        if (size[i] != 0) continue;
        size[i] = static_cast<uint32_t>(blobBytes / small + (k < blobBytes % small ? 1 : 0));
        ++k;
    }
    std::vector<uint32_t> offset(count, 0);
    uint64_t at = 0;
    // Offsets are counted from the start of the resource data, in row order.
    for (uint32_t i = 0; i < count; ++i) {
        offset[i] = static_cast<uint32_t>(at);
        at += size[i];
    }
    if (at != data) throw std::logic_error("resource sizes do not add up");

    const uint64_t animLength = 20 + 20 + 12 * uint64_t{count} + data + 16;
    const uint64_t image = head.size() + animLength + tail.size();
    if (image > MaxImageBytes) throw std::invalid_argument("the image would pass what 32-bit addresses reach");
    // The room is capped at 64 MiB.
    uint64_t room = std::min<uint64_t>(64 * MiB, MaxImageBytes - image);
    // A flash start with a byte 0xF4 would be read as the marker that ends the bounds in the header, and the
    // bounds taken from the bytes before it: the room grows until no byte of the start is one.
    const auto hasMarker = [](uint64_t start) {
        for (int b = 0; b < 4; ++b)
            if (((start >> (8 * b)) & 0xFF) == 0xF4) return true;
        return false;
    };
    while (room < MaxImageBytes - image && hasMarker(MaxImageBytes - image - room)) ++room;
    made.FlashStart = static_cast<uint32_t>(MaxImageBytes - image - room);
    made.ImageBytes = image;
    made.Resources = count;
    made.LargePictures = static_cast<uint32_t>(large.size());

    // O_RDWR because the checksum record is read back with pread.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("Cannot create", path);
    test::TFlashShape shape;
    shape.FlashStart = made.FlashStart;
    shape.FlashEnd = 0xFFFFFFFFu;
    // Rounds up: an image of 16385 bytes needs 2 records.
    shape.RecordCount = static_cast<uint32_t>((image + RecordDataSize - 1) / RecordDataSize);
    const TBytes header = test::FlashFile({}, shape);
    TRecordWriter writer(fd, path, made.FlashStart);
    writer.Raw(TByteView(header).first(HeaderBytes));
    writer.Write(head);

    TWordSum sum;
    // Every ANIM byte, including the chunk header, goes through both the sum and the writer. TEXT
    // and the tail bypass the sum.
    auto anim = [&](TByteView bytes) {
        sum.Add(bytes);
        writer.Write(bytes);
    };
    TBytes frameBytes(20, 0); // the checksum word stays 0 until the end
    // animLength is stored little-endian at bytes 4 to 7. The appends that follow bring frameBytes
    // to 40 bytes, matching the 20 + 20 counted in frame and animLength.
    for (int i = 0; i < 4; ++i) frameBytes[4 + i] = static_cast<uint8_t>(animLength >> (8 * i));
    std::memcpy(frameBytes.data() + 8, "MINA", 4);
    std::memcpy(frameBytes.data() + 12, "ANIMDATA", 8);
    PutLE(frameBytes, 0x01020304);
    PutLE(frameBytes, static_cast<uint32_t>(20 + 12 * uint64_t{count} + data));
    frameBytes.insert(frameBytes.end(), {'C', 'O', 'M', 'M'});
    PutLE(frameBytes, 0x11223344);
    PutLE(frameBytes, count);
    anim(frameBytes);
    // The table in reverse offset order, so that the parse sorts it.
    TBytes table;
    table.reserve(12 * 4096);
    // Each entry is 12 bytes: the index, the offset, and a flag set on every third row. Entries
    // are streamed in batches of 4096, and i == 0 flushes the last partial batch.
    for (uint32_t i = count; i-- > 0;) {
        PutLE(table, i);
        PutLE(table, offset[i]);
        PutLE(table, i % 3 == 0 ? 1 : 0);
        if (table.size() >= 12 * 4096 || i == 0) {
            anim(table);
            table.clear();
        }
    }
    std::vector<uint8_t> fill(MiB);
    // A 64-bit xorshift generator. Its state carries on across blobs, so no two blobs repeat.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0; i < count; ++i) {
        if (picture[i] >= 0) {
            anim(pictures[static_cast<size_t>(picture[i])].Bytes);
            continue;
        }
        if (picture[i] <= -2) {
            anim(large[static_cast<size_t>(-2 - picture[i])]);
            continue;
        }
        for (uint64_t left = size[i], first = 1; left > 0; first = 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, fill.size()));
            for (size_t w = 0; w < n; w += 8) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                // When n is not a multiple of 8, only part of the last word is copied.
                std::memcpy(fill.data() + w, &seed, std::min<size_t>(8, n - w));
            }
            if (first) fill[0] = 0x00; // never a picture's signature
            anim(TByteView(fill.data(), n));
            left -= n;
        }
    }
    const TBytes terminator = test::Terminator();
    anim(terminator);
    // The tail follows ANIM and is left out of the sum.
    writer.Write(tail);
    writer.Finish();

    // The checksum word goes in last: into its record, whose header checksums change with it.
    const uint64_t word = head.size();
    // The checksum word is the first word of ANIM, at image offset head.size(). Example: with
    // head.size() 100 it sits in record 0, which starts at file offset 32, and at byte
    // BlockHeaderSize + 100 of what is read back.
    const uint64_t record = word / RecordDataSize;
    const uint64_t recordAt = HeaderBytes + record * (RecordDataSize + BlockHeaderSize);
    // The record may be the short last one.
    const auto length = static_cast<size_t>(std::min<uint64_t>(RecordDataSize, image - record * RecordDataSize));
    TBytes bytes(BlockHeaderSize + length);
    if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(recordAt)) != static_cast<ssize_t>(bytes.size()))
        Fail("Cannot read back", path);
    const size_t in = BlockHeaderSize + word % RecordDataSize;
    for (int i = 0; i < 4; ++i) bytes[in + i] = static_cast<uint8_t>(sum.Sum() >> (8 * i));
    const auto recordHeader =
        BuildBlockHeader(static_cast<uint32_t>(made.FlashStart + record * RecordDataSize), static_cast<uint32_t>(length),
                         TByteView(bytes).subspan(BlockHeaderSize));
    std::copy(recordHeader.begin(), recordHeader.end(), bytes.begin());
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(recordAt)) != static_cast<ssize_t>(bytes.size()))
        Fail("Cannot write", path);
    if (::close(fd) != 0) Fail("Cannot write", path);
    // Counts the header, the image, and one block header per record written.
    made.FileBytes = HeaderBytes + image + BlockHeaderSize * writer.Records();
    return made;
}

} // namespace tessaro::bench
