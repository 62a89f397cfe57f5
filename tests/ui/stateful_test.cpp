// Random user sequences across the main window, the gallery and the inspector. After every step each view must
// agree with the session, and "modified" is never false while Save would write other bytes than the file last
// opened or saved. Seeds: TESSARO_STATEFUL_SEED (one seed) and TESSARO_STATEFUL_STEPS replay or lengthen a run;
// TESSARO_STATEFUL_SEEDS runs more seeds.
#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include <cstdlib>
#include <random>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "fixture.hpp"
#include "ui/window/satellites.hpp"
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
        Other_ = QString::fromStdString(F.Dir.Write("other.ppm", SampleFlashFile({SampleEntries()[1], SampleEntries()[0]})));
        W().findChild<QAction*>("ShowGallery")->trigger();
        Inspector_ = W().findChild<TInspector*>();
        Inspector_->show();
        F.Prompts.Choices.clear();
    }
    TfrmMain& W() { return *F.Window; }

    void Step(uint64_t step) {
        const int action = Pick(12);
        Trace_ = QStringLiteral("step %1 action %2").arg(step).arg(action);
        const size_t rows = W().State().Resources.size();
        switch (action) {
        case 0: // open another file, or the first again, saving nothing
            F.Prompts.Choices << TSaveChoice::Discard;
            F.Prompts.Answers << (Pick(2) ? Other_ : QString::fromStdString(F.Dir.File("sample.ppm")));
            W().OpenClick();
            W().WaitForOpen();
            F.Prompts.Choices.clear();
            Opened_ = ReadFile(W().State().LoadedPPM.FileName);
            break;
        case 1: // list
            if (QTreeWidgetItem* anim = F.Node("ANIM")) {
                W().PPMTree->setCurrentItem(anim);
                W().PictClick();
                W().WaitForJobs();
            }
            break;
        case 2:
            if (rows) F.SelectRow(Pick(static_cast<int>(rows)));
            break;
        case 3: { // replace
            static const char* pictures[] = {"gif89a_transparent_40x30.gif", "png_rgba_48x48.png", "jpeg_grey_40x40.jpg"};
            F.Prompts.Answers << F.Picture(pictures[Pick(3)]);
            W().ReplaceResourceClick();
            break;
        }
        case 4:
            W().ChangeDataClick();
            break;
        case 5: { // ANIM import
            if (QTreeWidgetItem* anim = F.Node("ANIM")) W().PPMTree->setCurrentItem(anim);
            std::vector<TAnimEntry> entries = SampleEntries();
            entries.resize(static_cast<size_t>(2 + Pick(3)));
            std::vector<TBytes> after;
            if (Pick(2)) after.push_back(SubSection("XTRA", Text("more")));
            F.Prompts.Choices << TSaveChoice::Discard;
            F.Prompts.Answers << QString::fromStdString(F.Dir.Write("anim.bin", AnimChunk(entries, {}, after)));
            W().ImportfromBinaryClick();
            W().WaitForJobs();
            F.Prompts.Choices.clear();
            break;
        }
        case 6: { // node import in the inspector: TEXT's first sub-section
            if (!W().State().IsOpen()) break;
            W().Selection().SetNode(TTreeSelection::Of({0, size_t{0}}));
            F.Prompts.Answers << QString::fromStdString(F.Dir.Write("sub.bin", TBytes(static_cast<size_t>(1 + Pick(40)), 7)));
            Inspector_->ImportClick();
            W().WaitForJobs();
            if (QTreeWidgetItem* anim = F.Node("ANIM")) W().PPMTree->setCurrentItem(anim);
            break;
        }
        case 7: { // folder replacement in the gallery
            if (!W().Session().Listed() || rows == 0) break;
            W().SaveAllResourceClick();
            const std::string folder = W().WorkDirs().Anim;
            const size_t row = static_cast<size_t>(Pick(static_cast<int>(rows)));
            const std::string name = ResourceFileName(W().State().Resources[row], true);
            std::filesystem::remove(folder + "/" + name);
            F.Dir.Write(folder.substr(F.Dir.Path().size() + 1) + "/" + name.substr(0, 4) + ".gif",
                        DataFile("gif87a_32x24.gif"));
            GalleryOf(W()).SkipUnknownBox->setChecked(true);
            F.Prompts.Answers << QString::fromStdString(folder);
            GalleryOf(W()).ReplaceFromFolderClick();
            W().WaitForJobs();
            break;
        }
        case 8:
        case 9:
            W().UndoClick();
            break;
        case 10:
            W().RedoClick();
            break;
        case 11: { // save
            const std::string path = F.Dir.File("saved" + std::to_string(step) + ".ppm");
            F.Prompts.Answers << QString::fromStdString(path);
            W().SaveClick();
            W().WaitForJobs();
            if (std::filesystem::exists(path)) Opened_ = ReadFile(path);
            break;
        }
        }
        F.Prompts.Answers.clear();
        F.Prompts.Messages.clear();
        F.SettlePreview();
        Check();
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
    }

private:
    int Pick(int n) { return static_cast<int>(Random_() % static_cast<uint64_t>(n)); }

    TWindowFixture F;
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
