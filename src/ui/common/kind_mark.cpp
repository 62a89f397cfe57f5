/*
 * Maps a resource row to its mismatch background or tooltip for a model role, consulting the kind
 * check only for those two roles and for rows within the table.
 */
#include "ui/common/kind_mark.hpp"

#include "core/edit/kind_check.hpp"

namespace tessaro {

QVariant KindMismatchMark(const TResourceTable& table, size_t row, int role) {
    if (row >= table.size()) return {};
    if (role == Qt::BackgroundRole) return RowKindMismatch(table, row) ? QVariant(KindMismatchBackground) : QVariant();
    if (role != Qt::ToolTipRole || !RowKindMismatch(table, row)) return {};
    const auto note = DescribeKindMismatch(table.Kind(row), table.BytesOf(row));
    // No description means no tooltip.
    if (!note) return {};
    return QString::fromUtf8(note->What + ": expected " + note->Expected + ", found " + note->Found);
}

} // namespace tessaro
