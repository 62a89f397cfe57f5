#pragma once
// Any node of the section tree to and from a .bin file: a chunk whole, a sub-section as its data bytes.
#include <cstdint>
#include <string>

#include "core/format/model.hpp"
#include "core/format/nodes.hpp"

namespace tessaro {

enum class TTransferOutcome {
    Done,
    UnknownNode,   // no such chunk or sub-section
    EmptyBin,      // an empty .bin file for a chunk
    NotAChunk,     // the .bin is no well-formed chunk (Detail says why)
    WrongName,     // the .bin is a chunk of another name
    NoFreeSpace,   // "No free space in PPM!"
    TooLong,       // a sub-section whose length word cannot hold the data
    PendingEdits,  // the table's unsaved edits cannot be folded into the chunk first (Detail says why)
};

struct TTransferResult {
    TTransferOutcome Outcome = TTransferOutcome::Done;
    std::string Detail;
    int64_t Growth = 0; // the change of the chunk's length (import)
};
// The message of a refusal; empty for Done.
std::string TransferText(const TTransferResult& result);

// The bytes export writes for a node: a chunk as Save would write it (pending ANIM edits included, its checksum
// word as Save writes it), a sub-section's data bytes as they stand.
TBytes ExportedNodeBytes(const TState& state, const TNodeAddress& node);
// Writes them to path, whole or not at all. The state does not change. Refused (TFileError) when path is the
// file the state was opened from.
TTransferResult ExportNode(const TState& state, const TNodeAddress& node, const std::string& path);

// The reasons a .bin is no well-formed chunk named `name` (tree text, "Dummy" for a blank one), or empty when
// it is one: header, length word equal to its size, sub-sections that fill it, closed by the terminator.
std::string ChunkBinProblem(TByteView bin, std::string_view name);

// Puts the file at path in place of a node. A chunk: the file must be a well-formed chunk of the same name;
// its checksum word is set as Save writes it. A sub-section: the file's bytes become its data, zero filled to
// a multiple of 4; its length word, the chunk's length and checksum word are set anew. Both need room for the
// growth (tested from the file's size before it is read). A sub-section of the chunk whose resource table holds
// unsaved edits is imported into the chunk as Save would write it (the edits folded in), so that the table read
// again keeps them; where that chunk cannot be built, or the sub-section would not stay where it is, the import
// is refused (PendingEdits). A whole chunk replaces the table, edits included. On success the chunk's Modified
// mark is cleared, a resource table parsed from it is dropped (the next list parses the new bytes), the section
// tree's entries for the chunk follow the new bytes, FreeBytes is its definition. A refusal or a failure
// changes nothing.
TTransferResult ImportNode(TState& state, const TNodeAddress& node, const std::string& path);

// True when an import into `node` would replace unsaved edits of the resource table: a whole chunk whose table
// holds them (a sub-section import keeps them). A front end asks before such an import.
bool ImportReplacesPendingEdits(const TState& state, const TNodeAddress& node);

// The section tree's records of chunk `chunk` (its section table entry, its sub-sections) made anew from its
// bytes; the other chunks' records stay.
void RefreshSections(TState& state, size_t chunk);

} // namespace tessaro
