// The window beyond its default size and the mouse: growing, keys, undo and redo, the question before edits
// are lost, drops on rows, and the preview (decoded aside, animated, fitted, over a checkerboard).
#include <QBuffer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"
#include "fixture.hpp"
#include "ui/common/about_box.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

std::vector<TAnimEntry> LongList(size_t rows) {
    std::vector<TAnimEntry> entries(rows);
    for (size_t i = 0; i < rows; ++i) {
        entries[i].Ident = static_cast<uint32_t>(i);
        entries[i].Bytes = Text("row " + std::to_string(i) + "!!");
    }
    return entries;
}

int VisibleRows(const TRowListView* view) {
    int rows = 0;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        rows += view->viewport()->rect().intersects(view->visualRect(view->model()->index(r, 0))) ? 1 : 0;
    return rows;
}

TBytes PngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return TBytes(bytes.begin(), bytes.end());
}

// How far two pictures of one size differ: the largest and the mean difference of a colour channel.
struct TDifference {
    int Largest = 0;
    double Mean = 0;
};
TDifference DifferenceOf(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    TDifference d;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            for (const int shift : {0, 8, 16, 24}) {
                const int one = std::abs(int((x.pixel(column, row) >> shift) & 0xFF) -
                                         int((y.pixel(column, row) >> shift) & 0xFF));
                d.Largest = std::max(d.Largest, one);
                d.Mean += one;
            }
    d.Mean /= std::max(1.0, 4.0 * x.width() * x.height());
    return d;
}

void Key(TfrmMain& window, QKeySequence key) {
    QTest::keySequence(&window, key);
}

} // namespace

class TSessionTest : public QObject {
    Q_OBJECT
private slots:
    void GrowingShowsMoreRowsAndKeepsThePreviewRight() {
        TWindowFixture f;
        f.OpenSample({}, LongList(200));
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        TfrmMain& w = *f.Window;
        const int rowsBefore = VisibleRows(w.ListView);
        const QSize start = w.size();
        w.resize(start + QSize(300, 250));
        QTRY_COMPARE(w.centralWidget()->size(), QSize(885 + 300, 392 + 250));
        QCOMPARE(w.ListView->geometry(), QRect(162, 35, 470 + 300, 340 + 250));
        QCOMPARE(w.PPMTree->geometry(), QRect(1, 35, 160, 340 + 250));
        QCOMPARE(w.GroupBox->geometry(), QRect(633 + 300, 30, 250, 345 + 250));
        QCOMPARE(w.ProgressBar->width(), 885 + 300);
        QVERIFY(VisibleRows(w.ListView) > rowsBefore + 10);
        // Back to the default: every control where it started.
        w.resize(start);
        QTRY_COMPARE(w.ListView->geometry(), QRect(162, 35, 470, 340));
        QCOMPARE(w.GroupBox->geometry(), QRect(633, 30, 250, 345));
        QCOMPARE(VisibleRows(w.ListView), rowsBefore);
        // Never smaller than that.
        w.resize(400, 300);
        QCOMPARE(w.size(), start);
    }

    void PlaceOnScreenKeepsTheWholeWindowVisible() {
        const QSize size(885, 460);
        // A large screen: the default place as it stands.
        QCOMPARE(PlaceOnScreen(DefaultPlace, size, QRect(0, 0, 1920, 1080)), DefaultPlace);
        // 1366 x 768: moved up just enough for the bottom edge and its border.
        const QRect small(0, 0, 1366, 768);
        const QPoint placed = PlaceOnScreen(DefaultPlace, size, small);
        QVERIFY(placed.x() + size.width() + 8 <= 1366);
        QVERIFY(placed.x() >= 470);
        QVERIFY(placed.y() + size.height() + 8 <= 768);
        QVERIFY(placed.y() >= 32);
        // A place remembered on a screen that is gone, or off to the left and top.
        QVERIFY(small.contains(PlaceOnScreen({3000, 2000}, size, small)));
        QCOMPARE(PlaceOnScreen({-500, -500}, size, small), QPoint(0, 32));
    }

    void SizeAndPlaceAreRemembered() {
        TTempDir dir;
        const QString settings = QString::fromStdString(dir.File("window.ini"));
        TScriptedPrompts prompts;
        QSize grown;
        {
            TfrmMain first(
                prompts,
                {.ProgramDir = QString::fromStdString(dir.Path()), .Animate = false, .SettingsFile = settings});
            first.show();
            // A first run: the default size.
            QTRY_COMPARE(first.centralWidget()->size(), QSize(885, 392));
            first.resize(first.size() + QSize(120, 80));
            grown = first.size();
            first.close();
        }
        TfrmMain second(prompts,
                        {.ProgramDir = QString::fromStdString(dir.Path()), .Animate = false, .SettingsFile = settings});
        QCOMPARE(second.size(), grown);
    }

    void Keys() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &w);
        // Open: the open dialog; then the list by Enter on the ANIM node.
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("k.ppm", SampleFlashFile(SampleEntries())));
        Key(w, QKeySequence(Qt::CTRL | Qt::Key_O));
        w.WaitForOpen();
        QCOMPARE(f.Prompts.Requests.size(), 1);
        QCOMPARE(w.PanelText(0), QString("k.ppm"));
        w.PPMTree->expandAll();
        w.PPMTree->setFocus();
        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        QTest::keyClick(w.PPMTree, Qt::Key_Return);
        f.SettlePreview();
        QCOMPARE(w.ResourceModel().rowCount(), 5);
        QCOMPARE(w.SelectedRow(), 0);
        // Arrows move the selection and preview; Enter previews the row again.
        QTest::keyClick(w.ListView, Qt::Key_Down);
        f.SettlePreview();
        QCOMPARE(w.GroupBox->title(), QString("Picture 24 x 24"));
        w.GroupBox->setTitle("stale");
        QTest::keyClick(w.ListView, Qt::Key_Enter);
        f.SettlePreview();
        QCOMPARE(w.GroupBox->title(), QString("Picture 24 x 24"));
        // Delete and Insert do nothing at all.
        for (QWidget* target : {static_cast<QWidget*>(w.ListView), static_cast<QWidget*>(w.PPMTree)})
            for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Insert})
                QTest::keyClick(target, key);
        QVERIFY(!w.Session().Modified());
        QCOMPARE(w.ResourceModel().rowCount(), 5);
        QCOMPARE(w.PPMTree->topLevelItem(0)->childCount(), 4);

        // An edit, then undo and redo by their keys.
        w.ChangeData->trigger();
        QCOMPARE(f.Cell(1, 9), QString("00000000"));
        Key(w, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(f.Cell(1, 9), QString("00000002"));
        Key(w, QKeySequence(Qt::CTRL | Qt::Key_Y));
        QCOMPARE(f.Cell(1, 9), QString("00000000"));
        Key(w, QKeySequence(Qt::CTRL | Qt::Key_Z));
        Key(w, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QCOMPARE(f.Cell(1, 9), QString("00000000"));

        // Save: its dialog.
        Key(w, QKeySequence(Qt::CTRL | Qt::Key_S));
        w.WaitForJobs();
        QVERIFY(f.Prompts.Requests.back().Save);
        // Alt+F opens the File menu, Alt+H the Help menu.
        Key(w, QKeySequence(Qt::ALT | Qt::Key_F));
        QTRY_VERIFY(w.N1->isVisible());
        w.N1->close();
        Key(w, QKeySequence(Qt::ALT | Qt::Key_H));
        QTRY_VERIFY(w.N11->isVisible());
        w.N11->close();
        // F1: the about box.
        bool about = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            about = box != nullptr;
            if (box) box->close();
        });
        Key(w, QKeySequence(Qt::Key_F1));
        QVERIFY(about);
        // Quit: the question first (the edit is not saved), then the window closes.
        w.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &w);
        f.Prompts.Choices << TSaveChoice::Discard;
        Key(w, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QVERIFY(!w.isVisible());
        QCOMPARE(f.MessageTexts().filter("Save changes?").size(), 1);
    }

    // Each edit taken back gives, on Save, the very bytes of the file before it; done again, those after it.
    void UndoAndRedoGiveTheSavedBytes_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("replace longer") << "replace longer";
        QTest::newRow("replace shorter") << "replace shorter";
        QTest::newRow("flag") << "flag";
        QTest::newRow("import") << "import";
    }

    void UndoAndRedoGiveTheSavedBytes() {
        QFETCH(QString, edit);
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const TBytes original = SampleFlashFile(SampleEntries());
        const QStringList rowsBefore{f.Cell(0, 7), f.Cell(2, 6), f.Cell(4, 6)};
        const QStringList panelsBefore = f.Panels();
        f.SelectRow(0);
        if (edit == "replace longer") {
            f.Prompts.Answers << f.Picture("demo_12_landscape_240x320.jpg");
            w.ReplaceResourceClick();
        } else if (edit == "replace shorter") {
            f.Prompts.Answers << QString::fromStdString(f.Dir.Write("s.m3g", M3gBytes()));
            w.ReplaceResourceClick();
        } else if (edit == "flag") {
            f.SelectRow(1);
            w.ChangeDataClick();
        } else {
            std::vector<TAnimEntry> other = SampleEntries();
            other.pop_back();
            w.PPMTree->setCurrentItem(f.Node("ANIM"));
            f.Prompts.Answers << QString::fromStdString(f.Dir.Write("other.bin", AnimChunk(other)));
            w.ImportfromBinaryClick();
            w.WaitForJobs();
            f.SettlePreview();
            QCOMPARE(w.ResourceModel().rowCount(), 4);
        }
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        QVERIFY(w.Session().Modified());
        QCOMPARE(w.Session().HistorySize(), size_t{1});
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("after.ppm"));
        w.SaveClick();
        w.WaitForJobs();
        const TBytes after = ReadFile(f.Dir.File("after.ppm"));
        QVERIFY(after != original);

        // Taken back after the save: the file is modified again, the list and room are as they were, and a save
        // writes the original bytes.
        w.UndoClick();
        f.SettlePreview();
        QVERIFY(w.Session().Modified());
        QCOMPARE(w.ResourceModel().rowCount(), 5);
        QCOMPARE((QStringList{f.Cell(0, 7), f.Cell(2, 6), f.Cell(4, 6)}), rowsBefore);
        QCOMPARE(f.Panels()[4], panelsBefore[4]);
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("undone.ppm"));
        w.SaveClick();
        w.WaitForJobs();
        QCOMPARE(ReadFile(f.Dir.File("undone.ppm")), original);
        QVERIFY(!w.Session().Modified());

        w.RedoClick();
        f.SettlePreview();
        QVERIFY(w.Session().Modified());
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("redone.ppm"));
        w.SaveClick();
        w.WaitForJobs();
        QCOMPARE(ReadFile(f.Dir.File("redone.ppm")), after);
        QCOMPARE(f.MessageTexts().join(" / "), QString());

        // Back to the state that was saved last: nothing to ask about.
        w.UndoClick();
        w.RedoClick();
        QVERIFY(!w.Session().Modified());
    }

    void UndoWithoutSaveIsNotAnUnsavedEdit() {
        TWindowFixture f;
        f.OpenAnimList();
        f.SelectRow(1);
        f.Window->ChangeDataClick();
        QVERIFY(f.RowIsRed(1));
        f.Window->UndoClick();
        QVERIFY(!f.RowIsRed(1));
        QVERIFY(!f.Window->Session().Modified());
        f.Window->close(); // nothing asked
        QVERIFY(!f.Window->isVisible());
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        // A new file empties the stack: nothing of the old one can be undone into it.
        TWindowFixture g;
        g.OpenAnimList();
        g.SelectRow(1);
        g.Window->ChangeDataClick();
        g.Prompts.Choices << TSaveChoice::Discard;
        g.OpenAnimList();
        QVERIFY(!g.Window->Session().CanUndo());
    }

    void TheQuestionBeforeEditsAreLost() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        const QString second = QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile({SampleEntries()[1]})));
        // Nothing pending: opening and closing ask nothing.
        f.OpenAnimList();
        f.Prompts.Answers << second;
        w.OpenClick();
        w.WaitForOpen();
        QCOMPARE(w.PanelText(0), QString("second.ppm"));
        QVERIFY(f.Prompts.Messages.isEmpty());

        f.OpenAnimList();
        f.SelectRow(2);
        w.ChangeDataClick();
        const QStringList panels = f.Panels();
        // Open: asked before its dialog. Cancel keeps everything, and no dialog opens; Save (cancelled in its
        // dialog) keeps everything too.
        const int dialogs = f.Prompts.Requests.size();
        w.OpenClick();
        QCOMPARE(f.Prompts.Requests.size(), dialogs);
        f.Prompts.Choices << TSaveChoice::Save;
        f.Prompts.Answers << QString();
        w.OpenClick();
        w.WaitForOpen();
        QCOMPARE(f.Prompts.Requests.size(), dialogs + 1);
        QVERIFY(f.Prompts.Requests.back().Save);
        QCOMPARE(f.MessageTexts(), (QStringList{"Save changes?", "Save changes?"}));
        QCOMPARE(f.Panels(), panels);
        QVERIFY(f.RowIsRed(2));
        // Import: asked before its dialog too; Cancel keeps the chunk (rebuilt by the save that was cancelled).
        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        const TBytes chunk = w.State().Chunks[1].Data.Copy();
        w.ImportfromBinaryClick();
        w.WaitForJobs();
        QCOMPARE(f.Prompts.Requests.size(), dialogs + 1);
        QCOMPARE(f.MessageTexts().size(), 3);
        QCOMPARE(w.State().Chunks[1].Data, chunk);
        QCOMPARE(f.Panels(), panels);
        // Close: Cancel keeps the window open.
        w.close();
        QVERIFY(w.isVisible());
        QCOMPARE(f.MessageTexts().size(), 4);
        // Save, then open: the edit is in the saved file.
        f.Prompts.Choices << TSaveChoice::Save;
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("kept.ppm")) << second;
        w.OpenClick();
        w.WaitForOpen();
        QCOMPARE(w.PanelText(0), QString("second.ppm"));
        TState kept;
        QCOMPARE(Open(kept, f.Dir.File("kept.ppm")), TOutcome::Done);
        QCOMPARE(BuildResourceList(kept).Outcome, TOutcome::Done);
        QCOMPARE(kept.Resources[2].DataFlag, 0u);
        QCOMPARE(f.MessageTexts().size(), 5);
    }

    void SaveKeepsShowingTheOpenedFile() {
        TWindowFixture f;
        f.OpenAnimList();
        const QStringList panels = f.Panels();
        const QString opened = f.Window->PanelText(0);
        f.SelectRow(0);
        f.Window->ChangeDataClick();
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("written"));
        f.Window->SaveClick();
        f.Window->WaitForJobs();
        QVERIFY(std::filesystem::exists(f.Dir.File("written.ppm")));
        // The name and CRC of the file opened stay, and the next save proposes that name again; no message.
        QCOMPARE(f.Panels().mid(0, 2), panels.mid(0, 2));
        f.Window->SaveClick();
        f.Window->WaitForJobs();
        QCOMPARE(f.Prompts.Requests.back().ProposedName, opened + ".");
        QCOMPARE(f.MessageTexts(), QStringList());
    }

    void PictureDroppedOnARowReplacesIt() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const QStringList panels = f.Panels();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(f.Picture("demo_07_tiles_120x160.png"))});
        auto dropOnRow = [&](int row) {
            const QRect cell = w.ListView->visualRect(w.ResourceModel().index(row, 2));
            const QPoint at = w.ListView->viewport()->mapTo(&w, cell.center());
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(&w, &enter);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(&w, &drop);
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
            f.SettlePreview();
        };
        dropOnRow(3);
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        QCOMPARE(w.SelectedRow(), 3);
        QCOMPARE(f.Cell(3, 2), QString("png"));
        QCOMPARE(f.Cell(3, 3), QString("120"));
        QVERIFY(f.RowIsRed(3));
        QCOMPARE(w.GroupBox->title(), QString("Picture 120 x 160"));
        QVERIFY(f.Panels()[4] != panels[4]);
        QCOMPARE(f.Panels().mid(0, 4), panels.mid(0, 4));
        // The same checks as the menu command: another tree node gives its message and changes nothing.
        w.PPMTree->setCurrentItem(f.Node("TEXT"));
        dropOnRow(1);
        QCOMPARE(f.MessageTexts(), QStringList{"Sections ANIM not selected"});
        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        QCOMPARE(f.Cell(1, 2), QString("gif"));
        QVERIFY(!f.RowIsRed(1));
        // A file of no accepted kind: "Bad file".
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.Dir.Write("notes.txt", Text("hello"))))});
        dropOnRow(1);
        QCOMPARE(f.MessageTexts().last(), QString("Bad file"));
        QCOMPARE(f.Cell(1, 2), QString("gif"));
    }

    void LatestSelectionWins() {
        TWindowFixture f;
        f.OpenAnimList();
        // Selected one after the other without waiting: the last one's picture and caption stay.
        for (int row : {2, 0, 2, 1})
            f.Window->ListView->selectRow(row);
        f.SettlePreview();
        QCOMPARE(f.Window->GroupBox->title(), QString("Picture 24 x 24"));
        QCOMPARE(f.Window->Image->pixmap().size(), QSize(24, 24));
        // A row that is no picture drops the decode still running.
        f.Window->ListView->selectRow(2);
        f.Window->ListView->selectRow(3);
        QVERIFY(!f.Window->PreviewPending());
        QTest::qWait(0);
        QVERIFY(f.Window->GroupBox->title().isEmpty());
    }

    void AnimatedGifPlays() {
        TWindowFixture f;
        std::vector<TAnimEntry> entries = SampleEntries();
        entries[1].Bytes = DataFile("gif_animated_48x48.gif");
        f.OpenSample({}, entries);
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        f.SelectRow(1);
        TfrmMain& w = *f.Window;
        QVERIFY(w.PreviewFrameCount() > 1);
        QCOMPARE(w.GroupBox->title(), QString("Picture 48 x 48"));
        const QImage first = w.Image->pixmap().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(w.Image->pixmap().toImage() != first, 5000);
        QCOMPARE(w.GroupBox->title(), QString("Picture 48 x 48"));
        // Another row stops it.
        f.SelectRow(0);
        QCOMPARE(w.PreviewFrameCount(), 1);
    }

    void LargePicturesShrinkToFitTransparentOnesShowACheckerboard() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(0);
        QImage wide(480, 200, QImage::Format_RGBA8888);
        wide.fill(QColor(0, 0, 255, 0)); // wholly transparent
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("wide.png", PngOf(wide)));
        w.ReplaceResourceClick();
        f.SettlePreview();
        // The caption keeps the picture's own size; the picture is halved to fit 240 wide, never cut.
        QCOMPARE(w.GroupBox->title(), QString("Picture 480 x 200"));
        const QImage shown = w.Image->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(240, 100));
        QCOMPARE(QColor(shown.pixel(1, 1)), QColor(255, 255, 255));
        QCOMPARE(QColor(shown.pixel(9, 1)), QColor(204, 204, 204));
        // Small pictures are never enlarged, and opaque ones are drawn as they are.
        f.SelectRow(2);
        QCOMPARE(w.Image->pixmap().size(), QSize(32, 32));
        QCOMPARE(PreviewPixmap(QImage(10, 10, QImage::Format_RGB32), {240, 320}, 2.0).size(), QSize(20, 20));
    }

    // Large pictures are decoded (a JPEG at a reduced size) and shrunk on the worker. The preview still draws what
    // the whole picture fitted to the frame draws, the caption keeps the picture's size, a taller window shows a
    // tall picture larger, and selections made faster than the decodes show the row selected last.
    void LargePicturesPreviewAsTheWholePictureAndTheLastSelectionWins() {
        QImage board(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < board.height(); ++y)
            for (int x = 0; x < board.width(); ++x)
                board.setPixel(x, y, qRgb(255 * x / 1200, 255 * y / 900, ((4 * x / 1200 + 4 * y / 900) % 2) * 200));
        std::vector<TAnimEntry> entries = SampleEntries();
        entries.push_back({.Ident = 0x30, .Bytes = EncodeBoardJpeg(2048, 1536, false)});
        entries.push_back({.Ident = 0x31, .Bytes = EncodeBoardJpeg(640, 2400, true)});
        entries.push_back({.Ident = 0x32, .Bytes = PngOf(board)});
        TWindowFixture f;
        f.OpenSample({}, entries);
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        TfrmMain& w = *f.Window;
        const struct {
            int Row;
            TPictureFormat Format;
            QString Caption;
        } rows[] = {
            {5, TPictureFormat::Jpeg, "Picture 2048 x 1536"},
            {6, TPictureFormat::Jpeg, "Picture 640 x 2400"}, // held back by the frame's height
            {7, TPictureFormat::Png, "Picture 1200 x 900"},
        };
        const auto expectWholePicture = [&](int row, TPictureFormat format) {
            const QImage whole = ToQImage(DecodePicture(format, entries[static_cast<size_t>(row)].Bytes));
            const QImage expected = PreviewPixmap(whole, w.Image->size(), w.Image->devicePixelRatioF()).toImage();
            const QImage shown = w.Image->pixmap().toImage();
            QCOMPARE(shown.size(), expected.size());
            // A JPEG decoded at a reduced size, or a tall picture shrunk in two steps (to its tallest frame first),
            // draws the board's sharp edges a little otherwise; everywhere else the pixels are the same.
            const TDifference difference = DifferenceOf(shown, expected);
            QVERIFY2(difference.Largest <= 48 && difference.Mean <= 1.0,
                     qPrintable(QStringLiteral("%1 %2").arg(difference.Largest).arg(difference.Mean)));
        };
        for (const auto& r : rows) {
            f.SelectRow(r.Row);
            QCOMPARE(w.GroupBox->title(), r.Caption);
            expectWholePicture(r.Row, r.Format);
        }
        // The frame grows with the window's height: the tall picture is drawn larger, as sharp as the whole one.
        f.SelectRow(6);
        const QSize before = w.Image->pixmap().size();
        w.resize(w.size() + QSize(0, 200));
        QTRY_COMPARE(w.Image->height(), 320 + 200);
        QVERIFY(w.Image->pixmap().height() > before.height());
        expectWholePicture(6, TPictureFormat::Jpeg);

        // One selection after the other with no time between: the last one shows, whichever decodes first.
        for (const int last : {0, 5}) {
            for (const int row : {5, 6, 0, 7, last})
                w.ListView->selectRow(row);
            f.SettlePreview();
            QCOMPARE(w.GroupBox->title(), last == 0 ? QString("Picture 16 x 16") : rows[0].Caption);
            if (last == 0)
                QCOMPARE(w.Image->pixmap().size(), QSize(16, 16));
            else
                expectWholePicture(5, TPictureFormat::Jpeg);
        }
    }
};

QTEST_MAIN(TSessionTest)
#include "session_test.moc"
