/*
 * Shows a scrolling hex dump of bytes that it reads through a callback and never copies. SetBytes
 * takes the byte count, the base offset and the reader, then clears the selection and scrolls to
 * the top. Select marks a range of image offsets and brings its line into view. paintEvent draws
 * only the lines from the scroll bar's value down to the viewport's bottom, each one built by
 * LineText, and highlights selected bytes in both columns. The scroll bar counts lines rather than
 * pixels, and UpdateScrollBar sets its range and page from the font height on every resize and
 * every new set of bytes.
 */
#include "ui/inspector/hex_view.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

namespace tessaro {

THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("HexView"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The scroll bar's value is a line number, so one arrow step moves by one line.
    verticalScrollBar()->setSingleStep(1);
}

void THexView::SetBytes(uint64_t size, uint64_t base, std::function<uint8_t(uint64_t)> byteAt) {
    Size_ = size;
    Base_ = base;
    ByteAt_ = std::move(byteAt);
    SelStart_ = SelCount_ = 0;
    UpdateScrollBar();
    // Runs after UpdateScrollBar so the top is set within the new range.
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void THexView::Clear() { SetBytes(0, 0, {}); }

void THexView::Select(uint64_t offset, uint64_t count) {
    SelStart_ = offset;
    SelCount_ = count;
    if (offset >= Base_ && offset - Base_ < Size_) {
        const auto line = static_cast<int>((offset - Base_) / 16);
        const int page = verticalScrollBar()->pageStep();
        if (line < FirstVisibleLine() || line >= FirstVisibleLine() + page)
            verticalScrollBar()->setValue(std::max(0, line - page / 3));
    }
    viewport()->update();
}

int THexView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

QString THexView::LineText(uint64_t line) const {
    const uint64_t start = line * 16;
    // Nine characters of offset, so each " XX" puts its pair at 10 + 3b.
    QString text = QStringLiteral("%1 ").arg(Base_ + start, 8, 16, QLatin1Char('0')).toUpper();
    QString latin;
    for (uint64_t i = 0; i < 16; ++i) {
        if (start + i < Size_) {
            const uint8_t b = ByteAt_(start + i);
            text += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            // C0 controls, DEL and 0x80–0x9F show as '.'.
            latin += b >= 0x20 && b != 0x7F && !(b >= 0x80 && b < 0xA0) ? QChar(b) : QChar('.');
        } else {
            // Padding keeps the Latin-1 column of a short last line at 10 + 48 + 1.
            text += QStringLiteral("   ");
        }
    }
    return text + QStringLiteral("  ") + latin;
}

void THexView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QFontMetrics metrics(font());
    // Marks stand where the text puts the characters: the advance of the text before them, which need not be
    // a whole number of pixels per character.
    const QFontMetricsF exact(font());
    const int height = metrics.height();
    const uint64_t first = static_cast<uint64_t>(FirstVisibleLine());
    // The extra line covers one only partly shown at the bottom.
    const int visible = viewport()->height() / height + 1;
    const QColor mark = palette().color(QPalette::Highlight).lighter(150);
    auto span = [&](const QString& text, qsizetype from, qsizetype count, int y) {
        const qreal left = exact.horizontalAdvance(text.left(from));
        const qreal right = exact.horizontalAdvance(text.left(from + count));
        return QRectF(left, y, right - left, height);
    };
    for (int i = 0; i < visible && first + static_cast<uint64_t>(i) < Lines(); ++i) {
        const uint64_t line = first + static_cast<uint64_t>(i);
        const int y = i * height;
        const QString text = LineText(line);
        // The marked bytes, in both columns: the hex pair at 10 + 3b, the character at 10 + 48 + 1 + b.
        for (uint64_t b = 0; b < 16 && SelCount_ > 0; ++b) {
            const uint64_t at = Base_ + line * 16 + b;
            // Testing at < SelStart_ first keeps the subtraction from wrapping, and the last check
            // skips padding.
            if (at < SelStart_ || at - SelStart_ >= SelCount_ || line * 16 + b >= Size_) continue;
            const auto column = static_cast<qsizetype>(b);
            painter.fillRect(span(text, 10 + 3 * column, 2, y), mark);
            painter.fillRect(span(text, 10 + 48 + 1 + column, 1, y), mark);
        }
        painter.drawText(QPointF(0, y + metrics.ascent()), text);
    }
}

void THexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void THexView::UpdateScrollBar() {
    // At least 1, so the division below never divides by zero.
    const int height = std::max(1, QFontMetrics(font()).height());
    const int page = std::max(1, viewport()->height() / height);
    const uint64_t lines = Lines();
    // An image of 4 GiB is 256 M lines: well inside an int.
    verticalScrollBar()->setRange(0, static_cast<int>(lines > static_cast<uint64_t>(page) ? lines - page : 0));
    verticalScrollBar()->setPageStep(page);
}

} // namespace tessaro
