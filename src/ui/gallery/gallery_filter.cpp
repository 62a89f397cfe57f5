#include "ui/gallery/gallery_filter.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/edit/workbench.hpp"
#include "ui/gallery/gallery_model.hpp"

namespace tessaro {
namespace {

bool Passes(const TResourceTable& table, size_t row, const TGalleryQuery& query) {
    if (query.Kind >= 0 && table.Kind(row) != query.Kind) return false;
    if (query.Terms.empty()) return true;
    const uint64_t size = table.BytesOf(row).size();
    std::string number;
    for (const TGalleryQuery::TTerm& term : query.Terms) {
        if (term.Invalid) return false;
        if (!term.Hex.empty()) {
            if (number.empty()) number = HexText(ResourceNumber(table.Ident(row)), 4);
            if (number.find(term.Hex) == std::string::npos) return false;
        } else if (size < term.Min || size > term.Max) {
            return false;
        }
    }
    return true;
}

uint32_t GalleryKey(const TResourceTable& table, size_t row, TGalleryQuery::TSortKey key) {
    switch (key) {
    case TGalleryQuery::TSortKey::Size: return static_cast<uint32_t>(table.BytesOf(row).size());
    case TGalleryQuery::TSortKey::Number: return ResourceNumber(table.Ident(row));
    case TGalleryQuery::TSortKey::Offset: break;
    }
    return static_cast<uint32_t>(row);
}

} // namespace

// ---- Order -------------------------------------------------------------------------------------------------

TGalleryOrder& TGalleryOrder::operator=(TGalleryOrder&& other) noexcept {
    if (this == &other) return *this;
    std::free(Data_);
    Data_ = std::exchange(other.Data_, nullptr);
    Size_ = std::exchange(other.Size_, 0);
    Bytes_ = std::exchange(other.Bytes_, 0);
    Ascending = other.Ascending;
    return *this;
}

TGalleryOrder::~TGalleryOrder() {
    std::free(Data_);
}

void TGalleryOrder::Room(size_t bytes) {
    if (bytes <= Bytes_) return;
    const size_t grown = std::max({bytes, Bytes_ + Bytes_ / 2, size_t{4096}});
    // A large block is remapped, not copied: growing costs no second list.
    void* data = std::realloc(Data_, grown);
    if (!data) throw std::bad_alloc();
    Data_ = data;
    Bytes_ = grown;
}

void TGalleryOrder::push_back(uint32_t row) {
    Room((Size_ + 1) * sizeof(uint32_t));
    Rows()[Size_++] = row;
}

void TGalleryOrder::Resize(size_t count) {
    Room(count * sizeof(uint32_t));
    Size_ = count;
}

void TGalleryOrder::Erase(size_t at) {
    std::memmove(Rows() + at, Rows() + at + 1, (Size_ - at - 1) * sizeof(uint32_t));
    --Size_;
}

void TGalleryOrder::Insert(size_t at, uint32_t row) {
    Room((Size_ + 1) * sizeof(uint32_t));
    std::memmove(Rows() + at + 1, Rows() + at, (Size_ - at) * sizeof(uint32_t));
    Rows()[at] = row;
    ++Size_;
}

void TGalleryOrder::AppendKeyed(uint64_t value) {
    Room((Size_ + 1) * sizeof(uint64_t));
    static_cast<uint64_t*>(Data_)[Size_++] = value;
}

void TGalleryOrder::SortKeyedAndNarrow() {
    auto* values = static_cast<uint64_t*>(Data_);
    // Key, then row: equal keys keep the table's order.
    std::sort(values, values + Size_);
    // The row of value i goes to 4-byte slot i, which lies at or before the value's own bytes: nothing is
    // overwritten before it is read.
    uint32_t* rows = Rows();
    for (size_t i = 0; i < Size_; ++i) {
        const uint64_t value = values[i];
        rows[i] = static_cast<uint32_t>(value);
    }
    // The half the keys took is given back (in place for a large block).
    const size_t bytes = std::max<size_t>(Size_ * sizeof(uint32_t), 1);
    if (void* data = std::realloc(Data_, bytes)) {
        Data_ = data;
        Bytes_ = bytes;
    }
}

TGalleryOrder MakeGalleryOrder(const TResourceTable& table, size_t rows, const TGalleryQuery& query,
                               const std::atomic<bool>& stop) {
    rows = std::min(rows, table.size());
    constexpr size_t StopEvery = 1 << 16;
    TGalleryOrder order;
    const bool filtering = query.Kind >= 0 || !query.Terms.empty();
    // The table is in offset order already (the parse sorts it, and edits keep it so): the rows as they come.
    if (query.Key == TGalleryQuery::TSortKey::Offset) {
        for (size_t row = 0; row < rows; ++row) {
            if (row % StopEvery == 0 && stop) return {};
            if (!filtering || Passes(table, row, query)) order.push_back(static_cast<uint32_t>(row));
        }
        return order;
    }
    order.Ascending = false;
    // Keys no larger than the rows shown are counted: a count for each key, then each row put straight at its
    // place, in the table's order (equal keys keep it). 4 bytes a row shown and as many for the counts, where
    // 8-byte values of key and row would take twice the list.
    size_t shown = 0;
    uint32_t largest = 0;
    for (size_t row = 0; row < rows; ++row) {
        if (row % StopEvery == 0 && stop) return {};
        if (filtering && !Passes(table, row, query)) continue;
        ++shown;
        largest = std::max(largest, GalleryKey(table, row, query.Key));
    }
    if (size_t{largest} < shown) {
        std::vector<uint32_t> starts(size_t{largest} + 2, 0);
        for (size_t row = 0; row < rows; ++row) {
            if (row % StopEvery == 0 && stop) return {};
            if (!filtering || Passes(table, row, query)) ++starts[size_t{GalleryKey(table, row, query.Key)} + 1];
        }
        for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
        order.Resize(shown);
        for (size_t row = 0; row < rows; ++row) {
            if (row % StopEvery == 0 && stop) return {};
            if (!filtering || Passes(table, row, query))
                order.Set(starts[GalleryKey(table, row, query.Key)]++, static_cast<uint32_t>(row));
        }
        return order;
    }
    // Otherwise one 8-byte value of key and row for each row shown, sorted in place: no list of keys beside the
    // rows.
    order.Room(shown * sizeof(uint64_t));
    for (size_t row = 0; row < rows; ++row) {
        if (row % StopEvery == 0 && stop) return {};
        if (filtering && !Passes(table, row, query)) continue;
        order.AppendKeyed(uint64_t{GalleryKey(table, row, query.Key)} << 32 | row);
    }
    if (stop) return {};
    order.SortKeyedAndNarrow();
    return order;
}

TGalleryFilter::TGalleryFilter(TSession& session, QObject* parent) : QAbstractProxyModel(parent), Session_(session) {
    Pool_.setMaxThreadCount(1);
}

TGalleryFilter::~TGalleryFilter() {
    if (Stop_) *Stop_ = true;
    Pool_.waitForDone();
}

void TGalleryFilter::setSourceModel(QAbstractItemModel* source) {
    beginResetModel();
    if (sourceModel()) sourceModel()->disconnect(this);
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        // The rows are others: until their order is made, every row when nothing is filtered, else none.
        if (Stop_) *Stop_ = true;
        All_ = Query_.Kind < 0 && Query_.Terms.empty();
        Order_ = std::make_shared<TGalleryOrder>();
        endResetModel();
        Remake();
    });
    connect(source, &QAbstractItemModel::dataChanged, this, &TGalleryFilter::SourceDataChanged);
    All_ = true;
    Order_.reset();
    endResetModel();
    Remake();
}

int TGalleryFilter::SourceRows() const {
    return sourceModel() ? sourceModel()->rowCount() : 0;
}

void TGalleryFilter::SetKind(int kind) {
    Query_.Kind = kind;
    Remake();
}

bool TGalleryFilter::SetText(const QString& text) {
    Query_.Terms.clear();
    bool valid = true;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        TGalleryQuery::TTerm term;
        auto number = [&](const QString& digits, uint64_t& value) {
            bool ok = false;
            value = digits.toULongLong(&ok);
            return ok;
        };
        bool ok = true;
        if (word.startsWith(QLatin1String(">=")) || word.startsWith(QLatin1String("<="))) {
            ok = number(word.mid(2), word[0] == '>' ? term.Min : term.Max);
        } else if (word.startsWith('>') || word.startsWith('<')) {
            uint64_t value = 0;
            ok = number(word.mid(1), value);
            if (word[0] == '>') {
                term.Min = value == UINT64_MAX ? value : value + 1;
            } else {
                term.Max = value == 0 ? 0 : value - 1;
                term.Min = value == 0 ? 1 : 0; // below 0: nothing
            }
        } else if (word.contains('-')) {
            const qsizetype dash = word.indexOf('-');
            const QString low = word.left(dash), high = word.mid(dash + 1);
            ok = (low.isEmpty() || number(low, term.Min)) && (high.isEmpty() || number(high, term.Max)) &&
                 !(low.isEmpty() && high.isEmpty());
        } else {
            static const QString hexDigits = QStringLiteral("0123456789ABCDEF");
            const QString hex = word.toUpper();
            for (const QChar c : hex) ok = ok && hexDigits.contains(c);
            term.Hex = ok ? hex.toStdString() : std::string();
        }
        if (!ok) term.Invalid = true;
        valid = valid && ok;
        Query_.Terms.push_back(term);
    }
    Remake();
    return valid;
}

void TGalleryFilter::SetSortKey(TSortKey key) {
    Query_.Key = key;
    Remake();
}

void TGalleryFilter::Remake() {
    ++Ticket_;
    if (Stop_) *Stop_ = true;
    Stop_.reset();
    Pending_ = false;
    if (Query_.All()) return Take(nullptr, true);
    const size_t rows = static_cast<size_t>(SourceRows());
    if (rows < BackgroundRows) {
        const std::atomic<bool> never{false};
        ++OrdersMade_;
        return Take(std::make_shared<TGalleryOrder>(MakeGalleryOrder(Session_.State().Resources, rows, Query_, never)),
                    false);
    }
    // Made from a copy of the table (its rows' bytes are shared, not copied); the view keeps its order meanwhile.
    Pending_ = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Stop_ = stop;
    Pool_.start([this, table = Session_.State().Resources, rows, query = Query_, stop, ticket = Ticket_,
                 generation = Session_.Generation()] {
        if (BeforeMake) BeforeMake();
        ++OrdersMade_;
        auto order = std::make_shared<TGalleryOrder>(MakeGalleryOrder(table, rows, query, *stop));
        if (*stop) return;
        // Handed over as it is: the list is not copied on its way to the interface thread.
        QMetaObject::invokeMethod(
            this,
            [this, order = std::move(order), ticket, generation]() mutable {
                if (ticket != Ticket_) return; // a newer request runs
                // Made of a table that has changed since: made again of the table as it stands.
                if (generation != Session_.Generation()) return Remake();
                Pending_ = false;
                Take(std::move(order), false);
            },
            Qt::QueuedConnection);
    });
}

void TGalleryFilter::Take(std::shared_ptr<TGalleryOrder> order, bool all) {
    beginResetModel();
    All_ = all;
    // The order shown before is let go before the view lays out the new one.
    Order_ = std::move(order);
    endResetModel();
}

void TGalleryFilter::SourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
    if (All_) return emit dataChanged(index(first.row(), 0), index(last.row(), 0), roles);
    // Roles that neither sort nor filter (a thumbnail, a row that only moved, a flag): the order stands.
    const bool keysKept = !roles.isEmpty() && !roles.contains(TGalleryModel::KindRole) &&
                          !roles.contains(TGalleryModel::SizeRole) && !roles.contains(TGalleryModel::NumberRole);
    if (!keysKept && first.row() == last.row()) return Mend(static_cast<uint32_t>(first.row()));
    if (first.row() == last.row() && Order_ && Order_->Ascending) {
        const QModelIndex shown = mapFromSource(first);
        if (shown.isValid()) emit dataChanged(shown, shown, roles);
    } else if (rowCount() > 0) {
        // Sorted by another key, a row's place is not looked for: what is on screen is painted again.
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), roles);
    }
    // Rows whose kind, size or number may have changed: the order is made again (the view keeps this one meanwhile).
    if (!keysKept) Remake();
}

void TGalleryFilter::Mend(uint32_t row) {
    // An order being made is made again anyway once it arrives (it is of an older generation).
    if (Pending_ || !Order_) return;
    TGalleryOrder& order = *Order_;
    const TResourceTable& table = Session_.State().Resources;
    if (row >= table.size() || row >= static_cast<uint32_t>(SourceRows())) return;
    // Ahead of the row in the order: the lower key, or the same key and the earlier row.
    const auto before = [&](uint32_t a, uint32_t b) {
        if (order.Ascending) return a < b;
        const uint32_t ka = GalleryKey(table, a, Query_.Key), kb = GalleryKey(table, b, Query_.Key);
        return ka != kb ? ka < kb : a < b;
    };
    const uint32_t* found = order.Ascending ? std::lower_bound(order.begin(), order.end(), row)
                                            : std::find(order.begin(), order.end(), row);
    const bool present = found != order.end() && *found == row;
    const bool passes = Passes(table, row, Query_);
    const auto at = static_cast<size_t>(found - order.begin());
    // Kept where it stands when its keys kept it there (its neighbours are still on either side).
    const bool inPlace = present && passes && (at == 0 || before(order[at - 1], row)) &&
                         (at + 1 == order.size() || before(row, order[at + 1]));
    if (inPlace || (!present && !passes)) {
        if (present) emit dataChanged(index(static_cast<int>(at), 0), index(static_cast<int>(at), 0));
        return;
    }
    beginResetModel();
    if (present) order.Erase(at);
    if (passes) {
        // Every other row keeps its place: the order stays sorted without the row, and is searched for its place.
        const uint32_t* place = std::lower_bound(order.begin(), order.end(), row, before);
        order.Insert(static_cast<size_t>(place - order.begin()), row);
    }
    endResetModel();
}

QModelIndex TGalleryFilter::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || !sourceModel()) return {};
    size_t row = static_cast<size_t>(proxy.row());
    if (!All_) {
        if (!Order_ || row >= Order_->size()) return {};
        row = (*Order_)[row];
    }
    return row < static_cast<size_t>(SourceRows()) ? sourceModel()->index(static_cast<int>(row), 0) : QModelIndex();
}

QModelIndex TGalleryFilter::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid()) return {};
    const auto row = static_cast<uint32_t>(source.row());
    if (All_) return index(source.row(), 0);
    if (!Order_) return {};
    // Sorted by another key: searched from end to end (the one row selected, a few milliseconds over millions).
    const auto found = Order_->Ascending ? std::lower_bound(Order_->begin(), Order_->end(), row)
                                         : std::find(Order_->begin(), Order_->end(), row);
    return found != Order_->end() && *found == row ? index(static_cast<int>(found - Order_->begin()), 0)
                                                   : QModelIndex();
}

QModelIndex TGalleryFilter::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column != 0 || row >= rowCount()) return {};
    return createIndex(row, column);
}

QModelIndex TGalleryFilter::parent(const QModelIndex&) const {
    return {};
}

int TGalleryFilter::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    if (All_) return SourceRows();
    return Order_ ? static_cast<int>(Order_->size()) : 0;
}

int TGalleryFilter::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

} // namespace tessaro
