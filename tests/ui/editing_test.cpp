// The editing commands through the window: replacement, the data flag, Save, and the .bin export and import.
#include <QGroupBox>
#include <QLabel>

#include "core/edit/document.hpp"
#include "fixture.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Rounds the size up to a multiple of four with zero bytes, since a saved resource is read back
// with this fill. For example, 1510 becomes (1510 + 3) & ~3 = 1512. The reread bytes of a replaced
// row are compared against the picture file padded this way.
TBytes Padded(TBytes bytes) {
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    return bytes;
}

// Free room of exactly `room` bytes for the sample.
TFlashShape TightShape(uint32_t room) {
    // The flash area ends exactly `room` bytes past the sample's image. FreeBytes therefore starts
    // at `room`, which ReplacementRefusals checks stays 100 and ImportRefusals checks stays 8.
    TFlashShape shape;
    shape.FlashEnd = shape.FlashStart + static_cast<uint32_t>(SampleImage(SampleEntries()).size()) + room;
    return shape;
}

// Reads columns 0 to 9 of one row through the view mirror. A command that changes the state
// without telling the view leaves the old texts in the result.
QStringList RowCells(const TWindowFixture& f, int row) {
    QStringList cells;
    for (int c = 0; c < 10; ++c)
        cells << f.Cell(row, c);
    return cells;
}

} // namespace

class TEditingTest : public QObject {
    Q_OBJECT
private slots:
    // Column 6 holds a row's offset as eight uppercase hex digits, so later rows move by the new
    // size. Row 2 sits at 509 + 5236 = 5745, shown as 00001671. Row 4 also adds rows 2 and 3 (823
    // + 12), giving 6580, shown as 000019B4.
    void ReplacementUpdatesRowOffsetsRoomAndPreview() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const QStringList row1Before = RowCells(f, 1);
        const uint32_t freeBefore = w.State().LoadedPPM.FreeBytes;
        f.SelectRow(1);
        f.Prompts.Answers << f.Picture("demo_12_landscape_240x320.jpg");
        w.ReplaceResource->trigger();

        QCOMPARE(f.MessageTexts().join(" / "), QString());
        // The first replacement dialog opens in the program folder, with the replacement filter.
        const auto& request = f.Prompts.Requests.back();
        QCOMPARE(request.Filter, QString(ReplaceFilter));
        QCOMPARE(request.Folder, QString::fromStdString(f.ProgramDir));
        QCOMPARE(f.Cell(1, 2), QString("jpg"));
        QCOMPARE(f.Cell(1, 3), QString("240"));
        QCOMPARE(f.Cell(1, 4), QString("320"));
        QCOMPARE(f.Cell(1, 7), QString("5236"));
        QCOMPARE(f.Cell(2, 6), QString("%1").arg(509 + 5236, 8, 16, QChar('0')).toUpper());
        QCOMPARE(f.Cell(4, 6), QString("%1").arg(509 + 5236 + 823 + 12, 8, 16, QChar('0')).toUpper());
        // The resources grow from 1510 to 6596 bytes, 1512 to 6596 with the fill.
        QCOMPARE(w.State().LoadedPPM.FreeBytes, freeBefore - (6596 - 1512));
        QCOMPARE(w.PanelText(4), QString("Free: %1 byte").arg(freeBefore - (6596 - 1512)));
        // Only the replaced row is drawn red. Rows whose offsets merely moved keep the normal
        // colour.
        for (int r = 0; r < 5; ++r)
            QCOMPARE(f.RowIsRed(r), r == 1);
        QVERIFY(w.GroupBox->isVisible());
        QCOMPARE(w.GroupBox->title(), QString("Picture 240 x 320"));
        // The preview frame takes the replacing picture's own size, 240 x 320, as both caption and
        // pixmap.
        QCOMPARE(w.Image->pixmap().size(), QSize(240, 320));

        // The next dialog starts where the last replacing file was.
        w.ReplaceResourceClick();
        // With no answer queued, this dialog is cancelled, but its request still records the
        // folder. That folder is the test's own, because Picture copies the file there.
        QCOMPARE(f.Prompts.Requests.back().Folder, QString::fromStdString(f.Dir.Path()));

        // D18: building the list again while the edit is pending shows the table as edited, red row included.
        const QStringList row1After = RowCells(f, 1);
        // The double click rebuilds the list while the edit is still pending. Every cell must
        // match the edited row, not the file's original table.
        f.DoubleClick(f.Node("ANIM"));
        QCOMPARE(RowCells(f, 1), row1After);
        QVERIFY(RowCells(f, 1) != row1Before);
        for (int r = 0; r < 5; ++r)
            QCOMPARE(f.RowIsRed(r), r == 1);
    }

    // The flash area has only 100 bytes free. The first answer is refused as a bad file with a
    // warning. The second, a large picture, does not fit and raises an error. The third click
    // finds no answer and is cancelled without a message.
    void ReplacementRefusals() {
        TWindowFixture f;
        f.OpenSample(TightShape(100));
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        f.SelectRow(1);
        const QStringList before = RowCells(f, 1);
        const QStringList panels = f.Panels();
        const std::string jpeg = f.Dir.Write("photo.jpeg", DataFile("demo_03_sunset_32x32.jpg"));

        f.Prompts.Answers << QString::fromStdString(jpeg) << f.Picture("demo_12_landscape_240x320.jpg");
        f.Window->ReplaceResourceClick();
        f.Window->ReplaceResourceClick();
        f.Window->ReplaceResourceClick(); // cancelled
        // Only two messages appear, so the cancelled dialog added none.
        QCOMPARE(f.Prompts.Messages.size(), 2);
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Warning);
        QCOMPARE(f.Prompts.Messages[0].Title, QString("Error"));
        QCOMPARE(f.Prompts.Messages[0].Text, QString("Bad file"));
        QCOMPARE(f.Prompts.Messages[1].Kind, TMessageKind::Error);
        QCOMPARE(f.Prompts.Messages[1].Text, QString("No free space in PPM!"));
        QCOMPARE(RowCells(f, 1), before);
        QVERIFY(!f.RowIsRed(1));
        // Neither refusal touched the free room, the row's cells or the status panels.
        QCOMPARE(f.Window->State().LoadedPPM.FreeBytes, 100u);
        QCOMPARE(f.Panels(), panels);

        // With a tree node other than ANIM selected, the command shows a plain message and opens
        // no dialog. That is why four requests remain: the open and three replacement dialogs.
        f.Window->PPMTree->setCurrentItem(f.Node("COMM"));
        f.Window->ReplaceResourceClick();
        QCOMPARE(f.Panels(), panels);
        QCOMPARE(f.Prompts.Messages.back().Text, QString("Sections ANIM not selected"));
        QCOMPARE(f.Prompts.Messages.back().Kind, TMessageKind::Plain);
        QCOMPARE(f.Prompts.Requests.size(), 4); // open + three replacement dialogs
    }

    // An M3G scene has no picture. The row reads kind m3g and width 0, and the preview frame is
    // hidden with no caption, but the row is still marked red.
    void ReplacementByA3dSceneHidesThePreview() {
        TWindowFixture f;
        f.OpenAnimList();
        f.SelectRow(0);
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("scene.m3g", M3gBytes()));
        f.Window->ReplaceResourceClick();
        QCOMPARE(f.Cell(0, 2), QString("m3g"));
        QCOMPARE(f.Cell(0, 3), QString("0"));
        QVERIFY(!f.Window->GroupBox->isVisible());
        QVERIFY(f.Window->GroupBox->title().isEmpty());
        QVERIFY(f.RowIsRed(0));
    }

    // The frame hidden by a replacement that is no picture shows again as soon as a row is selected.
    void PreviewFrameShowsAgainAfterA3dReplacement() {
        TWindowFixture f;
        f.OpenAnimList();
        f.SelectRow(0);
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("scene.m3g", M3gBytes()));
        f.Window->ReplaceResourceClick();
        QVERIFY(!f.Window->GroupBox->isVisible());
        f.SelectRow(1);
        QVERIFY(f.Window->GroupBox->isVisible());
        QCOMPARE(f.Window->GroupBox->title(), QString("Picture 24 x 24"));
        QVERIFY(f.Window->Image->isVisible());
        // A row that is no picture: the frame shows, empty and without caption.
        f.SelectRow(3);
        QVERIFY(f.Window->GroupBox->isVisible());
        QVERIFY(!f.Window->Image->isVisible());
        QVERIFY(f.Window->GroupBox->title().isEmpty());
        QCOMPARE(f.MessageTexts().join(" / "), QString());
    }

    // Row 1's flag 2 becomes 00000000 and the action ends unchecked. Row 2's flag 0xFFFFFFFF
    // becomes 00000001 and the action ends checked.
    void ChangeDataWritesTheFlippedMark() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(1);
        const QStringList before = RowCells(f, 1);
        w.ChangeData->trigger();
        QCOMPARE(f.Cell(1, 9), QString("00000000"));
        // Only column 9, the flag, changes. The first nine cells stay as they were.
        QCOMPARE(RowCells(f, 1).mid(0, 9), before.mid(0, 9));
        QVERIFY(!w.ChangeData->isChecked());
        QVERIFY(f.RowIsRed(1));

        f.SelectRow(2);
        w.ChangeData->trigger();
        QCOMPARE(f.Cell(2, 9), QString("00000001"));
        QVERIFY(w.ChangeData->isChecked());

        // Another tree node: the message, nothing changes, and rows are drawn in the list's own colour.
        w.PPMTree->setCurrentItem(f.Node("TEXT"));
        f.SelectRow(3);
        w.ChangeData->trigger();
        QCOMPARE(f.MessageTexts(), QStringList{"Tree is not selected"});
        QCOMPARE(f.Cell(3, 9), QString("00000001"));
        QVERIFY(w.ChangeData->isChecked());
        QVERIFY(!f.RowIsRed(1));

        w.PPMTree->setCurrentItem(f.Node("ANIM"));
        QVERIFY(f.RowIsRed(1) && f.RowIsRed(2));
        // D18: the list built again keeps the pending flags and their red rows.
        f.DoubleClick(f.Node("ANIM"));
        QCOMPARE(f.Cell(1, 9), QString("00000000"));
        QCOMPARE(f.Cell(2, 9), QString("00000001"));
        QVERIFY(f.RowIsRed(1) && f.RowIsRed(2));
    }

    // The save dialog proposes "sample.ppm." and ".ppm" is appended to the chosen name "saved".
    // The file is written on the worker, so the test waits before checking messages and reading
    // the file.
    void SavedFileHoldsTheEdits() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(2);
        f.Prompts.Answers << f.Picture("demo_07_tiles_120x160.png");
        w.ReplaceResourceClick();
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        f.SelectRow(3);
        w.ChangeDataClick(); // mark on: writes 0

        const std::string chosen = f.Dir.File("saved");
        f.Prompts.Answers << QString::fromStdString(chosen);
        w.Save->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        const auto& request = f.Prompts.Requests.back();
        QVERIFY(request.Save);
        QCOMPARE(request.Filter, QString(PpmFilter));
        QCOMPARE(request.Folder, QString::fromStdString(f.ProgramDir + "/"));
        QCOMPARE(request.ProposedName, QString("sample.ppm."));
        // Saving does not clear the red marks. They remain until the list is built again.
        QVERIFY(f.RowIsRed(2)); // until the list is built again

        TState reread;
        QCOMPARE(Open(reread, chosen + ".ppm"), TOutcome::Done);
        QCOMPARE(BuildResourceList(reread).Outcome, TOutcome::Done);
        const std::vector<TAnimEntry> entries = SampleEntries();
        QCOMPARE(reread.Resources.size(), size_t{5});
        // The replaced row reads back as the PNG padded to four bytes, with its width taken from
        // the picture (120). Row 3's flag reads back as 0.
        QCOMPARE(reread.Resources[2].Bytes, Padded(DataFile("demo_07_tiles_120x160.png")));
        QCOMPARE(reread.Resources[2].X, 120);
        QCOMPARE(reread.Resources[3].DataFlag, 0u);
        for (size_t r : {0u, 1u, 3u, 4u})
            QCOMPARE(reread.Resources[r].Bytes, entries[r].Bytes);

        // The menu item saves the same way.
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("again.ppm"));
        // The menu item writes a file byte for byte equal to the toolbar's Save.
        w.SavePPM1->trigger();
        w.WaitForJobs();
        QCOMPARE(ReadFile(f.Dir.File("again.ppm")), ReadFile(chosen + ".ppm"));
    }

    // D18 with a shrinking edit: the list built again must not parse the old chunk cut to the new length,
    // which took the last resource's tail away and saved it cut.
    void RelistAfterAShorterReplacementLosesNoByte() {
        // The 20x20 grey PNG is shorter than row 0's original bytes. After the relist and a save,
        // every later resource must read back whole. This is checked against the sample entries.
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.SelectRow(0);
        f.Prompts.Answers << f.Picture("png_grey_2bit_20x20.png");
        w.ReplaceResourceClick();
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        f.DoubleClick(f.Node("ANIM"));
        QVERIFY(f.RowIsRed(0));
        QCOMPARE(f.Cell(0, 3), QString("20"));

        const std::string chosen = f.Dir.File("shrunk.ppm");
        f.Prompts.Answers << QString::fromStdString(chosen);
        w.Save->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().join(" / "), QString());
        TState reread;
        QCOMPARE(Open(reread, chosen), TOutcome::Done);
        QCOMPARE(BuildResourceList(reread).Outcome, TOutcome::Done);
        const std::vector<TAnimEntry> entries = SampleEntries();
        QCOMPARE(reread.Resources.size(), entries.size());
        QCOMPARE(reread.Resources[0].Bytes, Padded(DataFile("png_grey_2bit_20x20.png")));
        for (size_t r = 1; r < entries.size(); ++r)
            QCOMPARE(reread.Resources[r].Bytes, entries[r].Bytes);
    }

    // With no file open, Save refuses with "Sections ANIM not found" before opening any dialog.
    void SaveRefusalsAndCancel() {
        TWindowFixture f;
        f.Window->SaveClick();
        f.Window->WaitForJobs();
        QCOMPARE(f.MessageTexts(), QStringList{"Sections ANIM not found"});
        QVERIFY(f.Prompts.Requests.isEmpty());

        f.OpenSample();
        f.Window->SaveClick(); // cancelled
        f.Window->WaitForJobs();
        // The single message is the earlier refusal, so cancelling the dialog added none. The
        // folder holds only sample.ppm and the program folder, which shows nothing was written.
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QCOMPARE(std::distance(std::filesystem::directory_iterator(f.Dir.Path()), {}), 2); // sample, program
    }

    void ExportThenImportBuildsTheListAgain() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        // Chunks[1] is the ANIM chunk. The exported .bin must equal its data exactly.
        const TBytes chunk = w.State().Chunks[1].Data.Copy();
        const QString chosen = QString::fromStdString(f.Dir.File("anim"));
        f.Prompts.Answers << chosen;
        w.ExporttoBinary->trigger();
        // Written on the worker: the window answers meanwhile, and no edit can start.
        QVERIFY(w.Busy());
        f.Prompts.Answers << QString::fromStdString(f.Dir.File("elsewhere"));
        // A second export while the first is still running is refused with a message. The check
        // below shows that nothing was written as elsewhere.bin.
        w.ExporttoBinary->trigger();
        QCOMPARE(f.Prompts.Messages.size(), 1);
        QVERIFY(f.Prompts.Messages.back().Text.contains("Another command is still running"));
        f.Prompts.Answers.clear();
        f.Prompts.Messages.clear();
        w.WaitForJobs();
        QVERIFY(!FileExists(f.Dir.File("elsewhere.bin")));
        // The export dialog proposes the ANIM name under the program's Extract/Sections folder.
        QCOMPARE(f.Prompts.Requests.back().Filter, QString(BinFilter));
        QCOMPARE(f.Prompts.Requests.back().ProposedName,
                 QString::fromStdString(f.ProgramDir + "/Extract/Sections/ANIM"));
        QCOMPARE(ReadFile(f.Dir.File("anim.bin")), chunk);
        QCOMPARE(f.MessageTexts(), QStringList{"Sections ANIM save in: " + chosen});
        // ".bin" is added to every chosen name, to one that ends in it already too.
        f.Prompts.Answers << chosen + ".bin";
        w.ExporttoBinary->trigger();
        w.WaitForJobs();
        QVERIFY(FileExists(f.Dir.File("anim.bin.bin")));
        QCOMPARE(ReadFile(f.Dir.File("anim.bin.bin")), chunk);

        // A pending replacement, then the exported chunk comes back: the list shows the imported table.
        const QStringList row1 = RowCells(f, 1);
        f.SelectRow(1);
        f.Prompts.Answers << f.Picture("demo_03_sunset_32x32.jpg");
        w.ReplaceResourceClick();
        QVERIFY(f.RowIsRed(1));
        // The import would drop the pending replacement, so it first asks "Save changes?". The
        // queued Discard choice answers that question.
        f.Prompts.Answers << chosen + ".bin";
        // The import drops the pending replacement: asked first.
        f.Prompts.Choices << TSaveChoice::Discard;
        w.ImportfromBinary->trigger();
        w.WaitForJobs();
        QCOMPARE(f.Prompts.Requests.back().ProposedName, QString("ANIM"));
        // Where the replacement's dialog started.
        QCOMPARE(f.Prompts.Requests.back().Folder, QString::fromStdString(f.ProgramDir));
        // The first two messages are the two exports' "save in" lines. Only the question follows
        // them.
        QCOMPARE(f.MessageTexts().mid(2), QStringList{"Save changes?"});
        // The imported chunk is the one exported before the replacement, so row 1 shows its old
        // cells. Its red mark and the chunk's Modified flag are cleared.
        QCOMPARE(RowCells(f, 1), row1);
        QVERIFY(!f.RowIsRed(1));
        QCOMPARE(w.PanelText(4), QString("Free: %1 byte").arg(w.State().LoadedPPM.FreeBytes));
        QVERIFY(!w.State().Chunks[1].Modified);
    }

    // Only 8 bytes are free. The chunk 12 bytes larger does not fit, the empty file and the
    // altered one are refused with their outcome texts, and the fourth click is cancelled without
    // a message.
    void ImportRefusals() {
        TWindowFixture f;
        f.OpenSample(TightShape(8));
        f.Window->PPMTree->expandAll();
        f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
        const TBytes chunk = f.Window->State().Chunks[1].Data.Copy();
        const QStringList panels = f.Panels();
        TBytes bigger = chunk;
        bigger.resize(chunk.size() + 12, 0);
        // A COMM sub-section past the chunk's end: a file saved with it would not open again.
        TBytes broken = chunk;
        SetLE32(broken, 24, 0xFFFFFFF0);
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("big.bin", bigger))
                          << QString::fromStdString(f.Dir.Write("empty.bin", {}))
                          << QString::fromStdString(f.Dir.Write("broken.bin", broken));
        for (int i = 0; i < 4; ++i) { // the last one cancelled
            f.Window->ImportfromBinaryClick();
            f.Window->WaitForJobs();
        }
        QCOMPARE(f.MessageTexts(),
                 (QStringList{"No free space in PPM!", QString::fromStdString(OutcomeText(TOutcome::EmptyBin)),
                              QString::fromStdString(OutcomeText(TOutcome::BrokenBin))}));
        for (const auto& m : f.Prompts.Messages)
            QCOMPARE(m.Kind, TMessageKind::Error);
        // All three refusals leave the chunk, the free room and the panels untouched.
        QCOMPARE(f.Window->State().Chunks[1].Data, chunk);
        QCOMPARE(f.Window->State().LoadedPPM.FreeBytes, 8u);
        QCOMPARE(f.Panels(), panels);
    }
};

// QTEST_MAIN supplies main, which creates the application and runs every private slot as a test.
// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TEditingTest)
#include "editing_test.moc"
