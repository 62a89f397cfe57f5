#pragma once
// What differs between two flash files: the flash header and bounds, the chunks (matched by name and place),
// and the ANIM resources (matched by number).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/format/model.hpp"

namespace tessaro {

// A field of the flash header or the image that differs, with its text in each file.
struct TFieldDiff {
    std::string Field; // flash_start, flash_end, header_size, header, block_count, name, region, ...
    std::string A;
    std::string B;
};

// One side of a chunk in the comparison.
struct TChunkSide {
    size_t Index = 0;
    uint32_t Length = 0;
    uint32_t Checksum = 0;
    uint32_t CRC = 0; // of its bytes
};

enum class TChange { Added, Removed, Changed, Moved };
// "added", "removed", "changed", "moved".
const char* ChangeText(TChange change);

struct TChunkDiff {
    TChange Change = TChange::Changed; // Changed: its bytes differ; Moved: same bytes at another index
    std::string Name;
    std::optional<TChunkSide> A, B;
};

// One side of a resource in the comparison.
struct TResourceSide {
    size_t Row = 0;
    uint32_t Ident = 0;
    uint32_t Offset = 0;
    uint32_t DataFlag = 0;
    uint32_t Size = 0;
    int32_t Kind = 0;
    int32_t X = 0, Y = 0;
    uint32_t CRC = 0;
};

struct TResourceDiff {
    uint32_t Number = 0;
    TChange Change = TChange::Changed;
    bool BytesChanged = false; // size, kind, picture size or CRC-32 differ (or the ident's top byte)
    bool FlagChanged = false;
    // Moved: same bytes and flag, but another place among the resources both files have.
    std::optional<TResourceSide> A, B;
};

struct TDiffReport {
    std::vector<TFieldDiff> Fields;
    std::vector<TChunkDiff> Chunks;
    std::vector<TResourceDiff> Resources;
    // Why a file's resources could not be listed (its message), when they could not.
    std::string AnimNoteA, AnimNoteB;
    bool Equal() const {
        return Fields.empty() && Chunks.empty() && Resources.empty() && AnimNoteA == AnimNoteB;
    }
};

// Compares two open files. Lists the resources of each (BuildResourceList) when they are not listed yet; a
// file whose list fails has its message in the note and no resources.
TDiffReport DiffFiles(TState& a, TState& b);

} // namespace tessaro
