#pragma once
// The gallery's grid of thumbnails, a view of its own so that millions of items cost nothing per item.
#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include "ui/common/hover.hpp"

#include <functional>

namespace tessaro {

// The grid of thumbnails: items of one size laid out left to right in rows that wrap at the view's width. It
// works out every item's place from its number and keeps nothing per item: a QListView keeps the place of each
// (tens of megabytes over millions of rows, laid out again at every new order). A file dropped on an item is
// handed to FileDropped.
class TGalleryView final : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TGalleryView(QWidget* parent = nullptr);
    std::function<void(const QModelIndex& index, const QString& path)> FileDropped;

    // The cell of every item; the view lays out as many cells in a row as its width holds.
    QSize GridSize() const { return Cell_; }
    int Columns() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void reset() override;

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int Count() const;
    // The item at grid place (line, column), or -1.
    int ItemAt(int64_t line, int column) const;
    // The one local file a drag carries, or empty.
    static QString DraggedFile(const QMimeData* mime);

    QSize Cell_;
    THover Hover_;
};

} // namespace tessaro
