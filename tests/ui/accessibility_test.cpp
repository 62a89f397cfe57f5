// What assistive technology reads of the window, through Qt's accessibility interfaces: the resource list as a
// table whose counts, headers and cells are the list's, its selection and focus, and a name for every control.
// The events it tells a screen reader are heard through AT-SPI itself (atspi_test.py).
#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include "fixture.hpp"
#include "ui/window/row_list_accessible.hpp"

namespace tessaro::test {
class TAccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void TheListReadsAsATableOfItsCells() {
        TWindowFixture f;
        f.OpenAnimList();
        TResourceModel& model = f.Window->ResourceModel();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.Window->ListView);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::Table);
        QVERIFY(!list->text(QAccessible::Name).isEmpty());
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        const int rows = model.rowCount(), columns = model.columnCount();
        QCOMPARE(rows, 5);
        QCOMPARE(table->rowCount(), rows);
        QCOMPARE(table->columnCount(), columns);
        QCOMPARE(list->childCount(), (rows + 1) * columns);
        for (int c = 0; c < columns; ++c) {
            const QString caption = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            QCOMPARE(table->columnDescription(c), caption);
            QAccessibleInterface* header = list->child(c);
            QCOMPARE(header->role(), QAccessible::ColumnHeader);
            QCOMPARE(header->text(QAccessible::Name), caption);
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                QAccessibleInterface* cell = table->cellAt(r, c);
                QVERIFY(cell && cell->isValid());
                QCOMPARE(cell->role(), QAccessible::Cell);
                QCOMPARE(cell->text(QAccessible::Name), f.Cell(r, c));
                QCOMPARE(cell->parent(), list);
                QCOMPARE(list->indexOfChild(cell), (r + 1) * columns + c);
                QCOMPARE(list->child((r + 1) * columns + c), cell);
                QCOMPARE(cell->tableCellInterface()->rowIndex(), r);
                QCOMPARE(cell->tableCellInterface()->columnIndex(), c);
                QCOMPARE(cell->tableCellInterface()->columnHeaderCells(), QList<QAccessibleInterface*>{list->child(c)});
            }
        }
        QCOMPARE(table->cellAt(rows, 0), nullptr);
        QCOMPARE(table->cellAt(0, columns), nullptr);
        // A point on a cell is that cell.
        QAccessibleInterface* second = table->cellAt(1, 2);
        QCOMPARE(list->childAt(second->rect().center().x(), second->rect().center().y()), second);

        // The selected row, and a row selected through the interface.
        f.SelectRow(2);
        QCOMPARE(table->selectedRows(), QList<int>{2});
        QVERIFY(table->isRowSelected(2));
        QVERIFY(table->cellAt(2, 5)->state().selected);
        QVERIFY(!table->cellAt(1, 0)->state().selected);
        QVERIFY(table->selectRow(4));
        f.SettlePreview();
        QCOMPARE(f.Window->SelectedRow(), 4);

        // The focused row, while the list has the focus.
        f.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
        f.Window->ListView->setFocus();
        QTRY_VERIFY(f.Window->ListView->hasFocus());
        QCOMPARE(list->focusChild(), table->cellAt(4, 0));
        QVERIFY(table->cellAt(4, 0)->state().focused);
        // The focus on the tree: the current row stays, but no cell of the list reads as focused.
        f.Window->PPMTree->setFocus();
        QTRY_VERIFY(f.Window->PPMTree->hasFocus());
        QCOMPARE(f.Window->ListView->currentIndex().row(), 4);
        QCOMPARE(list->focusChild(), nullptr);
        QVERIFY(!table->cellAt(4, 0)->state().focused);

        // A cell read after an edit reads the cell as it now is; a list made again is read anew.
        f.Window->ListView->selectRow(1);
        f.SettlePreview();
        QAccessibleInterface* flag = table->cellAt(1, 9);
        const QString before = flag->text(QAccessible::Name);
        f.Window->ChangeDataClick();
        QVERIFY(flag->text(QAccessible::Name) != before);
        QCOMPARE(flag->text(QAccessible::Name), f.Cell(1, 9));
        f.Window->Session().Undo();
        QCOMPARE(table->cellAt(1, 9)->text(QAccessible::Name), before);
    }

    void AnotherListIsReadAnew() {
        TWindowFixture f;
        f.OpenAnimList();
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(f.Window->ListView)->tableInterface();
        QCOMPARE(table->cellAt(4, 1)->text(QAccessible::Name), QString("0023"));
        // Another file of three resources, listed: its rows, none past them.
        std::vector<TAnimEntry> entries = SampleEntries();
        entries.erase(entries.begin(), entries.begin() + 2);
        f.OpenSample({}, entries);
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->cellAt(3, 1), nullptr);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < table->columnCount(); ++c) QCOMPARE(table->cellAt(r, c)->text(QAccessible::Name), f.Cell(r, c));
    }

    void EveryControlHasAName() {
        TWindowFixture f;
        const QString path = f.OpenSample();
        TfrmMain& w = *f.Window;
        QList<QWidget*> controls{w.PPMTree, w.ListView, w.Image, w.imgLogo, w.ProgressBar};
        for (QAction* action : w.ToolBar->actions())
            if (QWidget* button = w.ToolBar->widgetForAction(action)) controls << button;
        for (QLabel* panel : w.StatusPanels) controls << panel;
        for (QWidget* control : controls) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(read && !read->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(control->objectName()));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(w.ToolBar->widgetForAction(w.Open))->text(QAccessible::Name),
                 QString("打开"));
        // A panel is read with what it shows.
        QAccessibleInterface* file = QAccessible::queryAccessibleInterface(w.StatusPanels[0]);
        QVERIFY2(file->text(QAccessible::Name).endsWith(": sample.ppm"), qPrintable(file->text(QAccessible::Name)));
        QCOMPARE(file->text(QAccessible::Value), QString("sample.ppm"));
        QCOMPARE(QAccessible::queryAccessibleInterface(w.StatusPanels[6])->text(QAccessible::Value), QString());
        Q_UNUSED(path);
    }
};

} // namespace tessaro::test

QTEST_MAIN(tessaro::test::TAccessibilityTest)
#include "accessibility_test.moc"
