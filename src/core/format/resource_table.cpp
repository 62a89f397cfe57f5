/*
 * Keeps a table of resource rows as a read-only parse (12-byte entries whose words at 0, 4 and 8
 * are ident, offset and data flag, plus the area their bytes stand in) with the edits laid over
 * it, so an unedited row costs nothing beyond its entry. Edits live in two places: Edited_ holds
 * per-row ident, data flag, changed mark and optionally a whole TResource of its own, and Shifts_
 * holds offset changes as sorted points, each adding its Total to every row from its Row onward.
 * Readers merge the parse with both overlays per call. Offsets can be snapshotted with Offsets and
 * put back with RestoreOffsets.
 */
#include "core/format/resource_table.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/format/anim.hpp"
#include "core/io/bytes.hpp"

namespace tessaro {

// Goes through the vector constructor, so every row is written by Set on an empty table.
TResourceTable::TResourceTable(std::initializer_list<TResource> rows) : TResourceTable(std::vector<TResource>(rows)) {}

// resize first makes every row exist with zero offset, so Set can compute each row's offset change
// from zero.
TResourceTable::TResourceTable(const std::vector<TResource>& rows) {
    resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) Set(r, rows[r]);
}

// Order, when not empty, maps a shown row to its stored entry: with order {2, 0, 1}, row 0 field 4
// reads the word at byte 28.
uint32_t TResourceTable::StoredWord(TByteView entries, const std::vector<uint32_t>& order, size_t row, size_t field) {
    const size_t stored = order.empty() ? row : order[row];
    return ReadLE32(entries, 12 * uint64_t{stored} + field);
}

// A sized row ends where the next row's offset word says, the last one at the end of the area;
// rows from UnsizedFrom on have no size.
uint32_t TResourceTable::TBase::Size(size_t row) const {
    if (row >= UnsizedFrom) return 0;
    const uint64_t end = row + 1 < Rows ? Word(row + 1, 4) : Area.size();
    return static_cast<uint32_t>(end - Start(row));
}

TResourceTable TResourceTable::FromArea(TSharedBytes entries, TSharedBytes area, std::vector<uint32_t> order,
                                        size_t unsizedFrom) {
    auto base = std::make_shared<TBase>();
    // A trailing part of an entry shorter than 12 bytes makes no row.
    base->Rows = entries.size() / 12;
    base->Entries = std::move(entries);
    base->Area = std::move(area);
    base->Order = std::move(order);
    base->UnsizedFrom = unsizedFrom;
    TResourceTable table;
    table.Size_ = table.BaseRows_ = base->Rows;
    table.Base_ = std::move(base);
    return table;
}

// ---- Offsets: the stored words plus the shifts ---------------------------------------------------------------

uint32_t TResourceTable::ShiftIn(const std::vector<TShift>& shifts, size_t row) {
    // upper_bound finds the first point past the row, so the point before it applies: with points
    // (2, 5) and (6, 8), row 1 gets 0, row 4 gets 5 and row 6 gets 8.
    const auto after = std::upper_bound(shifts.begin(), shifts.end(), row,
                                        [](size_t r, const TShift& s) { return r < s.Row; });
    return after == shifts.begin() ? 0 : std::prev(after)->Total;
}

uint32_t TResourceTable::ShiftAt(size_t row) const {
    return Shifts_.empty() ? 0 : ShiftIn(Shifts_, row);
}

// Adds delta (wrapping, so 0 - delta subtracts) to the offsets of row and every later row; rows at
// or past Size_ are ignored.
void TResourceTable::ShiftOffsets(size_t row, uint32_t delta) {
    if (delta == 0 || row >= Size_) return;
    auto at = std::lower_bound(Shifts_.begin(), Shifts_.end(), row,
                               [](const TShift& s, size_t r) { return s.Row < r; });
    const uint32_t before = at == Shifts_.begin() ? 0 : std::prev(at)->Total;
    // A new point starts with the total already in force there, so rows before it keep their
    // offsets.
    if (at == Shifts_.end() || at->Row != row) at = Shifts_.insert(at, {static_cast<uint32_t>(row), before});
    // Usually the last point: replacements come in row order.
    for (auto later = at; later != Shifts_.end(); ++later) later->Total += delta;
    // A point whose total equals the one before it changes nothing and is dropped, which keeps
    // cancelled edits from piling up points.
    if (at->Total == before) Shifts_.erase(at);
}

// Shifting the row by delta and the next row back by delta changes one offset only: offsets 100,
// 200, 300 with row 1 set to 250 give delta 50 and then 100, 250, 300.
void TResourceTable::SetOffset(size_t row, uint32_t offset) {
    if (row >= Size_) throw std::out_of_range("TResourceTable::SetOffset");
    const uint32_t delta = offset - Offset(row);
    ShiftOffsets(row, delta);
    ShiftOffsets(row + 1, 0 - delta);
}

TResourceTable::TOffsets TResourceTable::Offsets() const {
    TOffsets offsets;
    offsets.Base_ = Base_;
    offsets.BaseRows_ = BaseRows_;
    offsets.Rows_ = Size_;
    offsets.Shifts_ = Shifts_;
    return offsets;
}

uint32_t TResourceTable::TOffsets::operator[](size_t row) const {
    // Rows past the parse have no stored word, so their offset is the shift alone.
    return (row < BaseRows_ ? Base_->Word(row, 4) : 0) + ShiftIn(Shifts_, row);
}

void TResourceTable::RestoreOffsets(const TOffsets& offsets) {
    if (offsets.Rows_ != Size_) throw std::invalid_argument("TResourceTable::RestoreOffsets: another table");
    // Shift points are differences from one parse's words, so a snapshot over another parse is
    // recomputed against this one.
    Shifts_ = offsets.Base_ == Base_ && offsets.BaseRows_ == BaseRows_ ? offsets.Shifts_ : OffsetsLike(offsets).Shifts_;
}

TResourceTable::TOffsets TResourceTable::OffsetsLike(const TOffsets& offsets) const {
    if (offsets.Rows_ != Size_) throw std::invalid_argument("TResourceTable::OffsetsLike: another table");
    TOffsets like;
    like.Base_ = Base_;
    like.BaseRows_ = BaseRows_;
    like.Rows_ = Size_;
    // Each row's difference from this parse's words; a run of equal differences is one shift point.
    for (size_t row = 0; row < Size_; ++row) {
        // With snapshot offsets 10, 20, 35 over words 10, 20, 30 the differences are 0, 0, 5,
        // which make one point (2, 5).
        const uint32_t total = offsets[row] - BaseWord(row, 4);
        if (total != (like.Shifts_.empty() ? 0 : like.Shifts_.back().Total))
            like.Shifts_.push_back({static_cast<uint32_t>(row), total});
    }
    return like;
}

// ---- Rows an edit wrote -----------------------------------------------------------------------------------------

const TResourceTable::TEdited* TResourceTable::EditOf(size_t row) const {
    if (Edited_.empty()) return nullptr;
    const auto it = Edited_.find(row);
    return it == Edited_.end() ? nullptr : &it->second;
}

TResourceTable::TEdited& TResourceTable::EditFor(size_t row) {
    if (row >= Size_) throw std::out_of_range("TResourceTable: row past the table");
    // A new edit starts from the parsed ident and data flag, so setting one field keeps the other
    // as read.
    const auto [it, added] = Edited_.try_emplace(row);
    if (added) {
        it->second.Ident = BaseWord(row, 0);
        it->second.DataFlag = BaseWord(row, 8);
    }
    return it->second;
}

uint32_t TResourceTable::Ident(size_t row) const {
    const TEdited* edited = EditOf(row);
    return edited ? edited->Ident : BaseWord(row, 0);
}

uint32_t TResourceTable::DataFlag(size_t row) const {
    const TEdited* edited = EditOf(row);
    return edited ? edited->DataFlag : BaseWord(row, 8);
}

uint32_t TResourceTable::Size(size_t row) const {
    const TEdited* edited = EditOf(row);
    // A row given its own resource reports that resource's Size field, not the size its place in
    // the area would give.
    if (edited && edited->Own) return edited->Own->Size;
    return HasBase(row) ? Base_->Size(row) : 0;
}

bool TResourceTable::Changed(size_t row) const {
    const TEdited* edited = EditOf(row);
    return edited && edited->Changed;
}

void TResourceTable::SetDataFlag(size_t row, uint32_t value) {
    EditFor(row).DataFlag = value;
}

void TResourceTable::SetChanged(size_t row, bool changed) {
    EditFor(row).Changed = changed;
}

// ---- Bytes and whole rows ---------------------------------------------------------------------------------------

TResource TResourceTable::FromArea(size_t row) const {
    TResource r;
    uint32_t start = 0, size = 0;
    if (HasBase(row)) {
        start = Base_->Start(row);
        size = Base_->Size(row);
        r.Bytes = Base_->Area.Sub(start, size);
    }
    r.StartPos = start;
    // EndPos is the last byte's position for every row but the last, which ends one past it: start
    // 100 and size 20 give 119, or 120 for the last row.
    r.EndPos = int64_t{start} + size - (row + 1 < Size_ ? 1 : 0);
    // Unsized rows are taken as kind 1 without probing their bytes; the others get kind and
    // dimensions from GetPictureSize.
    if (Unsized(row)) {
        r.Kind = 1;
    } else {
        const TPictureInfo info = GetPictureSize(r.Bytes);
        r.Kind = info.Kind;
        r.X = info.Width;
        r.Y = info.Height;
    }
    return r;
}

const TResource TResourceTable::operator[](size_t row) const {
    const TEdited* edited = EditOf(row);
    TResource r = edited && edited->Own ? *edited->Own : FromArea(row);
    r.Ident = edited ? edited->Ident : BaseWord(row, 0);
    r.Offset = Offset(row);
    r.DataFlag = edited ? edited->DataFlag : BaseWord(row, 8);
    r.Size = edited && edited->Own ? edited->Own->Size : r.Bytes.size();
    r.Changed = edited && edited->Changed;
    return r;
}

const TResource TResourceTable::at(size_t row) const {
    if (row >= Size_) throw std::out_of_range("TResourceTable::at");
    return (*this)[row];
}

TResourceTable::operator std::vector<TResource>() const {
    return {begin(), end()};
}

int32_t TResourceTable::Kind(size_t row) const {
    if (const TEdited* edited = EditOf(row); edited && edited->Own) return edited->Own->Kind;
    return Unsized(row) ? 1 : DetectResourceKind(BytesOf(row));
}

TByteView TResourceTable::BytesOf(size_t row) const {
    if (const TEdited* edited = EditOf(row); edited && edited->Own) return edited->Own->Bytes;
    if (!HasBase(row)) return {};
    return Base_->Area.View().subspan(Base_->Start(row), Base_->Size(row));
}

uint64_t TResourceTable::TotalBytes() const {
    // The rows stand one after another in the area: the first BaseRows_ rows' sizes add up to where the
    // last of them ends.
    uint64_t sum = 0;
    const size_t sized = Base_ ? std::min(BaseRows_, Base_->UnsizedFrom) : 0;
    // Takes the sized base rows to be consecutive in the area, so the last one's start plus size
    // is their sum.
    if (sized > 0) sum = uint64_t{Base_->Start(sized - 1)} + Base_->Size(sized - 1);
    // A row with bytes of its own counts them, not the size its place gives it.
    for (const auto& [row, edited] : Edited_)
        if (edited.Own) sum = sum - (HasBase(row) ? Base_->Size(row) : 0) + edited.Own->Bytes.size();
    return sum;
}

void TResourceTable::clear() {
    *this = TResourceTable();
}

void TResourceTable::resize(size_t rows) {
    if (rows < Size_) {
        // Shrinking drops every edit and shift point at or past the new end, and the rows cut from
        // the parse stay cut on a later grow.
        std::erase_if(Edited_, [rows](const auto& edited) { return edited.first >= rows; });
        std::erase_if(Shifts_, [rows](const TShift& s) { return s.Row >= rows; });
        BaseRows_ = std::min(BaseRows_, rows);
    } else if (rows > Size_) {
        // New rows are all zeros, their Offset too.
        const size_t from = Size_;
        const uint32_t shift = ShiftAt(from);
        // Size_ is raised first because ShiftOffsets ignores rows at or past it; the negative
        // shift then cancels, for the new rows, what the earlier rows carry.
        Size_ = rows;
        ShiftOffsets(from, 0 - shift);
    }
    Size_ = rows;
}

void TResourceTable::Set(size_t row, const TResource& resource) {
    TEdited& edited = EditFor(row);
    edited.Ident = resource.Ident;
    edited.DataFlag = resource.DataFlag;
    edited.Changed = resource.Changed;
    // Runs before the check below, so the offset is kept even when the edit itself is erased.
    SetOffset(row, resource.Offset);
    // Bytes that stand where the chunk's table puts the row are kept as that view when the view shows the
    // row exactly as given.
    if (HasBase(row) && resource.Bytes.size() == resource.Size && resource.Size == Base_->Size(row) &&
        resource.Bytes.data() != nullptr && resource.Bytes.data() == Base_->Area.data() + Base_->Start(row)) {
        try {
            const TResource view = FromArea(row);
            if (view.Kind == resource.Kind && view.X == resource.X && view.Y == resource.Y &&
                view.StartPos == resource.StartPos && view.EndPos == resource.EndPos) {
                // Decoded fields are compared too, so a resource whose kind, dimensions or
                // positions differ from the parse keeps its own copy.
                edited.Own.reset();
                // A row written back as it was read costs nothing.
                if (!edited.Changed && edited.Ident == BaseWord(row, 0) && edited.DataFlag == BaseWord(row, 8))
                    Edited_.erase(row);
                return;
            }
        } catch (const std::exception&) {
            // bytes its decoder rejects: kept as given
        }
    }
    // Reached when the bytes are elsewhere, differ in size, or decode differently; the row then
    // answers from this copy.
    edited.Own = resource;
}

} // namespace tessaro
