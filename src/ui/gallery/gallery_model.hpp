#pragma once
// The gallery's data: one item per row of the resource list, with thumbnails decoded off the interface thread by
// a small pool and kept in a cache of bounded size.
#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/format/model.hpp"
#include "core/edit/session.hpp"
#include "core/format/picture.hpp"

namespace tessaro {

// Decodes pictures on a pool of at most MaxThreads threads. The newest request is served first, and at most
// MaxQueued wait: a view scrolled end to end asks for thousands, of which only those still on screen matter.
class TThumbnailer final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxThreads = 2;
    static constexpr size_t MaxQueued = 256;
    static constexpr int ThumbnailSide = 64;

    struct TJob {
        int Row = 0;
        uint64_t Generation = 0; // the session's when asked for
        TPictureFormat Format = TPictureFormat::Png;
        TSharedBytes Bytes; // shared and read-only: the table may change while the job waits
        bool Full = false; // the whole picture rather than a thumbnail
    };
    // Called on the interface thread with the decoded picture (null when it does not decode).
    std::function<void(const TJob& job, const QImage& image)> Done;
    // Called on a worker thread before each decode (tests hold a decode there).
    std::function<void(const TJob& job)> BeforeDecode;

    explicit TThumbnailer(QObject* parent = nullptr);
    ~TThumbnailer() override;
    // Queues a job; returns the rows of the jobs dropped to make room for it.
    std::vector<int> Request(TJob job);
    // Drops every waiting job.
    void Clear();
    // True while jobs wait or run (for tests and benchmarks).
    bool Busy();

private:
    void Work();

    QThreadPool Pool_;
    std::mutex Mutex_;
    std::deque<TJob> Jobs_; // newest at the back
    int Running_ = 0;
};

// One item per row of the resource list as the session holds it. Display: "N/P" number, kind and size; decoration: the thumbnail, or a
// placeholder while it decodes, for kinds that are no picture and for pictures that do not decode.
class TGalleryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole { NumberRole = Qt::UserRole + 1, KindRole, SizeRole, OffsetRole, ChangedRole, ThumbnailStateRole };
    enum class TThumbState { None, Pending, Ready, Failed, NoPicture };
    // Thumbnails kept at most; each costs its pixels.
    static constexpr int CacheBytes = 64 << 20;

    TGalleryModel(TSession& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Thumbnails decoded so far and still cached, and the bytes they take.
    int CachedCount() const { return Cache_.count(); }
    int CachedBytes() const { return Cache_.totalCost(); }
    TThumbnailer& Thumbnailer() { return Thumbnailer_; }
    // Asks for the whole picture of a row; done(image) runs on the interface thread (null image: undecodable).
    void RequestFull(int row, std::function<void(const QImage&)> done);
    // The roles that change when a row only moves (its offset) or is marked: none of them sorts or filters.
    static QList<int> MovedRoles();

private:
    struct TItem {
        TThumbState State = TThumbState::None;
        const uint8_t* Data = nullptr; // the bytes the thumbnail was made of: a replacement brings new ones
        size_t Size = 0;
        uint64_t Generation = 0; // of the request: a decode asked for before the row changed is dropped
    };
    void SessionChanged(const TStateChange& change);
    void Reset();
    // Rows first..last changed; rewritten: those of them whose bytes or ident changed, when known.
    void RowsChanged(int first, int last, const std::optional<std::vector<size_t>>& rewritten);
    void Finished(const TThumbnailer::TJob& job, const QImage& image);
    const QPixmap& Placeholder(const QString& text, bool broken) const;

    TSession& Session_;
    const TState& State_;
    int Rows_ = 0;
    // Only rows whose thumbnail was asked for: nothing is kept for a row never shown.
    mutable std::unordered_map<int, TItem> Items_;
    mutable QCache<int, QPixmap> Cache_;
    mutable TThumbnailer Thumbnailer_;
    mutable QHash<QString, QPixmap> Placeholders_;
    std::function<void(const QImage&)> FullDone_;
    int FullRow_ = -1;
    uint64_t FullGeneration_ = 0; // of the whole picture asked for last; 0: none waits
};

} // namespace tessaro
