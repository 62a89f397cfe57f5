// Draws the program icon for the desktop's hicolor theme at 48 x 48 and 256 x 256: the phone with a mosaic on
// its screen that the window shows, drawn as shapes on a 64-unit grid so that every size is sharp.
// Run once after changing the drawing (cmake --build <dir> --target make_icons, then
// make_icons packaging/icons); the pictures it writes are kept in the repository.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    p.setPen(QPen(QColor(30, 30, 40), 2));
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(14, 3, 36, 58), 7, 7); // the phone
    p.setBrush(QColor(20, 22, 26));
    p.drawRect(QRectF(18, 9, 28, 34)); // its screen

    // A 3 x 3 mosaic on the screen, the tiles of the program's name.
    const QColor colours[] = {{214, 69, 65},  {242, 169, 0},  {39, 174, 96}, {41, 128, 185}, {142, 68, 173},
                              {26, 188, 156}, {230, 126, 34}, {52, 73, 94},  {236, 240, 241}};
    const QRectF mosaic(20, 13, 24, 24);
    const double cell = mosaic.width() / 3.0;
    const double gap = mosaic.width() / 16.0;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        p.setBrush(colours[i]);
        p.drawRoundedRect(QRectF(mosaic.left() + (i % 3) * cell + gap / 2, mosaic.top() + (i / 3) * cell + gap / 2,
                                 cell - gap, cell - gap),
                          gap, gap);
    }

    p.setBrush(QColor(120, 124, 132));
    p.drawEllipse(QRectF(27, 47, 10, 10)); // the key
    return image;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {48, 256}) {
        const QString path = QStringLiteral("%1/tessaro_%2.png").arg(folder).arg(size);
        if (!Icon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
