#pragma once
// A mutator that knows the layout of a flash file: it reads the records, the chunks, the sub-sections and the
// ANIM table leniently and changes one of them (record cuts and lengths, chunk and sub-section lengths,
// names, the ANIM count, offsets and COMM length, the TEXT tag, whole chunks), so that mutated files get past
// the early checks and reach the deep paths. Bytes it cannot read are left to libFuzzer's own mutations.
#include <cstddef>
#include <cstdint>
#include <random>

#include "core/io/bytes.hpp"

namespace tessaro::fuzz {

// Where things stand in a flash file, as far as they can be found.
struct TLayout {
    struct TRecord {
        size_t Pos = 0;        // file offset of the 19-byte record header
        uint32_t Length = 0;   // its length field
        size_t DataPos = 0;    // where its data begins in the image
        size_t DataLength = 0; // the bytes the file really holds for it
    };
    struct TChunkPlace {
        size_t Pos = 0; // image offsets
        uint32_t Length = 0;
        std::vector<size_t> SubSections; // where each sub-section header begins
        bool Anim = false;
    };
    size_t HeaderSize = 0;
    std::vector<TRecord> Records;
    TBytes Image;
    size_t TextOffset = 0;
    std::vector<TChunkPlace> Chunks;
};

// False when the bytes are no flash file at all (signature, header length).
bool ReadLayout(TByteView file, TLayout& layout);

// The flash file for an image: the given header (record count set) and records cut as `cuts` says (the last
// cut repeats; the remainder goes in a last record).
TBytes WriteFlash(TByteView header, TByteView image, const std::vector<uint32_t>& cuts);

// One structural change of file (a flash file of `size` bytes in a buffer of `maxSize`); returns the new size,
// or 0 when no structural change applied and the caller should mutate the bytes in its own way.
size_t MutateStructure(uint8_t* data, size_t size, size_t maxSize, std::mt19937& random);

} // namespace tessaro::fuzz
