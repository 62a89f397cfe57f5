#pragma once
// The preview's pictures: decoded away from the interface thread so that no picture can freeze the window (the
// latest request wins), the further frames of an animated GIF, and the pixmap a frame shows: scaled down to fit
// its frame (never up), over a checkerboard where it is transparent, at the screen's device pixel ratio. A large
// picture is shrunk on the worker too, to the most pixels its frame can ever show: the interface thread then
// only draws a picture of the frame's size.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <QWidget>

#include <optional>

#include "core/io/bytes.hpp"
#include "core/io/shared_bytes.hpp"
#include "core/format/picture.hpp"

namespace tessaro {

struct TPreviewFrame {
    QImage Image;
    int DelayMs = 100;
};

struct TPreviewResult {
    quint64 Serial = 0;
    quint64 Generation = 0; // of the session when asked for: a result of bytes edited since is dropped
    bool Ok = false;
    QString Error; // the decoder's text, when not Ok
    int Width = 0; // the picture's size; for a GIF its first frame's screen
    int Height = 0;
    QVector<TPreviewFrame> Frames; // one for a still picture, more for an animated GIF
};

// Where the preview shows its pictures: the frame's logical size, the screen's device pixel ratio, and the
// tallest the frame can grow (the window enlarged; its width never changes).
struct TPreviewFit {
    QSize Frame;
    qreal Ratio = 1;
    int TallestFrame = 0; // logical; below the frame's own height, the frame's height counts
};

// The fit of a frame on screen: its size and ratio now, and the height of its screen as the tallest it can grow.
TPreviewFit PreviewFitOf(const QWidget& frame);

// The size in device pixels that PreviewPixmap draws a picture of `picture` pixels at in `frame`.
QSize PreviewDeviceSize(QSize picture, QSize frame, qreal devicePixelRatio);

// The picture no larger than the preview can ever draw it: shrunk, as PreviewPixmap would shrink a picture of
// `picture` pixels (by default the image's own size; else the size of the picture the image was decoded from at
// a reduced size), to its size in the tallest frame; returned as it is when no frame shows it smaller. In a
// frame of that size or less, PreviewPixmap of the result draws what it draws of the picture itself.
QImage FitPreview(const QImage& image, const TPreviewFit& fit, QSize picture = {});
// The same of a decoded picture, which is never copied whole on the way.
QImage FitPreview(const TPicture& picture, const TPreviewFit& fit, QSize whole = {});

// Decodes the picture; for a GIF also its further frames, within bounds (a few hundred frames, 64 MiB of
// pixels). With a fit, a JPEG is decoded at a reduced size where that still gives every pixel the fit can
// show, and every frame is shrunk by FitPreview; Width and Height stay the picture's own. Throws what
// DecodePicture throws.
TPreviewResult DecodePreview(TPictureFormat format, TByteView bytes, const std::optional<TPreviewFit>& fit = {});

// Runs DecodePreview on worker threads. A request supersedes every earlier one: their results are dropped, so
// Decoded reports only the latest request, on the interface thread.
class TPreviewDecoder final : public QObject {
    Q_OBJECT
public:
    explicit TPreviewDecoder(QObject* parent = nullptr);
    ~TPreviewDecoder() override; // waits for the decodes that are running
    quint64 Request(TPictureFormat format, TSharedBytes bytes, quint64 generation = 0,
                    std::optional<TPreviewFit> fit = {});
    // Drops the request in flight, if any.
    void Cancel();
    bool Pending() const { return Pending_; }

signals:
    void Decoded(const tessaro::TPreviewResult& result);

private:
    QThreadPool Pool_;
    quint64 Serial_ = 0;
    bool Pending_ = false;
};

QImage ToQImage(const TPicture& picture);

// The pixmap that shows image in a frame of the given logical size at a device pixel ratio.
QPixmap PreviewPixmap(const QImage& image, QSize frame, qreal devicePixelRatio);

} // namespace tessaro
