// Draws the window's pictures: the tool-bar icons, the program icon and the preview's placeholder.
// Run once after changing a drawing (cmake --build <dir> --target make_ui_assets, then
// make_ui_assets src/ui/assets); the pictures it writes are kept in the repository.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Starts fully transparent, so pixels left unpainted stay see-through in the PNG icons.
QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage Folder() {
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(240, 200, 80));
    // A stroked rectangle covers its size plus the pen width, so the body at x 1 with width 13
    // spans pixels 1 to 14 of the 16.
    p.drawRect(1, 3, 6, 3);  // the tab
    p.drawRect(1, 5, 13, 9); // the body
    // The highlight strip has no pen, so it adds no outline inside the body.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 225, 130));
    p.drawRect(2, 7, 12, 2);
    return image;
}

QImage Disk() {
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setPen(QColor(20, 40, 110));
    p.setBrush(QColor(50, 90, 190));
    p.drawRect(1, 1, 13, 13);
    p.setBrush(QColor(230, 230, 235));
    p.drawRect(4, 1, 7, 5); // the shutter
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(3, 9, 9, 5); // the label
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 40, 110));
    // A dark slot drawn inside the shutter.
    p.drawRect(8, 2, 2, 3);
    return image;
}

// A small mosaic; the tool bar does not show it.
QImage Tiles(int size) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {{214, 69, 65},  {242, 169, 0},  {39, 174, 96}, {41, 128, 185}, {142, 68, 173},
                              {26, 188, 156}, {230, 126, 34}, {52, 73, 94},  {236, 240, 241}};
    // Each tile is inset by half a gap on every side. For size 48, cell is 16 and gap is 3, so the
    // first tile is 13 by 13 at (1.5, 1.5) with corners of radius 3.
    const double cell = size / 3.0;
    const double gap = size / 16.0;
    // The tiles go row by row: i % 3 is the column and i / 3 is the row.
    for (int i = 0; i < 9; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRoundedRect(QRectF((i % 3) * cell + gap / 2, (i / 3) * cell + gap / 2, cell - gap, cell - gap), gap, gap);
    }
    return image;
}

QImage ProgramIcon() {
    QImage image = Blank(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 40), 2));
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(14, 3, 36, 58), 7, 7); // a phone
    p.setBrush(QColor(20, 22, 26));
    p.drawRect(QRectF(18, 9, 28, 34));              // its screen
    // The mosaic is drawn at 48 pixels and scaled into a 24-pixel square, so it is shrunk rather
    // than enlarged.
    p.drawImage(QRectF(20, 13, 24, 24), Tiles(48)); // a mosaic on the screen
    p.setBrush(QColor(120, 124, 132));
    p.setPen(Qt::NoPen);
    // A round button under the screen.
    p.drawEllipse(QRectF(27, 47, 10, 10));
    return image;
}

QImage Placeholder() {
    // RGB32 has no alpha, which suits JPEG output. The gradient fill comes first because a new
    // QImage's pixels are not initialised.
    QImage image(240, 320, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(32, 58, 96));
    sky.setColorAt(1, QColor(14, 22, 38));
    p.fillRect(image.rect(), sky);
    p.drawImage(QRectF(60, 60, 120, 120), Tiles(240));
    p.setPen(QColor(236, 240, 241));
    // If this family is not installed, Qt's font matching picks another, so the text can come out
    // differently from machine to machine.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 200, 240, 40), Qt::AlignCenter, QStringLiteral("Tessaro"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(170, 185, 200));
    p.drawText(QRect(0, 240, 240, 20), Qt::AlignCenter, QStringLiteral("v 3.0"));
    p.drawText(QRect(0, 280, 240, 20), Qt::AlignCenter, QStringLiteral("Open a flash file to begin"));
    return image;
}

// A quality of -1 leaves the format's default; only the JPEG passes 90.
bool Write(const QImage& image, const QString& folder, const char* name, const char* format, int quality = -1) {
    const QString path = folder + "/" + QString::fromLatin1(name);
    if (image.save(path, format, quality)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform must be set before QGuiApplication is constructed, so the tool runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ui_assets <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The && chain stops at the first file that fails, so later pictures are not written and the
    // exit code is 1.
    const bool ok = Write(Folder(), folder, "folder.png", "PNG") && Write(Disk(), folder, "disk.png", "PNG") &&
                    Write(Tiles(16), folder, "third.png", "PNG") &&
                    Write(ProgramIcon(), folder, "tessaro.png", "PNG") &&
                    Write(Placeholder(), folder, "logo.jpg", "JPEG", 90);
    return ok ? 0 : 1;
}
