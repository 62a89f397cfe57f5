// The Apply-mod summary tells the truth: the room is the whole mod's (an entry that grows the ANIM chunk before one
// that makes room applies), a mod past the room says so once, a mod of which nothing finds its resource has
// nothing to apply and asks nothing; a mod is never written over the file it is made from.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "core/edit/mod_package.hpp"
#include "core/io/files.hpp"
#include "core/inspect/mod_create.hpp"
#include "fixture.hpp"
#include "ui/window/mod_menu.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Two blobs (numbers 6 and 7) around a picture; sizes multiples of 4.
std::vector<TAnimEntry> Entries(size_t a, size_t b) {
    return {{.Ident = 6, .Bytes = TBytes(a, 0x11)},
            {.Ident = 0x1F, .Bytes = DataFile("demo_02_checker_24x24.gif")},
            {.Ident = 7, .Bytes = TBytes(b, 0x22)}};
}

// A flash area that leaves `room` bytes free with the blobs at 400 and 4000 bytes.
TFlashShape Room(size_t room) {
    TFlashShape shape;
    shape.FlashEnd = shape.FlashStart + static_cast<uint32_t>(SampleImage(Entries(400, 4000)).size() + room);
    return shape;
}

QAction* Item(TfrmMain& w, const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }

} // namespace

class TModVerdictTest : public QObject {
    Q_OBJECT
    // Opens a base of `room` bytes free and lists it; returns the mod that turns it into blobs of a and b bytes.
    static std::string OpenWithMod(TWindowFixture& f, size_t room, size_t a, size_t b, std::vector<uint32_t> numbers = {}) {
        const QString base = f.OpenSample(Room(room), Entries(400, 4000));
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node(QStringLiteral("ANIM")));
        TState x, y;
        if (Open(x, base.toStdString()) != TOutcome::Done ||
            Open(y, f.Dir.Write("modded.ppm", SampleFlashFile(Entries(a, b)))) != TOutcome::Done)
            return {};
        TModPackage mod = BuildModPackage(x, y, {"Blue", "Ann", ""}).Package;
        for (size_t i = 0; i < numbers.size() && i < mod.Entries.size(); ++i) {
            TModEntry& e = mod.Entries[i];
            e.Number = e.Ident = numbers[i];
            e.File = ModFileName(e.Number, e.Occurrence, e.Ext);
        }
        const std::string path = f.Dir.File("m.tmod");
        WriteModPackage(path, mod);
        return path;
    }

private slots:
    void TheRoomIsTheWholeModsAndTheSummarySaysItOnce() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        // No room at all; the first entry grows the chunk by 2000 bytes, the second shrinks it by 3600.
        f.Prompts.Answers << QString::fromStdString(OpenWithMod(f, 0, 2400, 400));
        f.Prompts.ConfirmAnswers << true;
        Item(w, "ApplyMod")->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        const QString question = f.MessageTexts()[0];
        QVERIFY2(question.contains(QStringLiteral("2 of 2 changes apply.")), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("Room needed: none; the ANIM chunk becomes 1600 bytes shorter.")),
                 qPrintable(question));
        QVERIFY2(!question.contains(QStringLiteral("Refused")) && !question.contains(QStringLiteral("No free space")),
                 qPrintable(question));
        QCOMPARE(w.Session().HistorySize(), size_t{1});
        QVERIFY(f.RowIsRed(0) && f.RowIsRed(2) && !f.RowIsRed(1));
        QCOMPARE(w.PanelText(4), QStringLiteral("Free: 1600 byte"));
    }

    void AModPastTheRoomIsRefusedAsAWhole() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        // 4 bytes free; together the entries add 8.
        f.Prompts.Answers << QString::fromStdString(OpenWithMod(f, 4, 2400, 2008));
        Item(w, "ApplyMod")->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        const QString text = f.MessageTexts()[0];
        QCOMPARE(f.Prompts.Messages[0].Kind, TMessageKind::Error);
        QVERIFY2(text.contains(QStringLiteral("No free space in PPM! The mod adds 8 bytes to the ANIM chunk; 4 bytes are free.")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Nothing was applied.")) && !text.contains(QStringLiteral("Refused:")),
                 qPrintable(text));
        QVERIFY(!w.Session().CanUndo());
        QVERIFY(!f.RowIsRed(0));
    }

    void AModOfWhichNothingFindsItsResourceAsksNothing() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        f.Prompts.Answers << QString::fromStdString(OpenWithMod(f, 100, 2400, 400, {0x300, 0x301}));
        f.Prompts.ConfirmAnswers << true;
        Item(w, "ApplyMod")->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        const QString text = f.MessageTexts()[0];
        QVERIFY2(text.contains(QStringLiteral("0 of 2 changes apply.")) &&
                     text.endsWith(QStringLiteral("Nothing to apply: no change of the mod finds a resource to change in this file.")),
                 qPrintable(text));
        // Told, not asked: the answer waiting for a question is still there.
        QCOMPARE(f.Prompts.ConfirmAnswers.size(), 1);
        QVERIFY(!w.Session().CanUndo());
    }

    void AModIsNotWrittenOverTheFileItIsMadeFrom() {
        TWindowFixture f;
        TfrmMain& w = *f.Window;
        // A firmware whose name the mod dialog would take as a package's.
        const std::string firmware = f.Dir.Write("phone.tmod", SampleFlashFile(Entries(400, 4000)));
        f.Prompts.Answers << QString::fromStdString(firmware);
        w.OpenClick();
        w.WaitForOpen();
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node(QStringLiteral("ANIM")));
        QVERIFY(w.Session().SetFlag(0, 1) == TOutcome::Done);
        const TBytes before = ReadWholeFile(firmware);
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TModInfoDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->Title->setText(QStringLiteral("phone"));
            dialog->accept();
        });
        f.Prompts.Answers << QString::fromStdString(firmware);
        Item(w, "CreateMod")->trigger();
        w.WaitForJobs();
        QCOMPARE(f.MessageTexts().size(), 1);
        QVERIFY2(f.MessageTexts()[0].contains(QStringLiteral("which this command reads")), qPrintable(f.MessageTexts()[0]));
        QVERIFY(ReadWholeFile(firmware) == before);
    }
};

QTEST_MAIN(TModVerdictTest)
#include "mod_verdict_test.moc"
