#include "ui/gallery/gallery_model.hpp"

#include <QColor>
#include <QPainter>
#include <QPointer>

#include <new>

#include "core/format/anim.hpp"
#include "core/io/errors.hpp"
#include "core/edit/workbench.hpp"
#include "ui/common/kind_mark.hpp"

namespace tessaro {

// ---- Thumbnailer --------------------------------------------------------------------------------------------

TThumbnailer::TThumbnailer(QObject* parent) : QObject(parent) {
    Pool_.setMaxThreadCount(MaxThreads);
}

TThumbnailer::~TThumbnailer() {
    Clear();
    Pool_.waitForDone();
}

std::vector<int> TThumbnailer::Request(TJob job) {
    std::vector<int> dropped;
    std::lock_guard lock(Mutex_);
    Jobs_.push_back(std::move(job));
    while (Jobs_.size() > MaxQueued) {
        if (!Jobs_.front().Full) dropped.push_back(Jobs_.front().Row);
        Jobs_.pop_front();
    }
    if (Running_ < MaxThreads) {
        ++Running_;
        Pool_.start([this] { Work(); });
    }
    return dropped;
}

void TThumbnailer::Clear() {
    std::lock_guard lock(Mutex_);
    Jobs_.clear();
}

bool TThumbnailer::Busy() {
    std::lock_guard lock(Mutex_);
    return Running_ > 0 || !Jobs_.empty();
}

void TThumbnailer::Work() {
    for (;;) {
        TJob job;
        {
            std::lock_guard lock(Mutex_);
            if (Jobs_.empty()) {
                --Running_;
                return;
            }
            job = std::move(Jobs_.back());
            Jobs_.pop_back();
        }
        if (BeforeDecode) BeforeDecode(job);
        QImage image;
        try {
            // A thumbnail of a large JPEG is decoded at a reduced size, never below the thumbnail's own.
            QSize thumbnail;
            TPicture picture;
            if (job.Full) {
                picture = DecodePicture(job.Format, job.Bytes);
            } else {
                const TPictureSize whole = ReadPictureSize(job.Format, job.Bytes);
                thumbnail = QSize(whole.Width, whole.Height);
                const int side = ThumbnailSide;
                if (thumbnail.width() > side || thumbnail.height() > side)
                    thumbnail = thumbnail.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
                picture = DecodePictureAtLeast(job.Format, job.Bytes, {thumbnail.width(), thumbnail.height()});
            }
            image =
                QImage(picture.Rgba.data(), picture.Width, picture.Height, picture.Width * 4, QImage::Format_RGBA8888)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (!job.Full && (image.width() > thumbnail.width() || image.height() > thumbnail.height()))
                image = image.scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } catch (const TFailure&) {
            image = QImage();
        } catch (const std::bad_alloc&) {
            image = QImage();
        }
        job.Bytes = {};
        // Delivered on the interface thread; dropped if this object is gone by then (it waits for the pool).
        QMetaObject::invokeMethod(
            this, [this, job = std::move(job), image] { if (Done) Done(job, image); }, Qt::QueuedConnection);
    }
}

// ---- Model --------------------------------------------------------------------------------------------------

TGalleryModel::TGalleryModel(TSession& session, QObject* parent)
    : QAbstractListModel(parent), Session_(session), State_(session.State()) {
    Cache_.setMaxCost(CacheBytes);
    Thumbnailer_.Done = [this](const TThumbnailer::TJob& job, const QImage& image) { Finished(job, image); };
    session.Observe([model = QPointer<TGalleryModel>(this)](const TStateChange& change) {
        if (model) model->SessionChanged(change);
    });
    Reset();
}

void TGalleryModel::SessionChanged(const TStateChange& change) {
    if (change.Opened || change.Table) {
        Reset();
        return;
    }
    if (!change.Rows) return;
    RowsChanged(static_cast<int>(change.FirstRow), static_cast<int>(change.LastRow), change.Rewritten);
}

void TGalleryModel::Reset() {
    beginResetModel();
    Thumbnailer_.Clear();
    FullGeneration_ = 0;
    Cache_.clear();
    // The rows of the list: none until it is built.
    Rows_ = Session_.Listed() ? static_cast<int>(State_.Resources.size()) : 0;
    Items_.clear();
    endResetModel();
}

void TGalleryModel::RowsChanged(int first, int last, const std::optional<std::vector<size_t>>& rewritten) {
    if (Rows_ == 0 || first < 0 || first >= Rows_) return;
    last = std::min(last, Rows_ - 1);
    // A thumbnail made of bytes the resource no longer holds is made again (only rows asked for are kept).
    for (auto it = Items_.begin(); it != Items_.end();) {
        const int row = it->first;
        const TItem& item = it->second;
        const auto r = static_cast<size_t>(row);
        const bool same = row < first || row > last ||
                          (r < State_.Resources.size() && State_.Resources.BytesOf(r).data() == item.Data &&
                           State_.Resources.BytesOf(r).size() == item.Size);
        if (same) {
            ++it;
            continue;
        }
        Cache_.remove(row);
        it = Items_.erase(it);
    }
    // A whole picture asked for of a row that changed is asked for again, of the bytes it holds now.
    if (FullGeneration_ != 0 && FullRow_ >= first && FullRow_ <= last) RequestFull(FullRow_, FullDone_);
    // Rows that only moved are named with the roles that do not sort or filter, so that the gallery's order
    // stands; each row rewritten is named on its own with every role, and has its place in the order mended.
    constexpr size_t MaxNamedAlone = 64;
    if (!rewritten || rewritten->size() > MaxNamedAlone) return emit dataChanged(index(first), index(last));
    emit dataChanged(index(first), index(last), MovedRoles());
    for (const size_t row : *rewritten)
        if (row >= static_cast<size_t>(first) && row <= static_cast<size_t>(last)) {
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed);
        }
}

QList<int> TGalleryModel::MovedRoles() {
    return {OffsetRole, ChangedRole, Qt::ToolTipRole, Qt::ForegroundRole, Qt::BackgroundRole};
}

int TGalleryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Rows_;
}

Qt::ItemFlags TGalleryModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled : Qt::NoItemFlags;
}

const QPixmap& TGalleryModel::Placeholder(const QString& text, bool broken) const {
    const QString key = (broken ? QStringLiteral("!") : QString()) + text;
    auto found = Placeholders_.find(key);
    if (found != Placeholders_.end()) return *found;
    const int side = TThumbnailer::ThumbnailSide;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(broken ? QColor(200, 60, 60) : QColor(150, 150, 150), 2));
    painter.setBrush(broken ? QColor(255, 235, 235) : QColor(238, 238, 238));
    painter.drawRoundedRect(QRectF(4, 4, side - 8, side - 8), 6, 6);
    if (broken) {
        painter.drawLine(QPointF(18, 18), QPointF(side - 18, side - 18));
        painter.drawLine(QPointF(side - 18, 18), QPointF(18, side - 18));
    }
    painter.setPen(QColor(90, 90, 90));
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, broken ? side - 22 : 0, side, broken ? 16 : side), Qt::AlignCenter, text);
    painter.end();
    return *Placeholders_.insert(key, pixmap);
}

QVariant TGalleryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Rows_) return {};
    const auto row = static_cast<size_t>(index.row());
    // A row whose resource is gone (the table was dropped) shows nothing until the list is built again.
    if (row >= State_.Resources.size()) return {};
    // The roles the filter sorts and filters by read single fields: a whole row reads its picture's header.
    const TResourceTable& table = State_.Resources;
    switch (role) {
    case NumberRole: return static_cast<qulonglong>(ResourceNumber(table.Ident(row)));
    case KindRole: return table.Kind(row);
    case SizeRole: return static_cast<qulonglong>(table.BytesOf(row).size());
    case OffsetRole: return static_cast<qulonglong>(table.Offset(row));
    case ChangedRole: return table.Changed(row);
    default: break;
    }
    const TResource& r = table[row];
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1\n%2 %3").arg(QString::fromLatin1(HexText(ResourceNumber(r.Ident), 4)),
                                               QString::fromLatin1(KindExtension(r.Kind)),
                                               QString::number(r.Bytes.size()));
    case Qt::ToolTipRole: {
        QString tip = tr("Row %1, N/P %2, %3, %4 x %5, %6 bytes at %7")
                          .arg(row)
                          .arg(QString::fromLatin1(HexText(ResourceNumber(r.Ident), 4)),
                               QString::fromLatin1(KindExtension(r.Kind)))
                          .arg(r.X)
                          .arg(r.Y)
                          .arg(r.Bytes.size())
                          .arg(QString::fromLatin1(HexText(r.Offset, 8)));
        const QVariant mismatch = KindMismatchMark(table, row, role);
        if (mismatch.isValid()) tip += QStringLiteral("\n") + mismatch.toString();
        return tip;
    }
    case Qt::BackgroundRole:
        // Marked as the list marks it.
        return KindMismatchMark(table, row, role);
    case Qt::SizeHintRole:
        // One size for every item, room for the largest thumbnail and two lines under it (the view takes the
        // first item's size for all).
        return QSize(TThumbnailer::ThumbnailSide + 28, TThumbnailer::ThumbnailSide + 36);
    case Qt::ForegroundRole:
        // Changed resources are marked as the list marks them.
        return r.Changed ? QVariant(QColor(255, 0, 0)) : QVariant();
    case ThumbnailStateRole: {
        const auto found = Items_.find(index.row());
        return static_cast<int>(found == Items_.end() ? TThumbState::None : found->second.State);
    }
    case Qt::DecorationRole: break;
    default: return {};
    }

    const std::optional<TPictureFormat> format = PictureFormatOfKind(r.Kind);
    if (!format) {
        Items_[index.row()].State = TThumbState::NoPicture;
        return Placeholder(QString::fromLatin1(KindExtension(r.Kind)), false);
    }
    TItem& item = Items_[index.row()];
    if (item.State == TThumbState::Failed) return Placeholder(QString::fromLatin1(KindExtension(r.Kind)), true);
    if (item.State == TThumbState::Ready) {
        if (const QPixmap* cached = Cache_.object(index.row())) return *cached;
        item.State = TThumbState::None; // evicted: made again
    }
    if (item.State == TThumbState::None) {
        item = {TThumbState::Pending, r.Bytes.data(), r.Bytes.size(), Session_.Generation()};
        const std::vector<int> dropped =
            Thumbnailer_.Request({index.row(), item.Generation, *format, r.Bytes, false});
        for (const int d : dropped) {
            const auto found = Items_.find(d);
            if (found != Items_.end() && found->second.State == TThumbState::Pending) Items_.erase(found);
        }
    }
    return Placeholder(QStringLiteral("…"), false);
}

void TGalleryModel::RequestFull(int row, std::function<void(const QImage&)> done) {
    if (row < 0 || static_cast<size_t>(row) >= State_.Resources.size()) return;
    const TResource& r = State_.Resources[static_cast<size_t>(row)];
    const std::optional<TPictureFormat> format = PictureFormatOfKind(r.Kind);
    if (!format) {
        done(QImage());
        return;
    }
    FullDone_ = std::move(done);
    FullRow_ = row;
    FullGeneration_ = Session_.Generation();
    Thumbnailer_.Request({row, FullGeneration_, *format, r.Bytes, true});
}

void TGalleryModel::Finished(const TThumbnailer::TJob& job, const QImage& image) {
    if (job.Full) {
        // The latest request wins; one of bytes that changed since was asked for again.
        if (job.Row == FullRow_ && job.Generation == FullGeneration_ && FullDone_) {
            FullGeneration_ = 0;
            FullDone_(image);
        }
        return;
    }
    if (job.Row < 0 || job.Row >= Rows_) return;
    const auto found = Items_.find(job.Row);
    if (found == Items_.end()) return;
    TItem& item = found->second;
    // Asked again since (the row was replaced, the list built anew): this picture is of bytes it no longer holds.
    if (item.State != TThumbState::Pending || item.Generation != job.Generation) return;
    if (image.isNull()) {
        item.State = TThumbState::Failed;
    } else {
        item.State = TThumbState::Ready;
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        Cache_.insert(job.Row, pixmap, std::max<qsizetype>(1, pixmap->width() * pixmap->height() * 4));
    }
    const QModelIndex changed = index(job.Row);
    emit dataChanged(changed, changed, {Qt::DecorationRole, ThumbnailStateRole});
}

} // namespace tessaro
