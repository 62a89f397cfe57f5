#pragma once
// Taking an edit of the open file back, and doing it again. A snapshot holds only what its edit changes: for a
// replacement the row (its bytes included) and every row's Offset, for a data flag the row's flag and mark,
// for a whole-chunk edit the chunk's bytes, its sub-sections and the whole resource table; always the chunk's
// record and the room.
// Take one before an edit and one after it: restoring the first undoes the edit, the second redoes it. Restores
// must run in reverse order of the edits (an undo stack does that), with no Open in between.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/format/model.hpp"

namespace tessaro {

enum class TEditKind {
    Replace,  // ReplaceResource of one row
    DataFlag, // SetDataFlag of one row
    Import,   // the whole chunk: an import of it or of one of its sub-sections, a folder replacement
};

struct TEditSnapshot {
    TEditKind Kind = TEditKind::Replace;
    int Chunk = -1; // the chunk the edit touches
    size_t Row = 0; // Replace, DataFlag

    // The chunk's record. Data only for an import; otherwise DataId tells whether a save has rebuilt the bytes
    // since the snapshot was taken (a rebuild makes a buffer of its own).
    uint32_t Length = 0;
    uint32_t Checksum = 0;
    bool Modified = false;
    TBytesIdentity DataId; // the chunk's bytes at the capture, not kept alive
    TSharedBytes Data; // shared with the chunk it was taken from: no copy

    TResource Resource;            // Replace: the whole row; DataFlag: the row without its bytes
    TResourceTable::TOffsets Offsets; // Replace: every row's Offset (as the shifts that moved them)

    // Import: the chunk's entry of the section table and its sub-sections, and the resource table as it stood.
    TSectionEntry Section;
    std::vector<TSubSections> Subs;
    TResourceTable Resources;
    int32_t ResourceCount = 0;
    int32_t AnimTableOffset = 0;
    TBytes AnimDataArea;
    int32_t AnimChunk = -1;
};

// What an edit of `kind` on `chunk` (and `row`) is about to change, or has just changed. Throws TFormatError
// when the chunk or the row does not exist.
TEditSnapshot CaptureEdit(const TState& state, TEditKind kind, int chunk, size_t row = 0);

// Puts the snapshot back. A whole-chunk snapshot puts the resource table back when it was the chunk's at the
// capture, and drops a table parsed from the chunk since (AnimChunk -1) otherwise. When a save has rebuilt the chunk since the capture, a row edit keeps the rebuilt
// bytes and marks the chunk modified, so that the next save writes the table as restored. Length stays the
// length the next save writes and FreeBytes moves by its change. Throws TFormatError, changing nothing, when
// the snapshot does not fit the state (another file, another table).
void RestoreEdit(TState& state, const TEditSnapshot& snapshot);

// A row snapshot taken before SettleImage made the image anew, made to hold nothing of the image before: its
// Offsets told against the state's new table, its row's bytes, where they were a view of the old image, as bytes
// of their own. It restores the same rows. Throws TFormatError, changing nothing, for a whole-chunk snapshot (its
// sub-sections are placed in the old image) or a table of another row count.
void RebaseEdit(TEditSnapshot& snapshot, const TState& state);

} // namespace tessaro
