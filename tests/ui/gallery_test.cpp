// The gallery: opening it, thumbnails and placeholders, filter and sort, the selection shared with the list,
// previews, pictures dropped on thumbnails, and "Replace from folder…".
#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QToolBar>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/edit/document.hpp"
#include "core/format/picture.hpp"
#include "fixture.hpp"
#include "ui/gallery/gallery.hpp"
#include "ui/window/satellites.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

using TThumb = TGalleryModel::TThumbState;

// The sample and a PNG whose header reads but whose pixels do not decode (row 5).
std::vector<TAnimEntry> EntriesWithBrokenPicture() {
    std::vector<TAnimEntry> entries = SampleEntries();
    TBytes png = DataFile("png_rgb_64x64.png");
    png.resize(60);
    entries.push_back({.Ident = 0x40, .Bytes = png});
    return entries;
}

struct TGalleryFixture : TWindowFixture {
    explicit TGalleryFixture(const std::vector<TAnimEntry>& entries = SampleEntries()) {
        OpenSample({}, entries);
        Window->PPMTree->expandAll();
        DoubleClick(Node("ANIM"));
        Window->findChild<QAction*>("ShowGallery")->trigger();
        Gallery = &GalleryOf(*Window);
    }
    // The resource rows the gallery shows, in its order.
    QList<int> Shown() const {
        QList<int> rows;
        for (int i = 0; i < Gallery->Filter().rowCount(); ++i) rows << Gallery->RowOf(Gallery->Filter().index(i, 0));
        return rows;
    }
    TThumb Thumb(int row) const {
        // Asking for the picture is what starts its decoding.
        Gallery->Model().index(row).data(Qt::DecorationRole);
        return static_cast<TThumb>(Gallery->Model().index(row).data(TGalleryModel::ThumbnailStateRole).toInt());
    }
    QPoint Centre(int row) const { return Gallery->View->visualRect(Gallery->IndexOf(row)).center(); }
    void Drop(int row, const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QWidget* viewport = Gallery->View->viewport();
        QDragEnterEvent enter(Centre(row), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(Centre(row), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(Centre(row), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
    }
    TGallery* Gallery = nullptr;
};

// 24 rows of five sizes (132, 139, 150, 172, 509 bytes: ties of size) and seven numbers (ties of number told
// apart by the ident's high byte), png and gif.
std::vector<TAnimEntry> EntriesWithTies() {
    const char* files[] = {"png_rgba_48x48.png", "png_rgb_64x64.png", "demo_02_checker_24x24.gif",
                           "gif89a_transparent_40x30.gif", "demo_01_star_16x16.png"};
    std::vector<TAnimEntry> entries;
    for (uint32_t i = 0; i < 24; ++i)
        entries.push_back({.Ident = (i << 24) | (0x40 + (i * 5) % 7), .Bytes = DataFile(files[(i * 3) % 5])});
    return entries;
}

// 24 rows of 1 to 4 bytes and numbers 0 to 6: fewer keys than rows, which the gallery counts instead of sorting.
std::vector<TAnimEntry> EntriesWithSmallKeys() {
    std::vector<TAnimEntry> entries;
    for (uint32_t i = 0; i < 24; ++i)
        entries.push_back({.Ident = (i << 24) | ((i * 5) % 7), .Bytes = Text(std::string(1 + (i * 3) % 4, 'a'))});
    return entries;
}

// The gallery's query made the plain way: every row tested, then a stable sort by the key.
QList<int> SortedFromScratch(const TResourceTable& table, int kind, uint64_t minSize, uint64_t maxSize,
                             TGalleryQuery::TSortKey key) {
    std::vector<std::pair<uint64_t, int>> keyed;
    for (size_t row = 0; row < table.size(); ++row) {
        const uint64_t size = table.BytesOf(row).size();
        if ((kind >= 0 && table.Kind(row) != kind) || size < minSize || size > maxSize) continue;
        const uint64_t k = key == TGalleryQuery::TSortKey::Size     ? size
                           : key == TGalleryQuery::TSortKey::Number ? ResourceNumber(table.Ident(row))
                                                                    : row;
        keyed.emplace_back(k, static_cast<int>(row));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<int> rows;
    for (const auto& [k, row] : keyed) rows << row;
    return rows;
}

// A model of `rows` items that only counts them, for the grid's geometry.
class TCountModel final : public QAbstractListModel {
public:
    explicit TCountModel(int rows) : Rows_(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }

private:
    int Rows_;
};

} // namespace

class TGalleryTest : public QObject {
    Q_OBJECT
private slots:
    void OpensFromToolBarMenuAndKeyAndShowsThumbnails() {
        TGalleryFixture f(EntriesWithBrokenPicture());
        TfrmMain& w = *f.Window;
        QAction* show = w.findChild<QAction*>("ShowGallery");
        QVERIFY(w.ToolBar->actions().contains(show));
        // A menu of its own after the window's two (the inspector's menu is another), its first item (the language
        // items follow).
        const QList<QAction*> menus = w.menuBar()->actions();
        QVERIFY(menus.size() >= 3);
        QCOMPARE(std::count_if(menus.begin() + 2, menus.end(),
                               [&](QAction* m) { return m->menu()->actions().value(0) == show; }),
                 1);
        QVERIFY(f.Gallery->isVisible());
        QVERIFY(!f.Gallery->isModal());
        QVERIFY(f.Gallery->minimumSize() != f.Gallery->maximumSize());

        f.Gallery->hide();
        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(f.Gallery->isVisible());
        QCOMPARE(&GalleryOf(w), f.Gallery); // one gallery, kept

        // Pictures decode off the interface thread; other kinds and undecodable pictures get placeholders.
        QCOMPARE(f.Gallery->Model().rowCount(), 6);
        QTRY_COMPARE(f.Thumb(0), TThumb::Ready);
        QTRY_COMPARE(f.Thumb(1), TThumb::Ready);
        QTRY_COMPARE(f.Thumb(2), TThumb::Ready);
        QCOMPARE(f.Thumb(3), TThumb::NoPicture);
        QCOMPARE(f.Thumb(4), TThumb::NoPicture);
        QTRY_COMPARE(f.Thumb(5), TThumb::Failed);
        QCOMPARE(f.Gallery->Model().index(1).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(24, 24));
        QCOMPARE(f.Gallery->Model().index(0).data().toString(), QString("0010\npng %1").arg(SampleEntries()[0].Bytes.size()));
        QCOMPARE(f.Gallery->CountLabel->text(), QString("6 of 6 resources"));
    }

    // A large JPEG's thumbnail is decoded at a reduced size, then shrunk to the thumbnail's own: it is the whole
    // picture's thumbnail, wide or tall.
    void LargeJpegThumbnailIsTheWholePicturesThumbnail() {
        std::vector<TAnimEntry> entries = SampleEntries();
        entries.push_back({.Ident = 0x30, .Bytes = EncodeBoardJpeg(2048, 1536, false)});
        entries.push_back({.Ident = 0x31, .Bytes = EncodeBoardJpeg(200, 2400, true)});
        TGalleryFixture f(entries);
        for (const int row : {5, 6}) {
            QTRY_COMPARE(f.Thumb(row), TThumb::Ready);
            const TPicture whole = DecodePicture(TPictureFormat::Jpeg, entries[static_cast<size_t>(row)].Bytes);
            const QImage expected =
                QImage(whole.Rgba.data(), whole.Width, whole.Height, whole.Width * 4, QImage::Format_RGBA8888)
                    .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
            const QImage shown = f.Gallery->Model()
                                     .index(row)
                                     .data(Qt::DecorationRole)
                                     .value<QPixmap>()
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(shown.size(), row == 5 ? QSize(64, 48) : QSize(5, 64));
            int largest = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    for (const int shift : {0, 8, 16})
                        largest = std::max(largest, std::abs(int((shown.pixel(x, y) >> shift) & 0xFF) -
                                                             int((expected.pixel(x, y) >> shift) & 0xFF)));
            QVERIFY2(largest <= 12, qPrintable(QString::number(largest)));
        }
    }

    void FiltersByKindAndTextAndSorts() {
        TGalleryFixture f;
        // Rows: 0 png 0010, 1 gif 001F, 2 jpg ABCDEF, 3 m3g 0022 (12 bytes), 4 nif 0023 (16 bytes).
        const struct {
            int Kind;
            QString Text;
            QList<int> Rows;
        } cases[] = {
            {1, "", {1}},
            {5, "", {3}},
            {0, "", {4}},
            {-1, "1f", {1}},
            {-1, "ABC", {2}},
            {-1, "2", {3, 4}}, // digits anywhere in the number: 0022, 0023
            {-1, "10-20", {3, 4}},
            {-1, "<13", {3}},
            {-1, ">=16 <=16", {4}},
            {-1, "-16 2", {3, 4}},
            {3, "10-20", {}},
            {-1, "zz", {}},
        };
        for (const auto& c : cases) {
            f.Gallery->KindBox->setCurrentIndex(f.Gallery->KindBox->findData(c.Kind));
            f.Gallery->FilterEdit->setText(c.Text);
            QList<int> shown = f.Shown();
            std::sort(shown.begin(), shown.end());
            QVERIFY2(shown == c.Rows, qPrintable(QString("kind %1, text %2").arg(c.Kind).arg(c.Text)));
        }
        f.Gallery->KindBox->setCurrentIndex(0);
        f.Gallery->FilterEdit->clear();
        QCOMPARE(f.Shown(), (QList<int>{0, 1, 2, 3, 4}));
        f.Gallery->SortBox->setCurrentIndex(1); // by number
        QCOMPARE(f.Shown(), (QList<int>{0, 1, 3, 4, 2}));
        f.Gallery->SortBox->setCurrentIndex(2); // by size
        QList<int> bySize = f.Shown();
        QCOMPARE(bySize.mid(0, 2), (QList<int>{3, 4}));
        for (int i = 1; i < bySize.size(); ++i)
            QVERIFY(f.Window->State().Resources[static_cast<size_t>(bySize[i - 1])].Bytes.size() <=
                    f.Window->State().Resources[static_cast<size_t>(bySize[i])].Bytes.size());
        f.Gallery->SortBox->setCurrentIndex(0); // by offset: the table's order
        QCOMPARE(f.Shown(), (QList<int>{0, 1, 2, 3, 4}));
    }

    void FilterAfterAReplaceShowsTheRowsAsTheyStand() {
        // At once (a small table) and on the filter's worker: the row replaced leaves the size range, the rows
        // after it (their offsets moved) stay.
        for (const size_t background : {size_t(100000), size_t(0)}) {
            TGalleryFixture f;
            f.Gallery->Filter().BackgroundRows = background;
            f.Gallery->FilterEdit->setText("10-20");
            QTRY_VERIFY(!f.Gallery->Filter().Busy());
            QCOMPARE(f.Shown(), (QList<int>{3, 4}));
            const std::string path = f.Dir.Write("star.png", DataFile("demo_01_star_16x16.png"));
            QCOMPARE(f.Window->Session().Replace(3, path).Outcome, TOutcome::Done);
            QTRY_VERIFY(!f.Gallery->Filter().Busy());
            QCOMPARE(f.Shown(), (QList<int>{4}));
            f.Gallery->FilterEdit->clear();
            f.Gallery->SortBox->setCurrentIndex(2); // by size: the replaced row now sorts with row 0, its twin
            QTRY_VERIFY(!f.Gallery->Filter().Busy());
            const QList<int> bySize = f.Shown();
            QCOMPARE(bySize.front(), 4);
            QCOMPARE(bySize.indexOf(3), bySize.indexOf(0) + 1);
            QCOMPARE(f.Gallery->CountLabel->text(), QString("5 of 5 resources"));
        }
    }

    void OrderMadeForAnOlderStateIsDropped() {
        TGalleryFixture f;
        TGalleryFilter& filter = f.Gallery->Filter();
        filter.BackgroundRows = 0;
        std::atomic<bool> hold{true};
        std::atomic<int> made{0};
        filter.BeforeMake = [&] {
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++made;
        };
        // While the order is made the view keeps the one it shows.
        f.Gallery->FilterEdit->setText("10-20");
        QVERIFY(filter.Busy());
        QCOMPARE(f.Shown(), (QList<int>{0, 1, 2, 3, 4}));
        // The table changes meanwhile: the order made of the table before is not taken.
        const std::string path = f.Dir.Write("star.png", DataFile("demo_01_star_16x16.png"));
        QCOMPARE(f.Window->Session().Replace(4, path).Outcome, TOutcome::Done);
        hold = false;
        QTRY_VERIFY(!filter.Busy());
        QCOMPARE(f.Shown(), (QList<int>{3}));
        QCOMPARE(f.Gallery->CountLabel->text(), QString("1 of 5 resources"));
        QVERIFY(made >= 2);
        filter.BeforeMake = {};
    }

    void AnEditMendsTheOrderInsteadOfSortingAgain() {
        using TKey = TGalleryQuery::TSortKey;
        const struct {
            const char* Name;
            TKey Key;
            int Kind;          // the kind box's data
            QString Text;      // the filter text
            uint64_t Min, Max; // the size range the text stands for
            size_t Background; // rows from which the order is made on the worker
            bool SmallKeys = false;
        } cases[] = {
            {"by size", TKey::Size, -1, "", 0, UINT64_MAX, 0},
            {"by size, at once", TKey::Size, -1, "", 0, UINT64_MAX, 100000},
            {"by size, sizes 135-200", TKey::Size, -1, "135-200", 135, 200, 0},
            {"by number, png only", TKey::Number, 2, "", 0, UINT64_MAX, 0},
            {"by number", TKey::Number, -1, "", 0, UINT64_MAX, 100000},
            {"by offset, sizes 100-200", TKey::Offset, -1, "100-200", 100, 200, 0},
            {"small keys, by size", TKey::Size, -1, "", 0, UINT64_MAX, 0, true},
            {"small keys, by number, sizes 2-3", TKey::Number, -1, "2-3", 2, 3, 100000, true},
        };
        for (const auto& c : cases) {
            std::vector<std::optional<std::vector<size_t>>> told; // outlives the window, which tells its close
            TGalleryFixture f(c.SmallKeys ? EntriesWithSmallKeys() : EntriesWithTies());
            TSession& session = f.Window->Session();
            TGalleryFilter& filter = f.Gallery->Filter();
            filter.BackgroundRows = c.Background;
            f.Gallery->KindBox->setCurrentIndex(f.Gallery->KindBox->findData(c.Kind));
            f.Gallery->FilterEdit->setText(c.Text);
            f.Gallery->SortBox->setCurrentIndex(static_cast<int>(c.Key));
            QTRY_VERIFY(!filter.Busy());
            const auto expect = [&](const char* step) {
                const QList<int> wanted = SortedFromScratch(f.Window->State().Resources, c.Kind, c.Min, c.Max, c.Key);
                QVERIFY2(f.Shown() == wanted, qPrintable(QString("%1, %2").arg(c.Name, step)));
                QCOMPARE(f.Gallery->CountLabel->text(), QString("%1 of 24 resources").arg(wanted.size()));
            };
            expect("as made");
            const size_t made = filter.OrdersMade();
            session.Observe([&](const TStateChange& change) { told.push_back(change.Rewritten); });
            const auto replace = [&](size_t row, const char* file) {
                QCOMPARE(session.Replace(row, f.Dir.Write(file, DataFile(file))).Outcome, TOutcome::Done);
            };
            f.SelectRow(17);
            replace(5, "demo_12_landscape_240x320.jpg"); // grows past every other row
            expect("row 5 grown");
            replace(17, "png_grey_2bit_20x20.png"); // shrinks below every other row, the row selected
            expect("row 17 shrunk");
            QCOMPARE(f.Gallery->RowOf(f.Gallery->View->currentIndex()), f.Gallery->IndexOf(17).isValid() ? 17 : -1);
            replace(9, "png_rgb_64x64.png"); // a size other rows have: among its ties by its row
            expect("row 9 tied");
            replace(2, "gif89a_transparent_40x30.gif"); // of another kind
            expect("row 2 of another kind");
            QCOMPARE(session.SetFlag(3, 7), TOutcome::Done); // its keys stay
            expect("row 3 flagged");
            for (int i = 0; i < 5; ++i) {
                QVERIFY(session.Undo().Done);
                expect(qPrintable(QString("undo %1").arg(i + 1)));
            }
            for (int i = 0; i < 3; ++i) {
                QVERIFY(session.Redo().Done);
                expect(qPrintable(QString("redo %1").arg(i + 1)));
            }
            // Each change named the rows whose keys may have changed: the replaced one, none for the flag.
            QCOMPARE(told.size(), size_t{13});
            QCOMPARE(told[0], (std::optional<std::vector<size_t>>{{5}}));
            QCOMPARE(told[4], (std::optional<std::vector<size_t>>{std::vector<size_t>{}}));
            QCOMPARE(told[5], (std::optional<std::vector<size_t>>{std::vector<size_t>{}})); // the flag's undo
            QCOMPARE(told[6], (std::optional<std::vector<size_t>>{{2}}));
            // Not one order was made again from the whole table.
            QCOMPARE(filter.OrdersMade(), made);
        }
    }

    void GridPlacesItemsByTheirNumberAlone() {
        // Millions of items: each one's place follows from its number, nothing is laid out item by item.
        TGalleryView view;
        TCountModel model(5'000'000);
        view.setModel(&model);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int columns = view.Columns();
        QCOMPARE(columns, view.viewport()->width() / view.GridSize().width());
        QVERIFY(columns > 1);
        for (const int row : {0, 1, columns - 1, columns, columns + 1, 3 * columns + 2}) {
            const QRect rect = view.visualRect(model.index(row));
            QCOMPARE(rect.size(), view.GridSize());
            QCOMPARE(rect.topLeft(), QPoint((row % columns) * rect.width(), (row / columns) * rect.height()));
            QCOMPARE(view.indexAt(rect.center()).row(), row);
        }
        // Past the last column, and below the last item: no item.
        QVERIFY(!view.indexAt(QPoint(columns * view.GridSize().width() + 1, 5)).isValid());
        // Keys move by one item across and by one line up and down; the end is the last item, shown.
        view.setCurrentIndex(model.index(1));
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.currentIndex().row(), 2);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 2 + columns);
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_Up); // at the first line: stays
        QCOMPARE(view.currentIndex().row(), 2);
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.currentIndex().row(), 4'999'999);
        QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
        QCOMPARE(view.indexAt(view.visualRect(view.currentIndex()).center()).row(), 4'999'999);
        // A click selects the item under it, the one item.
        const QModelIndex shown = view.indexAt(QPoint(5, 5));
        QVERIFY(shown.isValid());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{shown});
    }

    void SharesTheSelectionWithTheList() {
        TGalleryFixture f;
        TfrmMain& w = *f.Window;
        // The list selects row 0 when built; the gallery follows it and every later change.
        QCOMPARE(f.Gallery->RowOf(f.Gallery->View->currentIndex()), 0);
        f.SelectRow(2);
        QCOMPARE(f.Gallery->RowOf(f.Gallery->View->currentIndex()), 2);
        // A click in the gallery selects the row in the list, which previews it.
        QTest::mouseClick(f.Gallery->View->viewport(), Qt::LeftButton, {}, f.Centre(1));
        QCOMPARE(w.SelectedRow(), 1);
        QTRY_COMPARE(w.GroupBox->title(), QString("Picture 24 x 24")); // previews decode in the background
        // A row the filter hides leaves the gallery without a selection; clearing the filter shows it again.
        f.Gallery->FilterEdit->setText("ABC");
        f.SelectRow(4);
        QVERIFY(f.Gallery->View->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(w.SelectedRow(), 4);
        // The right-click menu is the list's, for the thumbnail under the pointer.
        f.Gallery->FilterEdit->clear();
        emit f.Gallery->View->customContextMenuRequested(f.Centre(3));
        QCOMPARE(w.SelectedRow(), 3);
        QTRY_VERIFY(w.pmTV->isVisible());
        w.pmTV->hide();

        // A double click previews the picture at its own size, decoded off the interface thread.
        // A real double click, as the platform delivers it: a click, then the double click.
        QTest::mouseClick(f.Gallery->View->viewport(), Qt::LeftButton, {}, f.Centre(2));
        QTest::mouseDClick(f.Gallery->View->viewport(), Qt::LeftButton, {}, f.Centre(2));
        QVERIFY(f.Gallery->Preview && f.Gallery->Preview->isVisible());
        auto* picture = f.Gallery->Preview->findChild<QLabel*>("PreviewPicture");
        QTRY_COMPARE(picture->pixmap().size(), QSize(32, 32));
        QCOMPARE(w.SelectedRow(), 2);
    }

    void DroppedPictureReplacesTheResourceAsTheMenuDoes() {
        TGalleryFixture f;
        TfrmMain& w = *f.Window;
        QTRY_COMPARE(f.Thumb(0), TThumb::Ready);
        const QString gif = f.Picture("gif89a_transparent_40x30.gif");
        f.Drop(0, gif);
        QCOMPARE(f.MessageTexts(), QStringList());
        const TResource& r = w.State().Resources[0];
        QVERIFY(r.Changed);
        QCOMPARE(r.Kind, 1);
        QCOMPARE(w.SelectedRow(), 0);
        QTRY_COMPARE(w.GroupBox->title(), QString("Picture 40 x 30")); // the list's preview follows the session
        // Marked as the list marks it, and its thumbnail made anew from the new bytes.
        QCOMPARE(f.Gallery->Model().index(0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QTRY_COMPARE(f.Thumb(0), TThumb::Ready);
        QTRY_COMPARE(f.Gallery->Model().index(0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(40, 30));

        // Refused as the menu refuses it, nothing changed; the drop also selects the thumbnail's row.
        const TBytes before = w.State().Resources[2].Bytes.Copy();
        f.Drop(2, QString::fromStdString(f.Dir.Write("notes.txt", Text("not a picture"))));
        QCOMPARE(f.MessageTexts(), QStringList{"Bad file"});
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Warning);
        QVERIFY(w.State().Resources[2].Bytes == before);
        QVERIFY(!w.State().Resources[2].Changed);
    }

    void ReplaceFromFolderRunsTheFolderCommand() {
        TGalleryFixture f;
        TfrmMain& w = *f.Window;
        w.SaveAllResourceClick(); // the work folder, with its manifest
        w.WaitForJobs(); // written on the worker
        const std::string folder = w.WorkDirs().Anim;
        QVERIFY(std::filesystem::exists(folder + "/tessaro-manifest.json"));
        const TBytes gif = DataFile("gif89a_transparent_40x30.gif");
        f.Dir.Write(folder.substr(f.Dir.Path().size() + 1) + "/0032.gif", gif); // named as save all names 0x1F: 31 + 1
        f.Dir.Write(folder.substr(f.Dir.Path().size() + 1) + "/stray.txt", Text("?"));
        f.Prompts.Messages.clear();

        // A file that matches no resource: listed, nothing replaced.
        const TBytes before = w.State().Resources[1].Bytes.Copy();
        f.Prompts.Answers << QString::fromStdString(folder);
        f.Gallery->ReplaceFromFolderButton->click();
        w.WaitForJobs();
        QCOMPARE(f.Prompts.Requests.back().Filter, QString("folder"));
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY(f.MessageTexts()[0].startsWith("stray.txt: not a resource file of this folder"));
        QVERIFY(w.State().Resources[1].Bytes == before);

        // Passed over when asked: the changed file replaces its resource, found by number.
        f.Prompts.Messages.clear();
        f.Gallery->SkipUnknownBox->setChecked(true);
        f.Prompts.Answers << QString::fromStdString(folder);
        f.Gallery->ReplaceFromFolderButton->click();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        // Named as the list shows the resource: its P (row + 1) and N/P.
        QVERIFY(f.MessageTexts()[0].startsWith("Replaced 1 resources:\n0032.gif → P 0002 (N/P 001F)"));
        QVERIFY(w.State().Resources[1].Changed);
        QCOMPARE(w.State().Resources[1].X, 40);
        QVERIFY(f.RowIsRed(1));
        QCOMPARE(w.PanelText(4), QString::fromStdString(FreeText(w.State().LoadedPPM.FreeBytes)));
    }
};

QTEST_MAIN(TGalleryTest)
#include "gallery_test.moc"
