#pragma once
// The section tree's view: it draws the lines between its nodes and their expand buttons itself, whatever the
// style would draw.
#include <QTreeWidget>

namespace tessaro {

class TPPMTree final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};

} // namespace tessaro
