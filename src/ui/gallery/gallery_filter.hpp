#pragma once
// The gallery's filter and sort: the order of the rows shown, a list of resource rows. Over a large table it is
// made on a thread of its own from a copy of the table, while the view keeps the order it shows; a newer request
// stops the one running, and an order made for an older state of the session is dropped.
#include <QAbstractProxyModel>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/edit/session.hpp"

namespace tessaro {

// What the rows are filtered and sorted by.
struct TGalleryQuery {
    enum class TSortKey { Offset, Number, Size };
    struct TTerm {
        std::string Hex;         // N/P digits, upper case
        uint64_t Min = 0;        // size range
        uint64_t Max = UINT64_MAX;
        bool Invalid = false;
    };
    int Kind = -1; // -1: every kind
    std::vector<TTerm> Terms;
    TSortKey Key = TSortKey::Offset;
    // Every row in the table's order: nothing to make.
    bool All() const { return Kind < 0 && Terms.empty() && Key == TSortKey::Offset; }
};

// The rows shown, in their order: a list of rows and nothing more, 4 bytes a row shown.
struct TGalleryOrder {
    std::vector<uint32_t> Rows;
    bool Ascending = true; // in the table's order
};

// The rows of `table` (its first `rows`) that pass the query, in its order; empty when stopped.
TGalleryOrder MakeGalleryOrder(const TResourceTable& table, size_t rows, const TGalleryQuery& query,
                               const std::atomic<bool>& stop);

class TGalleryFilter final : public QAbstractProxyModel {
    Q_OBJECT
public:
    using TSortKey = TGalleryQuery::TSortKey;
    TGalleryFilter(TSession& session, QObject* parent = nullptr);
    ~TGalleryFilter() override;

    // Tables of at least this many rows are filtered and sorted off the interface thread.
    size_t BackgroundRows = 100000;
    // Called on the worker before it makes an order (tests hold it there).
    std::function<void()> BeforeMake;

    // -1: every kind; otherwise that kind only.
    void SetKind(int kind);
    // Space-separated terms, all of which must hold: hex digits match the N/P number they appear in ("1F");
    // "A-B", "A-", "-B", ">A", "<B", ">=A", "<=B" bound the size in bytes. A term of neither form matches
    // nothing. Returns false when a term is of neither form.
    bool SetText(const QString& text);
    void SetSortKey(TSortKey key);
    // An order is being made.
    bool Busy() const { return Pending_; }

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

private:
    void Remake();
    void Take(std::shared_ptr<const TGalleryOrder> order, bool all);
    void SourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    int SourceRows() const;

    TSession& Session_;
    TGalleryQuery Query_;
    bool All_ = true;                              // every row in the table's order: no list
    std::shared_ptr<const TGalleryOrder> Order_;   // the rows shown unless All_
    uint64_t Ticket_ = 0;                          // of the latest request
    std::shared_ptr<std::atomic<bool>> Stop_;      // of the order being made
    bool Pending_ = false;
    QThreadPool Pool_;
};

} // namespace tessaro
