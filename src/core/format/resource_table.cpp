#include "core/format/resource_table.hpp"

#include <numeric>
#include <stdexcept>

#include "core/format/anim.hpp"

namespace tessaro {

TResourceTable::TResourceTable(std::initializer_list<TResource> rows) : TResourceTable(std::vector<TResource>(rows)) {}

TResourceTable::TResourceTable(const std::vector<TResource>& rows) {
    resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) Set(r, rows[r]);
}

TResourceTable TResourceTable::FromArea(TSharedBytes area, std::vector<TRow> rows, size_t unsizedFrom) {
    TResourceTable table;
    table.Area_ = std::move(area);
    table.Changed_.assign(rows.size(), false);
    table.Rows_ = std::move(rows);
    table.UnsizedFrom_ = unsizedFrom;
    return table;
}

TResource TResourceTable::FromArea(size_t row) const {
    const TRow& stored = Rows_[row];
    TResource r;
    r.StartPos = static_cast<int32_t>(stored.Start);
    r.EndPos = static_cast<int32_t>(uint64_t{stored.Start} + stored.Size - (row + 1 < Rows_.size() ? 1 : 0));
    r.Bytes = Area_.Sub(stored.Start, stored.Size);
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
    const auto own = Own_.find(row);
    TResource r = own != Own_.end() ? own->second : FromArea(row);
    const TRow& stored = Rows_[row];
    r.Ident = stored.Ident;
    r.Offset = stored.Offset;
    r.DataFlag = stored.DataFlag;
    r.Size = stored.Size;
    r.Changed = Changed_[row];
    return r;
}

const TResource TResourceTable::at(size_t row) const {
    if (row >= Rows_.size()) throw std::out_of_range("TResourceTable::at");
    return (*this)[row];
}

TResourceTable::operator std::vector<TResource>() const {
    return {begin(), end()};
}

int32_t TResourceTable::Kind(size_t row) const {
    if (const auto own = Own_.find(row); own != Own_.end()) return own->second.Kind;
    return Unsized(row) ? 1 : DetectResourceKind(BytesOf(row));
}

TByteView TResourceTable::BytesOf(size_t row) const {
    if (const auto own = Own_.find(row); own != Own_.end()) return own->second.Bytes;
    return Area_.View().subspan(Rows_[row].Start, Rows_[row].Size);
}

uint64_t TResourceTable::TotalBytes() const {
    uint64_t sum = std::accumulate(Rows_.begin(), Rows_.end(), uint64_t{0},
                                   [](uint64_t total, const TRow& r) { return total + r.Size; });
    // A row with bytes of its own counts them, not the size written in its row.
    for (const auto& [row, own] : Own_) sum = sum - Rows_[row].Size + own.Bytes.size();
    return sum;
}

void TResourceTable::clear() {
    *this = TResourceTable();
}

void TResourceTable::resize(size_t rows) {
    Rows_.resize(rows);
    Changed_.resize(rows, false);
    std::erase_if(Own_, [rows](const auto& own) { return own.first >= rows; });
}

void TResourceTable::Set(size_t row, const TResource& resource) {
    TRow& stored = Rows_.at(row);
    stored.Ident = resource.Ident;
    stored.Offset = resource.Offset;
    stored.DataFlag = resource.DataFlag;
    stored.Size = resource.Size;
    Changed_[row] = resource.Changed;
    // Bytes that lie in the data area are kept as a view when the view shows the row exactly as given.
    const uint8_t* data = resource.Bytes.data();
    const uint8_t* area = Area_.data();
    if (area != nullptr && data != nullptr && data >= area && resource.Bytes.size() == resource.Size &&
        resource.Size <= Area_.size() - static_cast<size_t>(data - area)) {
        stored.Start = static_cast<uint32_t>(data - area);
        try {
            const TResource view = FromArea(row);
            if (view.Kind == resource.Kind && view.X == resource.X && view.Y == resource.Y &&
                view.StartPos == resource.StartPos && view.EndPos == resource.EndPos) {
                Own_.erase(row);
                return;
            }
        } catch (const std::exception&) {
            // bytes its decoder rejects: kept as given
        }
    }
    Own_[row] = resource;
}

} // namespace tessaro
