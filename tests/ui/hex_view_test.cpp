// The hex view's marks, offscreen: with a font whose characters advance by a fraction of a pixel, the marked
// byte's highlight covers its own characters in both columns, not ones beside them.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QtTest>

#include "ui/inspector/hex_view.hpp"

namespace tessaro::test {

class THexViewTest : public QObject {
    Q_OBJECT
private slots:
    void MarksStandOnTheirCharactersWithAFractionalAdvance();
};

namespace {

// A fixed-pitch font at a size whose advance is not a whole number of pixels, unhinted so that it stays so.
std::optional<QFont> FractionalFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setHintingPreference(QFont::PreferNoHinting);
    for (int pixels = 9; pixels <= 24; ++pixels) {
        font.setPixelSize(pixels);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
        const qreal fraction = advance - std::floor(advance);
        if (fraction > 0.2 && fraction < 0.8) return font;
    }
    return std::nullopt;
}

// The first and one past the last column of row y whose pixel has the mark's colour.
std::pair<int, int> MarkedColumns(const QImage& image, int y, QRgb mark, int from, int to) {
    int first = -1, last = -1;
    for (int x = from; x < to && x < image.width(); ++x)
        if (image.pixel(x, y) == mark) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last + 1};
}

} // namespace

void THexViewTest::MarksStandOnTheirCharactersWithAFractionalAdvance() {
    const std::optional<QFont> font = FractionalFont();
    if (!font) QSKIP("no fixed-pitch font here advances by a fraction of a pixel at 9 to 24 pixels");
    THexView hex;
    hex.setFont(*font);
    hex.resize(1400, 200);
    hex.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hex));
    QByteArray bytes(48, 'A');
    hex.SetBytes(static_cast<uint64_t>(bytes.size()), 0x100,
                 [bytes](uint64_t i) { return static_cast<uint8_t>(bytes[static_cast<qsizetype>(i)]); });

    const QFontMetricsF metrics(*font);
    const QString line = hex.LineText(0);
    const QRgb mark = hex.palette().color(QPalette::Highlight).lighter(150).rgb();
    const int y = 1; // above the characters: only the mark is painted there
    for (const int b : {0, 7, 15}) {
        hex.Select(0x100 + static_cast<uint64_t>(b), 1);
        const QImage image = hex.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The pair "41" and the latin-1 "A" of byte b, where the text puts them.
        const qsizetype pair = 10 + 3 * b, latin = 10 + 48 + 1 + b;
        const qreal pairStart = metrics.horizontalAdvance(line.left(pair));
        const qreal pairEnd = metrics.horizontalAdvance(line.left(pair + 2));
        const qreal latinStart = metrics.horizontalAdvance(line.left(latin));
        const qreal latinEnd = metrics.horizontalAdvance(line.left(latin + 1));
        const auto [hexFirst, hexEnd] = MarkedColumns(image, y, mark, 0, static_cast<int>(latinStart) - 4);
        const auto [latinFirst, latinEndX] = MarkedColumns(image, y, mark, static_cast<int>(latinStart) - 4, 100000);
        QVERIFY2(std::abs(hexFirst - pairStart) <= 1 && std::abs(hexEnd - pairEnd) <= 1,
                 qPrintable(QString("byte %5: hex mark %1..%2, characters %3..%4").arg(hexFirst).arg(hexEnd).arg(pairStart)
                                .arg(pairEnd).arg(b)));
        QVERIFY2(std::abs(latinFirst - latinStart) <= 1 && std::abs(latinEndX - latinEnd) <= 1,
                 qPrintable(QString("latin mark %1..%2, character %3..%4").arg(latinFirst).arg(latinEndX)
                                .arg(latinStart).arg(latinEnd)));
    }
}

} // namespace tessaro::test

QTEST_MAIN(tessaro::test::THexViewTest)
#include "hex_view_test.moc"
