#pragma once
// The flash file container: a big-endian flash header followed by data records of a 19-byte header and data.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/io/bytes.hpp"
#include "core/io/errors.hpp"
#include "core/format/model.hpp"

namespace tessaro {

inline constexpr size_t BlockHeaderSize = 19;
inline constexpr uint32_t RecordDataSize = 16384;
// A flash header is at most 260 bytes long: its length field is one byte (bytes 1 to 3 are 0), plus 5.
inline constexpr size_t MaxFlashHeaderBytes = 260;
// The largest image the format can address: chunk lengths, table offsets and flash addresses are 32-bit.
inline constexpr uint64_t MaxImageBytes = UINT32_MAX;

// Progress: bytes done out of total.
using TProgress = std::function<void(uint64_t done, uint64_t total)>;

// True when the file starts with B2 00 00 00.
bool HasFlashSignature(TByteView file);

// Sets HeaderSize, Header, FlashStart, FlashEnd and BlockCount of ppm from the file's bytes.
// Throws TStreamReadError for a file shorter than its header, TFormatError for a header whose first 0xF4
// stands before offset 8 (the flash bounds would lie before the file).
void ReadFlashHeader(TByteView file, TPPM& ppm);

// A data record whose length passes the end of the file: "Stream read error: " (the words users and scripts match
// on), then where the record lies and what it lacks. The walk knows offsets, not the file: the command that reads
// the file throws it again with the file's name (InFile).
class TRecordPastEnd : public TStreamReadError {
public:
    TRecordPastEnd(uint64_t at, uint32_t length, uint64_t left, const std::string& file = {});
    const char* what() const noexcept override { return Text_.c_str(); }
    TRecordPastEnd InFile(const std::string& file) const { return TRecordPastEnd(At_, Length_, Left_, file); }

private:
    uint64_t At_;
    uint32_t Length_;
    uint64_t Left_;
    std::string Text_;
};

// The sum of the data lengths of the records from headerSize on, walked as the reader walks them, from their
// headers alone. `bytesFrom(at)` gives the file's bytes from offset `at` on (the length word of a record header,
// and as many bytes after it as the caller likes; fewer than 4 only where the file ends): a block read once serves
// every header within it, so that a file of many small records is walked at the speed of reading it. The view
// stays valid until the next call. Throws TRecordPastEnd for a record past the end, TStreamReadError for a file
// that ends before a length word, and TFormatError as soon as the sum passes MaxImageBytes, so that a file whose
// image the format cannot address is refused before its data is read.
uint64_t RecordedImageSize(uint64_t fileSize, uint64_t headerSize,
                           const std::function<TByteView(uint64_t at)>& bytesFrom);

// Where the records' data lie in a flash file that is read as a stream, a piece at a time, and never held: fed the
// file's bytes in order, it walks the records as ReadDataBlocks does and keeps them as runs of equal lengths (a
// saved file is one run of 16384-byte records and a last one), so that any byte of the image can be read back
// from the file later.
class TRecordMap {
public:
    // The next bytes of the file, in order from its start; `data`, when given, sees the records' data bytes among
    // them as they arrive, in order (the image as a stream, the last record possibly cut short).
    void Feed(TByteView piece, const std::function<void(TByteView)>& data = {});
    // After the last piece: the walk checked against the file's size as RecordedImageSize checks it, with the same
    // exceptions. False, and nothing checked, when the records were too irregular to map (more runs than a map
    // keeps): the caller reads the file whole instead.
    bool Finish(uint64_t fileSize);
    // The bytes fed so far.
    uint64_t Fed() const { return Fed_; }
    // The first bytes of the file (the flash header: up to MaxFlashHeaderBytes).
    TByteView Head() const { return Head_; }
    uint64_t ImageSize() const { return ImageSize_; }
    // The file offset of image byte `pos` (below ImageSize) and how many bytes of its record follow it there.
    std::pair<uint64_t, uint64_t> Locate(uint64_t pos) const;

private:
    struct TRun {
        uint64_t First = 0; // file offset of the first record's header
        uint32_t Length = 0;
        uint64_t Count = 0;
        uint64_t Image = 0; // image offset of the first record's data
    };
    static constexpr size_t MaxRuns = size_t{1} << 16;
    void Record(uint64_t at, uint32_t length);
    TBytes Head_;
    uint64_t Fed_ = 0;
    bool HeaderKnown_ = false;
    uint64_t Next_ = 0;         // file offset of the next record header
    uint64_t DataFrom_ = 0, DataEnd_ = 0; // the current record's data in the file
    std::array<uint8_t, 4> Word_{}; // its length word as it arrives
    std::vector<TRun> Runs_;
    bool Overflowed_ = false;
    uint64_t ImageSize_ = 0;
};

// The concatenated data of the records from HeaderSize on; a remainder of fewer than 20 bytes is ignored.
// Reports the file position after each record. Throws TStreamReadError for a record past the end.
TBytes ReadDataBlocks(TByteView file, const TPPM& ppm, const TProgress& progress = {});

// ReadDataBlocks made in the file's own buffer, which it takes: the same image and progress, without a second
// buffer of the file's size. Throws as ReadDataBlocks does, before anything is moved.
TBytes TakeDataBlocks(TBytes file, const TPPM& ppm, const TProgress& progress = {});

// XOR of the data as little-endian 16-bit words; an odd count takes 0 as the missing byte.
uint16_t XorSum16(TByteView data);
// 255 minus the 8-bit sum of the bytes.
uint8_t ByteSumComplement(TByteView data);
// The 19-byte record header for `data` at flash address `address`.
std::array<uint8_t, BlockHeaderSize> BuildBlockHeader(uint32_t address, uint32_t length, TByteView data);

} // namespace tessaro
