#include "core/edit/undo.hpp"

#include <algorithm>

#include "core/format/crc32.hpp"
#include "core/edit/edit.hpp"
#include "core/format/image.hpp"
#include "core/io/errors.hpp"

namespace tessaro {
namespace {

bool RowEdit(TEditKind kind) {
    return kind == TEditKind::Replace || kind == TEditKind::DataFlag;
}

void Check(bool condition) {
    if (!condition) throw TFormatError("The edit cannot be taken back: the open file has changed since");
}

} // namespace

TEditSnapshot CaptureEdit(const TState& state, TEditKind kind, int chunk, size_t row) {
    Check(chunk >= 0 && static_cast<size_t>(chunk) < state.Chunks.size());
    if (RowEdit(kind)) Check(row < state.Resources.size());
    const TChnk& c = state.Chunks[static_cast<size_t>(chunk)];

    TEditSnapshot s;
    s.Kind = kind;
    s.Chunk = chunk;
    s.Row = row;
    s.Length = c.Length;
    s.Checksum = c.Checksum;
    s.Modified = c.Modified;
    s.DataId = c.Data.Identity();
    switch (kind) {
    case TEditKind::Replace:
        s.Resource = state.Resources[row];
        s.Offsets = state.Resources.Offsets();
        break;
    case TEditKind::DataFlag: {
        s.Resource.DataFlag = state.Resources.DataFlag(row);
        s.Resource.Changed = state.Resources.Changed(row);
        break;
    }
    case TEditKind::Import:
        s.Data = c.Data;
        if (static_cast<size_t>(chunk) < state.SectionTable.size())
            s.Section = state.SectionTable[static_cast<size_t>(chunk)];
        for (const TSubSections& sub : state.SubSections)
            if (sub.Section == chunk) s.Subs.push_back(sub);
        s.Resources = state.Resources;
        s.ResourceCount = state.ResourceCount;
        s.AnimTableOffset = state.AnimTableOffset;
        s.AnimDataArea = state.AnimDataArea;
        s.AnimChunk = state.AnimChunk;
        break;
    }
    return s;
}

void RebaseEdit(TEditSnapshot& s, const TState& state) {
    Check(RowEdit(s.Kind) && s.Row < state.Resources.size());
    if (s.Kind != TEditKind::Replace) return; // a flag and a mark: nothing of the image
    Check(s.Offsets.size() == state.Resources.size());
    TResourceTable::TOffsets offsets = state.Resources.OffsetsLike(s.Offsets);
    // A replacement's own bytes are kept as they are; a view keeps the whole buffer it is in alive.
    if (!s.Resource.Bytes.empty() && !s.Resource.Bytes.OwnsAll()) s.Resource.Bytes = s.Resource.Bytes.Copy();
    s.Offsets = std::move(offsets);
}

void RestoreEdit(TState& state, const TEditSnapshot& s) {
    // Every test first, so that a snapshot that does not fit changes nothing.
    Check(s.Chunk >= 0 && static_cast<size_t>(s.Chunk) < state.Chunks.size());
    if (RowEdit(s.Kind)) {
        Check(s.Row < state.Resources.size() && state.AnimChunk == s.Chunk);
        if (s.Kind == TEditKind::Replace) Check(s.Offsets.size() == state.Resources.size());
    }
    TChnk& c = state.Chunks[static_cast<size_t>(s.Chunk)];

    if (s.Kind == TEditKind::Import) {
        c.Data = s.Data;
        c.Length = s.Length;
        c.Checksum = s.Checksum;
        c.Modified = s.Modified;
        if (s.AnimChunk == s.Chunk) {
            state.Resources = s.Resources;
            state.ResourceCount = s.ResourceCount;
            state.AnimTableOffset = s.AnimTableOffset;
            state.AnimDataArea = s.AnimDataArea;
            state.AnimChunk = s.AnimChunk;
        } else if (state.AnimChunk == s.Chunk) {
            // The table was parsed from bytes that are gone again: it goes with them, as after an import.
            state.Resources.clear();
            state.ResourceCount = 0;
            state.AnimChunk = -1;
        }
        if (static_cast<size_t>(s.Chunk) < state.SectionTable.size())
            state.SectionTable[static_cast<size_t>(s.Chunk)] = s.Section;
        // The chunk's sub-sections stand together, in chunk order.
        auto& subs = state.SubSections;
        const auto first = std::find_if(subs.begin(), subs.end(), [&](const TSubSections& sub) { return sub.Section >= s.Chunk; });
        const auto last = std::find_if(first, subs.end(), [&](const TSubSections& sub) { return sub.Section > s.Chunk; });
        subs.insert(subs.erase(first, last), s.Subs.begin(), s.Subs.end());
        state.LoadedPPM.SubSectionCount = static_cast<uint16_t>(subs.size());
    } else {
        if (s.Kind == TEditKind::Replace) {
            state.Resources.Set(s.Row, s.Resource);
            state.Resources.RestoreOffsets(s.Offsets);
        } else {
            state.Resources.SetDataFlag(s.Row, s.Resource.DataFlag);
            state.Resources.SetChanged(s.Row, s.Resource.Changed);
        }
        const bool sameBytes = s.DataId.Names(c.Data);
        if (sameBytes) {
            c.Length = s.Length;
            c.Checksum = s.Checksum;
            c.Modified = s.Modified;
        } else {
            // A save rebuilt the chunk from the table as it then stood: the restored table must be written
            // by the next save.
            c.Modified = true;
            c.Length = static_cast<uint32_t>(RebuiltAnimLength(state));
        }
    }
    // The room moves by the change of the chunk's length, as the edits themselves move it.
    state.LoadedPPM.FreeBytes = FreeBytes(state); // from its definition, as every other command sets it
}

} // namespace tessaro
