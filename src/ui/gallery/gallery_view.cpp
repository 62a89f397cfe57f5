/*
 * Lays out the model's rows as a grid of same-sized cells, filled line by line, and works out
 * every place from a row's number: columns come from the viewport's width, a line's top is its
 * number times the cell height, and the vertical scroll bar counts pixels. Positions are computed
 * in 64 bits so that a model of millions of rows neither overflows nor needs any item measured.
 * Screen readers get a list whose item interfaces are made only when asked for and are dropped on
 * reset. A single local file dragged onto a thumbnail is handed to FileDropped with that item's
 * index.
 */
#include "ui/gallery/gallery_view.hpp"

#include "ui/gallery/gallery_model.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "core/edit/workbench.hpp"
#include "ui/common/jobs.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/common/selection.hpp"
#include "ui/common/ui_text.hpp"

namespace tessaro {
namespace {

// Every item gets exactly this cell, whatever size hint the model gives; Columns and every
// position below divide or multiply by it.
constexpr QSize CellSize(96, 104);

// One thumbnail as a screen reader reads it: its caption, its place, whether it is selected. It keeps its number,
// never a text: read after the gallery changed, it reads what is there now.
class TGalleryItemAccessible final : public QAccessibleInterface {
public:
    TGalleryItemAccessible(TGalleryView* view, int row) : View_(view), Row_(row) {}
    // The row number is checked against the current count on each call, so an item kept after the
    // model shrank reads as invalid instead of reading past the end.
    bool isValid() const override { return View_ && View_->model() && Row_ < View_->model()->rowCount(View_->rootIndex()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return View_ ? View_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return View_ ? QAccessible::queryAccessibleInterface(View_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    int Row() const { return Row_; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const QModelIndex index = Index();
        // The two display lines are joined into one spoken name: "0001\npng 512" is read as "0001
        // png 512".
        if (t == QAccessible::Name) return index.data(Qt::DisplayRole).toString().replace('\n', ' ');
        if (t == QAccessible::Description) return index.data(Qt::ToolTipRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect cell = View_->visualRect(Index());
        // visualRect is in viewport coordinates; accessibility wants screen coordinates, so the
        // top left corner is mapped to global.
        return {View_->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QModelIndex index = Index();
        // A cell that does not meet the viewport, scrolled out of sight, is reported both
        // invisible and offscreen.
        if (!View_->viewport()->rect().intersects(View_->visualRect(index))) state.invisible = state.offscreen = true;
        state.selectable = state.focusable = true;
        state.selected = View_->selectionModel() && View_->selectionModel()->isSelected(index);
        state.focused = View_->hasFocus() && View_->currentIndex() == index;
        return state;
    }

private:
    QModelIndex Index() const { return View_->model()->index(Row_, 0, View_->rootIndex()); }
    QPointer<TGalleryView> View_;
    int Row_;
};

// The gallery as a screen reader reads it: a list of its thumbnails, each made only when asked for (a gallery can
// show millions).
class TGalleryAccessible final : public QAccessibleWidget {
public:
    explicit TGalleryAccessible(TGalleryView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~TGalleryAccessible() override { Clear(); }
    static QAccessibleInterface* Factory(const QString& className, QObject* object) {
        auto* view = qobject_cast<TGalleryView*>(object);
        // Any other object, or a class merely derived from the view, gets null here so that other
        // factories and the default handling serve it.
        if (!view || className != QLatin1String(TGalleryView::staticMetaObject.className())) return nullptr;
        return new TGalleryAccessible(view);
    }
    TGalleryView* View() const { return static_cast<TGalleryView*>(widget()); }
    // The items made so far are let go (a new order: their numbers name other rows).
    void Clear() {
        // The ids were registered with QAccessible, which owns the interfaces; deleting them by id
        // also drops them from its cache.
        for (const QAccessible::Id id : std::as_const(Items_)) QAccessible::deleteAccessibleInterface(id);
        Items_.clear();
    }
    QAccessibleInterface* Item(int row) const {
        if (row < 0 || row >= childCount()) return nullptr;
        // A cached id whose interface is gone resolves to null; a new item is then made, and the
        // new id replaces the stale one.
        if (const auto found = Items_.constFind(row); found != Items_.constEnd())
            if (QAccessibleInterface* item = QAccessible::accessibleInterface(*found)) return item;
        auto* item = new TGalleryItemAccessible(View(), row);
        Items_.insert(row, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int childCount() const override {
        const QAbstractItemModel* model = View()->model();
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int index) const override { return Item(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || child->parent() != this || child->role() != QAccessible::ListItem) return -1;
        // The static cast rests on the checks above: the only list items whose parent is this
        // gallery are the ones Item makes.
        return static_cast<const TGalleryItemAccessible*>(child)->Row();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // x and y come in screen coordinates and are mapped into the viewport before hit testing.
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? Item(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        return View()->hasFocus() && current.isValid() ? Item(current.row()) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> Items_;
};

} // namespace

// ---- View ---------------------------------------------------------------------------------------------------

TGalleryView::TGalleryView(QWidget* parent) : QAbstractItemView(parent), Cell_(CellSize) {
    // Screen readers see a list of thumbnails, not one blank area.
    static const bool factoryInstalled = [] {
        // Run once per process through the static initialiser, however many views are made.
        QAccessible::installFactory(TGalleryAccessible::Factory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setIconSize(QSize(TThumbnailer::ThumbnailSide, TThumbnailer::ThumbnailSide));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Columns always fit the width, so nothing scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Hover events must reach viewportEvent for Hover_ to track the item under the mouse.
    viewport()->setAttribute(Qt::WA_Hover);
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setViewportMargins(4, 8, 4, 0); // items sit at the top of their cells
}

int TGalleryView::Count() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TGalleryView::Columns() const {
    // At least one column even when the viewport is narrower than a cell; a 400-pixel viewport
    // gives 400 / 96 = 4 columns.
    return std::max(1, viewport()->width() / Cell_.width());
}

int TGalleryView::ItemAt(int64_t line, int column) const {
    if (line < 0 || column < 0 || column >= Columns()) return -1;
    const int64_t item = line * Columns() + column;
    return item < Count() ? static_cast<int>(item) : -1;
}

int TGalleryView::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect TGalleryView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.row() >= Count()) return {};
    const int columns = Columns();
    const int64_t top = int64_t{index.row() / columns} * Cell_.height() - verticalOffset();
    // A line this far away would not fit the int of a QRect; such an item gets an empty rect as if
    // it had none.
    if (top < INT_MIN / 2 || top > INT_MAX / 2) return {}; // far out of sight
    return QRect(QPoint((index.row() % columns) * Cell_.width(), static_cast<int>(top)), Cell_);
}

QModelIndex TGalleryView::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.y() < 0) return {};
    // A point right of the last full column gives a column ItemAt rejects, so the strip left over
    // at the right edge hits nothing.
    const int item = ItemAt((int64_t{point.y()} + verticalOffset()) / Cell_.height(), point.x() / Cell_.width());
    return item < 0 ? QModelIndex() : model()->index(item, 0, rootIndex());
}

void TGalleryView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.row() >= Count()) return;
    QScrollBar* bar = verticalScrollBar();
    const int64_t top = int64_t{index.row() / Columns()} * Cell_.height();
    const int64_t height = viewport()->height();
    int64_t value = bar->value();
    switch (hint) {
    case PositionAtTop: value = top; break;
    case PositionAtBottom: value = top + Cell_.height() - height; break;
    case PositionAtCenter: value = top - (height - Cell_.height()) / 2; break;
    case EnsureVisible:
        if (top < value) value = top;
        else if (top + Cell_.height() > value + height) value = top + Cell_.height() - height;
        break;
    }
    bar->setValue(static_cast<int>(std::clamp<int64_t>(value, bar->minimum(), bar->maximum())));
}

void TGalleryView::updateGeometries() {
    // Lines are rounded up: 10 items in 4 columns make 3 lines, 312 pixels, so a 300-pixel
    // viewport gives a range of 0 to 12.
    const int64_t lines = (int64_t{Count()} + Columns() - 1) / Columns();
    const int64_t height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    // An arrow click on the bar moves a quarter cell, 26 pixels.
    bar->setSingleStep(Cell_.height() / 4);
    bar->setPageStep(static_cast<int>(std::max<int64_t>(Cell_.height(), height)));
    // The range is clamped to an int; a grid taller than that is scrolled only as far as the int
    // reaches.
    bar->setRange(0, static_cast<int>(std::clamp<int64_t>(lines * Cell_.height() - height, 0, INT_MAX)));
    QAbstractItemView::updateGeometries();
}

void TGalleryView::reset() {
    // After a reset the same row numbers may name other items, so hover state and every accessible
    // item are dropped.
    Hover_.Forget();
    if (QAccessible::isActive())
        if (auto* accessible = dynamic_cast<TGalleryAccessible*>(QAccessible::queryAccessibleInterface(this)))
            accessible->Clear();
    QAbstractItemView::reset();
}

void TGalleryView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // A screen reader follows the item the keys move to.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The child is named by row, which Item maps to its interface.
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void TGalleryView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // A delayed layout runs updateGeometries, so the scroll range follows the new count.
    scheduleDelayedItemsLayout();
}

void TGalleryView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

QModelIndex TGalleryView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = Count();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    // With no current item, any move lands on the first.
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    const int columns = Columns();
    // A page is the lines wholly in sight, at least one, times the columns: 300 / 104 = 2 lines of
    // 4 make 8 items.
    const int page = std::max(1, viewport()->height() / Cell_.height()) * columns;
    int64_t item = current.row();
    switch (action) {
    case MoveLeft:
    case MovePrevious: item -= 1; break;
    case MoveRight:
    case MoveNext: item += 1; break;
    case MoveUp: item -= columns; break;
    case MoveDown: item += columns; break;
    case MovePageUp: item -= page; break;
    case MovePageDown: item += page; break;
    case MoveHome: item = 0; break;
    case MoveEnd: item = count - 1; break;
    }
    // Up or down past the ends stays where it is, as a list does; a page goes as far as it can.
    if ((action == MoveUp || action == MoveDown || action == MoveLeft || action == MoveRight ||
         action == MovePrevious || action == MoveNext) &&
        (item < 0 || item >= count))
        return current;
    return model()->index(static_cast<int>(std::clamp<int64_t>(item, 0, count - 1)), 0, rootIndex());
}

void TGalleryView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) return;
    const QRect area = rect.normalized();
    QItemSelection selection;
    const int columns = Columns();
    // The rectangle's columns are clamped to the grid; the loop's guards skip a rectangle lying
    // wholly left of it or with no column in it.
    const int first = std::max(0, area.left() / Cell_.width());
    const int last = std::min(columns - 1, area.right() / Cell_.width());
    const int64_t top = std::max<int64_t>(0, (int64_t{area.top()} + verticalOffset()) / Cell_.height());
    const int64_t bottom = (int64_t{area.bottom()} + verticalOffset()) / Cell_.height();
    // A run of items on each line of the rectangle.
    for (int64_t line = top; line <= bottom && first <= last && area.right() >= 0; ++line) {
        const int from = ItemAt(line, first);
        // The first line that has no item in the first column ends the selection, because every
        // later line is empty too.
        if (from < 0) break;
        // Each line of the rectangle selects one contiguous run of rows, cut short at the last
        // item.
        const int to = std::min(Count() - 1, from + (last - first));
        selection.select(model()->index(from, 0, rootIndex()), model()->index(to, 0, rootIndex()));
    }
    selectionModel()->select(selection, command);
}

QRegion TGalleryView::visualRegionForSelection(const QItemSelection& selection) const {
    // Only what is in sight: a range may name millions of items.
    QRegion region;
    const int columns = Columns();
    // Only rows on lines in sight are walked, from the first shown line to the last line reaching
    // into view, so a huge range costs a screenful of rects.
    const int firstShown = static_cast<int>(std::min<int64_t>(INT_MAX, int64_t{verticalOffset() / Cell_.height()} * columns));
    const int64_t lastShown = (int64_t{verticalOffset()} + viewport()->height()) / Cell_.height() * columns + columns - 1;
    for (const QItemSelectionRange& range : selection) {
        const int from = std::max(range.top(), firstShown);
        const int to = static_cast<int>(std::min<int64_t>(range.bottom(), lastShown));
        for (int row = from; row <= to; ++row) region += visualRect(model()->index(row, 0, rootIndex()));
    }
    return region;
}

void TGalleryView::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    // Drawn as an icon view draws: the picture above its caption, both centred, the caption wrapped.
    option->features |= QStyleOptionViewItem::WrapText;
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->decorationAlignment = Qt::AlignCenter;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    option->textElideMode = Qt::ElideRight;
    // The option is sized to the whole cell, so the delegate draws the picture and caption inside
    // it.
    option->rect.setSize(Cell_);
}

void TGalleryView::paintEvent(QPaintEvent* event) {
    const int count = Count();
    if (count == 0) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QRect area = event->rect();
    const int columns = Columns();
    // Only lines and columns the exposed area touches are painted.
    const int64_t top = (int64_t{std::max(0, area.top())} + verticalOffset()) / Cell_.height();
    const int64_t bottom = (int64_t{area.bottom()} + verticalOffset()) / Cell_.height();
    const int firstColumn = std::max(0, area.left() / Cell_.width());
    const int lastColumn = std::min(columns - 1, area.right() / Cell_.width());
    for (int64_t line = top; line <= bottom; ++line) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int item = ItemAt(line, column);
            // Past the last item, the rest of that line is empty.
            if (item < 0) break;
            const QModelIndex index = model()->index(item, 0, rootIndex());
            option.rect = visualRect(index);
            // One option is reused for every item, so its state is reset from the shared one
            // before each item's flags are added.
            option.state = state;
            if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
            if (enabled) {
                QPalette::ColorGroup group = QPalette::Normal;
                // An item whose model flags lack ItemIsEnabled is drawn disabled even in an
                // enabled view.
                if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                    option.state &= ~QStyle::State_Enabled;
                    group = QPalette::Disabled;
                }
                option.palette.setCurrentColorGroup(group);
            }
            if (focus && index == current) option.state |= QStyle::State_HasFocus;
            if (Hover_.Is(index)) option.state |= QStyle::State_MouseOver;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

bool TGalleryView::viewportEvent(QEvent* event) {
    Hover_.Follow(*this, event);
    return QAbstractItemView::viewportEvent(event);
}

void TGalleryView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Every item has one size: one item is painted again, a range (an edit names every later row, their offsets
    // moved) repaints the screen instead of each item named being measured.
    if (topLeft.row() == bottomRight.row()) {
        // A single row repaints its own cell and goes to the base class with that row alone.
        viewport()->update(visualRect(topLeft));
        QAbstractItemView::dataChanged(topLeft, topLeft, roles);
        return;
    }
    // A range repaints the whole viewport and skips the base class, so no item named in it is
    // measured.
    viewport()->update();
}

QString TGalleryView::DraggedFile(const QMimeData* mime) {
    // Only a drag of exactly one URL counts, and only a local file; anything else gives an empty
    // path, which the handlers below refuse.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

void TGalleryView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering accepts any such file anywhere in the view; whether it may be dropped is decided
    // per position while it moves.
    if (DraggedFile(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void TGalleryView::dragMoveEvent(QDragMoveEvent* event) {
    // Only a thumbnail takes the file.
    if (DraggedFile(event->mimeData()).isEmpty() || !indexAt(event->position().toPoint()).isValid()) return event->ignore();
    event->acceptProposedAction();
}

void TGalleryView::dropEvent(QDropEvent* event) {
    const QString path = DraggedFile(event->mimeData());
    const QModelIndex index = indexAt(event->position().toPoint());
    if (path.isEmpty() || !index.isValid()) return event->ignore();
    event->acceptProposedAction();
    // The drop is accepted even when no callback is set.
    if (FileDropped) FileDropped(index, path);
}


} // namespace tessaro
