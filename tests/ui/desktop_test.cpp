// The window as a desktop program: Escape and the close button on every question are Cancel, undo and redo from
// every window with a menu of their own and a mark of unsaved edits in the title, the satellites beside the main
// window and remembered, the list's keys and focus frame, the inspector's problems in the list's numbering, bold
// texts of the about box and tool tips that wrap.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include "core/edit/kind_check.hpp"
#include "fixture.hpp"
#include "ui/common/about_box.hpp"
#include "ui/common/tool_tips.hpp"
#include "ui/inspector/hex_view.hpp"
#include "ui/window/satellites.hpp"

namespace tessaro::test {
namespace {

// Answers the next modal box with a key or its close button, once it is up; what it offered is kept.
struct TBoxAnswer {
    // With false the box is answered with Escape; with true it is closed through its close button.
    // Either way, Cancel is expected.
    bool ByClose = false;
    // The texts of the box's buttons with mnemonic ampersands removed. They accumulate, so one
    // TBoxAnswer serves one box.
    QStringList Buttons;
    // A zero timer fires on the next pass of the event loop, which runs inside the modal box's own
    // loop. Arm must therefore come before the call that opens the box.
    void Arm() {
        QTimer::singleShot(0, [this] { Answer(); });
    }
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no modal box up yet, Answer queues itself again and retries on the following pass.
        if (!box) return Arm();
        for (QAbstractButton* button : box->buttons()) Buttons << button->text().remove('&');
        // close() on the box takes the same path as its title bar's close button.
        if (ByClose)
            box->close();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    }
};

// The row's bytes of a jpg file without the JFIF marker, with the question's answer queued.
QString BareJpeg(TWindowFixture& f, const std::string& name) {
    // Writes a 20 by 10 colour jpg made with TJpegHead::None into the fixture's folder and returns
    // the path that Write gives back. The jpg has no JFIF header, so replacing a row with it
    // raises the JFIF question.
    return QString::fromStdString(f.Dir.Write(name, EncodeColourJpeg(20, 10, TJpegHead::None)));
}

// Triggers the window's ShowGallery action, found by object name, then returns the gallery
// GalleryOf finds. Triggering it on a minimised gallery restores it, as a later test checks.
TGallery& ShownGallery(TfrmMain& w) {
    w.findChild<QAction*>("ShowGallery")->trigger();
    return GalleryOf(w);
}

// Counts the dark pixels of text drawn black on white. A pixel counts when its grey value is below
// 128, so bold text in the same font should leave more ink than regular.
int Ink(const QFont& font, const QString& text) {
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // A baseline at y 44 leaves room above and below within 60 pixels. Text past 300 pixels is
    // clipped for both weights alike.
    painter.drawText(4, 44, text);
    painter.end();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return ink;
}

} // namespace

class TDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void EscapeAndCloseAnswerCancel_data() {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("Escape") << false;
        QTest::newRow("close button") << true;
    }
    void EscapeAndCloseAnswerCancel() {
        QFETCH(bool, byClose);
        TQtPrompts prompts;
        // byClose fills ByClose by aggregate initialisation. The buttons list starts empty.
        TBoxAnswer save{byClose};
        save.Arm();
        // The save question offers three buttons, and both ways of dismissing it give Cancel.
        QCOMPARE(prompts.AskSaveChanges("Tessaro", "Save changes?"), TSaveChoice::Cancel);
        QCOMPARE(save.Buttons.size(), 3);
        TBoxAnswer jfif{byClose};
        jfif.Arm();
        QCOMPARE(prompts.AskChoice(nullptr, TMessageKind::Warning, "Warning", "text", "add the JFIF header", "keep as it is"),
                 TChoice::Cancel);
        // The two choices keep their texts, and a Cancel button follows them.
        QCOMPARE(jfif.Buttons, (QStringList{"add the JFIF header", "keep as it is", "Cancel"}));
    }

    void CancelOnTheJfifQuestionReplacesNothing() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const TBytes before = w.State().Resources[4].Bytes;
        // From the list's menu.
        f.SelectRow(4);
        // The queued answer is the path the file prompt returns. No choice is queued for the JFIF
        // question that follows.
        f.Prompts.Answers << BareJpeg(f, "bare.jpg");
        w.ReplaceResourceClick();
        f.SettlePreview();
        QCOMPARE(f.Prompts.Messages.size(), 1);
        // Only the two choices are recorded for the question. The resource, the modified flag and
        // the undo stack must all stay as they were.
        QCOMPARE(f.Prompts.Messages[0].Buttons, (QStringList{"add the JFIF header", "keep as it is"}));
        QCOMPARE(w.State().Resources[4].Bytes, before);
        QVERIFY(!w.Session().Modified());
        QVERIFY(!w.Session().CanUndo());

        // From a folder: nothing at all, no file of it replaced and nothing said after.
        w.SaveAllResourceClick();
        w.WaitForJobs(); // written on the worker
        // The anim work folder, relative to the fixture's folder, with a trailing slash. If the
        // fixture's folder were /tmp/x and Anim were /tmp/x/out/anim, `under` would be
        // "out/anim/", which Dir.Write takes.
        const std::string under = w.WorkDirs().Anim.substr(f.Dir.Path().size() + 1) + "/";
        f.Dir.Write(under + "0017.jpg", DataFile("jpeg_exif_64x48.jpg"));
        // A gif's bytes are stored under a .png name next to a camera jpg, so the folder holds two
        // files that do not match what they replace.
        f.Dir.Write(under + "0024.png", DataFile("demo_02_checker_24x24.gif"));
        f.Prompts.Messages.clear();
        TGallery& gallery = ShownGallery(w);
        // Unknown files are skipped, so only names that match resources are read from the folder.
        gallery.SkipUnknownBox->setChecked(true);
        f.Prompts.Answers << QString::fromStdString(w.WorkDirs().Anim);
        gallery.ReplaceFromFolderButton->click();
        w.WaitForJobs();
        // Exactly one message, shown over the gallery rather than the main window, and no edit or
        // undo step results.
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(f.Prompts.Messages[0].Over, &gallery);
        QVERIFY(!w.Session().Modified());
        QVERIFY(!w.Session().CanUndo());
    }

    void UndoAndRedoFromEveryWindowWithAMenuAndTheTitlesMark() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        // menus[2] is the third entry of the menu bar, which must be the edit menu.
        const QList<QAction*> menus = w.menuBar()->actions();
        QCOMPARE(menus[2]->menu(), w.EditMenu);
        QCOMPARE(w.EditMenu->title(), QString("编辑"));
        QCOMPARE(w.EditMenu->actions(), (QList<QAction*>{w.KeyUndo, w.KeyRedo}));
        QCOMPARE(w.KeyUndo->text(), QString("撤销"));
        QCOMPARE(w.KeyRedo->text(), QString("重做"));
        QCOMPARE(w.KeyUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QVERIFY(w.KeyRedo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
        QVERIFY(w.KeyRedo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
        const QString caption = "Tessaro v 3.0";
        // The two actions' enabled states and the title are compared together, so a mismatch in
        // any of them shows.
        auto state = [&] { return std::tuple(w.KeyUndo->isEnabled(), w.KeyRedo->isEnabled(), w.windowTitle()); };
        QCOMPARE(state(), std::tuple(false, false, caption));

        f.SelectRow(1);
        w.ChangeDataClick();
        // After one edit, undo is on, redo is off, and " *" follows the caption.
        QCOMPARE(state(), std::tuple(true, false, caption + " *"));

        // The keys from the gallery, while it has the focus.
        TGallery& gallery = ShownGallery(w);
        QVERIFY(QTest::qWaitForWindowActive(&gallery));
        gallery.View->setFocus();
        // The keys are sent to the gallery's view while it has focus. They must reach the main
        // window's actions.
        QTest::keyClick(gallery.View, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(state(), std::tuple(false, true, caption));
        QTest::keyClick(gallery.View, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(state(), std::tuple(true, false, caption + " *"));
        QTest::keyClick(gallery.View, Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Shift+Z is the second redo shortcut, so undo followed by it leaves the edit in
        // place.
        QTest::keyClick(gallery.View, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state(), std::tuple(true, false, caption + " *"));
        // Saved: no mark; the step stays to be taken back.
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("saved.ppm"));
        // The queued path becomes the save target. The mark leaves the title, but the undo step
        // stays.
        w.SaveClick();
        w.WaitForJobs();
        QCOMPARE(w.windowTitle(), caption);
    }

    // A file given up is given back to the system whatever window showed it: the bytes of the file before are
    // freed once another is open, with the gallery and the inspector on show, edits made through them, and a
    // save in between.
    void OpeningAnotherFileLetsGoOfTheFileBefore() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        // The identity is taken before any edit. Alive() turns false once the bytes it names are
        // freed.
        const TBytesIdentity opened = w.State().LoadedPPM.Payload.Identity();
        TGallery& gallery = ShownGallery(w);
        auto* inspector = w.findChild<TInspector*>();
        inspector->ShowInspector->trigger();
        f.SelectRow(1);
        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        w.ChangeDataClick();
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("saved.ppm"));
        w.SaveClick();
        w.WaitForJobs();
        // Both of the inspector's pending jobs must finish before the freeing of the opened bytes
        // is checked.
        QTRY_VERIFY(!inspector->SumPending() && !inspector->ReportPending());
        // The save made the image anew: the one opened went then.
        QTRY_VERIFY(!opened.Alive());
        const TBytesIdentity saved = w.State().LoadedPPM.Payload.Identity();
        QVERIFY(saved.Alive());
        gallery.View->scrollToBottom();
        f.SelectRow(2);
        // Discard is queued for the save question that opening another file may raise.
        f.Prompts.Choices << TSaveChoice::Discard;
        f.OpenSample();
        w.WaitForJobs();
        QVERIFY(gallery.isVisible());
        // The gallery stays shown across the open, yet the saved file's bytes must still be freed.
        QTRY_VERIFY(!saved.Alive());
    }

    // With the screen at 1920 by 1080, the rows work out as follows. Right: the main window ends
    // at x 1000, and 1000 + 700 fits. Left: 1900 + 700 does not fit, so x = 1000 - 700 = 300. Top
    // kept: 700 + 560 passes 1080, so y = 1080 - 560 = 520. Smaller: y 600 leaves 1080 - 600 = 480
    // rows. Room width: 1920 - 1187 = 733. Above: 1920 - 1367 = 553 is under the smallest width of
    // 559, while above gives 375 rows against 235 below.
    void PlaceBesideFindsFreeRoom_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QList<QRect>>("taken");
        QTest::addColumn<QRect>("expected");
        const QSize gallery(700, 560);
        QTest::newRow("right") << QRect(100, 100, 900, 500) << gallery << QList<QRect>{} << QRect(1000, 100, 700, 560);
        QTest::newRow("left, no room at the right")
            << QRect(1000, 100, 900, 500) << gallery << QList<QRect>{} << QRect(300, 100, 700, 560);
        QTest::newRow("below a wide window") << QRect(0, 0, 1920, 500) << gallery << QList<QRect>{} << QRect(0, 500, 700, 560);
        QTest::newRow("top kept on the screen")
            << QRect(100, 700, 900, 300) << gallery << QList<QRect>{} << QRect(1000, 520, 700, 560);
        QTest::newRow("the other satellite at the right: below, smaller")
            << QRect(100, 100, 900, 500) << QSize(720, 560) << QList<QRect>{QRect(1000, 100, 700, 560)}
            << QRect(100, 600, 720, 480);
        QTest::newRow("at the right, as wide as the room")
            << QRect(300, 375, 887, 470) << QSize(762, 584) << QList<QRect>{} << QRect(1187, 375, 733, 584);
        QTest::newRow("above: the room at the right narrower than the window's smallest, too little below")
            << QRect(480, 375, 887, 470) << QSize(762, 584) << QList<QRect>{} << QRect(480, 0, 762, 375);
        QTest::newRow("no room: cascaded, whole on the screen")
            << QRect(0, 0, 1920, 1000) << gallery << QList<QRect>{} << QRect(32, 32, 700, 560);
        QTest::newRow("larger than the screen") << QRect(0, 0, 1920, 1000) << QSize(3000, 2000) << QList<QRect>{}
                                               << QRect(0, 0, 1920, 1080);
    }
    void PlaceBesideFindsFreeRoom() {
        QFETCH(QRect, main);
        QFETCH(QSize, wanted);
        QFETCH(QList<QRect>, taken);
        QFETCH(QRect, expected);
        const QRect screen(0, 0, 1920, 1080);
        // QSize(559, 200) is the smallest size passed. Every result must also lie within the
        // screen.
        const QRect place = PlaceBeside(main, wanted, QSize(559, 200), screen, taken, 0);
        QCOMPARE(place, expected);
        QVERIFY(screen.contains(place));
    }

    void SatellitesAreNormalWindowsKeptWhereLeftAndRestored() {
        TWindowFixture f;
        const QString settings = QString::fromStdString(f.Dir.File("window.ini"));
        const TWindowOptions options{.ProgramDir = QString::fromStdString(f.ProgramDir),
                                     .UserDir = QString::fromStdString(f.Dir.File("user")),
                                     .Animate = false,
                                     .SettingsFile = settings};
        // `left` is the geometry set by hand. Closing the gallery must store it in the ini file.
        const QRect left(60, 70, 640, 420);
        {
            // The first window lives inside this block, so it is destroyed before a second window
            // reads the same settings.
            TfrmMain w(f.Prompts, options);
            w.show();
            TGallery& gallery = ShownGallery(w);
            auto* inspector = w.findChild<TInspector*>();
            for (QWidget* satellite : {static_cast<QWidget*>(&gallery), static_cast<QWidget*>(inspector)}) {
                // Both satellites are ordinary top-level windows, and neither is held above other
                // windows.
                QCOMPARE(satellite->windowType(), Qt::Window);
                QVERIFY(!(satellite->windowFlags() & Qt::WindowStaysOnTopHint));
            }
            // Whole on the screen, never over the main window's top left corner.
            const QRect available = w.screen()->availableGeometry();
            QVERIFY(available.contains(gallery.frameGeometry()));
            // A newly shown gallery is not placed on the main window's top left corner.
            QVERIFY(gallery.pos() != w.pos());
            gallery.move(left.topLeft());
            gallery.resize(left.size());
            gallery.close();
            // The geometry is read back from the file through a fresh QSettings, so it must
            // already be written at close.
            QCOMPARE(QSettings(settings, QSettings::IniFormat).value("Gallery/Geometry").toRect(), left);

            // Minimised, brought back by its key.
            inspector->ShowInspector->trigger();
            QVERIFY(inspector->isVisible());
            inspector->showMinimized();
            QVERIFY(inspector->isMinimized());
            // The same action that shows the inspector must also restore it from minimised.
            inspector->ShowInspector->trigger();
            QVERIFY(!inspector->isMinimized());
            QVERIFY(inspector->isVisible());
            TGallery& again = ShownGallery(w);
            again.showMinimized();
            w.findChild<QAction*>("ShowGallery")->trigger();
            QVERIFY(!again.isMinimized() && again.isVisible());
            w.close();
        }
        TfrmMain w(f.Prompts, options);
        w.show();
        TGallery& gallery = ShownGallery(w);
        // A new window restores the gallery at the remembered position and size.
        QCOMPARE(QRect(gallery.pos(), gallery.size()), left);
    }

    void ListKeysAndFocusFrame() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        TRowListView* list = w.ListView;
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        f.SelectRow(2);
        list->setFocus();
        const struct {
            Qt::Key Key;
            Qt::KeyboardModifiers Modifiers;
            int Row;
        } moves[] = {{Qt::Key_Home, {}, 0}, {Qt::Key_End, {}, 4}, {Qt::Key_Home, Qt::ControlModifier, 0},
                     {Qt::Key_End, Qt::ControlModifier, 4}};
        for (const auto& move : moves) {
            QTest::keyClick(list, move.Key, move.Modifiers);
            f.SettlePreview();
            QCOMPARE(w.SelectedRow(), move.Row);
            QCOMPARE(list->horizontalScrollBar()->value(), 0);
        }
        // Shift+F10 and the menu key: the row's menu at the row.
        for (const auto& [key, modifiers] : {std::pair(Qt::Key_F10, Qt::ShiftModifier), std::pair(Qt::Key_Menu, Qt::NoModifier)}) {
            // The menu key is stood in for by a context menu event with Keyboard as its reason at
            // the list's centre, while Shift+F10 goes through as a key press.
            QContextMenuEvent fromKey(QContextMenuEvent::Keyboard, list->rect().center(), list->mapToGlobal(list->rect().center()));
            if (key == Qt::Key_Menu)
                QApplication::sendEvent(list, &fromKey);
            else
                QTest::keyClick(list, key, modifiers);
            QTRY_VERIFY(w.pmTV->isVisible());
            const QRect row = list->visualRect(list->currentIndex());
            const QPoint at = list->viewport()->mapToGlobal(row.bottomLeft());
            // The menu's top must be within a pixel of the current row's bottom, or the menu must
            // lie wholly above the row.
            QVERIFY2(std::abs(w.pmTV->y() - at.y()) <= 1 || w.pmTV->geometry().bottom() <= at.y() - row.height() + 1,
                     qPrintable(QString("%1 against %2").arg(w.pmTV->y()).arg(at.y())));
            w.pmTV->hide();
            // The menu leaves the selection alone, so row 4, reached by End, stays selected.
            QCOMPARE(w.SelectedRow(), 4);
        }

        // Tab goes from the tree to the list and back; the current row is framed once the keyboard moved there.
        w.PPMTree->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
        f.SettlePreview();
        // The list's look after a mouse click, with no focus frame, is kept as the reference.
        const QImage clicked = list->viewport()->grab().toImage();
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(w.PPMTree->hasFocus());
        QTest::keyClick(w.PPMTree, Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        const QImage framed = list->viewport()->grab().toImage();
        // Reaching the list by Tab frames the current row, so the picture differs. A click
        // afterwards brings back the unframed look.
        QVERIFY(clicked != framed);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
        QCOMPARE(list->viewport()->grab().toImage(), clicked);
    }

    void InspectorNamesProblemsAsTheListAndSelectsTheResource() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        // Row 4 replaced by a camera's jpg kept as it is: its bytes look like a jpg, listed otherwise.
        f.SelectRow(4);
        // Second is "keep as it is", so the camera's jpg is stored unchanged.
        f.Prompts.ChoiceAnswers << TChoice::Second;
        f.Prompts.Answers << f.Picture("jpeg_exif_64x48.jpg");
        w.ReplaceResourceClick();
        f.SettlePreview();
        auto* inspector = w.findChild<TInspector*>();
        inspector->ShowInspector->trigger();
        QTRY_VERIFY(!inspector->ReportPending());
        QTreeWidgetItem* line = nullptr;
        for (int i = 0; i < inspector->Report->topLevelItemCount(); ++i)
            if (inspector->Report->topLevelItem(i)->text(0).contains("P 0005 (N/P 0023)")) line = inspector->Report->topLevelItem(i);
        QVERIFY(line);
        QVERIFY2(!line->text(0).contains("row "), qPrintable(line->text(0)));
        QCOMPARE(line->toolTip(0), line->text(0));
        QCOMPARE(line->toolTip(1), line->text(1));
        // The offset is the text after "image offset " up to the next comma. For example, "…,
        // image offset 1234, …" gives 1234.
        const uint64_t offset = line->text(0).section("image offset ", 1).section(',', 0, 0).toULongLong();

        // A click: the resource's bytes, all marked; edited, so shown from their start.
        inspector->Report->setCurrentItem(line);
        QCOMPARE(w.SelectedRow(), 4);
        QCOMPARE(inspector->Hex->Size(), uint64_t{w.State().Resources[4].Size});
        // The edited resource is shown from its own start, so the selection begins at Base and
        // covers all Size bytes.
        QCOMPARE(inspector->Hex->SelectionStart(), inspector->Hex->Base());
        QCOMPARE(inspector->Hex->SelectionCount(), inspector->Hex->Size());
        QVERIFY(inspector->Fields->text().contains("(edited"));
        // A row the edit left alone is where the image holds it, not marked edited.
        f.SelectRow(1);
        QVERIFY(!inspector->Fields->text().contains("edited"));
        const TBytes image = AssembleImage(w.State());
        const TByteView row1 = w.State().Resources[1].Bytes;
        // Base is an offset into the assembled image, and row 1's bytes must appear there
        // unchanged.
        QVERIFY(std::equal(row1.begin(), row1.end(), image.begin() + static_cast<ptrdiff_t>(inspector->Hex->Base())));

        // Saved and opened again: the offset named is where the resource now stands.
        const QString saved = QString::fromStdString(f.Dir.File("saved.ppm"));
        // Two answers are queued: the save target, then the same file for the open.
        f.Prompts.Answers << saved << saved;
        w.SaveClick();
        w.WaitForJobs();
        w.OpenClick();
        w.WaitForOpen();
        w.PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        f.SelectRow(4);
        QVERIFY(!inspector->Fields->text().contains("edited"));
        // After reopening, row 4 is no longer edited and stands at the offset the report named
        // before the save.
        QCOMPARE(inspector->Hex->Base(), offset);
    }

    void BoldTextsReadableTipsRoomyTree() {
        TAboutBox box;
        for (QLabel* label : {box.ProductName, box.Version, box.Credit, box.LblLink}) {
            QFont regular = label->font();
            regular.setBold(false);
            // Bold must leave more than 6/5 of the ink of regular text. In integer maths, with 500
            // regular pixels, bold needs over 600.
            QVERIFY2(Ink(label->font(), label->text()) > Ink(regular, label->text()) * 6 / 5, qPrintable(label->objectName()));
        }

        const QString shortTip = "资源画廊 (Ctrl+G)";
        // A short tip comes back unchanged.
        QCOMPARE(ReadableToolTip(shortTip), shortTip);
        // Four copies make the text long enough to wrap. Wrapping turns it into rich text that
        // starts with <p> and escapes < and >.
        const QString longTip = QString("the bytes look like a jpg picture <but> are listed as \"nif\"; ").repeated(4);
        QVERIFY(ReadableToolTip(longTip).startsWith("<p>"));
        QVERIFY(ReadableToolTip(longTip).contains("&lt;but&gt;"));

        // The amber row's tip, shown by the list, wraps.
        TWindowFixture f;
        f.OpenAnimList();
        f.SelectRow(4);
        f.Prompts.ChoiceAnswers << TChoice::Second;
        f.Prompts.Answers << f.Picture("jpeg_exif_64x48.jpg");
        f.Window->ReplaceResourceClick();
        f.SettlePreview();
        TRowListView* list = f.Window->ListView;
        const QString tip = list->model()->index(4, 2).data(Qt::ToolTipRole).toString();
        // The tip must be longer than ReadableTipLength so that wrapping applies to it.
        QVERIFY(tip.size() > ReadableTipLength);
        const QPoint at = list->visualRect(list->model()->index(4, 2)).center();
        // A ToolTip help event sent to the viewport stands in for hovering over the cell.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), ReadableToolTip(tip));
        QWidget* label = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "qtooltip_label" && top->isVisible()) label = top;
        QVERIFY(label);
        // Once wrapped, the label stays under 700 pixels wide.
        QVERIFY2(label->width() < 700, qPrintable(QString::number(label->width())));
        QToolTip::hideText();

        // The tree's rows have room for the expand box and the lines between rows.
        QVERIFY(f.Window->PPMTree->visualItemRect(f.Window->PPMTree->topLevelItem(0)).height() >= 16);
    }
};

} // namespace tessaro::test

// QTEST_MAIN creates the application object and runs each private slot, including the data-driven
// ones row by row.
QTEST_MAIN(tessaro::test::TDesktopTest)
#include "desktop_test.moc"
