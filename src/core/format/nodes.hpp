#pragma once
// The addressing of the section tree's nodes, shared by the window, the command-line tool and verify's texts:
// a chunk by index or by name and occurrence, a sub-section of it likewise; where a node's bytes lie in the
// image; and the "where" texts that name a node.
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

// Texts that name a place, as verify and find write them: "chunk 3 ANIM", "sub-section 2".
std::string ChunkWhereText(size_t chunk, std::string_view name);
std::string SubWhereText(size_t sub);

// A place read back from a "where" text (verify's, find's): each part that the text names, else empty.
struct TWherePlace {
    std::optional<size_t> Chunk;
    std::optional<size_t> Sub;
    std::optional<size_t> Row;
    std::optional<uint64_t> ImageOffset; // the last one the text names
    std::optional<uint64_t> FileOffset;
};
TWherePlace ParseWhereText(std::string_view where);

// Node texts of the section tree ("Dummy" rules included).
std::string ChunkNodeText(const TState& state, size_t chunk);
std::string SubSectionNodeText(const TState& state, size_t sub);

} // namespace tessaro
