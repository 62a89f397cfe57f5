// The inspector, offscreen: the hex view shows a node's bytes at their image offsets, a report line selects its
// node, export and import run from the inspector, find selects the match.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "core/inspect/find.hpp"
#include "core/format/nodes.hpp"
#include "fixture.hpp"
#include "ui/inspector/hex_view.hpp"
#include "ui/inspector/inspector.hpp"

namespace tessaro::test {

class TInspectorTest : public QObject {
    Q_OBJECT
private slots:
    void MenuAndKeysComeAfterTheWindowsMenus();
    void HexViewShowsTheNodesBytesAtTheirOffsets();
    void AReportLineSelectsItsNode();
    void AReportMadeOnTheWorkerShowsTheStateAsItNowIs();
    void AChunkSummedOnTheWorkerShowsItsVerdictOnceKnown();
    void ExportAndImportFromTheInspector();
    void FindSelectsTheMatch();
};

namespace {

TInspector* InspectorOf(TWindowFixture& f) {
    auto* inspector = f.Window->findChild<TInspector*>();
    inspector->show();
    return inspector;
}

// Opens a file whose third chunk (TONE) has a wrong checksum word; importing "abcdefgh" into its sub-section
// (node 2/0) mends it.
void OpenDamaged(TWindowFixture& f) {
    TImageShape shape;
    TBytes tone = Chunk({.Name = "TONE", .Body = {SubSection("MIDI", Text("abcdefgh"))}});
    tone[0] ^= 0x55;
    shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}}), AnimChunk(SampleEntries()), tone,
                    DummyChunk()};
    f.Prompts.Answers << QString::fromStdString(f.Dir.Write("bad.ppm", FlashFile(Image(shape))));
    f.Window->OpenClick();
    f.Window->WaitForOpen();
}

// Line `line` of the hex view as painted, parsed back into its offset and bytes.
std::pair<uint64_t, TBytes> HexLine(const THexView& hex, uint64_t line) {
    const QStringList parts = hex.LineText(line).split(' ', Qt::SkipEmptyParts);
    TBytes bytes;
    for (qsizetype i = 1; i < parts.size() && parts[i].size() == 2 && i <= 16; ++i)
        bytes.push_back(static_cast<uint8_t>(parts[i].toUInt(nullptr, 16)));
    return {parts[0].toULongLong(nullptr, 16), bytes};
}

} // namespace

void TInspectorTest::MenuAndKeysComeAfterTheWindowsMenus() {
    TWindowFixture f;
    const QList<QAction*> menus = f.Window->menuBar()->actions();
    // The window's two menus first; the edit menu, the inspector's and the gallery's after them.
    QCOMPARE(menus.size(), 5);
    QCOMPARE(menus[0]->menu(), f.Window->N1);
    QCOMPARE(menus[1]->menu(), f.Window->N11);
    QCOMPARE(menus[2]->menu(), f.Window->EditMenu);
    QCOMPARE(menus[3]->text(), QString("检查"));
    auto* inspector = f.Window->findChild<TInspector*>();
    QCOMPARE(inspector->ShowInspector->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    QCOMPARE(inspector->FindAction->shortcut(), QKeySequence(QKeySequence::Find));
    QVERIFY(!inspector->isVisible());
    inspector->FindAction->trigger();
    QVERIFY(inspector->isVisible());
}

void TInspectorTest::HexViewShowsTheNodesBytesAtTheirOffsets() {
    TWindowFixture f;
    f.OpenSample();
    TInspector* inspector = InspectorOf(f);
    const TState& state = f.Window->State();
    for (const TNodeAddress node : {TNodeAddress{1, std::nullopt}, TNodeAddress{1, 0}, TNodeAddress{0, 0}}) {
        QTreeWidgetItem* root = f.Window->PPMTree->topLevelItem(0);
        QTreeWidgetItem* item = node.Sub ? root->child(static_cast<int>(node.Chunk))->child(static_cast<int>(*node.Sub))
                                         : root->child(static_cast<int>(node.Chunk));
        f.Window->PPMTree->setCurrentItem(item);
        QCOMPARE(inspector->Node(), std::optional<TNodeAddress>(node));
        const TNodeBytes bytes = NodeBytes(state, node);
        QCOMPARE(inspector->Hex->Size(), static_cast<uint64_t>(bytes.Bytes.size()));
        for (uint64_t line : {uint64_t{0}, (bytes.Bytes.size() - 1) / 16}) {
            const auto [offset, shown] = HexLine(*inspector->Hex, line);
            QCOMPARE(offset, bytes.ImageOffset + 16 * line);
            const size_t count = std::min<size_t>(16, bytes.Bytes.size() - 16 * line);
            QCOMPARE(shown, TBytes(bytes.Bytes.begin() + static_cast<ptrdiff_t>(16 * line),
                                   bytes.Bytes.begin() + static_cast<ptrdiff_t>(16 * line + count)));
        }
    }
    QVERIFY(inspector->Fields->text().contains("TEXT"));
    f.Window->PPMTree->setCurrentItem(f.Window->PPMTree->topLevelItem(0)->child(1));
    QVERIFY(inspector->Fields->text().contains("ANIM"));
    QVERIFY(inspector->Fields->text().contains("matches"));

    // A list row shows the resource's bytes where the image holds them.
    f.DoubleClick(f.Node("ANIM"));
    f.SelectRow(2);
    QCOMPARE(inspector->Hex->Size(), static_cast<uint64_t>(state.Resources[2].Bytes.size()));
    const auto [offset, shown] = HexLine(*inspector->Hex, 0);
    TBytes image = AssembleImage(state);
    QCOMPARE(TBytes(image.begin() + static_cast<ptrdiff_t>(offset), image.begin() + static_cast<ptrdiff_t>(offset) + 16),
             shown);
}

void TInspectorTest::AReportLineSelectsItsNode() {
    TWindowFixture f;
    OpenDamaged(f);
    TInspector* inspector = InspectorOf(f);
    QCOMPARE(inspector->Report->topLevelItemCount(), 1);
    QTreeWidgetItem* line = inspector->Report->topLevelItem(0);
    QVERIFY(line->text(0).startsWith("chunk 2 TONE"));
    QVERIFY(!line->icon(0).isNull());
    inspector->Report->setCurrentItem(line);
    QCOMPARE(f.Window->PPMTree->currentItem()->text(0), QString("TONE"));
    QCOMPARE(inspector->Node(), std::optional<TNodeAddress>(TNodeAddress{2, std::nullopt}));
    QCOMPARE(inspector->Hex->SelectionStart(), ChunkImageOffset(f.Window->State(), 2));

    // Fixed by an import, the report is clean again.
    const TNodeAddress midi{2, 0};
    f.Window->PPMTree->setCurrentItem(f.Window->PPMTree->topLevelItem(0)->child(2)->child(0));
    f.Prompts.Answers << QString::fromStdString(f.Dir.Write("midi.bin", Text("abcdefgh")));
    inspector->ImportClick();
    f.Window->WaitForJobs();
    QCOMPARE(inspector->Node(), std::optional<TNodeAddress>(midi));
    QCOMPARE(inspector->Report->topLevelItemCount(), 1);
    QCOMPARE(inspector->Report->topLevelItem(0)->text(0), QString("No problems"));
}

void TInspectorTest::AReportMadeOnTheWorkerShowsTheStateAsItNowIs() {
    TWindowFixture f;
    OpenDamaged(f);
    auto* inspector = f.Window->findChild<TInspector*>();
    inspector->BackgroundReportBytes = 0; // every image on the worker
    QStringList shown;
    connect(inspector->Report->model(), &QAbstractItemModel::rowsInserted, inspector,
            [&](const QModelIndex&, int first, int) { shown << inspector->Report->topLevelItem(first)->text(0); });
    inspector->show();
    QVERIFY(inspector->ReportPending());
    QCOMPARE(inspector->Report->topLevelItem(0)->text(0), QString("Checking…"));

    // The damage is mended (by the session's command, at once) before the worker's report of it arrives: that
    // report is dropped for one of the mended file, and the window answered meanwhile.
    f.Window->PPMTree->setCurrentItem(f.Window->PPMTree->topLevelItem(0)->child(2)->child(0));
    QCOMPARE(f.Window->Session().ImportNode({2, 0}, f.Dir.Write("midi.bin", Text("abcdefgh"))).Outcome,
             TTransferOutcome::Done);
    QTRY_VERIFY(!inspector->ReportPending());
    QCOMPARE(inspector->Report->topLevelItemCount(), 1);
    QCOMPARE(inspector->Report->topLevelItem(0)->text(0), QString("No problems"));
    for (const QString& line : shown) QVERIFY2(!line.startsWith("chunk 2 TONE"), qPrintable(line));

    // The damage made again by an undo shows once its report is done.
    f.Window->UndoClick();
    QTRY_VERIFY(!inspector->ReportPending());
    QVERIFY(inspector->Report->topLevelItem(0)->text(0).startsWith("chunk 2 TONE"));
}

void TInspectorTest::AChunkSummedOnTheWorkerShowsItsVerdictOnceKnown() {
    TWindowFixture f;
    OpenDamaged(f);
    TInspector* inspector = InspectorOf(f);
    inspector->SumInBackgroundBytes = 0; // every chunk on the worker
    QTreeWidgetItem* tone = f.Window->PPMTree->topLevelItem(0)->child(2);
    QTreeWidgetItem* text = f.Window->PPMTree->topLevelItem(0)->child(0);
    f.Window->PPMTree->setCurrentItem(tone);
    QVERIFY(inspector->Fields->text().endsWith("(summing…)"));
    // Another chunk chosen while the first is summed: the fields end with the verdict of the one shown.
    f.Window->PPMTree->setCurrentItem(text);
    QTRY_VERIFY(!inspector->SumPending());
    QTRY_VERIFY(inspector->Fields->text().contains("TEXT") && inspector->Fields->text().endsWith("(matches)"));
    // Summed once: shown again at once.
    f.Window->PPMTree->setCurrentItem(tone);
    QTRY_VERIFY(!inspector->SumPending());
    QTRY_VERIFY(inspector->Fields->text().contains("TONE") && inspector->Fields->text().contains("should be"));
    f.Window->PPMTree->setCurrentItem(text);
    QVERIFY(inspector->Fields->text().endsWith("(matches)"));

    // New bytes (the import mends the chunk) are summed anew.
    f.Window->PPMTree->setCurrentItem(tone);
    QCOMPARE(f.Window->Session().ImportNode({2, 0}, f.Dir.Write("midi.bin", Text("abcdefgh"))).Outcome,
             TTransferOutcome::Done);
    QTRY_VERIFY(!inspector->SumPending());
    QTRY_VERIFY(inspector->Fields->text().contains("TONE") && inspector->Fields->text().endsWith("(matches)"));
}

void TInspectorTest::ExportAndImportFromTheInspector() {
    TWindowFixture f;
    f.OpenSample();
    f.Window->PPMTree->expandAll();
    f.DoubleClick(f.Node("ANIM"));
    TInspector* inspector = InspectorOf(f);
    QTreeWidgetItem* lang = f.Window->PPMTree->topLevelItem(0)->child(0)->child(0);
    f.Window->PPMTree->setCurrentItem(lang);
    const QString bin = QString::fromStdString(f.Dir.File("lang.bin"));
    f.Prompts.Answers << bin;
    inspector->ExportClick();
    f.Window->WaitForJobs();
    QCOMPARE(ReadFile(bin.toStdString()), TBytes(NodeBytes(f.Window->State(), {0, 0}).Bytes.begin(),
                                                 NodeBytes(f.Window->State(), {0, 0}).Bytes.end()));

    // A longer sub-section: room, tree, status bar and node follow.
    const uint32_t freeBefore = f.Window->State().LoadedPPM.FreeBytes;
    f.Prompts.Answers << QString::fromStdString(f.Dir.Write("long.bin", TBytes(101, 7)));
    inspector->ImportClick();
    f.Window->WaitForJobs();
    QVERIFY(f.Prompts.Messages.isEmpty());
    QCOMPARE(NodeBytes(f.Window->State(), {0, 0}).Bytes.size(), size_t{101});
    QCOMPARE(inspector->Hex->Size(), uint64_t{101});
    QVERIFY(f.Window->State().LoadedPPM.FreeBytes < freeBefore);
    QCOMPARE(f.Window->PanelText(4), QString::fromStdString(FreeText(f.Window->State().LoadedPPM.FreeBytes)));
    QVERIFY(f.Window->Session().Modified());

    // A whole chunk of another name is refused with its reason and changes nothing.
    f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
    const TBytes image = AssembleImage(f.Window->State());
    f.Prompts.Answers << bin;
    inspector->ImportClick();
    f.Window->WaitForJobs();
    QCOMPARE(f.Prompts.Messages.size(), 1);
    QVERIFY(f.Prompts.Messages[0].Text.startsWith("The .bin file is not a whole chunk"));
    QCOMPARE(AssembleImage(f.Window->State()), image);
    // The list still shows the table it was built from.
    QCOMPARE(f.Window->ResourceModel().rowCount(), 5);
}

void TInspectorTest::FindSelectsTheMatch() {
    TWindowFixture f;
    f.OpenSample();
    TInspector* inspector = InspectorOf(f);
    inspector->FindKind->setCurrentIndex(1);
    inspector->FindText->setText("just some");
    inspector->FindClick(true);
    const auto hits = FindInImage(f.Window->State(), Text("just some"), SavedRecordLayout(f.Window->State()));
    QCOMPARE(hits.size(), size_t{1});
    QCOMPARE(inspector->Hex->SelectionStart(), hits[0].ImageOffset);
    QCOMPARE(inspector->Hex->SelectionCount(), uint64_t{9});
    QCOMPARE(inspector->Node(), hits[0].Node);
    QCOMPARE(f.Window->PPMTree->currentItem()->text(0), QString("COMM"));

    inspector->FindKind->setCurrentIndex(0);
    inspector->FindText->setText("zz");
    inspector->FindClick(true);
    QCOMPARE(f.Prompts.Messages.size(), 1);
}

} // namespace tessaro::test

QTEST_MAIN(tessaro::test::TInspectorTest)
#include "inspector_test.moc"
