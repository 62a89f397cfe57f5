/*
 * Presents the row list view to screen readers as a table. TRowListAccessible is the view's own
 * accessible interface, and TRowListCell objects stand for single cells, with row -1 as the header
 * row. Cells are made only when a query reaches them, registered with QAccessible, and kept by id
 * in Cells_ keyed by (row, shown column); ClearCells drops them when rows are inserted, removed or
 * reset. The view's overrides at the end of the file report those model changes, focus and
 * selection changes as QAccessible events, naming cells by ChildIndex, so that numbering must
 * match child(). Columns are counted among the shown ones and mapped to model columns through the
 * header's visual order.
 */
#include "ui/window/row_list_accessible.hpp"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QPointer>

#include <climits>

#include "ui/window/row_list_view.hpp"

namespace tessaro {
namespace {

// One cell of the list, or of its header row (row -1). It keeps its place, never a text: a cell read after the
// list changed reads what is there now.
class TRowListCell final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The column is a shown column, not a model column; View_ is guarded, so a cell that outlives
    // the view reports itself invalid instead of touching a deleted widget.
    TRowListCell(TRowListView* view, int row, int column) : View_(view), Row_(row), Column_(column) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }
    // Checked against the counts of the moment, so a cell whose row or column has since gone turns
    // invalid; the header row passes because -1 is below any count.
    bool isValid() const override {
        const TRowListAccessible* table = Table();
        return table && Row_ < table->rowCount() && Column_ < table->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return View_ ? View_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return table(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // The shown column is turned into the model column on each call, so after a column is dragged
    // the cell at shown position 0 reads whichever model column now comes first.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        const int logical = Table()->LogicalColumn(Column_);
        QAbstractItemModel* model = View_->model();
        if (Row_ < 0) return model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        return model->index(Row_, logical, View_->rootIndex()).data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Screen coordinates: a header cell is placed by its section in the header's viewport, a body
    // cell by the view's visualRect, and each is then mapped to global.
    QRect rect() const override {
        if (!isValid()) return {};
        const int logical = Table()->LogicalColumn(Column_);
        if (Row_ < 0) {
            QHeaderView* header = View_->horizontalHeader();
            const QRect section(header->sectionViewportPosition(logical), 0, header->sectionSize(logical),
                                header->height());
            return {header->viewport()->mapToGlobal(section.topLeft()), section.size()};
        }
        const QRect cell = View_->visualRect(View_->model()->index(Row_, logical, View_->rootIndex()));
        return {View_->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }

    QAccessible::Role role() const override { return Row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    // Header cells get no state flags; a body cell is offscreen when its rectangle misses the
    // viewport, and every cell of the current row reports focus, since only the row is compared.
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect shown = Row_ < 0 ? QRect() : View_->viewport()->rect();
        if (Row_ >= 0) {
            const QRect cell = View_->visualRect(View_->model()->index(Row_, Table()->LogicalColumn(Column_),
                                                                        View_->rootIndex()));
            if (!shown.intersects(cell)) state.invisible = state.offscreen = true;
            state.selectable = true;
            state.focusable = true;
            state.selected = isSelected();
            const QModelIndex current = View_->currentIndex();
            state.focused = current.isValid() && current.row() == Row_ && View_->hasFocus();
        }
        return state;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        // The list selects by rows, so a cell is selected exactly when its row is; header cells
        // never are.
        return Row_ >= 0 && View_ && View_->selectionModel() &&
               View_->selectionModel()->isRowSelected(Row_, View_->rootIndex());
    }
    // A body cell's column header is the header cell of the same shown column; header cells have
    // none.
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        const TRowListAccessible* table = Table();
        if (!table || Row_ < 0) return {};
        return {table->Cell(-1, Column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return Column_; }
    int rowIndex() const override { return Row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The parent is looked up from the view each time rather than stored, so it becomes null once
    // the view is destroyed.
    QAccessibleInterface* table() const override { return View_ ? QAccessible::queryAccessibleInterface(View_) : nullptr; }

private:
    // The static cast relies on the view's interface being the one RowListAccessibleFactory made.
    TRowListAccessible* Table() const {
        return View_ ? static_cast<TRowListAccessible*>(QAccessible::queryAccessibleInterface(View_)) : nullptr;
    }

    QPointer<TRowListView> View_;
    int Row_;
    int Column_;
};

} // namespace

// Answers only for objects that really are TRowListView and only when asked under that class's own
// name; every other query falls through to the other factories.
QAccessibleInterface* RowListAccessibleFactory(const QString& className, QObject* object) {
    auto* view = qobject_cast<TRowListView*>(object);
    if (!view || className != QLatin1String(TRowListView::staticMetaObject.className())) return nullptr;
    return new TRowListAccessible(view);
}

TRowListAccessible::TRowListAccessible(TRowListView* view) : QAccessibleWidget(view, QAccessible::Table) {}

// Registered cells are deleted with the table, so none is left pointing at the view.
TRowListAccessible::~TRowListAccessible() { ClearCells(); }

TRowListView* TRowListAccessible::View() const { return static_cast<TRowListView*>(widget()); }

// Deletes each registered cell through its id; the next Cell call makes fresh ones for the current
// rows and columns.
void TRowListAccessible::ClearCells() {
    for (const QAccessible::Id id : std::as_const(Cells_)) QAccessible::deleteAccessibleInterface(id);
    Cells_.clear();
}

void* TRowListAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// Walks the header in visual order, skipping hidden sections. Example: model columns shown in
// visual order 2, 0, 1 with column 0 hidden: shown 0 gives logical 2, shown 1 gives logical 1,
// shown 2 gives -1.
int TRowListAccessible::LogicalColumn(int column) const {
    const QHeaderView* header = View()->horizontalHeader();
    for (int visual = 0, shown = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        if (shown++ == column) return logical;
    }
    return -1;
}

// The inverse of LogicalColumn: counts the shown sections before the column's visual position. In
// the same example logical 1 sits at visual 2, one shown section (logical 2) lies before it, so it
// is shown column 1.
int TRowListAccessible::ShownColumn(int logical) const {
    const QHeaderView* header = View()->horizontalHeader();
    if (logical < 0 || logical >= header->count() || header->isSectionHidden(logical)) return -1;
    int shown = 0;
    for (int visual = 0; visual < header->visualIndex(logical); ++visual)
        if (!header->isSectionHidden(header->logicalIndex(visual))) ++shown;
    return shown;
}

// Sections the header has but the model does not are left out, and hidden sections are taken off.
int TRowListAccessible::columnCount() const {
    const QHeaderView* header = View()->horizontalHeader();
    return std::min(header->count(), View()->model() ? View()->model()->columnCount(View()->rootIndex()) : 0) -
           header->hiddenSectionCount();
}

int TRowListAccessible::rowCount() const {
    const QAbstractItemModel* model = View()->model();
    return model ? model->rowCount(View()->rootIndex()) : 0;
}

// Row -1 is allowed for the header. A cell is reused only while QAccessible still resolves its id;
// otherwise a new cell is made and its id replaces the old entry. Cells_ is mutable so const
// queries can fill it.
QAccessibleInterface* TRowListAccessible::Cell(int row, int column) const {
    if (row < -1 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    const QPair<int, int> key(row, column);
    if (const auto found = Cells_.constFind(key); found != Cells_.constEnd())
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*found)) return cell;
    auto* cell = new TRowListCell(View(), row, column);
    Cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// The header row takes indexes 0..columns-1 and each row the next block. Example with 3 shown
// columns: header column 2 is 2, row 0 column 1 is (0+1)*3+1 = 4. Indexes past INT_MAX give -1.
int TRowListAccessible::ChildIndex(int row, int column) const {
    const int64_t index = (int64_t{row} + 1) * columnCount() + column;
    return index > INT_MAX ? -1 : static_cast<int>(index);
}

// Worked in 64 bits, so millions of rows times the columns cannot wrap; the count is capped at
// INT_MAX.
int TRowListAccessible::childCount() const {
    const int64_t count = (int64_t{rowCount()} + 1) * columnCount();
    return static_cast<int>(std::min<int64_t>(count, INT_MAX));
}

// Undoes ChildIndex: with 3 columns index 4 gives row 4/3-1 = 0, column 4%3 = 1. An index past the
// last row is refused by Cell and yields null.
QAccessibleInterface* TRowListAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0) return nullptr;
    return Cell(index / columns - 1, index % columns);
}

// Only children whose parent is this very interface are counted, so the pointer comparison depends
// on queryAccessibleInterface returning the same cached interface for the view.
int TRowListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->parent() != this) return -1;
    const QAccessibleTableCellInterface* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    return cell ? ChildIndex(cell->rowIndex(), cell->columnIndex()) : -1;
}

// x and y are screen coordinates; the body is tried before the header, and a hidden column makes
// ShownColumn give -1, which Cell refuses.
QAccessibleInterface* TRowListAccessible::childAt(int x, int y) const {
    const TRowListView* view = View();
    const QPoint inViewport = view->viewport()->mapFromGlobal(QPoint(x, y));
    if (view->viewport()->rect().contains(inViewport)) {
        const QModelIndex index = view->indexAt(inViewport);
        return index.isValid() ? Cell(index.row(), ShownColumn(index.column())) : nullptr;
    }
    const QHeaderView* header = view->horizontalHeader();
    const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
    if (header->isVisible() && header->viewport()->rect().contains(inHeader))
        return Cell(-1, ShownColumn(header->logicalIndexAt(inHeader.x())));
    return nullptr;
}

// A current index in a hidden column still yields a cell: the row's first shown column, through
// max(0, -1).
QAccessibleInterface* TRowListAccessible::focusChild() const {
    const QModelIndex current = View()->currentIndex();
    if (!View()->hasFocus() || !current.isValid()) return nullptr;
    return Cell(current.row(), std::max(0, ShownColumn(current.column())));
}

QString TRowListAccessible::text(QAccessible::Text t) const {
    return QAccessibleWidget::text(t);
}

// Table rows start at the body, so the header row is not reachable here.
QAccessibleInterface* TRowListAccessible::cellAt(int row, int column) const {
    return row >= 0 ? Cell(row, column) : nullptr;
}

QList<int> TRowListAccessible::selectedRows() const {
    QList<int> rows;
    const QItemSelectionModel* selection = View()->selectionModel();
    if (!selection) return rows;
    // Ranges, not indexes: a selection of many rows is a few ranges.
    for (const QItemSelectionRange& range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (!rows.contains(row)) rows << row;
    return rows;
}

int TRowListAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

// Whole rows are selected, so the count is rows times shown columns.
int TRowListAccessible::selectedCellCount() const {
    return selectedRowCount() * columnCount();
}

// Each selected row contributes one cell per shown column, made on demand like any other.
QList<QAccessibleInterface*> TRowListAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows())
        for (int column = 0; column < columnCount(); ++column) cells << Cell(row, column);
    return cells;
}

// The column's header cell reads the model's horizontal header caption.
QString TRowListAccessible::columnDescription(int column) const {
    QAccessibleInterface* header = Cell(-1, column);
    return header ? header->text(QAccessible::Name) : QString();
}

QString TRowListAccessible::rowDescription(int) const {
    return {};
}

bool TRowListAccessible::isRowSelected(int row) const {
    const QItemSelectionModel* selection = View()->selectionModel();
    return selection && row >= 0 && selection->isRowSelected(row, View()->rootIndex());
}

// Uses the view's selectRow, so the view's selection mode and current modifiers decide how the
// selection changes.
bool TRowListAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount()) return false;
    View()->selectRow(row);
    return true;
}

// Clears the whole selection rather than only this row; false when the row was not selected.
bool TRowListAccessible::unselectRow(int row) {
    if (!isRowSelected(row)) return false;
    View()->clearSelection();
    return true;
}

void TRowListAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    // Cells keep their row and column and read their text when asked; what moved is made anew when asked for.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) ClearCells();
}

// ---- The view's side: the events it tells, its focus frame ------------------------------------------------

void TRowListView::reset() {
    // The event goes out after the base has reset, so the cells cleared by it are remade against
    // the new model.
    QAbstractItemView::reset();
    AccessibleModelChange(QAccessibleTableModelChangeEvent::ModelReset, -1, -1);
}

void TRowListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // Only rows of the root index are rows of the list.
    if (parent == rootIndex()) AccessibleModelChange(QAccessibleTableModelChangeEvent::RowsInserted, start, end);
}

void TRowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // Told before the base class handles the removal, while the removed rows are still in the
    // model.
    if (parent == rootIndex()) AccessibleModelChange(QAccessibleTableModelChangeEvent::RowsRemoved, start, end);
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void TRowListView::AccessibleModelChange(int type, int firstRow, int lastRow) {
    // With no client active the event never reaches modelChange, so the cells are dropped here
    // directly.
    if (!QAccessible::isActive()) {
        // No one listens; the cells made for a query so far are made anew when asked for.
        if (type != QAccessibleTableModelChangeEvent::DataChanged)
            if (auto* table = static_cast<TRowListAccessible*>(QAccessible::queryAccessibleInterface(this)))
                table->ClearCells();
        return;
    }
    QAccessibleTableModelChangeEvent event(this, static_cast<QAccessibleTableModelChangeEvent::ModelChangeType>(type));
    // Row ranges are set only for events that name rows; a reset passes -1 and names none.
    if (firstRow >= 0) {
        event.setFirstRow(firstRow);
        event.setLastRow(lastRow);
        event.setFirstColumn(0);
        // A model without columns still gives the range 0..0.
        event.setLastColumn(std::max(0, Columns() - 1));
    }
    QAccessible::updateAccessibility(&event);
}

void TRowListView::setSelectionModel(QItemSelectionModel* selectionModel) {
    // The header shares the view's selection model so its highlighted sections follow the selected
    // rows.
    Header_->setSelectionModel(selectionModel);
    QAbstractItemView::setSelectionModel(selectionModel);
}

// Repaints the current row's band so the keyboard frame appears or disappears with it.
void TRowListView::UpdateCurrentRow() {
    const QModelIndex current = currentIndex();
    if (current.isValid()) UpdateRow(current.row());
}

void TRowListView::keyPressEvent(QKeyEvent* event) {
    // The first key press turns the dotted frame on; a mouse press turns it off again.
    if (!KeyboardCue_) {
        KeyboardCue_ = true;
        UpdateCurrentRow();
    }
    QAbstractItemView::keyPressEvent(event);
}

void TRowListView::mousePressEvent(QMouseEvent* event) {
    if (KeyboardCue_) {
        KeyboardCue_ = false;
        UpdateCurrentRow();
    }
    QAbstractItemView::mousePressEvent(event);
}

void TRowListView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus that arrives by Tab, Backtab or a shortcut shows the frame right away.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        KeyboardCue_ = true;
    QAbstractItemView::focusInEvent(event);
    UpdateCurrentRow();
    // The focus event names the current cell by the same child index that child() decodes.
    if (QAccessible::isActive() && currentIndex().isValid()) {
        if (auto* table = static_cast<TRowListAccessible*>(QAccessible::queryAccessibleInterface(this))) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(table->ChildIndex(currentIndex().row(), std::max(0, table->ShownColumn(currentIndex().column()))));
            QAccessible::updateAccessibility(&focus);
        }
    }
}

void TRowListView::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    // The frame is painted only while the list has focus, so the current row is repainted when
    // focus leaves.
    UpdateCurrentRow();
}

void TRowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // The previous row loses its frame and the new current row gains it; screen readers are told
    // only while the list has focus.
    if (previous.isValid()) UpdateRow(previous.row());
    UpdateCurrentRow();
    if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
    if (auto* table = static_cast<TRowListAccessible*>(QAccessible::queryAccessibleInterface(this))) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(table->ChildIndex(current.row(), std::max(0, table->ShownColumn(current.column()))));
        QAccessible::updateAccessibility(&focus);
    }
}

void TRowListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive()) return;
    auto* table = static_cast<TRowListAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (!table) return;
    // One event per row named (one row is selected at a time): the row's first cell stands for it.
    auto tell = [&](const QItemSelection& rows, QAccessible::Event type) {
        for (const QItemSelectionRange& range : rows) {
            if (range.parent() != rootIndex()) continue;
            // Each range names at most 16 rows, so a range over many rows sends only the events of
            // its first 16.
            for (int row = range.top(); row <= range.bottom() && row - range.top() < 16; ++row) {
                QAccessibleEvent event(this, type);
                event.setChild(table->ChildIndex(row, 0));
                QAccessible::updateAccessibility(&event);
            }
        }
    };
    // Removals go out before additions, so a reader ends on the newly selected row.
    tell(deselected, QAccessible::SelectionRemove);
    tell(selected, QAccessible::SelectionAdd);
}

} // namespace tessaro
