// The 工具 menu's mod items: a mod made of the open file's changes, and a mod applied after its summary as one
// step of the history, its rows red, taken back whole by one undo; Cancel changes nothing.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <zip.h>

#include "core/edit/mod_package.hpp"
#include "fixture.hpp"
#include "ui/window/mod_menu.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Fills the info dialog once it is shown, and accepts it.
void AnswerInfoDialog(const QString& title, const QString& author) {
    QTimer::singleShot(0, [title, author] {
        auto* dialog = qobject_cast<TModInfoDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->Title->setText(title);
        dialog->Author->setText(author);
        dialog->Description->setPlainText(QStringLiteral("Blue menus"));
        dialog->accept();
    });
}

QAction* Item(TfrmMain& w, const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }

} // namespace

class TModTest : public QObject {
    Q_OBJECT
private slots:
    void CreateThenApplyIsOneUndoStep() {
        TTempDir kept; // outlives the first window's folder
        const std::string mod = kept.File("blue.tmod");
        {
            TWindowFixture f;
            f.OpenAnimList();
            TfrmMain& w = *f.Window;
            QVERIFY(w.Session().Replace(1, f.Picture("gif89a_transparent_40x30.gif").toStdString()).Outcome ==
                    TOutcome::Done);
            QVERIFY(w.Session().SetFlag(4, 1) == TOutcome::Done);
            AnswerInfoDialog(QStringLiteral("Blue"), QStringLiteral("Ann"));
            f.Prompts.Answers << QString::fromStdString(mod);
            Item(w, "CreateMod")->trigger();
            w.WaitForJobs();
            QCOMPARE(f.MessageTexts().size(), 1);
            QVERIFY2(f.MessageTexts()[0].startsWith(QStringLiteral("Mod written to")), qPrintable(f.MessageTexts()[0]));
            const TModPackage package = ReadModPackage(mod);
            QCOMPARE(package.Title, std::string("Blue"));
            QCOMPARE(package.Entries.size(), size_t{2});
        }
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        const QString before = f.Cell(1, 7);
        // Packed again on a Mac: its record of a file's attributes beside the files is passed over, and the
        // summary says so.
        {
            int error = 0;
            zip_t* archive = zip_open(mod.c_str(), 0, &error);
            QVERIFY(archive);
            static const char attributes[] = "\x00\x05\x16\x07";
            QVERIFY(zip_file_add(archive, "__MACOSX/._mod.json", zip_source_buffer(archive, attributes, 4, 0), 0) >= 0);
            QCOMPARE(zip_close(archive), 0);
        }
        // Cancel (as Escape answers) changes nothing.
        f.Prompts.Answers << QString::fromStdString(mod);
        f.Prompts.ConfirmAnswers << false;
        Item(w, "ApplyMod")->trigger();
        w.WaitForJobs();
        QVERIFY(!w.Session().CanUndo());
        QVERIFY(!f.RowIsRed(1));
        QVERIFY2(!f.MessageTexts().isEmpty() &&
                     f.MessageTexts().back().contains(QStringLiteral("passed over 1 entry of macOS's file attributes")),
                 qPrintable(f.MessageTexts().join(QStringLiteral("|"))));

        f.Prompts.Messages.clear();
        f.Prompts.Answers << QString::fromStdString(mod);
        f.Prompts.ConfirmAnswers << true;
        Item(w, "ApplyMod")->trigger();
        w.WaitForJobs();
        // The summary was the question, and nothing followed it.
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY2(f.MessageTexts()[0].contains(QStringLiteral("2 of 2 changes apply.")), qPrintable(f.MessageTexts()[0]));
        QVERIFY(f.RowIsRed(1));
        QVERIFY(f.RowIsRed(4));
        QVERIFY(!f.RowIsRed(0));
        QVERIFY(f.Cell(1, 7) != before);
        QCOMPARE(f.Cell(4, 9), QString("00000001"));
        QCOMPARE(w.Session().HistorySize(), size_t{1});
        w.UndoClick();
        QCOMPARE(f.Cell(1, 7), before);
        QCOMPARE(f.Cell(4, 9), QString("00000000"));
        QVERIFY(!f.RowIsRed(1));
        QVERIFY(!w.Session().CanUndo());
    }

    void ARefusedModShowsWhyAndAppliesNothing() {
        TWindowFixture f;
        f.OpenAnimList();
        TfrmMain& w = *f.Window;
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("not.tmod", Text("no zip")));
        Item(w, "ApplyMod")->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY2(f.MessageTexts()[0].contains(QStringLiteral("not a ZIP archive")), qPrintable(f.MessageTexts()[0]));
        QVERIFY(!w.Session().CanUndo());
    }
};

QTEST_MAIN(TModTest)
#include "mod_test.moc"
