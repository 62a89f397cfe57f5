#pragma once
// The ANIM chunk's resource table, held compactly: a table of millions of tiny entries must cost little more
// than the entries themselves. A row stores its four words and where its bytes stand in the chunk's data area;
// its kind and picture size are read from those bytes when asked. A row an edit gave bytes of its own (or a
// kind and size that its bytes do not show) keeps them aside. Reading a row gives a whole TResource by value.
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "core/io/shared_bytes.hpp"

namespace tessaro {

// One resource of the ANIM chunk's table, as the commands see it.
struct TResource {
    uint32_t Ident = 0;
    uint32_t Offset = 0;
    uint32_t DataFlag = 0;
    int32_t StartPos = 0;
    int32_t EndPos = 0;
    uint32_t Size = 0; // always Bytes.size()
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Kind = 0;
    bool Changed = false;
    TSharedBytes Bytes; // a view into the chunk until a replacement gives the resource bytes of its own
};

class TResourceTable {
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

    TResourceTable() = default;
    // A table whose rows hold their bytes as TResource values do (tests and tools build tables this way).
    TResourceTable(std::initializer_list<TResource> rows);
    TResourceTable(const std::vector<TResource>& rows);

    size_t size() const { return Rows_.size(); }
    bool empty() const { return Rows_.empty(); }
    // const, so that a field assigned on the copy (a Bytes =, say) fails to compile instead of doing nothing
    const TResource operator[](size_t row) const;
    const TResource at(size_t row) const; // throws std::out_of_range
    const TResource front() const { return at(0); }
    const TResource back() const { return at(size() - 1); }
    TIterator begin() const { return {this, 0}; }
    TIterator end() const { return {this, size()}; }
    operator std::vector<TResource>() const; // NOLINT(google-explicit-constructor): a copy of every row

    // The fields read without building a whole row.
    uint32_t Ident(size_t row) const { return Rows_[row].Ident; }
    uint32_t Offset(size_t row) const { return Rows_[row].Offset; }
    uint32_t DataFlag(size_t row) const { return Rows_[row].DataFlag; }
    uint32_t Size(size_t row) const { return Rows_[row].Size; }
    bool Changed(size_t row) const { return Changed_[row]; }
    int32_t Kind(size_t row) const; // from the leading bytes, without the picture's size
    TByteView BytesOf(size_t row) const;
    uint64_t TotalBytes() const; // the sum of every row's size

    void clear();
    void resize(size_t rows);
    // Writes a whole row; bytes that stand in the table's data area at the row's size are kept as a view.
    void Set(size_t row, const TResource& resource);
    void SetOffset(size_t row, uint32_t offset) { Rows_.at(row).Offset = offset; }
    void SetDataFlag(size_t row, uint32_t value) { Rows_.at(row).DataFlag = value; }
    void SetChanged(size_t row, bool changed) { Changed_.at(row) = changed; }

    // For the parse: the rows of a data area, each a view [Start, Start + Size). Rows from `unsizedFrom` on
    // are shown as the parse leaves a table it stopped in: kind 1 and no size before it, nothing from it on.
    struct TRow {
        uint32_t Ident = 0;
        uint32_t Offset = 0;
        uint32_t DataFlag = 0;
        uint32_t Start = 0; // where the bytes begin in the data area
        uint32_t Size = 0;
    };
    static TResourceTable FromArea(TSharedBytes area, std::vector<TRow> rows, size_t unsizedFrom);

private:
    // The row as its view in the data area gives it (Bytes, kind, picture size, positions).
    TResource FromArea(size_t row) const;
    // A row before the one a parse stopped at: never sized, it reads as kind 1 without a picture size. The rows
    // from there on hold no bytes, so what their bytes show (kind 0, no size) is what the parse left.
    bool Unsized(size_t row) const { return UnsizedFrom_ != SIZE_MAX && row < UnsizedFrom_; }

    TSharedBytes Area_;
    std::vector<TRow> Rows_;
    std::vector<bool> Changed_;
    // Rows whose bytes, kind, size or positions are not their view's: the row as it was set (its four words
    // and mark are the ones in Rows_ and Changed_).
    std::unordered_map<size_t, TResource> Own_;
    size_t UnsizedFrom_ = SIZE_MAX;
};

} // namespace tessaro
