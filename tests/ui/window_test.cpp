// The window at start, the Open command, the section tree and its pop-up menu rule.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>

#include <fstream>

#include <QFile>

#include "fixture.hpp"
#include "ui/common/about_box.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Collects column 0 of the node's direct children only, in tree order; grandchildren are not
// included, and a leaf gives an empty list.
QStringList ChildTexts(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// Reads the seven status panels through PanelText, indices 0 to 6, so a test can compare the whole
// bar as one list, for example against seven empty strings at start or seven texts after an open.
QStringList Panels(const TfrmMain& window) {
    QStringList texts;
    for (int p = 0; p < 7; ++p)
        texts << window.PanelText(p);
    return texts;
}

// A right-click through the window system's path, which also makes the context request.
void RightClick(QAbstractScrollArea* view, const QPoint& point) {
    // The point is given in viewport coordinates, but the click goes to the top-level window's
    // handle, so it is first mapped from the viewport into the window.
    QWidget* window = view->window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(window, point));
}

void MenuKey(QTreeWidget* tree) {
    // A keyboard-reason request carries no useful position (the widget's own origin), so whatever
    // opens the menu must pick the node from the selection, not from where the pointer is; it is
    // sent straight to the tree rather than through the window system.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), tree->mapToGlobal(QPoint()));
    QApplication::sendEvent(tree, &request);
}

} // namespace

// Each slot builds its own fixture, so no window, file or prompt queue carries over from one test
// to the next.
class TWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Pins the window's look before any file is opened: sizes, the three panes' geometry, empty
    // views, the logo, menu captions and the work folders.
    void StartUpState() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        QCOMPARE(w.windowTitle(), QString("Tessaro v 3.0"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.centralWidget()->size(), QSize(885, 392));
        QCOMPARE(w.StatusBar->height(), 20);
        // The default size is the smallest (the window may grow).
        QCOMPARE(w.minimumSize(), w.size());
        // The three panes sit side by side with one-pixel gaps: the tree ends at 1 + 160 = 161,
        // the list starts at 162 and ends at 632, and the group box starts at 633; the box starts
        // 5 pixels higher and is 5 taller, so all three end at y = 375.
        QCOMPARE(w.PPMTree->geometry(), QRect(1, 35, 160, 340));
        QCOMPARE(w.ListView->geometry(), QRect(162, 35, 470, 340));
        QCOMPARE(w.GroupBox->geometry(), QRect(633, 30, 250, 345));

        // Nothing is loaded yet: no tree nodes, no list rows, no progress, blank panels and an
        // untitled group box with only the logo showing.
        QCOMPARE(w.PPMTree->topLevelItemCount(), 0);
        QCOMPARE(w.ResourceModel().rowCount(), 0);
        QVERIFY(w.ProgressBar->isHidden());
        QCOMPARE(Panels(w), QStringList(7, QString()));
        QVERIFY(w.GroupBox->title().isEmpty());
        QVERIFY(w.imgLogo->isVisible());
        QCOMPARE(w.imgLogo->pixmap().size(), QSize(240, 320));
        QVERIFY(w.acceptDrops());

        // The ten start captions of the list mix Latin abbreviations with Chinese words; each is
        // read from the model's horizontal header in column order.
        const QStringList startCaptions{"P", "N/P", "Ext", "X", "Y", "B", "补偿", "大小", "PIT", "数据"};
        for (int c = 0; c < 10; ++c)
            QCOMPARE(w.ResourceModel().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), startCaptions[c]);
        QCOMPARE(w.ListView->horizontalHeader()->sectionSize(9), 65);

        // Panels of the given widths.
        const int widths[] = {200, 85, 250, 55, 120, 115, 95};
        // The distance between the left edges of panels p - 1 and p is the width of panel p - 1;
        // for example, panel 1 starts 200 pixels after panel 0.
        for (int p = 1; p < 7; ++p)
            QCOMPARE(w.StatusPanels[p]->x() - w.StatusPanels[p - 1]->x(), widths[p - 1]);

        // Menus: captions, order, no shortcuts.
        const QList<QPair<QMenu*, QStringList>> menus{
            {w.N1, {"打开 PPM", "保存 PPM", "", "退出"}},
            {w.N11, {"关于"}},
            {w.pmTV, {"替换资源", "保存资源", "保存全部资源", "", "变化数据"}},
            {w.PPMSources, {"二进制输入", "二进制输出", "", "删除"}},
        };
        // Separators carry empty text, which is why the expected lists hold "" where a separator
        // stands; every action, separator or not, must have no shortcut.
        for (const auto& [menu, texts] : menus) {
            QStringList actual;
            for (QAction* a : menu->actions()) {
                actual << a->text();
                QVERIFY(a->shortcut().isEmpty());
            }
            QCOMPARE(actual, texts);
        }
        QCOMPARE(w.N1->title(), QString("文件"));
        QCOMPARE(w.N11->title(), QString("帮助"));
        // The delete command starts disabled, while ChangeData starts both checkable and checked.
        QVERIFY(!w.Delete1->isEnabled());
        QVERIFY(w.ChangeData->isCheckable() && w.ChangeData->isChecked());
        QCOMPARE(w.Open->toolTip(), QString("打开"));
        QCOMPARE(w.Save->toolTip(), QString("保存"));
        // The gallery's button follows the two of the window.
        QCOMPARE(w.ToolBar->actions().mid(0, 2), (QList<QAction*>{w.Open, w.Save}));
        // Both tool-bar actions must carry an icon, not only a tooltip.
        QVERIFY(!w.Open->icon().isNull() && !w.Save->icon().isNull());

        // The work folders under the program's folder.
        for (const char* dir : {"Extract", "Extract/Sections", "Extract/Resource", "Extract/Resource/Anim"})
            QVERIFY2(std::filesystem::is_directory(f.ProgramDir + "/" + dir), dir);
        // ExtractDir is stored with a trailing slash, so callers can append a file name directly.
        QCOMPARE(QString::fromStdString(w.State().ExtractDir), QString::fromStdString(f.ProgramDir + "/Extract/"));
    }

    // A plain file written at program/Extract blocks the directory of that name, so the window
    // must build its work folders under the user folder instead and create both the Anim and
    // Sections folders there.
    void WorkFoldersFallBackWhenTheProgramFolderCannotHoldThem() {
        // A file where the Extract folder should be: the program's folder cannot hold the work folders.
        TTempDir dir;
        const std::string program = dir.File("program");
        std::filesystem::create_directory(program);
        dir.Write("program/Extract", Text("in the way"));
        TScriptedPrompts prompts;
        // Animate is off, and only the prompts object is shared, so the window is built without
        // the fixture.
        TfrmMain window(prompts, {.ProgramDir = QString::fromStdString(program),
                                  .UserDir = QString::fromStdString(dir.File("user/data")),
                                  .Animate = false});
        QCOMPARE(QString::fromStdString(window.WorkDirs().Anim),
                 QString::fromStdString(dir.File("user/data/Extract/Resource/Anim")));
        QVERIFY(std::filesystem::is_directory(window.WorkDirs().Anim));
        QVERIFY(std::filesystem::is_directory(window.WorkDirs().Sections));
    }

    // One sample open must fill the panels and the tree and raise no message.
    void OpenFillsStatusBarAndTree() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        f.OpenSample();

        // Exactly one file request is made, with the PPM filter, starting in the program folder
        // (trailing slash included).
        QCOMPARE(f.Prompts.Requests.size(), 1);
        QCOMPARE(f.Prompts.Requests[0].Filter, QString(PpmFilter));
        QCOMPARE(f.Prompts.Requests[0].Folder, QString::fromStdString(f.ProgramDir + "/"));
        QCOMPARE(f.MessageTexts().join(" / "), QString());

        const QStringList panels = Panels(w);
        QCOMPARE(panels[0], QString("sample.ppm"));
        // "CRC: " is 5 characters, so a total of 13 leaves 8 characters for the checksum text.
        QVERIFY(panels[1].startsWith("CRC: ") && panels[1].size() == 13);
        QCOMPARE(panels[2], QString("PPM: Test phone (c) Nokia"));
        QVERIFY(panels[3].startsWith("Reg: EURO"));
        QCOMPARE(panels[4], QString("Free: %1 byte").arg(w.State().LoadedPPM.FreeBytes));
        // After an open the last two panels hold a single space, not an empty string.
        QCOMPARE(panels[5], QString(" "));
        QCOMPARE(panels[6], QString(" "));
        QVERIFY(w.ProgressBar->isHidden());

        QCOMPARE(w.PPMTree->topLevelItemCount(), 1);
        const QTreeWidgetItem* root = w.PPMTree->topLevelItem(0);
        QCOMPARE(root->text(0), QString("PPM"));
        const QStringList chunks = ChildTexts(root);
        // Only the first three chunks are pinned here; the sample's root has more children (four,
        // as the cancel test checks).
        QCOMPARE(chunks.mid(0, 3), (QStringList{"TEXT", "ANIM", "FONT"}));
        QCOMPARE(ChildTexts(root->child(0)), (QStringList{"LANG", "STRS", "Dummy"}));
        QCOMPARE(ChildTexts(root->child(1)), (QStringList{"COMM", "Dummy"}));
        // Opening neither expands the root nor selects any node.
        QVERIFY(!root->isExpanded());
        QVERIFY(w.PPMTree->selectedItems().isEmpty());
    }

    // A second file after the first one's list: the panels, the tree and the list show only the second.
    void SecondFileReplacesEverythingOfTheFirst() {
        // The first file's list shows png in row 0; the second image has a different name, region
        // ASIA, and only TEXT plus one ANIM entry, which is the sample's second.
        TWindowFixture f;
        f.OpenAnimList();
        QCOMPARE(f.Cell(0, 2), QString("png"));
        TImageShape shape;
        shape.Name = "Other phone (c) Nokia";
        shape.Region = "ASIA";
        shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}}),
                        AnimChunk({SampleEntries()[1]})};
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("other.ppm", FlashFile(Image(shape))));
        f.Window->OpenClick();
        f.Window->WaitForOpen();
        const QStringList panels = f.Panels();
        QCOMPARE(panels[0], QString("other.ppm"));
        QCOMPARE(panels[2], QString("PPM: Other phone (c) Nokia"));
        QVERIFY(panels[3].startsWith("Reg: ASIA"));
        QCOMPARE(panels[4], QString("Free: %1 byte").arg(f.Window->State().LoadedPPM.FreeBytes));
        // The tree shows only the second file's two chunks, and the list stays empty until the new
        // ANIM node is double-clicked.
        QCOMPARE(ChildTexts(f.Window->PPMTree->topLevelItem(0)), (QStringList{"TEXT", "ANIM"}));
        QCOMPARE(f.Window->ResourceModel().rowCount(), 0);
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        QCOMPARE(f.Window->ResourceModel().rowCount(), 1);
        QCOMPARE(f.Cell(0, 2), QString("gif"));
        // The group box title now comes from the second file's single 24 by 24 entry.
        QCOMPARE(f.Window->GroupBox->title(), QString("Picture 24 x 24"));
    }

    void OpenShowsNameUpToItsFirstZeroByte() {
        TWindowFixture f;
        TImageShape shape;
        // The length argument keeps the embedded zero byte; without it the string would end at
        // "Ph" before reaching the image, and the name panel must cut at that zero.
        shape.Name = std::string("Ph\0ne (c) Nokia", 15);
        shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}}), AnimChunk({})};
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("zero.ppm", FlashFile(Image(shape))));
        f.Window->OpenClick();
        f.Window->WaitForOpen();
        QCOMPARE(f.Window->PanelText(2), QString("PPM: Ph"));
    }

    // With no answer queued, the prompt reports a cancel; panels, the tree's four chunks and the
    // open state must stay as they were, with no message.
    void CancelledOpenChangesNothing() {
        TWindowFixture f;
        f.OpenSample();
        const QStringList before = Panels(*f.Window);
        f.Window->OpenClick(); // no answer: cancelled
        f.Window->WaitForOpen();
        QCOMPARE(Panels(*f.Window), before);
        QCOMPARE(f.Window->PPMTree->topLevelItem(0)->childCount(), 4);
        QVERIFY(f.Window->State().IsOpen());
        QCOMPARE(f.MessageTexts().join(" / "), QString());
    }

    // Each row gives the file bytes, the expected message kind, title and text, and whether the
    // name and CRC panels are filled before the failure.
    void FailedOpens_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("crcShown");

        const TBytes good = SampleFlashFile(SampleEntries());
        const auto bytes = [](const TBytes& b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
        };
        // Bytes that are not a flash file fail before any checksum is computed, so no CRC panel is
        // expected.
        QTest::newRow("flash header") << QByteArray("not a flash file") << int(TMessageKind::Error) << "Error"
                                      << "Unknow Flash-header!" << false;
        QTest::newRow("image signature") << bytes(FlashFile(Text("XPPM and nothing else"))) << int(TMessageKind::Error)
                                         << "Error"
                                         << "Bad PPM File!" << true;
        // The string length 4 keeps the leading zero byte of the signature; the 600 filler bytes
        // make the body long enough that the failure is the missing TEXT chunk.
        QTest::newRow("no TEXT chunk") << bytes(FlashFile(Text(std::string("\0MPP", 4) + std::string(600, 'x'))))
                                       << int(TMessageKind::Error) << "Error"
                                       << "First Sections TEXT not found" << true;
        // The first 100 bytes of a good file: the record header at offset 32 promises 1892 bytes,
        // but only 49 follow it. The file path in the text is replaced by FILE before comparing.
        QTest::newRow("truncated") << bytes(TBytes(good.begin(), good.begin() + 100)) << int(TMessageKind::Error)
                                   << "Tessaro"
                                   << "Stream read error: the data record at offset 32 of \"FILE\" holds 1892 bytes, "
                                      "but the file ends 49 bytes after its header."
                                   << true;
    }

    void FailedOpens() {
        QFETCH(QByteArray, file);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, crcShown);
        TWindowFixture f;
        f.OpenSample();
        const std::string path = f.Dir.File("bad.ppm");
        // Written as raw binary so the test's bytes reach the disk unchanged, zero bytes included.
        std::ofstream(path, std::ios::binary).write(file.data(), file.size());
        f.Prompts.Answers << QString::fromStdString(path);
        f.Window->OpenClick();
        f.Window->WaitForOpen();

        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(int(f.Prompts.Messages[0].Kind), kind);
        QCOMPARE(f.Prompts.Messages[0].Title, title);
        // A copy is taken because QString::replace changes its object in place; the recorded
        // message itself stays untouched.
        QCOMPARE(QString(f.Prompts.Messages[0].Text).replace(QString::fromStdString(path), "FILE"), text);
        // The first file is gone: no command can mix the two.
        QVERIFY(!f.Window->State().IsOpen());
        QCOMPARE(f.Window->PPMTree->topLevelItemCount(), 0);
        QVERIFY(f.Window->ProgressBar->isHidden());
        const QStringList panels = Panels(*f.Window);
        // The name panel shows bad.ppm exactly when the CRC was shown; the other five panels are
        // reset to single spaces either way.
        QCOMPARE(panels[0] == "bad.ppm", crcShown);
        QCOMPARE(panels[1].startsWith("CRC: "), crcShown);
        QCOMPARE(panels.mid(2), QStringList(5, " "));
    }

    void StartFileThatIsMissingGivesTheFileError() {
        TWindowFixture f;
        // OpenFile takes the path directly, so no file dialog is requested (Requests stays empty).
        f.Window->OpenFile(QString::fromStdString(f.Dir.File("missing.ppm")));
        f.Window->WaitForOpen();
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(f.Prompts.Messages[0].Title, QString("Tessaro"));
        QVERIFY(f.Prompts.Messages[0].Text.endsWith("."));
        QVERIFY(f.Prompts.Requests.isEmpty());
    }

    void TreePopUpOpensOnlyOverTheAnimNode() {
        TWindowFixture f;
        f.OpenSample();
        // Real mouse clicks go through the window system, so the window has to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
        QTreeWidget* tree = f.Window->PPMTree;
        tree->expandAll();
        QMenu* menu = f.Window->PPMSources;
        auto centre = [&](const QString& text) { return tree->visualItemRect(f.Node(text)).center(); };

        // With FONT current, a right-click on TEXT must neither open the menu nor move the
        // selection away from FONT.
        tree->setCurrentItem(f.Node("FONT"));
        RightClick(tree, centre("TEXT"));
        QVERIFY(!menu->isVisible());
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{f.Node("FONT")});

        // Right of the text, in the ANIM node's row.
        const QRect animRow = tree->visualItemRect(f.Node("ANIM"));
        // Three pixels from the viewport's right edge, far past the label, yet still in ANIM's
        // row: the whole row counts, and the click selects ANIM as it opens the menu.
        RightClick(tree, QPoint(tree->viewport()->width() - 3, animRow.center().y()));
        QVERIFY(menu->isVisible());
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{f.Node("ANIM")});
        menu->hide();

        // Below the last row no node is hit, so the menu stays closed.
        RightClick(tree, QPoint(5, tree->viewport()->height() - 3)); // empty space
        QVERIFY(!menu->isVisible());

        // The menu key: over the selected node.
        MenuKey(tree);
        // ANIM is still selected from the click above, so the menu key opens the menu; COMM or no
        // selection must not.
        QVERIFY(menu->isVisible());
        menu->hide();
        tree->setCurrentItem(f.Node("COMM"));
        MenuKey(tree);
        QVERIFY(!menu->isVisible());
        tree->clearSelection();
        MenuKey(tree);
        QVERIFY(!menu->isVisible());

        // Only "ANIM" exactly.
        f.Node("TEXT")->setText(0, "anim");
        // The renamed node reads "anim" in lower case; the match is case-sensitive, so the menu
        // stays closed.
        RightClick(tree, centre("anim"));
        QVERIFY(!menu->isVisible());
    }

    // Unlike the tree, the list's menu opens on any right-click, even with no file open and no row
    // under the pointer.
    void ListPopUpOpensOnAnyRightClick() {
        TWindowFixture f;
        RightClick(f.Window->ListView, QPoint(20, 200)); // nothing open, no row there
        QVERIFY(f.Window->pmTV->isVisible());
        f.Window->pmTV->hide();
        f.OpenAnimList();
        // The centre of the cell at row 2, column 3, once the list is filled.
        RightClick(f.Window->ListView, f.Window->ListView->visualRect(f.Window->ResourceModel().index(2, 3)).center());
        QVERIFY(f.Window->pmTV->isVisible());
        f.Window->pmTV->hide();
    }

    void OnlyTheSelectedTreeNodeIsUnderlined() {
        // The tree's own drawing against a plain delegate's given an underlined font: a selected node is drawn
        // exactly as underlined text, any other node exactly as plain text.
        TWindowFixture f;
        f.OpenSample();
        QTreeWidget* tree = f.Window->PPMTree;
        // The root node's index; both delegates paint this same index so only the font and state
        // differ.
        const QModelIndex index = tree->model()->index(0, 0);
        QStyledItemDelegate plain;
        // Paints one cell into a white 80 by 20 image with the given selection state and
        // underline, so two paintings can be compared pixel for pixel.
        auto draw = [&](const QAbstractItemDelegate& delegate, bool selected, bool underlined = false) {
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            option.rect = QRect(0, 0, 80, 20);
            option.font = tree->font();
            option.font.setUnderline(underlined);
            option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
            QImage image(80, 20, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
            return image;
        };
        // Guard: if the underline left no mark at this size, the two checks below could not tell
        // underlined text from plain.
        QVERIFY(draw(plain, true, true) != draw(plain, true)); // the underline shows at this size
        QVERIFY(draw(*tree->itemDelegate(), true) == draw(plain, true, true));
        QVERIFY(draw(*tree->itemDelegate(), false) == draw(plain, false));
    }

    // A drop is always taken as a copy, never a move that would let the source delete the file; a flash file
    // dropped anywhere opens (after the question when edits are pending).
    void DropsAreCopiesAndOpenTheFlashFile() {
        // A list row is selected and ChangeData clicked so an unsaved edit is pending before the
        // drop.
        TWindowFixture f;
        f.OpenAnimList();
        f.SelectRow(0);
        f.Window->ChangeDataClick(); // an edit not yet saved
        const QString second = QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile({SampleEntries()[1]})));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(second)});
        const QPoint at = f.Window->GroupBox->geometry().center();
        // No modifier and Shift are both tried, and each proposal of a move must come back as a
        // copy on enter and on move.
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
            // The event proposes a move; the window has to overwrite it with a copy.
            enter.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(f.Window.get(), &enter);
            QVERIFY(enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
            move.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(f.Window.get(), &move);
            QCOMPARE(move.dropAction(), Qt::CopyAction);
        }
        // With no choice queued the save question answers Cancel, so the drop still reports a copy
        // but the five rows of the first file stay.
        QDropEvent cancelled(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
        cancelled.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(f.Window.get(), &cancelled); // "Save changes?": Cancel
        QCOMPARE(cancelled.dropAction(), Qt::CopyAction);
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        QCOMPARE(f.Window->ResourceModel().rowCount(), 5);

        // Discard lets the second drop go through: the question is asked again, the second file's
        // name shows, its list is empty until its ANIM node is opened, and the dropped file still
        // exists.
        f.Prompts.Choices << TSaveChoice::Discard;
        QDragEnterEvent again(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.Window.get(), &again);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.Window.get(), &drop);
        f.Window->WaitForOpen();
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QCOMPARE(f.MessageTexts(), (QStringList{"Save changes?", "Save changes?"}));
        QCOMPARE(f.Window->PanelText(0), QString("second.ppm"));
        QCOMPARE(f.Window->ResourceModel().rowCount(), 0);
        QVERIFY(std::filesystem::exists(second.toStdString()));
    }

    // Names come from the file system (UTF-8 here), not from image bytes: shown as they are, never byte by byte.
    void NonAsciiFileNamesShowAsTheyAre() {
        TWindowFixture f;
        const QString name = QStringLiteral("固件_ü.ppm");
        // The path is built and written through QString and QFile, so the non-ASCII name reaches
        // the file system without passing through std::string.
        const QString path = QString::fromStdString(f.Dir.Path()) + "/" + name;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const TBytes bytes = SampleFlashFile(SampleEntries());
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        }
        f.Prompts.Answers << path;
        f.Window->OpenClick();
        f.Window->WaitForOpen();
        QCOMPARE(f.Window->PanelText(0), name);
        // The save proposes it, and the opened file's name stays after the save.
        f.OpenAnimList();
        f.Prompts.Answers.clear();
        f.Prompts.Answers << path;
        f.Window->OpenClick();
        f.Window->WaitForOpen();
        f.Prompts.Answers << QString::fromStdString(f.Dir.Path()) + "/副本.ppm";
        f.Window->SaveClick();
        f.Window->WaitForJobs();
        // The save dialog must propose the opened file's own name, followed by a dot, and the name
        // panel must keep that name after the save.
        QCOMPARE(f.Prompts.Requests.back().ProposedName, name + ".");
        QCOMPARE(f.Window->PanelText(0), name);
        // A failure's text names the path as it is.
        f.Window->OpenFile(QString::fromStdString(f.Dir.Path()) + "/缺少.ppm");
        f.Window->WaitForOpen();
        QVERIFY2(f.Prompts.Messages.back().Text.contains(QStringLiteral("缺少.ppm")),
                 qPrintable(f.Prompts.Messages.back().Text));
    }

    // Lines join the nodes, with the expand buttons on them, whatever the style would draw.
    void TreeDrawsLinesBetweenNodes() {
        TWindowFixture f;
        f.OpenSample();
        QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
        QTreeWidget* tree = f.Window->PPMTree;
        tree->topLevelItem(0)->setExpanded(true);
        const QImage shot = tree->viewport()->grab().toImage();
        const QColor base = tree->palette().color(QPalette::Base);
        // TEXT is not the last child of PPM: the line in its branch column runs through its row from top to
        // bottom, above and below its expand button.
        const QRect text = tree->visualItemRect(f.Node("TEXT"));
        // The line's expected column is one pixel left of the middle of the indentation before
        // TEXT; inked scans a four-pixel band around it, for example x 28 to 31 when text.left()
        // is 40 and the indentation 20.
        const int lineX = text.left() - tree->indentation() / 2 - 1;
        auto inked = [&](int fromY, int toY) {
            for (int y = fromY; y <= toY; ++y)
                for (int x = lineX - 1; x <= lineX + 2; ++x)
                    if (shot.pixelColor(x, y) != base) return true;
            return false;
        };
        // The top three and bottom three pixel rows of TEXT's row must both be inked, so the line
        // runs past the button at both ends.
        QVERIFY(inked(text.top(), text.top() + 2));
        QVERIFY(inked(text.bottom() - 2, text.bottom()));
        // An expand button: inked pixels around the middle of the root's own branch.
        const QRect root = tree->visualItemRect(tree->topLevelItem(0));
        // Counts non-background pixels across the root's branch area on its middle row; at least
        // five means a button is drawn there.
        int button = 0;
        for (int x = 0; x < root.left(); ++x)
            button += shot.pixelColor(x, root.center().y()) != base ? 1 : 0;
        QVERIFY(button >= 5);
    }

    void AboutAndExit() {
        TWindowFixture f;
        bool shown = false;
        // The zero timer fires once an event loop turns; a modal about box runs its own loop while
        // trigger() has not yet returned, so the box is found, recorded and closed from inside it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            shown = box != nullptr;
            if (box) box->close();
        });
        f.Window->N12->trigger();
        QVERIFY(shown);
        // The exit action must hide the window.
        f.Window->N5->trigger();
        QVERIFY(!f.Window->isVisible());
    }
};

// Builds a Qt application and runs every private slot of TWindowTest in declaration order, with
// FailedOpens run once per data row.
QTEST_MAIN(TWindowTest)
#include "window_test.moc"
