#pragma once
// The resource list as a table model over the open-file state: ten columns, one row per resource, texts
// computed when drawn. Rows are a snapshot taken when the list is built, so the list keeps its shape while
// commands change single cells.
#include <QAbstractTableModel>
#include <QColor>

#include <functional>

#include "core/format/model.hpp"
#include "ui/common/kind_mark.hpp"

namespace tessaro {

class TResourceModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TResourceModel(const TState& state, QObject* parent = nullptr);

    // The text colour of a row while it is drawn; an invalid QVariant keeps the list's own colour.
    std::function<QVariant(int row)> RowForeground;

    // Fills the list with one row per resource and the ten built captions.
    void Build();
    // Removes every row; the columns stay as they are.
    void ClearRows();
    // Tells the view that the cells of rows first..last changed.
    void RowsChanged(int first, int last);
    bool Built() const { return Built_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TState& State_;
    int Rows_ = 0;
    bool Built_ = false; // captions of the built list rather than the start-up ones
};

} // namespace tessaro
