/*
 * Makes long plain tool tips wrap. ReadableToolTip turns such a tip into escaped rich text. An
 * application-wide event filter, put in place by InstallReadableToolTips, catches each tool-tip
 * event and shows the rewritten text in place of Qt's own. Tips that need no change are left to
 * Qt.
 */
#include "ui/common/tool_tips.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

namespace tessaro {
namespace {

class TToolTipWrapper final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets Qt show the tip itself; returning true means the tip was shown here and
    // Qt must not show it again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        QString tip;
        QRect area;
        // An item view's tip is its item's, asked of the view's viewport.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()); view && view->viewport() == widget) {
            const QModelIndex index = view->indexAt(help->pos());
            // Over empty space in the view there is no item, so Qt is left to handle the event.
            if (!index.isValid()) return false;
            tip = index.data(Qt::ToolTipRole).toString();
            area = view->visualRect(index);
        } else {
            tip = widget->toolTip();
            area = widget->rect();
        }
        const QString readable = ReadableToolTip(tip);
        // A short or rich tip comes back unchanged and follows Qt's normal path.
        if (readable == tip) return false;
        // The area keeps the tip up while the pointer stays within that item or widget.
        QToolTip::showText(help->globalPos(), readable, widget, area, widget->toolTipDuration());
        return true;
    }
};

} // namespace

QString ReadableToolTip(const QString& tip) {
    // Example: an 81-character plain tip becomes "<p>…</p>", while an 80-character one stays as it
    // is.
    if (tip.size() <= ReadableTipLength || Qt::mightBeRichText(tip)) return tip;
    // Rich text is wrapped by the tip; the lines the text has stay lines.
    return QStringLiteral("<p>") + tip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

void InstallReadableToolTips() {
    // The filter is owned by qApp and never removed. Without an application nothing is installed,
    // and a later call can still install it.
    static QObject* installed = nullptr;
    if (installed || !qApp) return;
    installed = new TToolTipWrapper(qApp);
    qApp->installEventFilter(installed);
}

} // namespace tessaro
