#include "ui/common/fonts.hpp"

#include <QAbstractItemView>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QProxyStyle>

namespace tessaro {
namespace {

// The view's own style with a narrower text margin in its cells (the margin is this metric plus one).
class TNarrowCellStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

bool LoadTahoma() {
    static const bool loaded = [] {
        const QString path = QString::fromLatin1(WineTahomaPath);
        const bool added = QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
        return added && QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    }();
    return loaded;
}

void FitPanelText(QLabel& panel) {
    // A sunken frame and a framed label's indent would take 5 of a 55-pixel panel's pixels: panels are told
    // apart by a line at their right edge instead.
    panel.setFrameStyle(QFrame::NoFrame);
    panel.setIndent(0);
    panel.setMargin(0);
    panel.setStyleSheet(QStringLiteral("QLabel { border: none; border-right: 1px solid palette(mid); }"));
}

void FitCellTexts(QAbstractItemView& view) {
    auto* style = new TNarrowCellStyle(view.style()->name());
    style->setParent(&view);
    view.setStyle(style);
}

} // namespace tessaro
