#pragma once
// The ANIM chunk's resource table, held compactly: a table of millions of tiny entries must cost little more
// than the chunk's own bytes, which are held anyway. A row's words are read from the chunk's stored table (a
// table stored out of order keeps each row's stored index, 4 bytes a row; one in order keeps nothing), and
// where its bytes stand follows from the sorted offsets. What edits change is kept aside: the offsets a
// replacement moved as a few shift points (every later row moves by the same amount), and the rows an edit
// wrote (words, mark, bytes of their own) by row. Reading a row gives a whole TResource by value.
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/io/shared_bytes.hpp"

namespace tessaro {

// One resource of the ANIM chunk's table, as the commands see it.
struct TResource {
    uint32_t Ident = 0;
    uint32_t Offset = 0;
    uint32_t DataFlag = 0;
    int64_t StartPos = 0; // wider than 32 bits: a data area may reach 4 GiB
    int64_t EndPos = 0;
    uint32_t Size = 0; // always Bytes.size()
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Kind = 0;
    bool Changed = false;
    TSharedBytes Bytes; // a view into the chunk until a replacement gives the resource bytes of its own
};

class TResourceTable {
    struct TBase;

public:
    class TIterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TResource;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const TResource;
        TIterator(const TResourceTable* table, size_t row) : Table_(table), Row_(row) {}
        const TResource operator*() const { return (*Table_)[Row_]; }
        TIterator& operator++() { return ++Row_, *this; }
        TIterator operator++(int) { TIterator before = *this; ++Row_; return before; }
        bool operator==(const TIterator& other) const { return Row_ == other.Row_; }
        bool operator!=(const TIterator& other) const { return Row_ != other.Row_; }

    private:
        const TResourceTable* Table_;
        size_t Row_;
    };

    // From this row on, every Offset is its stored word plus Total (modulo 2^32), up to the next point.
    struct TShift {
        uint32_t Row = 0;
        uint32_t Total = 0;
    };
    // Every row's Offset, as small as the edits that moved them: taken before an edit and put back by undo.
    class TOffsets {
    public:
        size_t size() const { return Rows_; }
        uint32_t operator[](size_t row) const;

    private:
        friend class TResourceTable;
        std::shared_ptr<const TBase> Base_;
        size_t BaseRows_ = 0;
        size_t Rows_ = 0;
        std::vector<TShift> Shifts_;
    };

    TResourceTable() = default;
    // A table whose rows hold their bytes as TResource values do (tests and tools build tables this way).
    TResourceTable(std::initializer_list<TResource> rows);
    TResourceTable(const std::vector<TResource>& rows);

    size_t size() const { return Size_; }
    bool empty() const { return Size_ == 0; }
    // const, so that a field assigned on the copy (a Bytes =, say) fails to compile instead of doing nothing
    const TResource operator[](size_t row) const;
    const TResource at(size_t row) const; // throws std::out_of_range
    const TResource front() const { return at(0); }
    const TResource back() const { return at(size() - 1); }
    TIterator begin() const { return {this, 0}; }
    TIterator end() const { return {this, size()}; }
    operator std::vector<TResource>() const; // NOLINT(google-explicit-constructor): a copy of every row

    // The fields read without building a whole row.
    uint32_t Ident(size_t row) const;
    uint32_t Offset(size_t row) const { return BaseWord(row, 4) + ShiftAt(row); }
    uint32_t DataFlag(size_t row) const;
    uint32_t Size(size_t row) const;
    bool Changed(size_t row) const;
    int32_t Kind(size_t row) const; // from the leading bytes, without the picture's size
    TByteView BytesOf(size_t row) const;
    uint64_t TotalBytes() const; // the sum of every row's size

    void clear();
    void resize(size_t rows);
    // Writes a whole row; bytes that stand where the chunk's table puts the row are kept as a view.
    void Set(size_t row, const TResource& resource);
    void SetOffset(size_t row, uint32_t offset);
    void SetDataFlag(size_t row, uint32_t value);
    void SetChanged(size_t row, bool changed);
    // Adds `delta` (modulo 2^32) to the Offset of every row from `row` on: one shift point, whatever the rows.
    void ShiftOffsets(size_t row, uint32_t delta);
    TOffsets Offsets() const;
    // Puts every Offset back as `offsets` has them; its row count must be this table's.
    void RestoreOffsets(const TOffsets& offsets);
    // The same Offsets as `offsets` (of this table or of another parse of as many rows), told as shifts from
    // this table's stored words: they keep nothing of the other parse's bytes alive.
    TOffsets OffsetsLike(const TOffsets& offsets) const;

    // For the parse: the table of a chunk. `entries` holds the stored entries (12 bytes each), `order` each
    // row's stored index in the order of the offsets (empty when stored in that order), `area` the data area;
    // row r's bytes run from its Offset (0 for row 0) to the next row's (the area's end for the last). Rows
    // from `unsizedFrom` on are shown as the parse leaves a table it stopped in: kind 1 and no size before it,
    // no bytes from it on.
    static TResourceTable FromArea(TSharedBytes entries, TSharedBytes area, std::vector<uint32_t> order,
                                   size_t unsizedFrom);
    // A stored word of the chunk's table (0 ident, 4 offset, 8 data flag) of the row at sorted place `row`.
    static uint32_t StoredWord(TByteView entries, const std::vector<uint32_t>& order, size_t row, size_t field);

private:
    // What the parse found; shared by copies, never changed.
    struct TBase {
        TSharedBytes Entries;
        TSharedBytes Area;
        std::vector<uint32_t> Order;
        size_t Rows = 0;
        size_t UnsizedFrom = SIZE_MAX;
        uint32_t Word(size_t row, size_t field) const { return StoredWord(Entries, Order, row, field); }
        // Where row `row`'s bytes stand in the area as the chunk's table puts them.
        uint32_t Start(size_t row) const { return row == 0 || row >= UnsizedFrom ? 0 : Word(row, 4); }
        uint32_t Size(size_t row) const;
    };
    // A row an edit wrote: its words and mark, and its bytes, kind and positions where they are not the ones
    // the chunk's table gives it.
    struct TEdited {
        uint32_t Ident = 0;
        uint32_t DataFlag = 0;
        bool Changed = false;
        std::optional<TResource> Own;
    };

    bool HasBase(size_t row) const { return row < BaseRows_; }
    uint32_t BaseWord(size_t row, size_t field) const { return HasBase(row) ? Base_->Word(row, field) : 0; }
    uint32_t ShiftAt(size_t row) const;
    const TEdited* EditOf(size_t row) const;
    TEdited& EditFor(size_t row);
    // The row as the chunk's table gives it (Bytes, kind, picture size, positions).
    TResource FromArea(size_t row) const;
    // A row before the one a parse stopped at: never sized, it reads as kind 1 without a picture size. The rows
    // from there on hold no bytes, so what their bytes show (kind 0, no size) is what the parse left.
    bool Unsized(size_t row) const { return HasBase(row) && Base_->UnsizedFrom != SIZE_MAX && row < Base_->UnsizedFrom; }
    static uint32_t ShiftIn(const std::vector<TShift>& shifts, size_t row);

    std::shared_ptr<const TBase> Base_;
    size_t Size_ = 0;
    size_t BaseRows_ = 0; // rows [0, BaseRows_) read their words from Base_; later ones start as zeros
    std::vector<TShift> Shifts_; // by Row, no two with the same Total one after the other
    std::unordered_map<size_t, TEdited> Edited_;
};

} // namespace tessaro
