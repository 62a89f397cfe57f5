#pragma once
// The records of an open flash file, the constants of the format, a few text helpers and the one
// open-file state that the commands work on.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/bytes.hpp"
#include "core/format/resource_table.hpp"
#include "core/io/shared_bytes.hpp"

namespace tessaro {

inline constexpr std::array<uint8_t, 4> PPMMagic{0x00, 0x4D, 0x50, 0x50};
inline constexpr std::string_view MakerMarker = "(c) Nokia";
inline constexpr std::array<uint8_t, 4> TextTag{0x54, 0x58, 0x45, 0x54}; // "TXET", TEXT stored reversed
inline constexpr std::array<uint8_t, 16> SectionTerminator{0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<uint8_t, 4> FlashSignature{0xB2, 0x00, 0x00, 0x00};

// File extension by resource kind.
inline constexpr std::array<std::string_view, 8> ResourceExtensions{"nif", "gif", "png", "jpg",
                                                                    "ttf", "m3g", "mid", "aac"};

// Limits of the count fields; an image beyond them is refused rather than miscounted.
inline constexpr uint32_t MaxChunks = 255;
inline constexpr uint32_t MaxSubSections = 65535;

// The descriptor of the open file.
struct TPPM {
    uint32_t FlashStart = 0;
    uint32_t FlashEnd = 0;
    int64_t FileSize = 0; // wider than the classic 32 bits so that large files report their true size
    uint32_t FreeBytes = 0;
    uint8_t ChunkCount = 0;
    uint16_t SubSectionCount = 0;
    int32_t BlockCount = 0;
    int32_t HeaderSize = 0;
    int32_t TextOffset = 0;
    int32_t NameEnd = 0;
    std::string Name;     // one byte per character, unchanged
    std::string Region;   // five bytes, unchanged
    std::string FileName; // full path
    std::string CRC;      // 8 upper-case hex digits
    TSharedBytes Payload; // the image, held once: chunks, sub-sections and resources are views into it
    TBytes Header;        // the flash header, verbatim
    TBytes Prefix;        // image bytes before the first TEXT chunk
    TSharedBytes Trailer; // image bytes after a chunk whose name ends the walk; written back by Save
};

// One top-level chunk of the image.
struct TChnk {
    uint16_t Index = 0;
    std::string Name;     // 4 characters, stored reversed; bytes outside 0x20..0x7F read as spaces
    std::string TypeText; // 8 characters
    uint32_t Length = 0;  // header included; always the number of bytes Save writes for the chunk
    uint32_t Checksum = 0;
    bool Modified = false;
    TSharedBytes Data; // a view into the image until an import or a rebuild gives the chunk bytes of its own
};

// A chunk header as stored, for the section tree.
struct TSectionEntry {
    uint32_t Checksum = 0;
    uint32_t Length = 0;
    std::array<uint8_t, 4> Name{};
    std::array<uint8_t, 8> TypeText{};
    int32_t SubCount = 0;
};

// One sub-section of a chunk.
struct TSubSections {
    int32_t Section = 0;
    uint32_t Head = 0;
    uint32_t Length = 0; // data bytes: the stored length minus its 12-byte header
    std::array<uint8_t, 4> Name{};
    uint64_t DataOffset = 0; // where the Length data bytes begin in LoadedPPM.Payload (no copy is kept)
};

// The open file's part of the state: the image and everything read from it. Copied, moved and reset whole, so
// that a member added here travels with the file everywhere the session hands a file on.
struct TFileState {
    TPPM LoadedPPM;
    std::vector<TChnk> Chunks;
    std::vector<TSectionEntry> SectionTable;
    std::vector<TSubSections> SubSections;

    TResourceTable Resources;
    int32_t ResourceCount = 0;
    int32_t AnimTableOffset = 0;
    TBytes AnimDataArea;
    int32_t AnimChunk = -1; // index of the chunk that Resources were parsed from; -1 when none
};

// The whole open-file state: the file's part, named as its own members (state.Chunks), and the work paths, which
// stay when another file is opened. The window owns one, each CLI run owns one, tests make as many as they like.
struct TState : TFileState {
    std::string ExtractDir;
    std::string LastReplaceDir;
    std::string CurrentResourceFile;

    TFileState& File() { return *this; }
    const TFileState& File() const { return *this; }
    // True once an open succeeded; a failed open leaves no image open.
    bool IsOpen() const { return !Chunks.empty(); }
    // Forgets the open image and its resource table; the work paths stay.
    void CloseImage() { File() = TFileState{}; }
};

// The extension of a resource kind; a kind outside the table reads as "nif", the catch-all.
inline std::string_view KindExtension(int32_t kind) {
    return ResourceExtensions[static_cast<size_t>(kind) < ResourceExtensions.size() ? static_cast<size_t>(kind) : 0];
}

// Decimal digits of value, "0"-padded on the left to width (at most 10); never cut.
std::string PadNumber(uint32_t value, unsigned width);
// One character per byte: 26..127 as themselves, everything else as "_".
std::string BytesToText(TByteView data, int32_t count, bool reversed);
// True when count >= 1 and the first count bytes of a and b are equal (false when either is shorter).
bool SameBytes(TByteView a, TByteView b, int32_t count);
// Upper-case hexadecimal, zero-padded to at least width digits.
std::string HexText(uint32_t value, unsigned width);
// The data bytes of a sub-section, a view into the image.
TByteView SubSectionData(const TState& state, const TSubSections& sub);
// Index of the first of the first ChunkCount chunks named exactly `name`, or -1.
int FindChunk(const TState& state, std::string_view name);

} // namespace tessaro
