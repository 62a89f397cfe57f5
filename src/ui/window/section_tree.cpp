#include "ui/window/section_tree.hpp"

#include <QPainter>

#include <algorithm>

namespace tessaro {
namespace {

// A dotted line of every other pixel, the dots on even coordinates: the pieces drawn row by row join up into
// one line whatever the rows' heights.
void DottedLine(QPainter& painter, int x1, int y1, int x2, int y2) {
    if (x1 == x2) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            if (((x1 + y) & 1) == 0) painter.drawPoint(x1, y);
    } else {
        for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
            if (((x + y1) & 1) == 0) painter.drawPoint(x, y1);
    }
}

} // namespace

void TPPMTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    const int indent = indentation();
    const int y = rect.center().y();
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Base));
    painter->setPen(QPen(palette().color(QPalette::Dark), 1));
    // The node's own column: from above down to its row (and on when a sibling follows), then across.
    int column = rect.right() + 1 - indent;
    const int x = column + indent / 2;
    const bool nextSibling = index.sibling(index.row() + 1, 0).isValid();
    const bool first = !index.parent().isValid() && index.row() == 0;
    DottedLine(*painter, x, first ? y : rect.top(), x, nextSibling ? rect.bottom() : y);
    DottedLine(*painter, x, y, column + indent - 2, y);
    // The ancestors' columns go on while they have siblings below.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        column -= indent;
        if (up.sibling(up.row() + 1, 0).isValid())
            DottedLine(*painter, column + indent / 2, rect.top(), column + indent / 2, rect.bottom());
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
