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
