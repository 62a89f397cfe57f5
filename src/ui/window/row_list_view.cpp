/*
 * An item view that lays out the model's top-level rows as rows of one fixed height under a
 * horizontal QHeaderView, placing each row by arithmetic on its number and RowHeight_ instead of
 * keeping geometry per row. The scroll bars count rows and shown columns rather than pixels;
 * verticalOffset and the header's offset turn them into the pixel offsets that rowAt, visualRect,
 * paintEvent and scrollTo work from. The header holds column widths, order and hiding, and its
 * signals make the view lay itself out again. selectRow selects whole rows from an anchor row,
 * painting draws only the cells the dirty region touches plus grid lines and a keyboard frame, and
 * row-times-height products are worked in 64 bits and clamped.
 */
#include "ui/window/row_list_view.hpp"

#include <QApplication>
#include <QBitArray>
#include <QHeaderView>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>

#include "ui/window/row_list_accessible.hpp"

namespace tessaro {
namespace {

// Saturates instead of wrapping: 3,000,000 rows of 1,000 pixels is 3e9, which becomes INT_MAX.
int Clamped(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

TRowListView::TRowListView(QWidget* parent) : QAbstractItemView(parent) {
    // Screen readers see a table of rows and cells, not one blank area.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(RowListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Tab leaves the list for the next control; the arrows move within it.
    setTabKeyNavigation(false);
    // A child of the view; updateGeometries places it in the top margin above the viewport.
    Header_ = new QHeaderView(Qt::Horizontal, this);
    Header_->setSectionsClickable(true);
    Header_->setHighlightSections(true);
    Header_->setFirstSectionMovable(true);
    // A table view's header keeps the application's header face when the view is given another face.
    Header_->setFont(QApplication::font(Header_));
    // Cell rectangles come from section positions and sizes, so any section change needs new
    // scroll ranges and a repaint.
    connect(Header_, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(Header_, &QHeaderView::sectionMoved, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(Header_, &QHeaderView::sectionCountChanged, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    // Double-clicking a section's edge fits the column to its content.
    connect(Header_, &QHeaderView::sectionHandleDoubleClicked, this, &TRowListView::ResizeColumnToContents);
    connect(Header_, &QHeaderView::geometriesChanged, this, &TRowListView::updateGeometries);
}

// The header goes first: the base destructor hides the children, and the header's signals would then call
// this view's members after its own part is gone.
TRowListView::~TRowListView() { delete Header_; }

void TRowListView::SetRowHeight(int height) {
    // At least 1, since rowAt and updateGeometries divide by the row height.
    RowHeight_ = std::max(1, height);
    updateGeometries();
    viewport()->update();
}

void TRowListView::setWordWrap(bool on) {
    if (on == WordWrap_) return;
    WordWrap_ = on;
    viewport()->update();
}

// Zero without a model, so callers need no model check.
int TRowListView::Rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TRowListView::Columns() const {
    return model() ? model()->columnCount(rootIndex()) : 0;
}

void TRowListView::setModel(QAbstractItemModel* model) {
    // Setting the same model again does nothing; otherwise the header takes the model too, and
    // screen readers hear that everything changed.
    if (model == this->model()) return;
    Header_->setModel(model);
    QAbstractItemView::setModel(model);
    AccessibleModelChange(QAccessibleTableModelChangeEvent::ModelReset, -1, -1);
}

// ---- Where rows and columns stand ------------------------------------------------------------------------------

int TRowListView::verticalOffset() const {
    // Scrolled per row; the last position shows the last row whole at the bottom.
    const QScrollBar* bar = verticalScrollBar();
    // Example: 100 rows of 20 pixels in a 150-pixel viewport give a range of 0..93; at 93 the
    // offset is 2000 - 150 = 1850 instead of 93 * 20 = 1860, so row 99 ends exactly at the bottom.
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return Clamped(int64_t{Rows()} * RowHeight_ - viewport()->height());
    return Clamped(int64_t{bar->value()} * RowHeight_);
}

// Horizontal scrolling is kept by the header as a pixel offset.
int TRowListView::horizontalOffset() const {
    return Header_->offset();
}

int64_t TRowListView::RowTop(int row) const {
    // In 64 bits so row times height cannot overflow; rows above the view give negative tops.
    return int64_t{row} * RowHeight_ - verticalOffset();
}

void TRowListView::UpdateRow(int row) {
    // Repaints the whole width of one row's band.
    viewport()->update(0, Clamped(RowTop(row)), viewport()->width(), RowHeight_);
}

int TRowListView::rowAt(int y) const {
    // Example: with offset 1850 and rows of 20, y = 0 gives 1850 / 20 = row 92; points above the
    // first row or below the last give -1.
    const int64_t at = int64_t{y} + verticalOffset();
    if (at < 0 || at >= int64_t{Rows()} * RowHeight_) return -1;
    return static_cast<int>(at / RowHeight_);
}

int TRowListView::columnAt(int x) const {
    // The model column under x, or -1 past the last section.
    return Header_->logicalIndexAt(x);
}

QModelIndex TRowListView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    return row >= 0 && column >= 0 ? model()->index(row, column, rootIndex()) : QModelIndex();
}

QRect TRowListView::visualRect(const QModelIndex& index) const {
    // Indexes from another model or another parent get an empty rectangle.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return {};
    const int column = index.column();
    // The grid line below and right of each cell is not the cell's.
    return {Header_->sectionViewportPosition(column), Clamped(RowTop(index.row())), Header_->sectionSize(column) - 1,
            RowHeight_ - 1};
}

// The base unites the rectangle of every cell in the range, one at a time: millions of them when a change names
// every row after an edit. The range's rectangle is known at once.
void TRowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Screen readers learn of the changed rows before anything is repainted.
    if (topLeft.isValid() && bottomRight.isValid())
        AccessibleModelChange(QAccessibleTableModelChangeEvent::DataChanged, std::min(topLeft.row(), bottomRight.row()),
                              std::max(topLeft.row(), bottomRight.row()));
    // A single cell goes through the base class, whose one-cell case is cheap.
    if (topLeft == bottomRight) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (!isVisible()) return;
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        viewport()->update();
        return;
    }
    // The band runs from the top of the first row to the bottom of the last and is clipped to the
    // viewport, so a change naming rows out of sight repaints nothing.
    const int64_t top = RowTop(std::min(topLeft.row(), bottomRight.row()));
    const int64_t bottom = RowTop(std::max(topLeft.row(), bottomRight.row())) + RowHeight_;
    const QRect rows(0, Clamped(top), viewport()->width(), Clamped(bottom - top));
    const QRect rect = rows.intersected(viewport()->rect());
    if (!rect.isEmpty()) viewport()->update(rect);
}

QRegion TRowListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect viewportRect = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        // Ranges under another parent and invalid ranges add nothing.
        if (range.parent() != rootIndex() || !range.isValid()) continue;
        const int top = Clamped(RowTop(range.top()));
        const int bottom = Clamped(RowTop(range.bottom()) + RowHeight_);
        const int left = Header_->sectionViewportPosition(range.left());
        const int right = Header_->sectionViewportPosition(range.right()) + Header_->sectionSize(range.right());
        const QRect rect(QPoint(left, top), QPoint(right, bottom));
        // Ranges entirely out of sight are left out of the region.
        if (viewportRect.intersects(rect)) region += rect;
    }
    return region;
}

// ---- Scrolling ----------------------------------------------------------------------------------------------------

void TRowListView::updateGeometries() {
    // A call that arrives while one is running returns at once, so the margin and header changes
    // below cannot re-enter it.
    if (InGeometries_) return;
    InGeometries_ = true;
    int height = 0;
    if (!Header_->isHidden()) {
        // The header's height is its hint bounded by its minimum and maximum heights, or nothing
        // while it is hidden.
        height = std::max(Header_->minimumHeight(), Header_->sizeHint().height());
        height = std::min(height, Header_->maximumHeight());
    }
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    // The header fills the top margin, exactly as wide as the viewport.
    Header_->setGeometry(area.left(), area.top() - height, area.width(), height);
    if (Header_->isHidden()) QMetaObject::invokeMethod(Header_, "updateGeometries");

    // Without scroll bars when everything fits the largest viewport.
    QSize size = viewport()->size();
    const QSize largest = maximumViewportSize();
    const int rows = Rows();
    // When everything fits the viewport it would have without scroll bars, that size is used, so
    // the bars go away.
    if (largest.width() >= Header_->length() && largest.height() >= int64_t{rows} * RowHeight_) size = largest;

    // Per column: the range counts the columns that do not fit at the right.
    const int columns = Header_->count();
    int columnsInView = 0;
    // Counts from the rightmost shown column leftwards until the widths overflow. Example: widths
    // 100, 200, 150 in 300 pixels: 150 fits, 350 does not, so one column is in view and the range
    // is 0..2.
    for (int width = 0, visual = columns - 1; visual >= 0; --visual) {
        const int logical = Header_->logicalIndex(visual);
        if (Header_->isSectionHidden(logical)) continue;
        width += Header_->sectionSize(logical);
        if (width > size.width()) break;
        ++columnsInView;
    }
    // A column wider than the viewport still counts as one page.
    columnsInView = std::max(columnsInView, 1);
    const int shownColumns = columns - Header_->hiddenSectionCount();
    horizontalScrollBar()->setRange(0, shownColumns - columnsInView);
    horizontalScrollBar()->setPageStep(columnsInView);
    // When every shown column fits the header is put back to its start.
    if (columnsInView >= shownColumns) Header_->setOffset(0);
    horizontalScrollBar()->setSingleStep(1);

    // Per row, likewise.
    const int rowsInView = std::max(1, static_cast<int>(std::min<int64_t>(rows, size.height() / RowHeight_)));
    const int lastTop = rows - rowsInView;
    verticalScrollBar()->setRange(0, lastTop);
    verticalScrollBar()->setPageStep(rowsInView);
    // When every row fits the list goes back to the top.
    if (lastTop == 0) verticalScrollBar()->setValue(0);
    InGeometries_ = false;
    // The base class runs after the guard is lifted.
    QAbstractItemView::updateGeometries();
}

void TRowListView::scrollContentsBy(int dx, int dy) {
    if (dx != 0) {
        // The horizontal value counts columns; the last position aligns the last section with the
        // right edge, any other one puts that column at the left.
        const QScrollBar* bar = horizontalScrollBar();
        if (bar->maximum() > 0 && bar->value() == bar->maximum())
            Header_->setOffsetToLastSection();
        else
            Header_->setOffsetToSectionPosition(bar->value());
    }
    // The vertical offset is read from the scroll bar when painting, so either kind of scroll only
    // needs a repaint of the viewport.
    if (dx != 0 || dy != 0) viewport()->update();
}

void TRowListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Indexes from another model or parent are ignored.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return;

    // Vertical: the row to show at the top.
    const int viewHeight = viewport()->height();
    const int64_t top = RowTop(index.row());
    // EnsureVisible turns into PositionAtTop for a row above the view or taller than it, into
    // PositionAtBottom for a row below it, and stays as it is for a row already whole in sight.
    if (top < 0 || RowHeight_ > viewHeight) {
        if (hint == EnsureVisible) hint = PositionAtTop;
    } else if (top + RowHeight_ > viewHeight) {
        if (hint == EnsureVisible) hint = PositionAtBottom;
    }
    int first = index.row();
    // Example: a 150-pixel viewport, rows of 20, row 50: at the bottom (150-20)/20 = 6 rows fit
    // above, so the top row is 44; centred, (75-20)/20 = 2 gives 48.
    if (hint == PositionAtBottom || hint == PositionAtCenter) {
        const int room = hint == PositionAtCenter ? viewHeight / 2 : viewHeight;
        const int above = std::max(0, (room - RowHeight_) / RowHeight_);
        first = std::max(0, first - above);
    }
    if (hint == PositionAtBottom || hint == PositionAtCenter || hint == PositionAtTop)
        verticalScrollBar()->setValue(first);

    // Horizontal: the column to show at the left.
    const int viewWidth = viewport()->width();
    const int column = index.column();
    const int left = Header_->sectionViewportPosition(column);
    const int width = Header_->sectionSize(column);
    int visual = Header_->visualIndex(column);
    const bool atLeft = left < 0;
    const bool atRight = left + width > viewWidth;
    // Walks leftwards adding section widths until the room is exceeded; visual ends at the
    // leftmost column that still fits with the target. Hidden sections add nothing to the width.
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewWidth / 2 : viewWidth;
        for (int x = width; visual > 0; --visual) {
            x += Header_->sectionSize(Header_->logicalIndex(visual - 1));
            if (x > room) break;
        }
    }
    // The scroll bar counts shown columns, so the hidden sections before the chosen one are taken
    // off its visual index.
    if (atRight || hint == PositionAtCenter || atLeft) {
        int hidden = 0;
        for (int v = 0; v < visual; ++v)
            if (Header_->isSectionHidden(Header_->logicalIndex(v))) ++hidden;
        horizontalScrollBar()->setValue(visual - hidden);
    }
    // Repaints the cell so its new state shows at once.
    update(index);
}

// ---- Selection and keys -----------------------------------------------------------------------------------------

void TRowListView::selectRow(int row) {
    // Rows outside the model are ignored; the current index goes to the leftmost column in sight.
    if (!selectionModel() || row < 0 || row >= Rows()) return;
    const QModelIndex index = model()->index(row, Header_->logicalIndexAt(0), rootIndex());
    const QItemSelectionModel::SelectionFlags command = selectionCommand(index);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // A command carrying Current extends the selection and keeps the anchor; any other command,
    // and single selection, start a new anchor at this row.
    if (!(command & QItemSelectionModel::Current) || selectionMode() == SingleSelection) RowAnchor_ = row;
    const QModelIndex topLeft = model()->index(std::min(RowAnchor_, row), 0, rootIndex());
    const QModelIndex bottomRight = model()->index(std::max(RowAnchor_, row), Columns() - 1, rootIndex());
    // Selects every model column from the anchor row to this one, so anchor 5 and row 2 select
    // rows 2..5 whole.
    selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

void TRowListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    // The corners are normalised, so a rubber band dragged up or left still yields a top-left and
    // a bottom-right cell.
    const QModelIndex topLeft = indexAt(QPoint(std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom())));
    const QModelIndex bottomRight =
        indexAt(QPoint(std::max(rect.left(), rect.right()), std::max(rect.top(), rect.bottom())));
    // Nothing is selected unless both corners fall on cells and both are enabled.
    if (!selectionModel() || !topLeft.isValid() || !bottomRight.isValid()) return;
    if (!(topLeft.flags() & Qt::ItemIsEnabled) || !(bottomRight.flags() & Qt::ItemIsEnabled)) return;
    QItemSelection selection;
    const QItemSelectionRange range(topLeft, bottomRight);
    if (!range.isEmpty()) selection.append(range);
    selectionModel()->select(selection, command);
}

QModelIndex TRowListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    // Columns are stepped in visual order and turned back into model columns at the end.
    const int bottom = Rows() - 1;
    const int right = Header_->count() - 1;
    if (bottom < 0 || right < 0) return {};
    const QModelIndex current = currentIndex();
    // Without a current index the cursor starts at the first row and the first visual column.
    if (!current.isValid()) return model()->index(0, Header_->logicalIndex(0), rootIndex());

    int row = current.row();
    int column = Header_->visualIndex(current.column());
    switch (action) {
    case MoveUp:
        row = row > 0 ? row - 1 : row;
        break;
    case MoveDown:
        row = row < bottom ? row + 1 : row;
        break;
    case MovePrevious:
        if (column > 0) {
            --column;
        } else {
            // At the first column the cursor wraps to the last column of the row above, and from
            // row 0 to the last row.
            column = right;
            row = row > 0 ? row - 1 : bottom;
        }
        break;
    case MoveLeft:
        column = column > 0 ? column - 1 : column;
        break;
    case MoveNext:
        if (column < right) {
            ++column;
        } else {
            // At the last column the cursor wraps to the first column of the next row, and from
            // the last row to row 0.
            column = 0;
            row = row < bottom ? row + 1 : 0;
        }
        break;
    case MoveRight:
        column = column < right ? column + 1 : column;
        break;
    case MoveHome:
        // Rows, not columns: whole rows are selected, and the columns beyond the view would only scroll it.
        row = 0;
        break;
    case MoveEnd:
        row = bottom;
        break;
    case MovePageUp: {
        // Goes to the row one viewport above the current row's bottom, or row 0 when that lies
        // above the list.
        const int above = rowAt(visualRect(current).bottom() - viewport()->height());
        return model()->index(above == -1 ? 0 : above, current.column(), rootIndex());
    }
    case MovePageDown: {
        // Goes to the row one viewport below the current row's top, or the last row when that lies
        // below the list.
        const int below = rowAt(visualRect(current).top() + viewport()->height());
        return model()->index(below == -1 ? bottom : below, current.column(), rootIndex());
    }
    }
    return model()->index(row, Header_->logicalIndex(column), rootIndex());
}

// ---- Painting -----------------------------------------------------------------------------------------------------

void TRowListView::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    // The selection fills the whole cell, and text wraps as setWordWrap set it.
    option->showDecorationSelected = true;
    option->features.setFlag(QStyleOptionViewItem::WrapText, WordWrap_);
}

bool TRowListView::viewportEvent(QEvent* event) {
    // Hover_ sees every viewport event before the base class handles it; DrawCell later asks it
    // whether a cell is under the mouse.
    Hover_.Follow(*this, event);
    return QAbstractItemView::viewportEvent(event);
}

void TRowListView::DrawCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    // Selection and hover are taken from the selection model and Hover_ rather than from the
    // option, which serves every cell alike.
    if (selectionModel() && selectionModel()->isSelected(index)) cell.state |= QStyle::State_Selected;
    if (Hover_.Is(index)) cell.state |= QStyle::State_MouseOver;
    // A disabled item is drawn with the disabled palette only while the view itself is enabled.
    if (option.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(index.flags() & Qt::ItemIsEnabled)) {
            cell.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        cell.palette.setCurrentColorGroup(group);
    }
    // Only the current cell gets the focus state, and only while the view or its viewport has
    // focus.
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus())) cell.state |= QStyle::State_HasFocus;
    // The row panel is drawn first as the cell's background, then the delegate draws the content
    // over it.
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, cell, index);
}

void TRowListView::paintEvent(QPaintEvent* event) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor gridColor =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QPen gridPen(gridColor, 1, Qt::SolidLine);
    QPainter painter(viewport());
    const int rows = Rows();
    // Nothing is drawn without columns, rows or a delegate.
    if (Header_->count() == 0 || rows == 0 || !itemDelegate()) return;

    // The right and bottom edges of the cells' extent; dirty rectangles are cut to them so nothing
    // is drawn past the last column or row.
    const int lastX = Header_->length() - Header_->offset() - 1;
    const int lastY = Clamped(RowTop(rows) - 1);
    // Each cell is drawn once, however many rectangles the region holds.
    const int firstRow = std::max(rowAt(0), 0);
    int lastRow = rowAt(viewport()->height());
    if (lastRow == -1) lastRow = rows - 1;
    int firstColumn = Header_->visualIndexAt(0);
    int lastColumn = Header_->visualIndexAt(Header_->width());
    if (firstColumn == -1) firstColumn = 0;
    if (lastColumn == -1) lastColumn = Header_->count() - 1;
    const int columnsDrawn = lastColumn - firstColumn + 1;
    // One bit per cell in sight, so a cell touched by several dirty rectangles is drawn once.
    // Example: rows 92..99 and visual columns 0..3 give 32 bits, and cell (95, visual 2) is bit
    // (95-92)*4+2 = 14.
    QBitArray drawn(std::max(0, (lastRow - firstRow + 1) * columnsDrawn));

    for (QRect dirty : event->region()) {
        dirty.setBottom(std::min(dirty.bottom(), lastY));
        dirty.setRight(std::min(dirty.right(), lastX));
        if (!dirty.isValid()) continue;
        int left = Header_->visualIndexAt(dirty.left());
        int right = Header_->visualIndexAt(dirty.right());
        if (left == -1) left = 0;
        if (right == -1) right = Header_->count() - 1;
        int bottom = rowAt(dirty.bottom());
        if (bottom == -1) bottom = rows - 1;
        const int top = rowAt(dirty.top());
        // A rectangle starting below the last row has no rows to draw.
        if (top == -1 || top > bottom) continue;

        for (int row = top; row <= bottom; ++row) {
            const int rowY = Clamped(RowTop(row));
            for (int visual = left; visual <= right; ++visual) {
                const int bit = (row - firstRow) * columnsDrawn + visual - firstColumn;
                if (bit < 0 || bit >= drawn.size() || drawn.testBit(bit)) continue;
                drawn.setBit(bit);
                const int column = Header_->logicalIndex(visual);
                if (Header_->isSectionHidden(column)) continue;
                const QModelIndex index = model()->index(row, column, rootIndex());
                if (!index.isValid()) continue;
                // One pixel narrower and shorter than the section and row, leaving the right and
                // bottom pixels for the grid lines.
                option.rect = QRect(Header_->sectionViewportPosition(column), rowY, Header_->sectionSize(column) - 1,
                                    RowHeight_ - 1);
                DrawCell(painter, option, index);
            }
        }

        const QPen before = painter.pen();
        painter.setPen(gridPen);
        for (int row = top; row <= bottom; ++row) {
            const int lineY = Clamped(RowTop(row)) + RowHeight_ - 1;
            // The line lies on each row's last pixel; the half-pixel shift centres the one-pixel
            // pen on that pixel.
            painter.drawLine(QLineF(dirty.left(), lineY, dirty.right(), lineY).translated(0.5, 0.5));
        }
        for (int visual = left; visual <= right; ++visual) {
            const int column = Header_->logicalIndex(visual);
            if (Header_->isSectionHidden(column)) continue;
            // Vertical lines lie on each shown section's last pixel, matching the cell rectangles
            // above.
            const int lineX = Header_->sectionViewportPosition(column) + Header_->sectionSize(column) - 1;
            painter.drawLine(QLineF(lineX, dirty.top(), lineX, dirty.bottom()).translated(0.5, 0.5));
        }
        // The pen is put back, since DrawCell and the keyboard frame draw with the same painter.
        painter.setPen(before);
    }

    // The current row framed while the list has the keyboard's focus.
    const QModelIndex current = currentIndex();
    // The frame spans the header's whole length from -offset, so it moves with horizontal
    // scrolling; with a one-pixel pen it covers one pixel more each way and ends just before the
    // row's grid line.
    if (KeyboardCue_ && hasFocus() && current.isValid()) {
        const QRect row(-Header_->offset(), Clamped(RowTop(current.row())), Header_->length() - 1, RowHeight_ - 2);
        if (row.intersects(viewport()->rect())) {
            painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(row);
        }
    }
}

// ---- Sizes ----------------------------------------------------------------------------------------------------------

int TRowListView::sizeHintForColumn(int column) const {
    if (!model()) return -1;
    // The rows in sight are measured first, then the rows below and above in turn until the
    // header's precision is reached; a negative precision never equals the count, so then every
    // row is measured.
    ensurePolished();
    // The rows in sight first, then the ones below and above, up to the header's precision.
    const int rows = Rows();
    const int limit = Header_->resizeContentsPrecision();
    const int top = std::max(0, rowAt(0));
    int bottom = rowAt(viewport()->height());
    // A hidden view, or one whose last rows are in sight, measures from the top row to the last.
    if (!isVisible() || bottom == -1) bottom = rows - 1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int hint = 0;
    int done = 0;
    auto measure = [&](int row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
        ++done;
    };
    int row = top;
    // Example: precision 1000 with rows 92..99 in sight measures those 8, then 100, 91, 101, 90
    // and so on until 1000 rows are measured or none are left.
    for (; row <= bottom && done != limit; ++row) measure(row);
    int above = top - 1, below = row;
    while (limit != 0 && done != limit && (above >= 0 || below < rows)) {
        if (below < rows) measure(below++);
        if (done != limit && above >= 0) measure(above--);
    }
    // One pixel more for the grid line at the cell's right.
    return hint + 1;
}

void TRowListView::ResizeColumnToContents(int column) {
    // The wider of the content and the header caption, so the caption is never cut off.
    Header_->resizeSection(column, std::max(sizeHintForColumn(column), Header_->sectionSizeHint(column)));
}

QSize TRowListView::viewportSizeHint() const {
    // The whole content: the header's length by all rows, plus the header's height when shown,
    // clamped to int.
    return {Header_->length(), Clamped((Header_->isHidden() ? 0 : Header_->height()) + int64_t{Rows()} * RowHeight_)};
}

} // namespace tessaro
