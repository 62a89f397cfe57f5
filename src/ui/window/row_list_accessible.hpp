#pragma once
// What a screen reader reads of the resource list: a table of the columns shown, a header row and one cell per
// row and column, made only when asked for (a list can hold millions of rows) and read from the model each time.
#include <QAccessibleWidget>
#include <QHash>
#include <QPair>

namespace tessaro {

class TRowListView;

// Makes the view's accessible interface; installed once by the view.
QAccessibleInterface* RowListAccessibleFactory(const QString& className, QObject* object);

class TRowListAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TRowListAccessible(TRowListView* view);
    ~TRowListAccessible() override;

    TRowListView* View() const;
    // The cell of (row, column), column counted among the columns shown; row -1 is the header's.
    QAccessibleInterface* Cell(int row, int column) const;
    // The child index of a cell: the header row first, then the rows.
    int ChildIndex(int row, int column) const;
    // The model's column of a column shown, or -1.
    int LogicalColumn(int column) const;
    // The column shown of a model column, or -1.
    int ShownColumn(int logical) const;

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // Forgets every cell made so far.
    void ClearCells();

private:
    mutable QHash<QPair<int, int>, QAccessible::Id> Cells_;
};

} // namespace tessaro
