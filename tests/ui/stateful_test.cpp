// Random user sequences across the main window, the gallery and the inspector, with closing, quitting and opening
// another file while an edit runs on the worker, answered Cancel, Discard or Save at random. After every step each
// view must agree with the session; "modified" is never false while Save would write other bytes than the file last
// opened or saved; and what Save writes, opened again in a session of its own, is exactly what a model session
// given the same edits holds: no edit done, or running when the user did not give it up, is ever lost. Seeds: TESSARO_STATEFUL_SEED (one seed) and TESSARO_STATEFUL_STEPS replay or lengthen a run;
// TESSARO_STATEFUL_SEEDS runs more seeds.
#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "fixture.hpp"
#include "ui/window/satellites.hpp"
#include "ui/common/jobs.hpp"
#include "ui/inspector/inspector.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

uint64_t EnvNumber(const char* name, uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

class TRun {
public:
    TRun(uint64_t seed) : Random_(seed) {
        F.OpenSample();
        Opened_ = ReadFile(F.Dir.File("sample.ppm"));
        Model_.Open(F.Dir.File("sample.ppm"));
        Other_ = QString::fromStdString(F.Dir.Write("other.ppm", SampleFlashFile({SampleEntries()[1], SampleEntries()[0]})));
        W().findChild<QAction*>("ShowGallery")->trigger();
        Inspector_ = W().findChild<TInspector*>();
        Inspector_->show();
        F.Prompts.Choices.clear();
    }
    TfrmMain& W() { return *F.Window; }

    void Step(uint64_t step) {
        const int action = Pick(13);
        Trace_ = QStringLiteral("step %1 action %2").arg(step).arg(action);
        const size_t rows = W().State().Resources.size();
        switch (action) {
        case 0: { // open another file, or the first again, saving nothing
            const QString path = Pick(2) ? Other_ : QString::fromStdString(F.Dir.File("sample.ppm"));
            F.Prompts.Choices << TSaveChoice::Discard;
            F.Prompts.Answers << path;
            W().OpenClick();
            W().WaitForOpen();
            F.Prompts.Choices.clear();
            Opened_ = ReadFile(W().State().LoadedPPM.FileName);
            Model_.Open(path.toStdString());
            break;
        }
        case 1: // list
            if (QTreeWidgetItem* anim = F.Node("ANIM")) {
                W().PPMTree->setCurrentItem(anim);
                W().PictClick();
                W().WaitForJobs();
                Model_.List();
            }
            break;
        case 2:
            if (rows) F.SelectRow(Pick(static_cast<int>(rows)));
            break;
        case 3: { // replace
            static const char* pictures[] = {"gif89a_transparent_40x30.gif", "png_rgba_48x48.png", "jpeg_grey_40x40.jpg"};
            const QString picture = F.Picture(pictures[Pick(3)]);
            F.Prompts.Answers << picture;
            const int row = ResourceRow();
            W().ReplaceResourceClick();
            if (row >= 0) Model_.Replace(static_cast<size_t>(row), picture.toStdString());
            break;
        }
        case 4: {
            const int row = ResourceRow();
            const uint32_t value = W().ChangeData->isChecked() ? 0u : 1u;
            W().ChangeDataClick();
            if (row >= 0) Model_.SetFlag(static_cast<size_t>(row), value);
            break;
        }
        case 5:
        case 6:
        case 7:
            if (const auto model = StartEdit(action - 5)) {
                W().WaitForJobs();
                model();
            }
            break;
        case 8:
        case 9:
            W().UndoClick();
            Model_.Undo();
            break;
        case 10:
            W().RedoClick();
            Model_.Redo();
            break;
        case 11: { // save
            const std::string path = F.Dir.File("saved" + std::to_string(step) + ".ppm");
            F.Prompts.Answers << QString::fromStdString(path);
            W().SaveClick();
            W().WaitForJobs();
            if (std::filesystem::exists(path)) {
                Opened_ = ReadFile(path);
                Model_.Save(F.Dir.File("model.ppm"));
            }
            break;
        }
        case 12:
            CloseOrOpenDuringAnEdit(step);
            break;
        }
        F.Prompts.Answers.clear();
        F.Prompts.Messages.clear();
        F.SettlePreview();
        Check();
    }

    // One of the edits that run on the worker (0: ANIM import, 1: node import in the inspector, 2: folder
    // replacement in the gallery), started in the window; returns the same edit for the model, or nothing when
    // the window started none.
    std::function<void()> StartEdit(int which) {
        switch (which) {
        case 0: {
            QTreeWidgetItem* anim = F.Node("ANIM");
            if (!anim) return {};
            W().PPMTree->setCurrentItem(F.Node("ANIM"));
            const size_t chunk = static_cast<size_t>(W().PPMTree->topLevelItem(0)->indexOfChild(anim));
            std::vector<TAnimEntry> entries = SampleEntries();
            entries.resize(static_cast<size_t>(2 + Pick(3)));
            std::vector<TBytes> after;
            if (Pick(2)) after.push_back(SubSection("XTRA", Text("more")));
            const std::string bin = F.Dir.Write("anim.bin", AnimChunk(entries, {}, after));
            // The import's own question about the edits pending: it does not drop them.
            F.Prompts.Choices << TSaveChoice::Discard;
            F.Prompts.Answers << QString::fromStdString(bin);
            W().ImportfromBinaryClick();
            F.Prompts.Choices.clear();
            if (!W().Session().Busy()) return {};
            return [this, chunk, bin] { Model_.ImportAnim(chunk, bin); };
        }
        case 1: { // TEXT's first sub-section
            if (!W().State().IsOpen()) return {};
            const TNodeAddress node{0, size_t{0}};
            W().Selection().SetNode(TTreeSelection::Of(node));
            const std::string bin = F.Dir.Write("sub.bin", TBytes(static_cast<size_t>(1 + Pick(40)), 7));
            F.Prompts.Answers << QString::fromStdString(bin);
            Inspector_->ImportClick();
            if (QTreeWidgetItem* anim = F.Node("ANIM")) W().PPMTree->setCurrentItem(anim);
            if (!W().Session().Busy()) return {};
            return [this, node, bin] { Model_.ImportNode(node, bin); };
        }
        default: {
            const size_t rows = W().State().Resources.size();
            if (!W().Session().Listed() || rows == 0) return {};
            // The files the replacement reads: the set written, then one of them changed.
            const auto hook = std::move(W().Jobs().StartHook);
            W().Jobs().StartHook = nullptr;
            W().SaveAllResourceClick();
            W().WaitForJobs();
            W().Jobs().StartHook = hook;
            const std::string folder = W().WorkDirs().Anim;
            const size_t row = static_cast<size_t>(Pick(static_cast<int>(rows)));
            const std::string name = ResourceFileName(W().State().Resources[row], true);
            std::filesystem::remove(folder + "/" + name);
            F.Dir.Write(folder.substr(F.Dir.Path().size() + 1) + "/" + name.substr(0, 4) + ".gif",
                        DataFile("gif87a_32x24.gif"));
            GalleryOf(W()).SkipUnknownBox->setChecked(true);
            F.Prompts.Answers << QString::fromStdString(folder);
            GalleryOf(W()).ReplaceFromFolderClick();
            if (!W().Session().Busy()) return {};
            return [this, folder] {
                try {
                    Model_.ApplyFolder(PlanFolderReplace(Model_.State(), folder));
                } catch (const TFailure&) {
                    // The window says why, and changes nothing either.
                }
            };
        }
        }
    }

    // An edit held on the worker; then the window closed, quit or told to open another file, and "Save changes?"
    // answered at random. Cancel: the edit goes on and is taken. Discard: nothing of it. Save: it ends, is taken,
    // and the file written holds exactly the model's edits.
    void CloseOrOpenDuringAnEdit(uint64_t step) {
        auto release = std::make_shared<std::atomic<bool>>(false);
        W().Jobs().StartHook = [release](const std::atomic<bool>& stop) {
            while (!*release && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // Let go however the step ends, a failed check included, so that the run never waits for it.
        struct TLetGo {
            TfrmMain& Window;
            std::atomic<bool>& Release;
            ~TLetGo() {
                Release = true;
                Window.Jobs().StartHook = nullptr;
            }
        } letGo{W(), *release};
        const std::function<void()> model = StartEdit(Pick(3));
        F.Prompts.Answers.clear();
        F.Prompts.Messages.clear();
        if (!model) return;
        const int how = Pick(3); // close, quit, open
        const auto answer = static_cast<TSaveChoice>(Pick(3));
        Trace_ += QStringLiteral(" how %1 answer %2").arg(how).arg(static_cast<int>(answer));
        const QString next = Pick(2) ? Other_ : QString::fromStdString(F.Dir.File("sample.ppm"));
        const std::string saved = F.Dir.File("asked" + std::to_string(step) + ".ppm");
        F.Prompts.Choices = {answer};
        if (answer != TSaveChoice::Discard) model(); // the model's edits: the running one is not given up
        if (answer == TSaveChoice::Save) {
            // Asked for a name only when something is left to save once the edit has ended.
            if (Model_.Modified()) F.Prompts.Answers << QString::fromStdString(saved);
            *release = true;
        }
        if (how == 2) F.Prompts.Answers << next;
        if (how == 0)
            W().close();
        else if (how == 1)
            W().KeyQuit->trigger();
        else
            W().OpenClick();
        QVERIFY2(F.MessageTexts().value(0) == "Save changes?", qPrintable(Trace_));
        if (answer == TSaveChoice::Cancel) {
            QVERIFY2(W().isVisible() && W().Session().Busy(), qPrintable(Trace_));
            *release = true;
            W().WaitForJobs();
        } else if (answer == TSaveChoice::Save) {
            QVERIFY2(std::filesystem::exists(saved) == Model_.Modified(), qPrintable(Trace_));
            if (Model_.Modified()) {
                const std::string modelSaved = F.Dir.File("model.ppm");
                QVERIFY2(Model_.Save(modelSaved).Outcome == TOutcome::Done, qPrintable(Trace_));
                QVERIFY2(ReadFile(saved) == ReadFile(modelSaved), qPrintable(Trace_));
                Opened_ = ReadFile(saved);
            }
        }
        // The open that follows runs freely.
        *release = true;
        W().Jobs().StartHook = nullptr;
        if (answer == TSaveChoice::Cancel) return;
        if (how == 2) {
            W().WaitForOpen();
            Model_.Open(next.toStdString());
            Opened_ = ReadFile(next.toStdString());
        } else {
            // Closed: shown again, the session as the answer left it.
            QVERIFY2(!W().isVisible() && !W().Busy(), qPrintable(Trace_));
            W().show();
            W().findChild<QAction*>("ShowGallery")->trigger();
            Inspector_->show();
        }
    }

    // The row a resource command of the main window works on, or -1 when it does nothing.
    int ResourceRow() {
        const QList<QTreeWidgetItem*> nodes = W().PPMTree->selectedItems();
        if (nodes.isEmpty() || nodes.front()->text(0) != "ANIM" || FindChunk(W().State(), "ANIM") < 0) return -1;
        return W().SelectedRow();
    }

    // Every view against the session.
    void Check() {
        const TState& state = W().State();
        const TSession& session = W().Session();
        const int rows = session.Listed() ? static_cast<int>(state.Resources.size()) : 0;
        QVERIFY2(W().ResourceModel().rowCount() == rows, qPrintable(Trace_));
        const bool animSelected = W().PPMTree->currentItem() && W().PPMTree->currentItem()->text(0) == "ANIM";
        for (int r = 0; r < rows; ++r) {
            const auto cells = ResourceRowTexts(state, static_cast<size_t>(r));
            for (int c = 0; c < 10; ++c)
                QVERIFY2(F.Cell(r, c) == QString::fromLatin1(cells[static_cast<size_t>(c)]), qPrintable(Trace_));
            if (animSelected) QVERIFY2(F.RowIsRed(r) == state.Resources.Changed(static_cast<size_t>(r)), qPrintable(Trace_));
        }
        // The tree: every chunk's node and its sub-sections.
        QTreeWidgetItem* root = W().PPMTree->topLevelItem(0);
        QVERIFY2((root != nullptr) == state.IsOpen(), qPrintable(Trace_));
        if (root) {
            QCOMPARE(root->childCount(), static_cast<int>(state.SectionTable.size()));
            std::vector<int> seen(state.SectionTable.size(), 0);
            for (size_t s = 0; s < state.SubSections.size(); ++s) {
                const auto k = static_cast<size_t>(state.SubSections[s].Section);
                QTreeWidgetItem* node = root->child(static_cast<int>(k))->child(seen[k]++);
                QVERIFY2(node && node->text(0) == ImageText(SubSectionNodeText(state, s)), qPrintable(Trace_));
            }
            for (size_t k = 0; k < seen.size(); ++k)
                QVERIFY2(root->child(static_cast<int>(k))->childCount() == seen[k], qPrintable(Trace_));
            QVERIFY2(W().PanelText(4) == QString::fromLatin1(FreeText(state.LoadedPPM.FreeBytes)), qPrintable(Trace_));
        }
        // The gallery: its items and captions, and the selected row's thumbnail made of the bytes it holds.
        TGalleryModel& gallery = GalleryOf(W()).Model();
        QVERIFY2(gallery.rowCount() == rows, qPrintable(Trace_));
        for (int r = 0; r < rows; ++r) {
            const TResource res = state.Resources[static_cast<size_t>(r)];
            const QString caption = QStringLiteral("%1\n%2 %3").arg(QString::fromLatin1(HexText(ResourceNumber(res.Ident), 4)),
                                                                   QString::fromLatin1(KindExtension(res.Kind)),
                                                                   QString::number(res.Bytes.size()));
            QVERIFY2(gallery.index(r).data(Qt::DisplayRole).toString() == caption, qPrintable(Trace_));
        }
        const int selected = W().SelectedRow();
        if (selected >= 0 && selected < rows) {
            const TResource res = state.Resources[static_cast<size_t>(selected)];
            if (PictureFormatOfKind(res.Kind) && res.X > 0 && res.X <= 64 && res.Y <= 64) {
                gallery.index(selected).data(Qt::DecorationRole);
                QTRY_VERIFY(!gallery.Thumbnailer().Busy());
                QCoreApplication::processEvents();
                const QPixmap thumb = gallery.index(selected).data(Qt::DecorationRole).value<QPixmap>();
                QVERIFY2(thumb.size() == QSize(res.X, res.Y), qPrintable(Trace_));
            }
        }
        // The inspector shows the node every window has selected.
        const TTreeSelection& node = W().Selection().Node();
        if (Inspector_->Node())
            QVERIFY2(node.Kind == TTreeSelection::TKind::Node && *Inspector_->Node() == node.Node, qPrintable(Trace_));
        // Not modified: Save would write the file last opened or saved.
        if (state.IsOpen() && !session.Modified()) {
            TState copy = state;
            const std::string probe = F.Dir.File("probe.ppm");
            QVERIFY(Save(copy, probe).Outcome == TOutcome::Done);
            QVERIFY2(ReadFile(probe) == Opened_, qPrintable(Trace_));
        }
        // Every edit done and not given up is there: Save (of a copy, the window left alone) writes what the model
        // writes, and that file opens again to the model's resources.
        QVERIFY2(state.IsOpen() == Model_.State().IsOpen(), qPrintable(Trace_));
        QVERIFY2(session.Modified() == Model_.Modified(), qPrintable(Trace_));
        if (state.IsOpen()) {
            TState copy = state;
            TState modelCopy = Model_.State();
            const std::string probe = F.Dir.File("probe.ppm");
            const std::string modelProbe = F.Dir.File("model-probe.ppm");
            const TOutcome outcome = Save(copy, probe).Outcome;
            QVERIFY2(outcome == Save(modelCopy, modelProbe).Outcome, qPrintable(Trace_));
            if (outcome == TOutcome::Done) {
                QVERIFY2(ReadFile(probe) == ReadFile(modelProbe), qPrintable(Trace_));
                TSession reopened;
                QVERIFY2(reopened.Open(probe) == TOutcome::Done, qPrintable(Trace_));
                if (Model_.Listed() && FindChunk(reopened.State(), "ANIM") >= 0) {
                    reopened.List();
                    const TResourceTable& mine = Model_.State().Resources;
                    const TResourceTable& read = reopened.State().Resources;
                    QVERIFY2(read.size() == mine.size(), qPrintable(Trace_));
                    for (size_t r = 0; r < read.size() && r < mine.size(); ++r) {
                        const TByteView a = read.BytesOf(r), b = mine.BytesOf(r);
                        QVERIFY2(read.Ident(r) == mine.Ident(r) && read.DataFlag(r) == mine.DataFlag(r) &&
                                     std::equal(a.begin(), a.end(), b.begin(), b.end()),
                                 qPrintable(Trace_));
                    }
                }
            }
        }
    }

private:
    int Pick(int n) { return static_cast<int>(Random_() % static_cast<uint64_t>(n)); }

    TWindowFixture F;
    TSession Model_; // the same edits, made at once in the core
    std::mt19937_64 Random_;
    TBytes Opened_;
    QString Other_;
    TInspector* Inspector_ = nullptr;
    QString Trace_;
};

} // namespace

class TStatefulTest : public QObject {
    Q_OBJECT
private slots:
    void RandomSequencesKeepEveryViewInStep() {
        const uint64_t steps = EnvNumber("TESSARO_STATEFUL_STEPS", 30);
        // TESSARO_STATEFUL_SEEDS=n runs seeds 1..n (the longer run under the sanitizers).
        std::vector<uint64_t> seeds;
        for (uint64_t seed = 1; seed <= EnvNumber("TESSARO_STATEFUL_SEEDS", 3); ++seed) seeds.push_back(seed);
        if (std::getenv("TESSARO_STATEFUL_SEED")) seeds = {EnvNumber("TESSARO_STATEFUL_SEED", 1)};
        for (const uint64_t seed : seeds) {
            qInfo("seed %llu, %llu steps", static_cast<unsigned long long>(seed), static_cast<unsigned long long>(steps));
            TRun run(seed);
            for (uint64_t step = 0; step < steps; ++step) {
                run.Step(step);
                if (QTest::currentTestFailed()) {
                    qWarning("replay with TESSARO_STATEFUL_SEED=%llu TESSARO_STATEFUL_STEPS=%llu",
                             static_cast<unsigned long long>(seed), static_cast<unsigned long long>(step + 1));
                    return;
                }
            }
        }
    }
};

QTEST_MAIN(TStatefulTest)
#include "stateful_test.moc"
