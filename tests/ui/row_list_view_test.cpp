// The resource list's own view against the QTableView it stands in for, set up as the window sets up its list:
// the same pictures pixel for pixel, and the same current cell, selection and scroll position after the same
// keys, clicks and scrolling (compared without pictures there: only one of two windows can hold the focus).
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

#include "core/edit/document.hpp"
#include "ui/common/fonts.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/window/row_list_view.hpp"

namespace tessaro::test {

class TRowListViewTest : public QObject {
    Q_OBJECT
private slots:
    void PaintsAsATableView();
    void KeysClicksAndScrollingAsATableView();
};

namespace {

// Ten columns of texts; some rows red, some with a background, a right-aligned column, tool tips.
class TRowsModel final : public QAbstractTableModel {
public:
    int Rows = 0;
    QString Words = "quite a long text here";
    void SetRows(int rows) {
        beginResetModel();
        Rows = rows;
        endResetModel();
    }
    // Every row's texts change, announced as one range, as an edit that moves all later offsets does.
    void SetWords(const QString& words) {
        Words = words;
        emit dataChanged(index(0, 0), index(Rows - 1, 9));
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 10; }
    QVariant data(const QModelIndex& index, int role) const override {
        const int row = index.row(), column = index.column();
        switch (role) {
        case Qt::DisplayRole: return QString("%1 %2 %3").arg(row).arg(column).arg(Words);
        case Qt::TextAlignmentRole: return static_cast<int>((column == 7 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        case Qt::ForegroundRole: return row % 5 == 2 ? QVariant(QColor(Qt::red)) : QVariant();
        case Qt::BackgroundRole: return row % 7 == 3 ? QVariant(QColor(255, 228, 150)) : QVariant();
        case Qt::ToolTipRole: return QString("row %1").arg(row);
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString("C%1").arg(section);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
};

// Both views as the window sets up its list, each in a window of its own.
template <class TView>
void SetUp(TView& view, QAbstractItemModel& model) {
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setWordWrap(false);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    view.setPalette(palette);
    view.setFont(Tahoma(11));
    FitCellTexts(view);
    QHeaderView* header = view.horizontalHeader();
    header->setHighlightSections(false);
    header->setMinimumSectionSize(16);
    header->setStretchLastSection(false);
    for (int c = 0; c < 9; ++c) header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(9, QHeaderView::Fixed);
    header->resizeSection(9, 65);
    view.resize(470, 340);
    view.show();
}

// The list's columns once built.
template <class TView>
void Listed(TView& view) {
    QHeaderView* header = view.horizontalHeader();
    header->setStretchLastSection(true);
    for (int c = 0; c < static_cast<int>(ResourceColumnWidths.size()); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, ResourceColumnWidths[static_cast<size_t>(c)]);
    }
}

struct TPair {
    TRowsModel Model;
    QTableView Table;
    TRowListView List;
    TPair() {
        SetUp(Table, Model);
        QTableView& table = Table;
        table.setShowGrid(true);
        table.verticalHeader()->hide();
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table.verticalHeader()->setMinimumSectionSize(17);
        table.verticalHeader()->setDefaultSectionSize(17);
        SetUp(List, Model);
        List.SetRowHeight(17);
        QVERIFY(QTest::qWaitForWindowExposed(&Table));
        QVERIFY(QTest::qWaitForWindowExposed(&List));
    }
    template <class F>
    void Both(F f) {
        f(static_cast<QAbstractItemView&>(Table));
        f(static_cast<QAbstractItemView&>(List));
    }
};

// Empty when both pictures are the same; where they first differ otherwise (both saved for a look).
QString Differs(QWidget& a, QWidget& b, const QString& what) {
    // A table view lays out resized columns on a timer, later still on a slow (sanitized, loaded) machine:
    // wait until both pictures agree, for two seconds at most.
    QImage one, two;
    for (int tries = 0; tries < 100; ++tries) {
        QTest::qWait(20);
        one = a.grab().toImage().convertToFormat(QImage::Format_RGB32);
        two = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (one == two) return {};
    }
    if (one.size() != two.size()) return what + ": sizes differ";
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != two.pixel(x, y)) {
                const QString base = QDir::temp().filePath("row_list_" + QString(what).replace(' ', '_'));
                one.save(base + "_table.png");
                two.save(base + "_list.png");
                return QString("%1: first differs at %2, %3 (see %4_*.png)").arg(what).arg(x).arg(y).arg(base);
            }
    return {};
}

QHeaderView& HeaderOf(QAbstractItemView& view) {
    if (auto* table = qobject_cast<QTableView*>(&view)) return *table->horizontalHeader();
    return *static_cast<TRowListView&>(view).horizontalHeader();
}

QString StateOf(QAbstractItemView& view) {
    QStringList rows;
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) rows << QString::number(index.row());
    return QString("current %1,%2 selected [%3] scrolled %4,%5")
        .arg(view.currentIndex().row())
        .arg(view.currentIndex().column())
        .arg(rows.join(','))
        .arg(view.verticalScrollBar()->value())
        .arg(view.horizontalScrollBar()->value());
}

} // namespace

void TRowListViewTest::PaintsAsATableView() {
    TPair p;
    QCOMPARE(Differs(p.Table, p.List, "empty"), QString());
    p.Model.SetRows(1000);
    Listed(p.List);
    Listed(p.Table);
    QCOMPARE(Differs(p.Table, p.List, "listed"), QString());
    struct TStep {
        const char* What;
        std::function<void(QAbstractItemView&)> Do;
    };
    const std::vector<TStep> steps{
        {"first row selected", [](QAbstractItemView& v) { v.setCurrentIndex(v.model()->index(0, 0)); }},
        {"row in the middle", [](QAbstractItemView& v) { v.scrollTo(v.model()->index(500, 3), QAbstractItemView::PositionAtCenter); }},
        {"last row", [](QAbstractItemView& v) { v.setCurrentIndex(v.model()->index(999, 0)); }},
        {"scrolled to the end", [](QAbstractItemView& v) { v.scrollToBottom(); }},
        {"scrolled back", [](QAbstractItemView& v) { v.verticalScrollBar()->setValue(37); }},
        {"texts changed", [](QAbstractItemView& v) { static_cast<TRowsModel*>(v.model())->SetWords("other words"); }},
        {"wide columns", [](QAbstractItemView& v) {
             for (int c = 0; c < 10; ++c) HeaderOf(v).resizeSection(c, 90);
         }},
        {"scrolled right", [](QAbstractItemView& v) { v.horizontalScrollBar()->setValue(3); }},
        {"scrolled right to the end", [](QAbstractItemView& v) { v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum()); }},
        {"larger", [](QAbstractItemView& v) { v.resize(770, 590); }},
        {"fewer rows", [](QAbstractItemView& v) { static_cast<TRowsModel*>(v.model())->SetRows(12); }},
    };
    for (const TStep& step : steps) {
        if (QString(step.What) == "fewer rows" || QString(step.What) == "texts changed")
            step.Do(p.List); // one model under both
        else
            p.Both(step.Do);
        QCOMPARE(StateOf(p.List), StateOf(p.Table));
        QCOMPARE(Differs(p.Table, p.List, step.What), QString());
    }
    // With the keyboard focus, which marks the current cell.
    p.Both([](QAbstractItemView& v) { v.setCurrentIndex(v.model()->index(4, 2)); });
    p.Table.activateWindow();
    p.Table.setFocus();
    QApplication::processEvents();
    const QImage focused = p.Table.grab().toImage();
    p.List.activateWindow();
    p.List.setFocus();
    QApplication::processEvents();
    QCOMPARE(p.List.grab().toImage().convertToFormat(QImage::Format_RGB32), focused.convertToFormat(QImage::Format_RGB32));
}

void TRowListViewTest::KeysClicksAndScrollingAsATableView() {
    TPair p;
    p.Model.SetRows(300);
    Listed(p.List);
    Listed(p.Table);
    QTest::qWait(20); // a table view lays out resized columns on a timer
    p.Table.selectRow(0);
    p.List.selectRow(0);
    QCOMPARE(StateOf(p.List), StateOf(p.Table));
    using K = std::pair<int, Qt::KeyboardModifiers>;
    const std::vector<K> keys{{Qt::Key_Down, {}},     {Qt::Key_Down, {}}, {Qt::Key_PageDown, {}}, {Qt::Key_PageDown, {}},
                              {Qt::Key_Right, {}},    {Qt::Key_Left, {}}, {Qt::Key_Down, {}},     {Qt::Key_PageUp, {}},
                              {Qt::Key_Up, {}},       {Qt::Key_Up, {}},   {Qt::Key_PageUp, {}}};
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(&p.Table, static_cast<Qt::Key>(key), modifiers);
        QTest::keyClick(&p.List, static_cast<Qt::Key>(key), modifiers);
        QCOMPARE(StateOf(p.List), StateOf(p.Table));
    }
    // Unlike a table view's: Home and End go to the first and last row, in the same column and without scrolling
    // sideways (whole rows are selected); Tab leaves the list instead of moving from cell to cell.
    QVERIFY(!p.List.tabKeyNavigation());
    p.List.selectRow(150);
    const QList<std::tuple<Qt::Key, Qt::KeyboardModifiers, int>> ends{
        {Qt::Key_End, {}, 299}, {Qt::Key_Home, {}, 0}, {Qt::Key_End, Qt::ControlModifier, 299},
        {Qt::Key_Home, Qt::ControlModifier, 0}};
    for (const auto& [key, modifiers, row] : ends) {
        const int column = p.List.currentIndex().column();
        QTest::keyClick(&p.List, key, modifiers);
        QCOMPARE(p.List.currentIndex().row(), row);
        QCOMPARE(p.List.currentIndex().column(), column);
        QCOMPARE(p.List.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(p.List.horizontalScrollBar()->value(), 0);
    }
    p.Table.selectRow(0);
    p.List.selectRow(0);
    for (const QPoint at : {QPoint(20, 30), QPoint(200, 100), QPoint(400, 300), QPoint(5, 2)}) {
        QTest::mouseClick(p.Table.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(p.List.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(StateOf(p.List), StateOf(p.Table));
        QCOMPARE(p.List.indexAt(at), p.Table.indexAt(at));
        QCOMPARE(p.List.visualRect(p.List.indexAt(at)), p.Table.visualRect(p.Table.indexAt(at)));
    }
    for (const int row : {150, 299, 3, 120}) {
        p.Table.selectRow(row);
        p.List.selectRow(row);
        QCOMPARE(StateOf(p.List), StateOf(p.Table));
    }
    // The wheel scrolls by the same rows.
    for (const int delta : {-120, -360, 240}) {
        for (QAbstractScrollArea* view : {static_cast<QAbstractScrollArea*>(&p.Table), static_cast<QAbstractScrollArea*>(&p.List)}) {
            QWheelEvent wheel(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, delta),
                              Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
        }
        QCOMPARE(StateOf(p.List), StateOf(p.Table));
    }
}

} // namespace tessaro::test

QTEST_MAIN(tessaro::test::TRowListViewTest)
#include "row_list_view_test.moc"
