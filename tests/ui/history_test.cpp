// Every window's edits on one history: an import in the inspector, a folder replacement in the gallery and an
// ANIM import in the main window are steps that undo takes back one by one; the tree follows the chunk's bytes;
// no picture of bytes a resource no longer holds is shown.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <filesystem>

#include "core/edit/document.hpp"
#include "core/format/nodes.hpp"
#include "fixture.hpp"
#include "ui/window/satellites.hpp"
#include "ui/inspector/inspector.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The tree's texts under a chunk's node, and the chunk's sub-sections as its bytes hold them.
QStringList TreeChildren(QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
    return texts;
}
QStringList HeldSubSections(const TState& state, size_t chunk) {
    QStringList texts;
    for (const TSubPlace& place : SubSectionPlaces(state, chunk)) texts << ImageText(SubNameText(place));
    return texts;
}

// An ANIM chunk of the sample's resources and a sub-section after COMM.
TBytes TrailingAnim() { return AnimChunk(SampleEntries(), {}, {SubSection("XTRA", Text("trailing"))}); }

// Opens a file of the given ANIM chunk, lists it and replaces row `row` by a PNG (not saved).
void OpenWithPendingReplacement(TWindowFixture& f, const TBytes& anim, int row = 2) {
    TImageShape shape;
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}}), anim, DummyChunk()};
    f.Prompts.Answers << QString::fromStdString(f.Dir.Write("trailing.ppm", FlashFile(Image(shape))));
    f.Window->OpenClick();
    f.Window->WaitForOpen();
    f.Window->PPMTree->expandAll();
    f.DoubleClick(f.Node("ANIM"));
    f.SelectRow(row);
    f.Prompts.Answers << f.Picture("png_rgba_48x48.png");
    f.Window->ReplaceResourceClick();
    QVERIFY(f.RowIsRed(row));
}

// Saves through the window, opens the saved file and gives row 2's bytes and those of the ANIM chunk's second
// sub-section.
std::pair<TBytes, TBytes> SavedRowAndSub(TWindowFixture& f, const std::string& name) {
    f.Prompts.Answers << QString::fromStdString(f.Dir.File(name));
    f.Window->SaveClick();
    f.Window->WaitForJobs();
    TState saved;
    if (Open(saved, f.Dir.File(name)) != TOutcome::Done || BuildResourceList(saved).Outcome != TOutcome::Done)
        return {};
    const TByteView row = saved.Resources.BytesOf(2);
    const TByteView sub = NodeBytes(saved, {1, 1}).Bytes;
    return {TBytes(row.begin(), row.end()), TBytes(sub.begin(), sub.end())};
}

// The list shows edited rows red while the ANIM node is selected.
bool RedWithAnimSelected(TWindowFixture& f, int row) {
    f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
    return f.RowIsRed(row);
}

TInspector* ShownInspector(TfrmMain& w) {
    auto* inspector = w.findChild<TInspector*>();
    inspector->show();
    return inspector;
}

} // namespace

class THistoryTest : public QObject {
    Q_OBJECT
private slots:
    void InspectorImportIsAStepOfTheHistory() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(1);
        w.ChangeDataClick();
        // An import in the inspector after the edit.
        auto* inspector = w.findChild<TInspector*>();
        inspector->show();
        w.PPMTree->expandAll();
        w.PPMTree->setCurrentItem(w.PPMTree->topLevelItem(0)->child(0)->child(0));
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("sub.bin", TBytes(101, 7)));
        inspector->ImportClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList());
        // Undo takes the import back, not the edit before it: the file is still modified.
        w.UndoClick();
        QCOMPARE(f.Cell(1, 9), QString("00000000"));
        const QString second = QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile({SampleEntries()[1]})));
        f.Prompts.Answers << second;
        w.OpenClick(); // asked; Cancel keeps the file
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        QCOMPARE(f.Cell(1, 9), QString("00000000"));
        w.UndoClick();
        QCOMPARE(f.Cell(1, 9), QString("00000002"));
        // At the opened file again: nothing to ask.
        f.Prompts.Answers.clear();
        f.Prompts.Answers << second;
        w.OpenClick();
        w.WaitForOpen();
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        QCOMPARE(w.PanelText(0), QString("second.ppm"));
    }

    void InspectorSubSectionImportKeepsThePendingReplacement() {
        TWindowFixture f;
        OpenWithPendingReplacement(f, TrailingAnim());
        TfrmMain& w = *f.Window;
        const QString size = f.Cell(2, 7);
        TInspector* inspector = ShownInspector(w);
        w.PPMTree->setCurrentItem(f.Node("XTRA"));
        const TBytes data = Text("imported after COMM");
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("xtra.bin", data));
        inspector->ImportClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList());
        // The list read again from the chunk holds the replacement.
        QCOMPARE(f.Cell(2, 2), QString("png"));
        QCOMPARE(f.Cell(2, 7), size);
        const TBytes picture = DataFile("png_rgba_48x48.png");
        QCOMPARE(SavedRowAndSub(f, "imported.ppm"), std::make_pair(picture, data));
        // One undo: the replacement pending as it was, the sub-section as it was.
        w.UndoClick();
        QVERIFY(RedWithAnimSelected(f, 2));
        QCOMPARE(f.Cell(2, 7), size);
        QVERIFY(w.Session().Modified());
        QCOMPARE(SavedRowAndSub(f, "undone.ppm"), std::make_pair(picture, Text("trailing")));
    }

    void InspectorImportThatWouldLoseThePendingReplacementIsRefused() {
        // COMM's length word ends before its one entry, which the tree shows as a sub-section "KKKK": the chunk
        // Save writes has no such sub-section to import into.
        TBytes anim = AnimChunk({{.Ident = 0x77, .Bytes = {}, .DataFlag = 0x4B4B4B4B, .Offset = 12}});
        SetLE32(anim, 24, 20);
        FixChunkSum(anim);
        TWindowFixture f;
        OpenWithPendingReplacement(f, anim, 0);
        TfrmMain& w = *f.Window;
        TInspector* inspector = ShownInspector(w);
        w.PPMTree->setCurrentItem(f.Node("KKKK"));
        const TBytes chunk = w.State().Chunks[1].Data.Copy();
        const QStringList panels = f.Panels();
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("k.bin", Text("data")));
        inspector->ImportClick();
        w.WaitForJobs();
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(f.Prompts.Messages[0].Over, static_cast<QWidget*>(inspector));
        QVERIFY2(f.MessageTexts()[0].contains("unsaved edits cannot be written into the chunk"),
                 qPrintable(f.MessageTexts()[0]));
        QCOMPARE(w.State().Chunks[1].Data, chunk);
        QCOMPARE(f.Panels(), panels);
        QVERIFY(f.Node("KKKK"));
        QVERIFY(RedWithAnimSelected(f, 0));
        // The one step of the history is the replacement.
        w.UndoClick();
        QVERIFY(!f.RowIsRed(0));
        QVERIFY(!w.Session().Modified());
    }

    void WholeChunkImportsAskFirstAndOneUndoBringsTheEditsBack() {
        TWindowFixture f;
        OpenWithPendingReplacement(f, TrailingAnim());
        TfrmMain& w = *f.Window;
        const QString size = f.Cell(2, 7);
        const QString original = QString::number(SampleEntries()[2].Bytes.size());
        const QString bin = QString::fromStdString(f.Dir.Write("anim.bin", AnimChunk(SampleEntries())));
        TInspector* inspector = ShownInspector(w);
        // The node, not the row selected in the list.
        w.PPMTree->setCurrentItem(f.Node("XTRA"));
        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        QCOMPARE(inspector->Node(), std::optional<TNodeAddress>(TNodeAddress{1, std::nullopt}));
        // The inspector asks before its dialog; Cancel changes nothing.
        const int dialogs = f.Prompts.Requests.size();
        f.Prompts.ConfirmAnswers << false;
        inspector->ImportClick();
        w.WaitForJobs();
        QCOMPARE(f.Prompts.Requests.size(), dialogs);
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(f.Prompts.Messages[0].Over, static_cast<QWidget*>(inspector));
        QVERIFY(f.RowIsRed(2));
        QVERIFY(f.Node("XTRA"));
        // Import: the chunk and its table replace the edit; one undo brings it back.
        f.Prompts.ConfirmAnswers << true;
        f.Prompts.Answers << bin;
        inspector->ImportClick();
        w.WaitForJobs();
        QCOMPARE(f.Prompts.Messages.size(), 2);
        QVERIFY(!f.Node("XTRA"));
        QVERIFY(!f.RowIsRed(2));
        QCOMPARE(f.Cell(2, 7), original);
        w.UndoClick();
        QVERIFY(f.RowIsRed(2));
        QCOMPARE(f.Cell(2, 7), size);
        QVERIFY(f.Node("XTRA"));

        // The main window's import asks "Save changes?"; Discard imports, and one undo brings the edit back too.
        f.Prompts.Choices << TSaveChoice::Discard;
        f.Prompts.Answers << bin;
        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        w.ImportfromBinaryClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().mid(2), QStringList{"Save changes?"});
        QVERIFY(!f.RowIsRed(2));
        QCOMPARE(f.Cell(2, 7), original);
        w.UndoClick();
        QVERIFY(f.RowIsRed(2));
        QVERIFY(w.Session().Modified());
        const TBytes picture = DataFile("png_rgba_48x48.png");
        QCOMPARE(SavedRowAndSub(f, "undone.ppm"), std::make_pair(picture, Text("trailing")));
        QCOMPARE(f.MessageTexts().size(), 3);
    }

    void GalleryFollowsAnInspectorImportOverItsReplacement() {
        TWindowFixture f;
        OpenWithPendingReplacement(f, TrailingAnim(), 0);
        TfrmMain& w = *f.Window;
        w.findChild<QAction*>("ShowGallery")->trigger();
        TGallery& gallery = GalleryOf(w);
        // A second replacement, dropped on a thumbnail.
        const QString dropped = f.Picture("gif89a_transparent_40x30.gif");
        gallery.DropFile(2, dropped);
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList());
        const QString caption = gallery.Model().index(2).data().toString();
        QCOMPARE(caption, QString("ABCDEF\ngif %1").arg(DataFile("gif89a_transparent_40x30.gif").size()));
        const QString first = gallery.Model().index(0).data().toString();
        // An import after COMM in the inspector: the table is read again, both replacements in it.
        TInspector* inspector = ShownInspector(w);
        w.PPMTree->setCurrentItem(f.Node("XTRA"));
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("xtra.bin", Text("imported after COMM")));
        inspector->ImportClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList());
        QCOMPARE(gallery.Model().rowCount(), 5);
        QCOMPARE(gallery.Model().index(2).data().toString(), caption);
        QCOMPARE(gallery.Model().index(0).data().toString(), first);
        QCOMPARE(gallery.CountLabel->text(), QString("5 of 5 resources"));
        gallery.Model().index(2).data(Qt::DecorationRole);
        QTRY_COMPARE(gallery.Model().index(2).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(40, 30));
        // Undone, the gallery still shows the replacements, now pending again.
        w.UndoClick();
        QCOMPARE(gallery.Model().index(2).data().toString(), caption);
        QCOMPARE(gallery.Model().index(0).data().toString(), first);
        QVERIFY(RedWithAnimSelected(f, 0) && f.RowIsRed(2));
    }

    void TreeFollowsAnAnimImportAndItsUndo() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        QTreeWidgetItem* anim = f.Node("ANIM");
        const QStringList before = TreeChildren(anim);
        QCOMPARE(before, HeldSubSections(w.State(), 1));
        // A chunk with another sub-section after COMM.
        w.PPMTree->setCurrentItem(anim);
        f.Prompts.Answers << QString::fromStdString(
            f.Dir.Write("more.bin", AnimChunk(SampleEntries(), {}, {SubSection("XTRA", Text("trailing"))})));
        w.ImportfromBinaryClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList());
        anim = f.Node("ANIM");
        QCOMPARE(TreeChildren(anim), HeldSubSections(w.State(), 1));
        QCOMPARE(TreeChildren(anim).size(), before.size() + 1);
        w.UndoClick();
        QCOMPARE(TreeChildren(f.Node("ANIM")), before);
        w.RedoClick();
        QCOMPARE(TreeChildren(f.Node("ANIM")), HeldSubSections(w.State(), 1));
        QCOMPARE(TreeChildren(f.Node("ANIM")).size(), before.size() + 1);
    }

    void FolderReplacementIsOneStepOfTheHistory() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(4);
        w.ChangeDataClick(); // an edit before: it stays on the history
        w.SaveAllResourceClick();
        w.WaitForJobs(); // written on the worker
        const std::string folder = w.WorkDirs().Anim;
        const std::string relative = folder.substr(f.Dir.Path().size() + 1);
        f.Dir.Write(relative + "/0017.png", DataFile("png_rgba_48x48.png"));      // 0x10 + 1, decimal
        f.Dir.Write(relative + "/0032.gif", DataFile("gif89a_transparent_40x30.gif")); // 0x1F + 1
        w.findChild<QAction*>("ShowGallery")->trigger();
        TGallery& gallery = GalleryOf(w);
        f.Prompts.Messages.clear();
        f.Prompts.Answers << QString::fromStdString(folder);
        gallery.ReplaceFromFolderClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY2(f.MessageTexts()[0].contains("0017.png → P 0001 (N/P 0010)"), qPrintable(f.MessageTexts()[0]));
        QVERIFY(f.RowIsRed(0) && f.RowIsRed(1) && f.RowIsRed(4));
        QCOMPARE(f.Cell(1, 3), QString("40"));
        // One undo takes both replacements back; the flag's edit is the next step.
        w.UndoClick();
        QVERIFY(!f.RowIsRed(0) && !f.RowIsRed(1));
        QCOMPARE(f.Cell(1, 3), QString("24"));
        QVERIFY(f.RowIsRed(4));
        w.UndoClick();
        QVERIFY(!f.RowIsRed(4));
        w.RedoClick();
        w.RedoClick();
        QCOMPARE(f.Cell(1, 3), QString("40"));
    }

    void ThumbnailOfReplacedBytesNeverShowsTheOldPicture() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        TGalleryModel& model = GalleryOf(w).Model(); // made, not shown: thumbnails are asked for below only
        // The decode of row 0's old bytes is held until the replacement's decode has been asked for, and lands
        // first; the new one waits for it.
        const uint8_t* oldBytes = w.State().Resources[0].Bytes.data();
        std::atomic<int> phase{0}; // 0: hold every decode; 1: the old one goes; 2: the new one goes
        model.Thumbnailer().BeforeDecode = [&](const TThumbnailer::TJob& job) {
            const int until = job.Bytes.data() == oldBytes ? 1 : 2;
            while (phase.load() < until) QThread::msleep(1);
        };
        model.index(0).data(Qt::DecorationRole); // asks for the old bytes
        f.SelectRow(0);
        f.Prompts.Answers << f.Picture("gif89a_transparent_40x30.gif");
        w.ReplaceResourceClick();
        QCOMPARE(f.MessageTexts(), QStringList());
        model.index(0).data(Qt::DecorationRole); // asks for the new bytes
        phase = 1;
        QTest::qWait(200); // the old picture arrives
        phase = 2;
        QTRY_VERIFY(!model.Thumbnailer().Busy());
        QTest::qWait(50);
        QTRY_COMPARE(model.index(0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(40, 30));
        model.Thumbnailer().BeforeDecode = {};
    }

    void SatelliteMessagesAndSelection() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        // Find's message opens over the inspector.
        auto* inspector = w.findChild<TInspector*>();
        inspector->show();
        inspector->FindKind->setCurrentIndex(1);
        inspector->FindText->setText("no such text anywhere");
        inspector->FindClick(true);
        QCOMPARE(f.MessageTexts(), QStringList{"Not found."});
        QCOMPARE(f.Prompts.Messages[0].Over, static_cast<QWidget*>(inspector));
        // The inspector names a row as the list does.
        f.SelectRow(2);
        QVERIFY2(inspector->Fields->text().contains("P 0003 (N/P ABCDEF)"), qPrintable(inspector->Fields->text()));
        // After a filter the selected thumbnail keeps its highlight.
        w.findChild<QAction*>("ShowGallery")->trigger();
        TGallery& gallery = GalleryOf(w);
        QVERIFY(gallery.View->selectionModel()->isSelected(gallery.IndexOf(2)));
        gallery.FilterEdit->setText("ABC");
        QVERIFY(gallery.View->selectionModel()->isSelected(gallery.IndexOf(2)));
        gallery.KindBox->setCurrentIndex(gallery.KindBox->findData(3));
        QVERIFY(gallery.View->selectionModel()->isSelected(gallery.IndexOf(2)));
    }
};

QTEST_MAIN(THistoryTest)
#include "history_test.moc"
