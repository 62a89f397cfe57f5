#include "ui/window/preview.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <memory>

namespace tessaro {
namespace {

constexpr int MaxFrames = 300;
constexpr qint64 MaxFramePixelBytes = 64ll * 1024 * 1024;

// Frames after the first, read by Qt's GIF reader; a GIF it cannot read stays a still picture.
void AddGifFrames(TPreviewResult& result, TByteView bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    if (!reader.supportsAnimation() || reader.imageCount() == 1) return;
    qint64 pixelBytes = static_cast<qint64>(result.Width) * result.Height * 4;
    QVector<TPreviewFrame> frames;
    for (int i = 0; i < MaxFrames; ++i) {
        const int delay = reader.nextImageDelay();
        QImage frame;
        if (!reader.read(&frame)) break;
        pixelBytes += frame.sizeInBytes();
        if (pixelBytes > MaxFramePixelBytes) break;
        // The first frame comes from our own decoder; Qt's only gives the delays and the frames after it.
        if (i == 0) {
            result.Frames[0].DelayMs = delay > 0 ? delay : 100;
            continue;
        }
        frames.push_back({frame.convertToFormat(QImage::Format_RGBA8888), delay > 0 ? delay : 100});
    }
    result.Frames += frames;
}

bool HasTransparency(const QImage& image) {
    if (!image.hasAlphaChannel()) return false;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (line[4 * x + 3] != 255) return true;
    }
    return false;
}

} // namespace

QImage ToQImage(const TPicture& picture) {
    return QImage(picture.Rgba.data(), picture.Width, picture.Height, picture.Width * 4, QImage::Format_RGBA8888)
        .copy();
}

TPreviewFit PreviewFitOf(const QWidget& frame) {
    TPreviewFit fit{frame.size(), frame.devicePixelRatioF(), frame.height()};
    if (const QScreen* screen = frame.screen())
        fit.TallestFrame = std::max(fit.TallestFrame, screen->availableVirtualGeometry().height());
    return fit;
}

QSize PreviewDeviceSize(QSize picture, QSize frame, qreal devicePixelRatio) {
    QSize logical = picture;
    if (logical.width() > frame.width() || logical.height() > frame.height())
        logical = logical.scaled(frame, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return (QSizeF(logical) * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
}

namespace {

QSize TallestFrame(const TPreviewFit& fit) {
    return {fit.Frame.width(), std::max(fit.Frame.height(), fit.TallestFrame)};
}

} // namespace

QImage FitPreview(const QImage& image, const TPreviewFit& fit, QSize picture) {
    if (image.isNull()) return image;
    if (!picture.isValid()) picture = image.size();
    // The frame is as wide at every window size; only its height grows. A picture held back by the frame's width
    // is drawn at this size in every frame, so the shrink here is the one PreviewPixmap would have made.
    const QSize device = PreviewDeviceSize(picture, TallestFrame(fit), fit.Ratio);
    if (device.width() >= image.width() && device.height() >= image.height()) return image;
    return image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage FitPreview(const TPicture& picture, const TPreviewFit& fit, QSize whole) {
    // Shrunk straight from the decoder's buffer, never copied whole first.
    const QImage decoded(picture.Rgba.data(), picture.Width, picture.Height, picture.Width * 4,
                         QImage::Format_RGBA8888);
    QImage shown = FitPreview(decoded, fit, whole);
    return shown.constBits() == decoded.constBits() ? shown.copy() : shown;
}

TPreviewResult DecodePreview(TPictureFormat format, TByteView bytes, const std::optional<TPreviewFit>& fit) {
    TPreviewResult result;
    if (fit) {
        // A JPEG shown shrunk is decoded shrunk, by the decoder's reduced transform, to no less than it is drawn.
        const TPictureSize size = ReadPictureSize(format, bytes);
        const QSize device = PreviewDeviceSize({size.Width, size.Height}, TallestFrame(*fit), fit->Ratio);
        const TPicture picture = DecodePictureAtLeast(format, bytes, {device.width(), device.height()});
        const bool reduced = picture.Width != size.Width || picture.Height != size.Height;
        result.Width = reduced ? size.Width : picture.Width;
        result.Height = reduced ? size.Height : picture.Height;
        result.Frames.push_back({FitPreview(picture, *fit, QSize(result.Width, result.Height)), 100});
    } else {
        const TPicture picture = DecodePicture(format, bytes);
        result.Width = picture.Width;
        result.Height = picture.Height;
        result.Frames.push_back({ToQImage(picture), 100});
    }
    result.Ok = true;
    if (format == TPictureFormat::Gif) AddGifFrames(result, bytes);
    if (fit)
        for (int i = 1; i < result.Frames.size(); ++i)
            result.Frames[i].Image = FitPreview(result.Frames[i].Image, *fit);
    return result;
}

TPreviewDecoder::TPreviewDecoder(QObject* parent) : QObject(parent) {
    // Two at a time: a picture that is slow to decode does not hold up the next one.
    Pool_.setMaxThreadCount(2);
}

TPreviewDecoder::~TPreviewDecoder() {
    Pool_.clear();
    Pool_.waitForDone();
}

quint64 TPreviewDecoder::Request(TPictureFormat format, TSharedBytes bytes, quint64 generation,
                                 std::optional<TPreviewFit> fit) {
    const quint64 serial = ++Serial_;
    Pending_ = true;
    // Requests not started yet are superseded anyway.
    Pool_.clear();
    // The bytes are shared, not copied: they never change once made, and the decode holds them alive.
    Pool_.start([this, serial, generation, format, fit, bytes = std::move(bytes)] {
        TPreviewResult result;
        try {
            result = DecodePreview(format, bytes, fit);
        } catch (const std::bad_alloc&) {
            result.Error = QCoreApplication::translate("tessaro", "Out of memory");
        } catch (const std::exception& failure) {
            result.Error = QCoreApplication::translate("tessaro", failure.what());
        }
        result.Serial = serial;
        result.Generation = generation;
        // The decoder outlives this call: its destructor waits for the pool.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (result.Serial != Serial_) return;
                Pending_ = false;
                emit Decoded(result);
            },
            Qt::QueuedConnection);
    });
    return serial;
}

void TPreviewDecoder::Cancel() {
    ++Serial_;
    Pending_ = false;
    Pool_.clear();
}

QPixmap PreviewPixmap(const QImage& image, QSize frame, qreal devicePixelRatio) {
    if (image.isNull()) return {};
    const QSize device = PreviewDeviceSize(image.size(), frame, devicePixelRatio);
    QImage shown = image;
    if (device != image.size()) {
        // Smooth when shrinking; pixels kept sharp when the screen's ratio enlarges them.
        const bool shrinking = device.width() < image.width() || device.height() < image.height();
        shown =
            image.scaled(device, Qt::IgnoreAspectRatio, shrinking ? Qt::SmoothTransformation : Qt::FastTransformation);
    }
    if (HasTransparency(shown)) {
        QImage board(shown.size(), QImage::Format_RGB32);
        const int square = qMax(1, qRound(8 * devicePixelRatio));
        QPainter painter(&board);
        for (int y = 0; y < board.height(); y += square)
            for (int x = 0; x < board.width(); x += square)
                painter.fillRect(x, y, square, square,
                                 ((x / square + y / square) % 2) ? QColor(204, 204, 204) : QColor(255, 255, 255));
        painter.drawImage(0, 0, shown);
        painter.end();
        shown = board;
    }
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace tessaro
