#pragma once
// A table view of rows of one height that keeps nothing per row: a QTableView keeps a record for every row in its
// vertical header, hidden or not, which over a table of millions of resources costs more than the table. Rows
// are worked out from the scroll position and painted only while in sight; the columns are a QHeaderView's.
// It looks and behaves as a QTableView with a hidden vertical header of fixed sections, a grid, per-item
// scrolling and whole-row selection does: the same painting, keys, clicks, scrolling and selection.
#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include "ui/common/hover.hpp"

class QHeaderView;

namespace tessaro {

class TRowListView final : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TRowListView(QWidget* parent = nullptr);
    ~TRowListView() override;

    QHeaderView* horizontalHeader() const { return Header_; }
    void SetRowHeight(int height);
    int RowHeight() const { return RowHeight_; }
    // Long texts are cut with an ellipsis unless wrapped (off, as a QTableView can be set).
    void setWordWrap(bool on);
    bool wordWrap() const { return WordWrap_; }
    // The row at viewport height y, or -1; the column at viewport x, or -1.
    int rowAt(int y) const;
    int columnAt(int x) const;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    QRect visualRect(const QModelIndex& index) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    void reset() override;

public slots:
    void selectRow(int row);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    int sizeHintForColumn(int column) const override;
    QSize viewportSizeHint() const override;

private:
    int Rows() const;
    int Columns() const;
    // Viewport positions in 64 bits: millions of rows times the row height pass what an int holds.
    int64_t RowTop(int row) const;
    void DrawCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void ResizeColumnToContents(int column);
    // Tells assistive technology of a change of the rows or cells.
    void AccessibleModelChange(int type, int firstRow, int lastRow);
    void UpdateCurrentRow();
    void UpdateRow(int row);

    QHeaderView* Header_ = nullptr;
    int RowHeight_ = 30;
    int RowAnchor_ = 0;
    bool InGeometries_ = false;
    bool WordWrap_ = false;
    // The current row is framed while the list has the focus by keyboard (Tab, a key pressed in it); a click
    // shows no frame, as the list always looked.
    bool KeyboardCue_ = false;
    THover Hover_;
};

} // namespace tessaro
