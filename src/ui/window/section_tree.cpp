#include "ui/window/section_tree.hpp"

#include <QPainter>

namespace tessaro {

void TPPMTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    const int indent = indentation();
    const int y = rect.center().y();
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Base));
    QPen dots(palette().color(QPalette::Dark), 1, Qt::DotLine);
    painter->setPen(dots);
    // The node's own column: from above down to its row (and on when a sibling follows), then across.
    int column = rect.right() + 1 - indent;
    const int x = column + indent / 2;
    const bool nextSibling = index.sibling(index.row() + 1, 0).isValid();
    const bool first = !index.parent().isValid() && index.row() == 0;
    painter->drawLine(x, first ? y : rect.top(), x, nextSibling ? rect.bottom() : y);
    painter->drawLine(x, y, column + indent - 2, y);
    // The ancestors' columns go on while they have siblings below.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        column -= indent;
        if (up.sibling(up.row() + 1, 0).isValid())
            painter->drawLine(column + indent / 2, rect.top(), column + indent / 2, rect.bottom());
    }
    if (model()->hasChildren(index)) {
        const QRect box(x - 4, y - 4, 8, 8);
        painter->setPen(QPen(palette().color(QPalette::Dark), 1));
        painter->fillRect(box, palette().color(QPalette::Base));
        painter->drawRect(box);
        painter->setPen(QPen(palette().color(QPalette::Text), 1));
        painter->drawLine(x - 2, y, x + 2, y);
        if (!isExpanded(index)) painter->drawLine(x, y - 2, x, y + 2);
    }
    painter->restore();
}

} // namespace tessaro
