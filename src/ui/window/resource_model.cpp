/*
 * Shows the state's resources as a flat table for a Qt view, reading each cell on demand from the
 * referenced TState rather than storing rows. Build and ClearRows reset the model. Until the first
 * Build, the header uses the captions and alignments in StartColumns; after it, the header uses
 * ResourceColumnCaptions. RowsChanged refreshes a range of existing rows without a reset.
 */
#include "ui/window/resource_model.hpp"

#include <array>

#include "core/edit/document.hpp"
#include "ui/common/translations.hpp"

namespace tessaro {
namespace {

// The columns the list has before it is built for the first time.
struct TStartColumn {
    const char* Caption;
    Qt::Alignment Alignment;
};
// headerData indexes this by column before Build, so it must have at least columnCount entries;
// captions marked with QT_TRANSLATE_NOOP are translated only when the header asks.
const std::array<TStartColumn, 10> StartColumns{{
    {"P", Qt::AlignLeft},
    {"N/P", Qt::AlignHCenter},
    {"Ext", Qt::AlignHCenter},
    {"X", Qt::AlignHCenter},
    {"Y", Qt::AlignHCenter},
    {"B", Qt::AlignHCenter},
    {QT_TRANSLATE_NOOP("tessaro", "补偿"), Qt::AlignHCenter},
    {QT_TRANSLATE_NOOP("tessaro", "大小"), Qt::AlignRight},
    {"PIT", Qt::AlignHCenter},
    {QT_TRANSLATE_NOOP("tessaro", "数据"), Qt::AlignLeft},
}};

} // namespace

// Keeps a reference to the state, so the model must not outlive it.
TResourceModel::TResourceModel(const TState& state, QObject* parent) : QAbstractTableModel(parent), State_(state) {}

void TResourceModel::Build() {
    beginResetModel();
    Built_ = true;
    Rows_ = static_cast<int>(State_.Resources.size());
    endResetModel();
    // The header is notified because Built_ switches it from the start captions to the built ones.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void TResourceModel::ClearRows() {
    beginResetModel();
    Rows_ = 0;
    endResetModel();
}

void TResourceModel::RowsChanged(int first, int last) {
    // A range that starts past the rows is ignored and last is clipped; for example, with 5 rows,
    // 3..9 refreshes rows 3..4.
    if (Rows_ == 0 || first >= Rows_) return;
    emit dataChanged(index(first, 0), index(std::min(last, Rows_ - 1), columnCount() - 1));
}

int TResourceModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, which keeps the table flat.
    return parent.isValid() ? 0 : Rows_;
}

int TResourceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ResourceColumnCaptions.size());
}

QVariant TResourceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Rows_) return {};
    const auto row = static_cast<size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A row whose resource is gone (the table was dropped) shows blanks until the list is built again.
        if (row >= State_.Resources.size()) return QString();
        return QString::fromLatin1(ResourceRowTexts(State_, row)[static_cast<size_t>(index.column())]);
    case Qt::TextAlignmentRole:
        return static_cast<int>((index.column() == SizeColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // RowForeground is an optional callback; when it is unset, the view uses its default
        // colour.
        return RowForeground ? RowForeground(index.row()) : QVariant();
    case Qt::BackgroundRole:
    case Qt::ToolTipRole:
        // Background and tooltip both come from KindMismatchMark, which is passed the role.
        return KindMismatchMark(State_.Resources, row, role);
    default:
        return {};
    }
}

QVariant TResourceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const auto column = static_cast<size_t>(section);
    if (role == Qt::DisplayRole)
        return Built_ ? QString::fromLatin1(ResourceColumnCaptions[column])
                      : Translated(StartColumns[column].Caption);
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment alignment =
            Built_ ? (section == SizeColumn ? Qt::AlignRight : Qt::AlignLeft) : StartColumns[column].Alignment;
        return static_cast<int>(alignment | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags TResourceModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace tessaro
