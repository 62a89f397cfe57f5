// The long commands run on the window's worker: while one runs, every edit is refused and changes nothing;
// closing the window or opening another file meanwhile stops it (a save is written to its end) and no result of
// a state gone by is taken; a result taken is the one the command made at once gives, and undo takes it back.
#include <QAction>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/edit/document.hpp"
#include "fixture.hpp"
#include "ui/window/satellites.hpp"
#include "ui/inspector/inspector.hpp"
#include "ui/common/jobs.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

const QString BusyText = QStringLiteral("Another command is still running.");

// Holds every job at its start until let go or stopped.
struct THold {
    std::atomic<bool> Release{false};
    std::atomic<bool> Held{false};
    std::atomic<bool> SawStop{false};

    void Install(TfrmMain& window) {
        window.Jobs().StartHook = [this](const std::atomic<bool>& stop) {
            Held = true;
            while (!Release && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            SawStop = stop.load();
        };
    }
};

// An ANIM .bin of other resources than the sample's, and the import of it started (and held) in the window.
void StartAnimImport(TWindowFixture& f, THold& hold) {
    std::vector<TAnimEntry> other = SampleEntries();
    other.pop_back();
    hold.Install(*f.Window);
    f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
    f.Prompts.Choices << TSaveChoice::Discard;
    f.Prompts.Answers << QString::fromStdString(f.Dir.Write("other.bin", AnimChunk(other)));
    f.Window->ImportfromBinaryClick();
    f.Window->Jobs().StartHook = nullptr; // the jobs after this one run freely
    QTRY_VERIFY_WITH_TIMEOUT(hold.Held, 10000);
    f.Prompts.Messages.clear();
}

// The sample listed, with the data flag of `row` set: one edit not yet saved.
TfrmMain& ListWithAFlag(TWindowFixture& f, int row) {
    f.OpenAnimList();
    f.SelectRow(row);
    f.Window->ChangeDataClick();
    return *f.Window;
}

// What the window is told while a job runs.
void CloseOrOpenRows() {
    QTest::addColumn<bool>("close");
    QTest::newRow("window closed") << true;
    QTest::newRow("another file opened") << false;
}

} // namespace

class TJobsTest : public QObject {
    Q_OBJECT
private slots:
    // Each edit of each window, tried while an import runs: a clear refusal, nothing changed; the edit actions
    // are disabled meanwhile. Once the import ends it is taken, and the window takes edits again.
    void EditsAreRefusedWhileAJobRuns() {
        TWindowFixture f;
        TfrmMain& w = ListWithAFlag(f, 1);
        TGallery& gallery = GalleryOf(w);
        // A second edit taken back: both undo and redo have something to do, so only the job disables them.
        f.SelectRow(2);
        w.ChangeDataClick();
        w.UndoClick();
        QVERIFY(w.KeyUndo->isEnabled() && w.KeyRedo->isEnabled());
        const TBytes image = AssembleImage(w.State());
        THold hold;
        StartAnimImport(f, hold);
        QVERIFY(w.Busy() && w.Session().Busy());
        for (QAction* edit : {w.Save, w.SavePPM1, w.KeySave, w.KeyUndo, w.KeyRedo, w.ReplaceResource, w.ChangeData,
                              w.ImportfromBinary, w.SaveAllResource})
            QVERIFY(!edit->isEnabled());
        auto* inspector = w.findChild<TInspector*>();
        QVERIFY(!inspector->ImportButton->isEnabled() && !gallery.ReplaceFromFolderButton->isEnabled());

        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        w.ListView->selectRow(1);
        const qsizetype dialogs = f.Prompts.Requests.size();
        w.ChangeDataClick();
        w.UndoClick();
        w.RedoClick();
        w.ReplaceSelectedResource(f.Picture("png_rgb_64x64.png"));
        w.SaveClick();
        w.PictClick();
        w.ImportfromBinaryClick();
        // The gallery's own edits: a drop on an item, and its folder replacement.
        gallery.DropFile(1, f.Picture("png_rgb_64x64.png"));
        gallery.ReplaceFromFolderClick();
        w.SaveAllResourceClick();
        QCOMPARE(f.MessageTexts(), QStringList(10, BusyText));
        // The keys of undo and redo do nothing at all meanwhile.
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.MessageTexts().size(), 10);
        QCOMPARE(f.Prompts.Requests.size(), dialogs); // no dialog was opened for a refused command
        QCOMPARE(AssembleImage(w.State()), image);
        QCOMPARE(w.Session().HistorySize(), size_t{2});
        QVERIFY(w.Session().CanRedo());
        QVERIFY(w.Session().Modified());

        hold.Release = true;
        w.WaitForJobs();
        QVERIFY(!w.Busy() && !w.Session().Busy());
        QVERIFY(w.Save->isEnabled() && w.KeyUndo->isEnabled() && inspector->ImportButton->isEnabled());
        QCOMPARE(w.Session().HistorySize(), size_t{2});
        QCOMPARE(w.ResourceModel().rowCount(), static_cast<int>(SampleEntries().size()) - 1);
        QVERIFY(AssembleImage(w.State()) != image);
        // The same key now takes the import back.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(AssembleImage(w.State()), image);
    }

    // The import made on the worker leaves the bytes and the history the command made at once leaves; undo
    // restores the bytes exactly, redo brings the import back.
    void AWorkerMadeImportIsTheImportMadeAtOnce() {
        TWindowFixture f;
        TfrmMain& w = ListWithAFlag(f, 2);
        const TBytes before = AssembleImage(w.State());
        const std::string bin = f.Dir.Write("more.bin", AnimChunk(SampleEntries(), {}, {SubSection("XTRA", Text("x"))}));

        TSession atOnce;
        atOnce.Open(w.State().LoadedPPM.FileName);
        atOnce.List();
        atOnce.SetFlag(2, 0);
        QCOMPARE(atOnce.ImportAnim(1, bin), TOutcome::Done);

        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        f.Prompts.Choices << TSaveChoice::Discard;
        f.Prompts.Answers << QString::fromStdString(bin);
        w.ImportfromBinaryClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        const TBytes imported = AssembleImage(w.State());
        QCOMPARE(imported, AssembleImage(atOnce.State()));
        QCOMPARE(w.Session().HistorySize(), atOnce.HistorySize());
        QCOMPARE(w.Session().Modified(), atOnce.Modified());
        QCOMPARE(w.ResourceModel().rowCount(), static_cast<int>(atOnce.State().Resources.size()));

        w.UndoClick();
        QCOMPARE(AssembleImage(w.State()), before);
        QCOMPARE(f.Cell(2, 9), QString("00000000"));
        w.RedoClick();
        QCOMPARE(AssembleImage(w.State()), imported);
    }

    // Closing, quitting, opening another file or dropping one while an import runs, with no other edit pending:
    // the import counts as pending work, so "Save changes?" comes. Cancel: the window stays and the import is
    // taken when it ends. Discard: nothing of it, the window closes or the file opens. Save: the import ends, and
    // the file written holds it.
    void AnImportRunningIsAskedAbout_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("choice"); // a TSaveChoice
        for (const char* how : {"close", "quit", "open", "drop"}) {
            QTest::newRow(qPrintable(QString("%1, Cancel").arg(how))) << QString(how) << int(TSaveChoice::Cancel);
            QTest::newRow(qPrintable(QString("%1, Discard").arg(how))) << QString(how) << int(TSaveChoice::Discard);
            QTest::newRow(qPrintable(QString("%1, Save").arg(how))) << QString(how) << int(TSaveChoice::Save);
        }
    }
    void AnImportRunningIsAskedAbout() {
        QFETCH(QString, how);
        QFETCH(int, choice);
        const auto answer = static_cast<TSaveChoice>(choice);
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const TBytes image = AssembleImage(w.State());
        const QString second = QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile({SampleEntries()[1]})));
        const std::string saved = f.Dir.File("saved.ppm");
        THold hold;
        StartAnimImport(f, hold);
        QVERIFY(!w.Session().Modified());
        f.Prompts.Choices = {answer};
        if (answer == TSaveChoice::Save) {
            f.Prompts.Answers << QString::fromStdString(saved);
            // Let go: the answer waits for it to end.
            hold.Release = true;
        }
        if (how == "open") f.Prompts.Answers << second;
        if (how == "close") {
            w.close();
        } else if (how == "quit") {
            w.KeyQuit->trigger();
        } else if (how == "open") {
            w.OpenClick();
        } else {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(second)});
            // Dropped on the tree, as a user drops a file on the window.
            const QPoint at = w.PPMTree->mapTo(&w, QPoint(5, w.PPMTree->height() - 5));
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(&w, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(&w, &move);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(&w, &drop);
        }
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        const bool closing = how == "close" || how == "quit";
        if (answer == TSaveChoice::Cancel) {
            QVERIFY(w.isVisible());
            QVERIFY(w.Busy() && w.Session().Busy());
            hold.Release = true;
            w.WaitForJobs();
            QCOMPARE(w.Session().HistorySize(), size_t{1});
            QVERIFY(w.Session().Modified());
            QCOMPARE(w.ResourceModel().rowCount(), static_cast<int>(SampleEntries().size()) - 1);
            QVERIFY(AssembleImage(w.State()) != image);
            return;
        }
        if (closing) {
            QVERIFY(!w.isVisible());
        } else {
            w.WaitForOpen();
            QCOMPARE(w.State().LoadedPPM.FileName, second.toStdString());
        }
        QVERIFY(!w.Busy() && !w.Session().Busy());
        // A result posted by the stopped worker, if any, is dropped.
        QTest::qWait(20);
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        if (answer == TSaveChoice::Discard) {
            QVERIFY(hold.SawStop);
            QVERIFY(!std::filesystem::exists(saved));
            if (closing) QCOMPARE(AssembleImage(w.State()), image);
            QCOMPARE(w.Session().HistorySize(), size_t{0});
            return;
        }
        TState reread;
        QCOMPARE(Open(reread, saved), TOutcome::Done);
        QCOMPARE(BuildResourceList(reread).Outcome, TOutcome::Done);
        QCOMPARE(reread.Resources.size(), SampleEntries().size() - 1);
    }

    // A job whose worker has ended but whose result the interface thread has not taken yet, stopped then: the
    // result is not taken, and the end the worker posted is ignored.
    void AJobStoppedAfterItsWorkerEndedIsNotTaken() {
        TJobRunner runner;
        std::atomic<bool> worked{false};
        int finished = 0;
        bool stopped = false;
        runner.Start([&](TJobRunner::TJob&) { worked = true; },
                     [&](std::exception_ptr, bool wasStopped) {
                         ++finished;
                         stopped = wasStopped;
                     });
        while (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // No events are handled meanwhile: the worker's end waits in the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runner.Stop();
        QCOMPARE(finished, 1);
        QVERIFY(stopped);
        QTest::qWait(20);
        QCOMPARE(finished, 1);

        // The same in the window: the import's worker has ended when the close is answered Discard.
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const TBytes image = AssembleImage(w.State());
        // Started with no event handled after it, so that nothing can deliver its result before the close.
        f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
        std::vector<TAnimEntry> other = SampleEntries();
        other.pop_back();
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("other.bin", AnimChunk(other)));
        w.ImportfromBinaryClick();
        QVERIFY(w.Busy());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.Prompts.Choices = {TSaveChoice::Discard};
        w.close();
        QCOMPARE(f.MessageTexts(), QStringList{"Save changes?"});
        QTest::qWait(20);
        QCOMPARE(w.Session().HistorySize(), size_t{0});
        QCOMPARE(AssembleImage(w.State()), image);
    }

    // Save all runs on the worker with the progress bar: edits are refused meanwhile, the files are written when
    // it ends; closing while it runs stops it without a question (it changes nothing of the file).
    void SaveAllRunsOnTheWorker() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(0);
        THold hold;
        hold.Install(w);
        w.SaveAllResourceClick();
        QTRY_VERIFY_WITH_TIMEOUT(hold.Held, 10000);
        QVERIFY(w.Busy() && w.Session().Busy());
        QVERIFY(!w.ProgressBar->isHidden());
        QVERIFY(!w.ChangeData->isEnabled() && !w.SaveAllResource->isEnabled());
        w.ChangeDataClick();
        w.SaveAllResourceClick();
        QCOMPARE(f.MessageTexts(), QStringList(2, BusyText));
        f.Prompts.Messages.clear();
        hold.Release = true;
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY(f.MessageTexts()[0].startsWith("All Resource Save in:"));
        const std::string folder = w.WorkDirs().Anim;
        for (size_t r = 0; r < w.State().Resources.size(); ++r)
            QVERIFY(std::filesystem::exists(folder + "/" + ResourceFileName(w.State().Resources[r], true)));
        size_t files = 0;
        for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(folder)) ++files;
        QCOMPARE(files, SampleEntries().size() + 1); // and the manifest
        QVERIFY(w.ChangeData->isEnabled() && w.ProgressBar->isHidden());

        f.Prompts.Messages.clear();
        hold.Held = false;
        hold.Release = false;
        w.SaveAllResourceClick();
        QTRY_VERIFY_WITH_TIMEOUT(hold.Held, 10000);
        w.close();
        QVERIFY(!w.isVisible());
        QVERIFY(hold.SawStop);
        QVERIFY(!w.Busy() && !w.Session().Busy());
        QCOMPARE(f.MessageTexts(), QStringList());
    }

    // A save running when the window closes or another file is opened is written to its end, whole, and taken:
    // nothing is asked about edits that it saved.
    void ASaveRunningIsWrittenWhole_data() { CloseOrOpenRows(); }
    void ASaveRunningIsWrittenWhole() {
        QFETCH(bool, close);
        TWindowFixture f;
        TfrmMain& w = ListWithAFlag(f, 1);
        // The rebuild before the dialog, then the write after it. The write waits a moment at its start, long
        // enough to be running when the window is told; a stop does not cut it short.
        std::atomic<int> started{0};
        w.Jobs().StartHook = [&](const std::atomic<bool>&) {
            if (++started == 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        const std::string saved = f.Dir.File("saved.ppm");
        f.Prompts.Answers << QString::fromStdString(saved);
        w.SaveClick();
        QTRY_VERIFY_WITH_TIMEOUT(started == 2 && w.Busy(), 10000);
        w.Jobs().StartHook = nullptr;
        QVERIFY(!std::filesystem::exists(saved));
        if (close) {
            w.close();
        } else {
            w.OpenFile(QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile({SampleEntries()[1]}))));
            w.WaitForOpen();
        }
        QCOMPARE(f.MessageTexts(), QStringList()); // not asked: the edits were saved
        TState reread;
        QCOMPARE(Open(reread, saved), TOutcome::Done);
        QCOMPARE(BuildResourceList(reread).Outcome, TOutcome::Done);
        QCOMPARE(reread.Resources.DataFlag(1), uint32_t{0});
    }

    // A save that cannot write its file says so, writes nothing and leaves the file modified.
    void AFailedSaveLeavesTheFileModified() {
        TWindowFixture f;
        TfrmMain& w = ListWithAFlag(f, 1);
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("no such folder/saved.ppm"));
        w.SaveClick();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY(f.MessageTexts()[0].endsWith("."));
        QVERIFY(w.Session().Modified());
        QVERIFY(!std::filesystem::exists(f.Dir.File("no such folder")));
        QVERIFY(!w.Busy() && w.Save->isEnabled());
    }
};

QTEST_MAIN(TJobsTest)
#include "jobs_test.moc"
