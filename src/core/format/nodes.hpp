#pragma once
// The addressing of the section tree's nodes, shared by the window, the command-line tool and verify's texts:
// a chunk by index or by name and occurrence, a sub-section of it likewise; where a node's bytes lie in the
// image; the "where" texts that name a node, and the place of a problem verify finds, as data and as text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format/model.hpp"

namespace tessaro {

// A node of the section tree: chunk Chunk itself, or its sub-section Sub (counted from 0 within the chunk, the
// closing terminator included).
struct TNodeAddress {
    size_t Chunk = 0;
    std::optional<size_t> Sub;
    bool operator==(const TNodeAddress&) const = default;
};

// One sub-section as it lies in a chunk's bytes.
struct TSubPlace {
    uint64_t Offset = 0;        // from the chunk's first byte
    uint32_t Head = 0;
    uint32_t StoredLength = 0;  // the length word: 12-byte header and data, no fill
    std::array<uint8_t, 4> Name{};
    bool Terminator = false;    // the 16 closing bytes
    uint64_t DataOffset() const { return Offset + 12; }
    uint64_t DataLength() const { return StoredLength - 12; }
    uint64_t Occupied() const { return (uint64_t{StoredLength} + 3) & ~uint64_t{3}; }
};

// The chunks a node may name: the first ChunkCount of Chunks.
size_t ChunkCountOf(const TState& state);

// The sub-sections of a chunk's bytes, walked as the section tree's parse walks them (within the stored length
// word, the terminator counted when it closes the chunk). Tolerant: the walk stops where it cannot go on.
std::vector<TSubPlace> SubSectionPlaces(TByteView chunk);
std::vector<TSubPlace> SubSectionPlaces(const TState& state, size_t chunk);

// Why an image that holds these bytes as one of its chunks would not open again as that image, or empty when it
// would: the open steps over a chunk by its length word and reads the sub-sections one after another, so the
// length word must be the chunk's size and each sub-section must lie within the chunk. Any name and checksum pass.
std::string ChunkWalkProblem(TByteView chunk);

// The tree's texts: "Dummy" for a blank chunk name and for the terminator.
std::string ChunkNameText(const TState& state, size_t chunk);
std::string SubNameText(const TSubPlace& place);

// Where chunk `chunk` begins in the image as it now stands (the prefix and the chunks' bytes before it).
uint64_t ChunkImageOffset(const TState& state, size_t chunk);

// The bytes of a node as they now stand (pending table edits are not in them): a chunk's bytes, a
// sub-section's data bytes. ImageOffset is where they begin in the image. Empty Bytes for an unknown node.
struct TNodeBytes {
    bool Found = false;
    uint64_t ImageOffset = 0;
    TByteView Bytes;
};
TNodeBytes NodeBytes(const TState& state, const TNodeAddress& node);

// Reads a node's name: "NAME", "NAME#N" (the N-th node of that name, from 0) or a plain index. A chunk name is
// the tree's text (a blank name is "Dummy"); a sub-section's likewise, among the sub-sections of its chunk.
// An empty subSpec names the chunk itself. Nothing when no such node exists or an address is malformed.
std::optional<TNodeAddress> ResolveNode(const TState& state, std::string_view chunkSpec, std::string_view subSpec = {});
// The name that ResolveNode reads back: "NAME#N" (or the index when the name is ambiguous to read).
std::string NodeSpec(const TState& state, const TNodeAddress& node);

// The node whose bytes hold image offset `offset`: the innermost one (a sub-section when one holds it).
std::optional<TNodeAddress> NodeAtImageOffset(const TState& state, uint64_t offset);

// Texts that name a place, as verify and find write them: "chunk 3 ANIM", "sub-section 2", "row 12 (N/P 0007)"
// (a resource row and its number, the low 24 bits of its ident).
std::string ChunkWhereText(size_t chunk, std::string_view name);
std::string SubWhereText(size_t sub);
std::string RowWhereText(size_t row, uint32_t ident);

// Where a problem lies, as parts from the coarsest on, each one empty where it does not apply: in the file (its
// flash header, a data record, a file offset) or in the image (an image offset, a chunk, one of its sub-sections,
// a resource row of the ANIM chunk, counted from 0 as the list's rows are).
struct TProblemPlace {
    enum class TArea { File, FlashHeader, Record, Image, Chunk };
    TArea Area = TArea::File;
    size_t Index = 0;               // the record's or the chunk's
    std::string ChunkName;          // as the chunk header holds it, four characters
    std::optional<uint64_t> Offset; // a file offset in the file's areas, an image offset in the image's
    std::optional<size_t> Sub;
    uint64_t SubOffset = 0; // the sub-section's image offset
    std::optional<size_t> Row;
    uint32_t Ident = 0;               // the row's, as its table entry holds it
    std::optional<size_t> TableEntry; // the row's entry in the table as stored, where that one is meant

    bool InImage() const { return Area == TArea::Image || Area == TArea::Chunk; }
    std::optional<size_t> Chunk() const { return Area == TArea::Chunk ? std::optional(Index) : std::nullopt; }
    // The innermost image offset named: the sub-section's, else the chunk's or the image's.
    std::optional<uint64_t> ImageOffset() const;
};

// The place as the report prints it, each part after the one it lies in: "flash header, file offset 9",
// "record 2, file offset 80", "image", "chunk 1 ANIM, image offset 90, row 12 (N/P 0007), table entry 3".
// `rowName`, when given, stands for the row's part ("row 12 (N/P 0007)").
std::string WhereText(const TProblemPlace& place, std::string_view rowName = {});

// Node texts of the section tree ("Dummy" rules included).
std::string ChunkNodeText(const TState& state, size_t chunk);
std::string SubSectionNodeText(const TState& state, size_t sub);

} // namespace tessaro
