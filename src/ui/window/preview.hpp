#pragma once
// The preview's pictures: decoded away from the interface thread so that no picture can freeze the window (the
// latest request wins), the further frames of an animated GIF, and the pixmap a frame shows: scaled down to fit
// its frame (never up), over a checkerboard where it is transparent, at the screen's device pixel ratio.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThreadPool>
#include <QVector>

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

// Decodes the picture; for a GIF also its further frames, within bounds (a few hundred frames, 64 MiB of
// pixels). Throws what DecodePicture throws.
TPreviewResult DecodePreview(TPictureFormat format, TByteView bytes);

// Runs DecodePreview on worker threads. A request supersedes every earlier one: their results are dropped, so
// Decoded reports only the latest request, on the interface thread.
class TPreviewDecoder final : public QObject {
    Q_OBJECT
public:
    explicit TPreviewDecoder(QObject* parent = nullptr);
    ~TPreviewDecoder() override; // waits for the decodes that are running
    quint64 Request(TPictureFormat format, TSharedBytes bytes, quint64 generation = 0);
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
