#include "ui/gallery/gallery_filter.hpp"

#include <algorithm>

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

} // namespace

TGalleryOrder MakeGalleryOrder(const TResourceTable& table, size_t rows, const TGalleryQuery& query,
                               const std::atomic<bool>& stop) {
    rows = std::min(rows, table.size());
    constexpr size_t StopEvery = 1 << 16;
    TGalleryOrder order;
    const bool filtering = query.Kind >= 0 || !query.Terms.empty();
    if (!filtering) order.Rows.reserve(rows);
    for (size_t row = 0; row < rows; ++row) {
        if (row % StopEvery == 0 && stop) return {};
        if (!filtering || Passes(table, row, query)) order.Rows.push_back(static_cast<uint32_t>(row));
    }
    // The table is in offset order already (the parse sorts it, and edits keep it so).
    if (query.Key == TGalleryQuery::TSortKey::Offset) return order;
    std::vector<uint32_t> keys(rows);
    for (size_t i = 0; i < order.Rows.size(); ++i) {
        if (i % StopEvery == 0 && stop) return {};
        const uint32_t row = order.Rows[i];
        keys[row] = query.Key == TGalleryQuery::TSortKey::Size ? static_cast<uint32_t>(table.BytesOf(row).size())
                                                               : ResourceNumber(table.Ident(row));
    }
    // Equal keys keep the table's order.
    std::sort(order.Rows.begin(), order.Rows.end(),
              [&keys](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
    order.Ascending = false;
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
        Order_ = std::make_shared<const TGalleryOrder>();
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
        return Take(std::make_shared<const TGalleryOrder>(MakeGalleryOrder(Session_.State().Resources, rows, Query_, never)),
                    false);
    }
    // Made from a copy of the table (its rows' bytes are shared, not copied); the view keeps its order meanwhile.
    Pending_ = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Stop_ = stop;
    Pool_.start([this, table = Session_.State().Resources, rows, query = Query_, stop, ticket = Ticket_,
                 generation = Session_.Generation()] {
        if (BeforeMake) BeforeMake();
        auto order = std::make_shared<const TGalleryOrder>(MakeGalleryOrder(table, rows, query, *stop));
        if (*stop) return;
        QMetaObject::invokeMethod(
            this,
            [this, order, ticket, generation] {
                if (ticket != Ticket_) return; // a newer request runs
                // Made of a table that has changed since: made again of the table as it stands.
                if (generation != Session_.Generation()) return Remake();
                Pending_ = false;
                Take(order, false);
            },
            Qt::QueuedConnection);
    });
}

void TGalleryFilter::Take(std::shared_ptr<const TGalleryOrder> order, bool all) {
    beginResetModel();
    All_ = all;
    Order_ = std::move(order);
    endResetModel();
}

void TGalleryFilter::SourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
    if (All_) return emit dataChanged(index(first.row(), 0), index(last.row(), 0), roles);
    // A thumbnail names its own roles only: the order stands.
    const bool keysKept = !roles.isEmpty() && !roles.contains(TGalleryModel::KindRole) &&
                          !roles.contains(TGalleryModel::SizeRole) && !roles.contains(TGalleryModel::NumberRole);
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

QModelIndex TGalleryFilter::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || !sourceModel()) return {};
    size_t row = static_cast<size_t>(proxy.row());
    if (!All_) {
        if (!Order_ || row >= Order_->Rows.size()) return {};
        row = Order_->Rows[row];
    }
    return row < static_cast<size_t>(SourceRows()) ? sourceModel()->index(static_cast<int>(row), 0) : QModelIndex();
}

QModelIndex TGalleryFilter::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid()) return {};
    const auto row = static_cast<uint32_t>(source.row());
    if (All_) return index(source.row(), 0);
    if (!Order_) return {};
    // Sorted by another key: searched from end to end (the one row selected, a few milliseconds over millions).
    const auto found = Order_->Ascending ? std::lower_bound(Order_->Rows.begin(), Order_->Rows.end(), row)
                                         : std::find(Order_->Rows.begin(), Order_->Rows.end(), row);
    return found != Order_->Rows.end() && *found == row
               ? index(static_cast<int>(found - Order_->Rows.begin()), 0)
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
    return Order_ ? static_cast<int>(Order_->Rows.size()) : 0;
}

int TGalleryFilter::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

} // namespace tessaro
