#pragma once
// Builders of test inputs in memory: flash headers, data records, PPM images, chunks, sub-sections and ANIM
// tables. Written independently of the core so that tests compare two implementations.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/io/bytes.hpp"

namespace tessaro::test {

// 32-bit little-endian word sum of whole words (a trailing partial word is ignored).
uint32_t WordSum(TByteView bytes);
// Puts a 32-bit little-endian word at pos.
void SetLE32(TBytes& bytes, size_t pos, uint32_t value);
// Gives a chunk its checksum word again: the word sum of the bytes after it.
void FixChunkSum(TBytes& chunk);
// Gives the record header at `record` its checksum byte (18) again: the complement of the sum of bytes 1-17.
void FixRecordHeaderSum(TBytes& file, size_t record);

// One sub-section: head, stored length (12 + data unless overridden), name in reading order, data, zero fill
// up to a multiple of 4.
TBytes SubSection(const std::string& name, TByteView data, uint32_t head = 0,
                  std::optional<uint32_t> lengthWord = std::nullopt);
// The 16-byte closing terminator.
TBytes Terminator();

struct TChunkShape {
    std::string Name = "TEXT";       // reading order; stored reversed
    std::string Type = "TYPETEXT";   // 8 characters
    std::vector<TBytes> Body;        // sub-sections (already built), written back to back
    bool WithTerminator = true;
    std::optional<uint32_t> LengthWord; // override of the stored length
    std::optional<uint32_t> ChecksumWord; // override; by default the word sum of the rest
};
TBytes Chunk(const TChunkShape& shape);
// The dummy chunk as images store it: checksum 0, length 36, "DUMFILE\0", then a terminator.
TBytes DummyChunk();

struct TAnimEntry {
    uint32_t Ident = 0;
    TBytes Bytes;
    uint32_t DataFlag = 0;
    std::optional<uint32_t> Offset; // by default the number of data-area bytes before it
};
// An ANIM chunk: header, COMM sub-section (head, length word = 12 + 8 + 12n + sum of lengths, "COMM",
// a zero word, the count, the entries in the given order, the bytes in the given order), zero fill to 4,
// terminator, checksum. `storedOrder` lists entry indexes in table order when it differs from byte order;
// `after` are sub-sections (already built) stored after COMM, before the terminator, which may be left out.
TBytes AnimChunk(const std::vector<TAnimEntry>& entries, const std::vector<size_t>& storedOrder = {},
                 const std::vector<TBytes>& after = {}, bool withTerminator = true);

struct TImageShape {
    std::string Name = "Test phone (c) Nokia"; // bytes from offset 4; empty for no name
    std::string Region = "EURO";              // the 4 bytes before the TEXT chunk
    uint32_t TextOffset = 64;                 // where the first chunk begins (>= 4 + name + 4)
    std::vector<TBytes> Chunks;               // the first should be a TEXT chunk
};
TBytes Image(const TImageShape& shape);
// An image of `size` bytes that is its signature, spaces, and the given tags at their places.
TBytes TaggedImage(size_t size, const std::vector<std::pair<size_t, std::string>>& tags);

struct TFlashShape {
    uint32_t HeaderSize = 32;   // total header length (>= 14)
    uint32_t F4Place = 20;      // offset of the first 0xF4 (FlashStart and FlashEnd stand in the 8 bytes before)
    uint32_t FlashStart = 0x01000000;
    uint32_t FlashEnd = 0x01100000;
    std::optional<uint32_t> RecordCount; // by default the number of records written
    std::vector<uint32_t> Cuts;          // record lengths; by default 16384 each, the last one shorter
    std::vector<uint8_t> Trailing;       // bytes after the last record
};
// A flash file holding the image.
TBytes FlashFile(TByteView image, const TFlashShape& shape = {});

// A small complete file: TEXT chunk, an ANIM chunk of the given entries, another chunk, the dummy chunk.
TBytes SampleImage(const std::vector<TAnimEntry>& entries);
TBytes SampleFlashFile(const std::vector<TAnimEntry>& entries, const TFlashShape& shape = {});

// A temporary folder removed with the object.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return Path_; }
    std::string File(const std::string& name) const { return Path_ + "/" + name; }
    std::string Write(const std::string& name, TByteView bytes) const; // returns the path

private:
    std::string Path_;
};

TBytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);
TBytes Text(const std::string& text); // the bytes of a text

} // namespace tessaro::test
