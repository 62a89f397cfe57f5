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

// The rows shown, in their order: a list of rows and nothing more, 4 bytes a row shown. Its memory is its own
// (malloc'd) so that a sort can make it as 8-byte values of key and row, sort those in place and narrow them in
// place to the rows, and so that growing or shrinking a large list moves no bytes (the block is remapped).
class TGalleryOrder {
public:
    TGalleryOrder() = default;
    TGalleryOrder(TGalleryOrder&& other) noexcept { *this = std::move(other); }
    TGalleryOrder& operator=(TGalleryOrder&& other) noexcept;
    TGalleryOrder(const TGalleryOrder&) = delete;
    TGalleryOrder& operator=(const TGalleryOrder&) = delete;
    ~TGalleryOrder();

    size_t size() const { return Size_; }
    bool empty() const { return Size_ == 0; }
    const uint32_t* begin() const { return Rows(); }
    const uint32_t* end() const { return Rows() + Size_; }
    uint32_t operator[](size_t i) const { return Rows()[i]; }
    void push_back(uint32_t row);
    // `count` rows, those past the rows there were unset until Set.
    void Resize(size_t count);
    void Set(size_t at, uint32_t row) { Rows()[at] = row; }
    void Erase(size_t at);
    void Insert(size_t at, uint32_t row);

    // Rows given as values of key (high 32 bits) and row (low 32 bits): sorted, then narrowed to the rows.
    void AppendKeyed(uint64_t value);
    void SortKeyedAndNarrow();

    bool Ascending = true; // in the table's order

    // At least `bytes` of room, keeping what is there.
    void Room(size_t bytes);

private:
    uint32_t* Rows() const { return static_cast<uint32_t*>(Data_); }
    void* Data_ = nullptr;
    size_t Size_ = 0;
    size_t Bytes_ = 0;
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

    // Orders made whole (at once or on the worker) so far; a mended order is not made again.
    size_t OrdersMade() const { return OrdersMade_; }

private:
    void Remake();
    void Take(std::shared_ptr<TGalleryOrder> order, bool all);
    // Row `row` alone may have changed its keys: it leaves the order and comes back at its place, if it passes.
    void Mend(uint32_t row);
    void SourceDataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    int SourceRows() const;

    TSession& Session_;
    TGalleryQuery Query_;
    bool All_ = true;                              // every row in the table's order: no list
    std::shared_ptr<TGalleryOrder> Order_;         // the rows shown unless All_
    uint64_t Ticket_ = 0;                          // of the latest request
    std::shared_ptr<std::atomic<bool>> Stop_;      // of the order being made
    bool Pending_ = false;
    std::atomic<size_t> OrdersMade_{0};
    QThreadPool Pool_;
};

} // namespace tessaro
