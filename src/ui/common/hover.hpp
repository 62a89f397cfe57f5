#pragma once
// The item under the mouse, for views that paint their items themselves: an item entered or left is repainted,
// and only it.
#include <QAbstractItemView>
#include <QEvent>
#include <QHoverEvent>
#include <QPersistentModelIndex>

namespace tessaro {

class THover {
public:
    // From the view's viewportEvent, before it hands the event on.
    void Follow(QAbstractItemView& view, QEvent* event) {
        const QEvent::Type type = event->type();
        if (type != QEvent::HoverEnter && type != QEvent::HoverMove && type != QEvent::HoverLeave) return;
        const QModelIndex now =
            type == QEvent::HoverLeave ? QModelIndex() : view.indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (now == Item_) return;
        view.viewport()->update(view.visualRect(Item_));
        Item_ = now;
        view.viewport()->update(view.visualRect(Item_));
    }
    bool Is(const QModelIndex& index) const { return index == Item_; }
    void Forget() { Item_ = QPersistentModelIndex(); }

private:
    QPersistentModelIndex Item_;
};

} // namespace tessaro
