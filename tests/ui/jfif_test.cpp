// Pictures as cameras and other programs write them, replaced through the window: the warning before a jpg
// without the JFIF marker goes in, the JFIF header on request, what the list shows after Save and reopening,
// and the mark on rows whose bytes are not what their kind says, in the list and in the gallery.
#include <QAction>
#include <QCheckBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

#include "core/edit/document.hpp"
#include "core/edit/kind_check.hpp"
#include "fixture.hpp"
#include "ui/window/satellites.hpp"

using namespace tessaro;
using namespace tessaro::test;

// Lets QTest data columns hold TBytes, so addColumn<TBytes> and QFETCH(TBytes, …) in the
// data-driven test below work.
Q_DECLARE_METATYPE(TBytes)

namespace {

// A resource's bytes: the file's, with zeros up to a multiple of 4.
TBytes Padded(TBytes bytes) {
    // Rounds the size up to the next multiple of 4 by adding 3 and clearing the low two bits. For
    // example, 10 bytes become (13 & ~3) = 12, 12 bytes stay 12, and 0 stays 0. The new bytes are
    // zeros.
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    return bytes;
}

// These are the two answers of the JFIF question, in order. A queued TChoice::First picks "add the
// JFIF header" and TChoice::Second picks "keep as it is".
const QStringList JfifButtons{"add the JFIF header", "keep as it is"};

// The ways a file replaces a row.
enum class TWay { Menu, ListDrop, GalleryDrop };

struct TJfifFixture : TWindowFixture {
    TJfifFixture() { OpenAnimList(); }

    TGallery& Gallery() {
        // Triggers the ShowGallery action on every call, so the gallery is shown before GalleryOf
        // looks it up. Tests call this repeatedly, also just to read the gallery's model.
        Window->findChild<QAction*>("ShowGallery")->trigger();
        return GalleryOf(*Window);
    }

    void Replace(TWay way, int row, const QString& path) {
        // Builds one mime payload carrying the file as a local URL. The lambda sends enter, move
        // and drop to one target, in the order a real drag delivers them.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        auto send = [&](QWidget* target, QPoint at) {
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(target, &move);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(target, &drop);
        };
        switch (way) {
        case TWay::Menu:
            // The menu route needs the row selected first. The path is queued as the answer to the
            // file prompt that ReplaceResourceClick asks.
            SelectRow(row);
            Prompts.Answers << path;
            Window->ReplaceResourceClick();
            break;
        case TWay::ListDrop: {
            // Aims at the centre of the row's column-2 cell. The point is mapped from the list's
            // viewport into window coordinates because the events go to the window, not to the
            // list.
            const QRect cell = Window->ListView->visualRect(Window->ResourceModel().index(row, 2));
            send(Window.get(), Window->ListView->viewport()->mapTo(Window.get(), cell.center()));
            break;
        }
        case TWay::GalleryDrop: {
            TGallery& gallery = Gallery();
            // Here the events go to the gallery's own viewport. IndexOf maps the resource row to
            // the gallery's index, and the drop lands at the centre of that item.
            send(gallery.View->viewport(), gallery.View->visualRect(gallery.IndexOf(row)).center());
            break;
        }
        }
        // Runs after every route, so each check below sees the state once the preview has settled.
        SettlePreview();
    }

    // Saves, then opens the saved file and lists it again as a user does.
    void SaveAndReopen() {
        // One path serves both prompts: Save writes it and Open reads it back. WaitForJobs comes
        // between them so the file is written before it is opened. The list is then rebuilt from
        // the reopened file, not from the edited state.
        const QString saved = QString::fromStdString(Dir.File("saved.ppm"));
        Prompts.Answers << saved;
        Window->SaveClick();
        Window->WaitForJobs();
        Prompts.Answers << saved;
        Window->OpenClick();
        Window->WaitForOpen();
        Window->PPMTree->expandAll();
        DoubleClick(Node("ANIM"));
    }

    bool ListMarked(int row) const {
        // A row counts as marked only when column 2's background equals KindMismatchBackground;
        // any other colour, or none, means unmarked.
        return List->Data(row, 2, Qt::BackgroundRole).value<QColor>() == KindMismatchBackground;
    }
    QString ListTip(int row) const { return List->Data(row, 2, Qt::ToolTipRole).toString(); }
    bool GalleryMarked(int row) {
        return Gallery().Model().index(row).data(Qt::BackgroundRole).value<QColor>() == KindMismatchBackground;
    }
    // The two-way questions asked so far.
    QList<TScriptedPrompts::TMessage> Questions() const {
        QList<TScriptedPrompts::TMessage> asked;
        // Messages that carry buttons are questions. Button-less messages are left out here and
        // are collected separately by the tests.
        for (const auto& m : Prompts.Messages)
            if (!m.Buttons.isEmpty()) asked << m;
        return asked;
    }
};

} // namespace

class TJfifTest : public QObject {
    Q_OBJECT
private slots:
    // The "width" and "height" columns are what the list shows after reopening. A "nif" row with 0
    // x 0 means the kind test did not take the bytes for a picture, so that row is expected to be
    // marked.
    void ReplacementWarnsAddsTheHeaderOrMarksTheRow_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("name");
        QTest::addColumn<TBytes>("bytes");
        QTest::addColumn<bool>("asked");      // the question with its two answers
        QTest::addColumn<bool>("add");        // the answer: add the JFIF header
        QTest::addColumn<QString>("listed");  // the kind after Save and reopening
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("warning"); // a warning after the replacement, in place of the question
        const TBytes camera = DataFile("jpeg_exif_64x48.jpg");
        // bare has no APP segment at all, and rgb is written with RGB colours. Neither carries the
        // JFIF marker.
        const TBytes bare = EncodeColourJpeg(33, 17, TJpegHead::None);
        const TBytes rgb = EncodeColourJpeg(24, 16, TJpegHead::Rgb);
        const auto menu = static_cast<int>(TWay::Menu);
        const auto listDrop = static_cast<int>(TWay::ListDrop);
        const auto galleryDrop = static_cast<int>(TWay::GalleryDrop);
        QTest::newRow("Exif first, added, menu") << menu << "camera.jpg" << camera << true << true << "jpg" << 64 << 48 << "";
        QTest::newRow("Exif first, kept, list drop") << listDrop << "camera.jpg" << camera << true << false << "nif" << 0 << 0 << "";
        QTest::newRow("Exif first, added, gallery drop") << galleryDrop << "camera.jpg" << camera << true << true << "jpg" << 64 << 48 << "";
        QTest::newRow("no APP, added, list drop") << listDrop << "bare.jpg" << bare << true << true << "jpg" << 33 << 17 << "";
        QTest::newRow("no APP, kept, gallery drop") << galleryDrop << "bare.jpg" << bare << true << false << "nif" << 0 << 0 << "";
        QTest::newRow("no APP, kept, menu") << menu << "bare.jpg" << bare << true << false << "nif" << 0 << 0 << "";
        // RGB colours: the header would change them, so nothing is offered and the file goes in as it is.
        QTest::newRow("RGB, menu") << menu << "rgb.jpg" << rgb << false << false << "nif" << 0 << 0
                                   << "rgb.jpg: the JFIF header was not added";
        QTest::newRow("0 x 0 GIF, menu") << menu << "blank.gif" << ZeroScreenGif(9, 4, 2, 2) << false << false << "gif" << 9 << 4 << "";
        QTest::newRow("0 x 0 GIF, gallery drop") << galleryDrop << "blank.gif" << ZeroScreenGif(7, 5) << false << false << "gif" << 7 << 5 << "";
    }
    void ReplacementWarnsAddsTheHeaderOrMarksTheRow() {
        QFETCH(int, way);
        QFETCH(QString, name);
        QFETCH(TBytes, bytes);
        QFETCH(bool, asked);
        QFETCH(bool, add);
        QFETCH(QString, listed);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, warning);
        TJfifFixture f;
        // Only row 4 is replaced. Rows 0 to 3 are checked at the end to stay unmarked.
        const int row = 4; // "just some bytes!", kind 0
        // An answer is queued even for rows where no question comes. In those rows it is never
        // used, and the question count below proves none was asked.
        f.Prompts.ChoiceAnswers << (add ? TChoice::First : TChoice::Second);
        f.Replace(static_cast<TWay>(way), row, QString::fromStdString(f.Dir.Write(name.toStdString(), bytes)));

        const auto questions = f.Questions();
        // Each case asks at most one question. Rows whose "asked" column is false must ask none.
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(questions[0].Buttons, JfifButtons);
            QCOMPARE(questions[0].Kind, TMessageKind::Warning);
            QVERIFY(questions[0].Text.startsWith(name + " has no JFIF marker at bytes 6 to 10."));
            QVERIFY(questions[0].Text.contains("\"nif\", 0 x 0, without a preview, and the phone"));
            // Over the window the file was dropped on.
            QCOMPARE(questions[0].Over, way == static_cast<int>(TWay::GalleryDrop) ? &f.Gallery() : nullptr);
        }
        // Button-less messages are the plain warnings. Only the RGB case expects one, and its text
        // both names the file and says the header was not added.
        QStringList others;
        for (const auto& m : f.Prompts.Messages)
            if (m.Buttons.isEmpty()) others << m.Text;
        QCOMPARE(others.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QVERIFY(others[0].startsWith(name + " has no JFIF marker"));
            QVERIFY2(others[0].contains(warning), qPrintable(others[0]));
        }
        // With "add", the stored bytes are WithJfifHeader(bytes); otherwise they are the file's
        // bytes unchanged. Either way they are zero-padded to a multiple of 4.
        const TBytes stored = add ? WithJfifHeader(bytes) : bytes;
        QCOMPARE(f.Window->State().Resources[row].Bytes, Padded(stored));
        // Until Save the row shows the kind its name gave; one the kind test reads otherwise is marked at once.
        const bool mismatch = listed == "nif";
        // Before Save the kind cell is the file name's last three characters: "camera.jpg" gives
        // "jpg" and "blank.gif" gives "gif".
        QCOMPARE(f.Cell(row, 2), name.right(3));
        QCOMPARE(f.ListMarked(row), mismatch);
        QCOMPARE(f.GalleryMarked(row), mismatch);

        f.SaveAndReopen();
        QCOMPARE(f.Cell(row, 2), listed);
        QCOMPARE(f.Cell(row, 3), QString::number(width));
        QCOMPARE(f.Cell(row, 4), QString::number(height));
        QCOMPARE(f.Window->State().Resources[row].Bytes, Padded(stored));
        QCOMPARE(f.ListMarked(row), mismatch);
        QCOMPARE(f.GalleryMarked(row), mismatch);
        if (mismatch) {
            QVERIFY2(f.ListTip(row).startsWith("the bytes look like a jpg picture but are listed as \"nif\""),
                     qPrintable(f.ListTip(row)));
            QVERIFY(f.ListTip(row).contains("expected the JFIF marker 4A 46 49 46 00 at bytes 6 to 10"));
            QVERIFY(f.Gallery().Model().index(row).data(Qt::ToolTipRole).toString().endsWith(f.ListTip(row)));
        } else {
            QCOMPARE(f.ListTip(row), QString());
        }
        // The sample's own rows carry no mark.
        for (int r = 0; r < row; ++r)
            QVERIFY(!f.ListMarked(r) && f.ListTip(r).isEmpty() && !f.GalleryMarked(r));
    }

    void FolderReplacementAsksOnceForEveryFile_data() {
        QTest::addColumn<bool>("add");
        QTest::newRow("added") << true;
        QTest::newRow("kept") << false;
    }
    void FolderReplacementAsksOnceForEveryFile() {
        QFETCH(bool, add);
        TJfifFixture f;
        TfrmMain& w = *f.Window;
        // "Save all" first writes every resource into WorkDirs().Anim. Three of those files are
        // then overwritten, so the folder replacement has known content.
        w.SaveAllResourceClick();
        w.WaitForJobs(); // written on the worker
        const std::string folder = w.WorkDirs().Anim;
        // Dir.Write takes a path relative to the fixture directory. The +1 drops the separator
        // after Dir.Path().
        const std::string under = folder.substr(f.Dir.Path().size() + 1) + "/";
        // Named as "save all" names them: the resource number plus one.
        const TBytes camera = DataFile("jpeg_exif_64x48.jpg");
        const TBytes bare = EncodeColourJpeg(20, 10, TJpegHead::None);
        const TBytes jfif = EncodeColourJpeg(12, 8, TJpegHead::Jfif);
        f.Dir.Write(under + "0017.jpg", camera); // row 0
        f.Dir.Write(under + "0032.jpg", bare);   // row 1
        f.Dir.Write(under + "0036.jpg", jfif);   // row 4: has the marker, not named
        f.Prompts.Messages.clear();
        f.Prompts.ChoiceAnswers << (add ? TChoice::First : TChoice::Second);
        TGallery& gallery = f.Gallery();
        gallery.SkipUnknownBox->setChecked(true);
        f.Prompts.Answers << QString::fromStdString(folder);
        gallery.ReplaceFromFolderButton->click();
        w.WaitForJobs();

        const auto questions = f.Questions();
        // Both marker-less files share a single question instead of one each, and it names them in
        // the order 0017, 0032.
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].Buttons, JfifButtons);
        QCOMPARE(questions[0].Over, &gallery);
        QCOMPARE(questions[0].Text,
                 QString::fromStdString(JfifMissingWarning({"0017.jpg", "0032.jpg"})) +
                     "\n\nThe JFIF header can be put in front of them, which leaves the pictures as they are and "
                     "makes the list and the phone take them for pictures.");
        // Only the question and the closing summary are shown, because Messages was cleared before
        // the click.
        QCOMPARE(f.Prompts.Messages.size(), 2);
        QVERIFY(f.Prompts.Messages[1].Text.startsWith("Replaced 3 resources:"));
        QCOMPARE(w.State().Resources[0].Bytes, Padded(add ? WithJfifHeader(camera) : camera));
        QCOMPARE(w.State().Resources[1].Bytes, Padded(add ? WithJfifHeader(bare) : bare));
        // The JFIF file already has the marker, so it goes in unchanged whatever the answer.
        QCOMPARE(w.State().Resources[4].Bytes, Padded(jfif));

        f.SaveAndReopen();
        const QString kind = add ? "jpg" : "nif";
        // If the header was added, rows 0 and 1 reopen as jpg at their true sizes, 64 x 48 and 20
        // x 10. If it was kept, they reopen as nif at 0 x 0.
        QCOMPARE((QStringList{f.Cell(0, 2), f.Cell(0, 3), f.Cell(0, 4)}),
                 (QStringList{kind, add ? "64" : "0", add ? "48" : "0"}));
        QCOMPARE((QStringList{f.Cell(1, 2), f.Cell(1, 3), f.Cell(1, 4)}),
                 (QStringList{kind, add ? "20" : "0", add ? "10" : "0"}));
        QCOMPARE((QStringList{f.Cell(4, 2), f.Cell(4, 3), f.Cell(4, 4)}), (QStringList{"jpg", "12", "8"}));
        QCOMPARE(f.ListMarked(0), !add);
        QCOMPARE(f.ListMarked(1), !add);
        QVERIFY(!f.ListMarked(4));
    }

    void FolderReplacementNamesFilesTheHeaderWouldChange() {
        TJfifFixture f;
        TfrmMain& w = *f.Window;
        w.SaveAllResourceClick();
        w.WaitForJobs(); // written on the worker
        const std::string under = w.WorkDirs().Anim.substr(f.Dir.Path().size() + 1) + "/";
        const TBytes rgb = EncodeColourJpeg(24, 16, TJpegHead::Rgb);
        f.Dir.Write(under + "0017.jpg", rgb);
        f.Prompts.Messages.clear();
        f.Prompts.Answers << QString::fromStdString(w.WorkDirs().Anim);
        f.Gallery().ReplaceFromFolderButton->click();
        f.Window->WaitForJobs();
        // Nothing to offer: no question, the file goes in as it is and the summary says why.
        QCOMPARE(f.Questions().size(), 0);
        // The single message is the summary. Its tail is the missing-marker warning followed by
        // the reason the header was not added, joined by a newline.
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY(f.MessageTexts()[0].startsWith("Replaced 1 resources:"));
        QVERIFY(f.MessageTexts()[0].endsWith(QString::fromStdString(JfifMissingWarning({"0017.jpg"}) + "\n" +
                                                                    JfifNotAddableText("0017.jpg"))));
        // The RGB file is stored as it came, only zero-padded.
        QCOMPARE(w.State().Resources[0].Bytes, Padded(rgb));
    }
};

// This builds the runnable test program around TJfifTest. The include after it is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TJfifTest)
#include "jfif_test.moc"
