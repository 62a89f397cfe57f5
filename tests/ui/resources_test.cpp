// The resource list: building it from the ANIM node, its cells, the preview, and extraction.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>

#include <filesystem>

#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "fixture.hpp"

using namespace tessaro;
using namespace tessaro::test;

// Each slot checks the ANIM resource list on its own TWindowFixture: it opens a sample or the demo
// file, expands the tree and double-clicks the ANIM node to build the model, then reads back
// cells, the preview group box, the messages and dialog requests the fixture records in Prompts,
// and the files extraction writes. File dialogs take their answers in order from Prompts.Answers;
// when no answer is queued, the dialog counts as cancelled. Saving all resources runs on a worker,
// so every check of its files or messages comes after WaitForJobs.
class TResourcesTest : public QObject {
    Q_OBJECT
private slots:
    void DoubleClickOnAnimBuildsTheList() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        QCOMPARE(w.ResourceModel().rowCount(), 5);

        const QStringList captions{"P", "N/P", "Ext", "X", "Y", "B", "Offset", "Size", "PIT", "Data"};
        // Nine widths for ten captions: the loop below checks the width only while c < 9, so the
        // Data column's width is not checked.
        const int widths[] = {35, 40, 35, 30, 30, 20, 65, 65, 65};
        for (int c = 0; c < 10; ++c) {
            QCOMPARE(w.ResourceModel().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
            const int alignment = w.ResourceModel().index(0, c).data(Qt::TextAlignmentRole).toInt();
            // Alignment is read from row 0; of the ten columns, only Size (column 7) is
            // right-aligned.
            QCOMPARE(bool(alignment & Qt::AlignRight), c == 7);
            if (c < 9) QCOMPARE(w.ListView->horizontalHeader()->sectionSize(c), widths[c]);
        }

        // The first row is selected and previewed.
        QCOMPARE(w.SelectedRow(), 0);
        QVERIFY(w.Image->isVisible());
        QVERIFY(!w.imgLogo->isVisible());
        QCOMPARE(w.Image->pixmap().size(), QSize(16, 16));
        QCOMPARE(w.GroupBox->title(), QString("Picture 16 x 16"));
        QVERIFY(w.ProgressBar->isHidden());
    }

    void CellsOfEveryRow() {
        TWindowFixture f;
        f.OpenAnimList();
        const std::vector<TAnimEntry> entries = SampleEntries();
        // Expected offsets are running sums of the entries' byte counts, starting at 0; for
        // example, if entry 0 held 100 bytes, row 1 would read 00000064.
        uint32_t offset = 0;
        const QStringList kinds{"png", "gif", "jpg", "m3g", "nif"};
        // Idents print as at least four upper-case hex digits and grow wider when needed, as
        // 0xABCDEF does.
        const QStringList identTexts{"0010", "001F", "ABCDEF", "0022", "0023"};
        const QStringList xs{"16", "24", "32", "0", "0"};
        const QStringList flags{"00000000", "00000002", "FFFFFFFF", "00000001", "00000000"};
        for (int r = 0; r < 5; ++r) {
            const auto size = static_cast<uint32_t>(entries[static_cast<size_t>(r)].Bytes.size());
            // The expected row runs P, N/P, Ext, X, Y, B, Offset, Size, PIT, Data: P is r + 1
            // padded to four decimal digits (row 0 gives 0001), B is a single space, and PIT is 40
            // + 12·r in eight hex digits (row 4 gives 88, shown as 00000058).
            const QStringList expected{QString("%1").arg(r + 1, 4, 10, QChar('0')),
                                       identTexts[r],
                                       kinds[r],
                                       xs[r],
                                       xs[r],
                                       " ",
                                       QString("%1").arg(offset, 8, 16, QChar('0')).toUpper(),
                                       QString::number(size),
                                       QString("%1").arg(40 + 12 * r, 8, 16, QChar('0')).toUpper(),
                                       flags[r]};
            for (int c = 0; c < 10; ++c)
                QCOMPARE(f.Cell(r, c), expected[c]);
            offset += size;
            QVERIFY(!f.RowIsRed(r));
        }
    }

    void OnlyAnimWithChildrenOpensTheList() {
        TWindowFixture f;
        f.OpenSample();
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("TEXT"));
        f.DoubleClick(f.Node("COMM"));
        QCOMPARE(f.Window->ResourceModel().rowCount(), 0);
        QVERIFY(!f.Window->ResourceModel().Built());
        // A node titled "ANIM" without children does nothing either.
        QTreeWidgetItem* font = f.Node("FONT");
        // Renaming FONT and taking away its children makes an ANIM node with no children, which
        // must not build the list.
        font->setText(0, "ANIM");
        qDeleteAll(font->takeChildren());
        f.DoubleClick(font);
        QVERIFY(!f.Window->ResourceModel().Built());
        QCOMPARE(f.MessageTexts().join(" / "), QString());
    }

    void ListMessages() {
        TWindowFixture f;
        // With no file open, PictClick has no ANIM chunk to find and reports it as an error titled
        // Error.
        f.Window->PictClick(); // nothing open: no ANIM chunk
        QCOMPARE(f.MessageTexts(), QStringList{"Sections ANIM not found"});
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(f.Prompts.Messages[0].Title, QString("Error"));

        // An ANIM chunk without its COMM sub-section: the information box, then ten columns and no rows.
        TWindowFixture g;
        // The ANIM chunk holds only a lower-case "comm" sub-section, which does not count as COMM:
        // the list is still built, with its columns and no rows, after one information message.
        TImageShape shape;
        shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}}),
                       Chunk({.Name = "ANIM", .Body = {SubSection("comm", TBytes(16, 0))}})};
        g.Prompts.Answers << QString::fromStdString(g.Dir.Write("nocomm.ppm", FlashFile(Image(shape))));
        g.Window->OpenClick();
        g.Window->WaitForOpen();
        g.Window->PPMTree->expandAll();
        g.DoubleClick(g.Node("ANIM"));
        QCOMPARE(g.Prompts.Messages.size(), 1);
        QCOMPARE(g.Prompts.Messages[0].Kind, TMessageKind::Information);
        QCOMPARE(g.Prompts.Messages[0].Text, QString("Не найдена подсекция COMM в секции ANIM!"));
        QVERIFY(g.Window->ResourceModel().Built());
        QCOMPARE(g.Window->ResourceModel().rowCount(), 0);
    }

    void SelectingRowsPreviews_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("imageShown");
        QTest::addColumn<QString>("caption");
        QTest::newRow("png") << 0 << true << "Picture 16 x 16";
        QTest::newRow("gif") << 1 << true << "Picture 24 x 24";
        QTest::newRow("jpg") << 2 << true << "Picture 32 x 32";
        QTest::newRow("m3g") << 3 << false << "";
        QTest::newRow("other") << 4 << false << "";
    }

    void SelectingRowsPreviews() {
        QFETCH(int, row);
        QFETCH(bool, imageShown);
        QFETCH(QString, caption);
        TWindowFixture f;
        f.OpenAnimList();
        // Row 2 is selected first, so selecting the parameter's row changes the selection, or
        // reselects row 2 in the jpg case; m3g and other kinds hide the image and clear the
        // caption.
        f.SelectRow(2);
        f.SelectRow(row);
        QCOMPARE(f.Window->Image->isVisible(), imageShown);
        QVERIFY(!f.Window->imgLogo->isVisible());
        QCOMPARE(f.Window->GroupBox->title(), caption);
        if (imageShown) {
            // "Picture 24 x 24" splits into four words, and words 1 and 3 give the expected width
            // and height.
            const QStringList parts = caption.split(' ');
            QCOMPARE(f.Window->Image->pixmap().size(), QSize(parts[1].toInt(), parts[3].toInt()));
        }
        // Leaving the selection empty keeps the preview.
        f.Window->ListView->clearSelection();
        QCOMPARE(f.Window->GroupBox->title(), caption);
    }

    void DamagedPictureKeepsThePreview() {
        TWindowFixture f;
        // The PNG's header is whole, its pixels are not.
        std::vector<TAnimEntry> entries = SampleEntries();
        // Cut to 40 bytes, the PNG still has its header but lacks its pixel data.
        entries[0].Bytes.resize(40);
        f.OpenSample({}, entries);
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        f.Prompts.Messages.clear();
        // Row 1 is previewed first, so the failed row 0 leaves the 24 x 24 GIF on show and adds
        // one message titled Tessaro.
        f.SelectRow(1);
        f.SelectRow(0);
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(f.Prompts.Messages[0].Title, QString("Tessaro"));
        QVERIFY(f.Prompts.Messages[0].Text.endsWith("."));
        QVERIFY(f.Window->Image->isVisible());
        QCOMPARE(f.Window->Image->pixmap().size(), QSize(24, 24));
        QCOMPARE(f.Window->GroupBox->title(), QString("Picture 24 x 24"));
    }

    void SaveResourceProposesItsNumberAndWritesItsBytes() {
        TWindowFixture f;
        f.OpenAnimList();
        f.SelectRow(1);
        const std::string chosen = f.Dir.File("picked.gif");
        f.Prompts.Answers << QString::fromStdString(chosen);
        f.Window->SaveCurrentResourseClick();
        const auto& request = f.Prompts.Requests.back();
        QVERIFY(request.Save);
        QCOMPARE(request.Filter, QString(SaveResourceFilter));
        // The proposed name is the ident in decimal: 0x1F gives 0031.gif under the program
        // folder's Extract/Resource/Anim.
        QCOMPARE(request.ProposedName, QString::fromStdString(f.ProgramDir + "/Extract/Resource/Anim/0031.gif"));
        QCOMPARE(ReadFile(chosen), SampleEntries()[1].Bytes);
        QCOMPARE(f.MessageTexts().join(" / "), QString());

        // Cancelled: nothing written.
        f.Window->SaveCurrentResourseClick();
        QVERIFY(!FileExists(f.ProgramDir + "/Extract/Resource/Anim/0031.gif"));
    }

    void SaveAllWritesEveryResourceIntoTheAnimFolder() {
        TWindowFixture f;
        f.OpenAnimList();
        f.Window->SaveAllResourceClick();
        f.Window->WaitForJobs(); // written on the worker
        const std::string folder = f.ProgramDir + "/Extract/Resource/Anim";
        QCOMPARE(f.MessageTexts(), QStringList{"All Resource Save in:\n\r" + QString::fromStdString(folder) + "/"});
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Plain);
        // Save-all names are the decimal ident plus one, padded to four digits: 0x10 gives 0017,
        // 0x1F gives 0032 and 0xABCDEF gives 11259376.
        const char* names[] = {"0017.png", "0032.gif", "11259376.jpg", "0035.m3g", "0036.nif"};
        for (size_t r = 0; r < 5; ++r)
            QCOMPARE(ReadFile(folder + "/" + names[r]), SampleEntries()[r].Bytes);
        QVERIFY(f.Window->ProgressBar->isHidden());
        // The one request is the open dialog from OpenAnimList; saving all asks for no path.
        QVERIFY(f.Prompts.Requests.size() == 1); // only the open dialog

        // A name taken by a folder: the set is all or nothing, so none of it is written, and the files there
        // before stay as they were; the progress bar stays up.
        std::filesystem::remove_all(folder);
        // A folder sits at the name the jpg needs, so writing the set fails before any file is
        // replaced.
        std::filesystem::create_directories(folder + "/11259376.jpg");
        const std::string before = folder + "/0017.png";
        WriteFileAtomic(before, Text("there before"));
        f.Prompts.Messages.clear();
        f.Window->SaveAllResourceClick();
        f.Window->WaitForJobs(); // written on the worker
        QCOMPARE(f.MessageTexts(), QStringList{QString::fromStdString("Cannot create file \"" + folder +
                                                                      "/11259376.jpg\": it is a folder.")});
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(ReadFile(before), Text("there before"));
        QVERIFY(!FileExists(folder + "/0032.gif"));
        // The manifest that accompanies a successful set is absent too, which shows the failed set
        // wrote nothing into the folder.
        QVERIFY(!FileExists(folder + "/" + std::string(ManifestName)));
        QVERIFY(!f.Window->ProgressBar->isHidden());
    }

    void ExtractionNeedsTheAnimNode() {
        TWindowFixture f;
        f.OpenAnimList();
        f.Window->PPMTree->setCurrentItem(f.Node("TEXT"));
        f.Window->SaveCurrentResourseClick();
        f.Window->SaveAllResourceClick();
        f.Window->WaitForJobs(); // written on the worker
        // Each command gives its own plain message, in call order: SaveCurrentResourse first, then
        // SaveAllResource.
        QCOMPARE(f.MessageTexts(), (QStringList{"Sections ANIM not selected", "Не выбрана секция в дереве"}));
        for (const auto& m : f.Prompts.Messages)
            QCOMPARE(m.Kind, TMessageKind::Plain);
        // Without a selected row: nothing at all.
        f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
        f.Window->ListView->clearSelection();
        f.Window->SaveCurrentResourseClick();
        f.Window->SaveAllResourceClick();
        f.Window->WaitForJobs(); // written on the worker
        // The counts stay at two messages and one request, so with no row selected neither command
        // shows anything or asks for a path.
        QCOMPARE(f.Prompts.Messages.size(), 2);
        QCOMPARE(f.Prompts.Requests.size(), 1);
    }

    void DemoFileFirstRun() {
        // What a new user meets: every row of the demo's ANIM list selects without a message.
        QVERIFY2(FileExists(TESSARO_DEMO_FILE), "examples/demo.ppm is missing");
        TWindowFixture f;
        // The demo file is copied into the fixture's folder and opened from there.
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("demo.ppm", ReadFile(TESSARO_DEMO_FILE)));
        f.Window->OpenClick();
        f.Window->WaitForOpen();
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        const int rows = f.Window->ResourceModel().rowCount();
        QVERIFY(rows > 0);
        int previews = 0;
        for (int r = 0; r < rows; ++r) {
            f.SelectRow(r);
            // Counts the rows whose preview is a picture; other kinds leave the caption empty and
            // add no message.
            previews += f.Window->GroupBox->title().startsWith("Picture ") ? 1 : 0;
        }
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        QVERIFY(previews > 0);
    }

    void ListOfAFullTable() {
        // 65,535 resources: the list is a model, so building it adds no widgets per row.
        std::vector<TAnimEntry> entries(65535);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].Ident = static_cast<uint32_t>(i);
            entries[i].Bytes = {1, 2, 3, 4};
        }
        TWindowFixture f;
        f.OpenSample({.FlashEnd = 0x02000000}, entries);
        f.Window->PPMTree->expandAll();
        // The count is taken after the tree is expanded and before the list is built, so only the
        // widgets that building adds are measured.
        const qsizetype widgetsBefore = QApplication::allWidgets().size();
        f.DoubleClick(f.Node("ANIM"));
        QCOMPARE(f.Window->ResourceModel().rowCount(), 65535);
        // The list shows its rows with no widget of their own: a handful of widgets at most (the preview's).
        QVERIFY2(QApplication::allWidgets().size() - widgetsBefore < 16,
                 qPrintable(QString::number(QApplication::allWidgets().size() - widgetsBefore)));
        for (const int row : {0, 9999, 65534})
            QVERIFY(f.Window->ListView->indexWidget(f.Window->ResourceModel().index(row, 0)) == nullptr);
        // Row 9999 shows P = 10000, and five digits are not cut back to four.
        QCOMPARE(f.Cell(9999, 0), QString("10000"));
        // Row 65534 has ident 65534, which is 0xFFFE.
        QCOMPARE(f.Cell(65534, 1), QString("FFFE"));
        // PIT = 40 + 12·65534 = 786448 = 0xC0010.
        QCOMPARE(f.Cell(65534, 8), QString("000C0010"));
        // Offset = 65534·4 = 262136 = 0x3FFF8, because every entry before it is 4 bytes long.
        QCOMPARE(f.Cell(65534, 6), QString("0003FFF8"));
    }
};

QTEST_MAIN(TResourcesTest)
#include "resources_test.moc"
