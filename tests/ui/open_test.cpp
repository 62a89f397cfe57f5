// Open reads the file away from the interface thread: the window keeps working meanwhile, and another open or the
// window closing stops the one running.
#include <QProgressBar>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.hpp"
#include "support/special_files.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The sample cut into records of 64 bytes: an open reports its progress hundreds of times.
QString ManyRecordsFile(const TWindowFixture& f, const std::string& name) {
    const TBytes image = SampleImage(SampleEntries());
    TFlashShape shape;
    for (size_t pos = 0; pos < image.size(); pos += 64)
        shape.Cuts.push_back(static_cast<uint32_t>(std::min<size_t>(64, image.size() - pos)));
    return QString::fromStdString(f.Dir.Write(name, FlashFile(image, shape)));
}

// Holds an open at its middle record until it is stopped or let go, and tells how far it got.
struct THold {
    std::atomic<bool> Release{false};
    std::atomic<bool> Held{false};
    std::atomic<bool> SawStop{false};
    std::atomic<bool> ReachedEnd{false};

    // For the next open only.
    void Install(TfrmMain& window) {
        window.OpenStepHook = [this](uint64_t done, uint64_t total, const std::atomic<bool>& stop) {
            if (done == total) ReachedEnd = true;
            if (Held || done * 2 < total) return;
            Held = true;
            while (!Release && !stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            SawStop = stop.load();
        };
    }
};

// Waits until the open running shows its progress halfway: the worker is held, the window is not.
void WaitUntilHeld(TWindowFixture& f, const THold& hold) {
    QTRY_VERIFY_WITH_TIMEOUT(hold.Held && f.Window->ProgressBar->isVisible() && f.Window->ProgressBar->value() > 0,
                             10000);
}

} // namespace

class TOpenTest : public QObject {
    Q_OBJECT
private slots:
    // While the records are read the window handles its events: the status bar names the file, the bar moves,
    // and the state holds no image that a command could act on.
    void WindowWorksWhileTheFileIsRead() {
        TWindowFixture f;
        THold hold;
        hold.Install(*f.Window);
        const QString path = ManyRecordsFile(f, "many.ppm");
        f.Window->OpenFile(path);
        f.Window->OpenStepHook = nullptr;
        QVERIFY(f.Window->Opening());
        WaitUntilHeld(f, hold);
        QProgressBar* bar = f.Window->ProgressBar;
        QVERIFY(bar->value() < bar->maximum());
        QCOMPARE(f.Window->PanelText(0), QString("many.ppm"));
        QVERIFY(f.Window->PanelText(1).startsWith("CRC: "));
        QVERIFY(!f.Window->State().IsOpen());
        QCOMPARE(f.Window->PPMTree->topLevelItemCount(), 0);
        // A command meanwhile finds no file: Save refuses as it does with none open.
        f.Window->SaveClick();
        QCOMPARE(f.MessageTexts(), QStringList{"Sections ANIM not found"});
        QVERIFY(f.Prompts.Requests.isEmpty());

        hold.Release = true;
        f.Window->WaitForOpen();
        QVERIFY(!hold.SawStop);
        QVERIFY(f.Window->State().IsOpen());
        QVERIFY(bar->isHidden());
        QCOMPARE(f.Window->PanelText(2), QString("PPM: Test phone (c) Nokia"));
        QCOMPARE(f.Window->PPMTree->topLevelItem(0)->childCount(), 4);
        QCOMPARE(f.MessageTexts().size(), 1);
    }

    // Another file chosen while one is read: the first stops where it is and shows nothing, the second opens.
    void AnotherOpenStopsTheOneRunning() {
        TWindowFixture f;
        THold hold;
        hold.Install(*f.Window);
        f.Window->OpenFile(ManyRecordsFile(f, "first.ppm"));
        f.Window->OpenStepHook = nullptr;
        WaitUntilHeld(f, hold);
        const QString second = QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile({SampleEntries()[1]})));
        f.Prompts.Answers << second;
        f.Window->OpenClick();
        QVERIFY(hold.SawStop);
        f.Window->WaitForOpen();
        QVERIFY(!hold.ReachedEnd);
        QCOMPARE(f.MessageTexts(), QStringList());
        QCOMPARE(f.Window->PanelText(0), QString("second.ppm"));
        QCOMPARE(f.Window->State().LoadedPPM.FileName, second.toStdString());
        QVERIFY(f.Window->State().IsOpen());
        QVERIFY(f.Window->ProgressBar->isHidden());
        // The list is the second file's.
        f.Window->PPMTree->expandAll();
        f.DoubleClick(f.Node("ANIM"));
        QCOMPARE(f.Window->ResourceModel().rowCount(), 1);
        QCOMPARE(f.Cell(0, 2), QString("gif"));
    }

    // Two opens asked for at once, before the first could show anything: only the second shows.
    void SecondOpenBeforeTheFirstIsShown() {
        TWindowFixture f;
        f.Window->OpenFile(QString::fromStdString(f.Dir.Write("bad.ppm", Text("not a flash file"))));
        f.Window->OpenFile(ManyRecordsFile(f, "good.ppm"));
        f.Window->WaitForOpen();
        QCOMPARE(f.MessageTexts(), QStringList());
        QCOMPARE(f.Window->PanelText(0), QString("good.ppm"));
        QVERIFY(f.Window->State().IsOpen());
    }

    // The window closed or destroyed while a file is read: the worker stops, nothing is shown, nothing crashes.
    void ClosingStopsTheOpen_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }

    void ClosingStopsTheOpen() {
        QFETCH(bool, destroy);
        TWindowFixture f;
        THold hold;
        hold.Install(*f.Window);
        f.Window->OpenFile(ManyRecordsFile(f, "many.ppm"));
        WaitUntilHeld(f, hold);
        if (destroy) {
            f.List.reset();
            f.Window.reset();
        } else {
            f.Window->close();
            QVERIFY(!f.Window->isVisible());
            QVERIFY(!f.Window->Opening());
            QVERIFY(!f.Window->State().IsOpen());
            QVERIFY(f.Window->ProgressBar->isHidden());
        }
        QVERIFY(hold.SawStop);
        QVERIFY(!hold.ReachedEnd);
        // Reports the worker queued before it stopped reach no window.
        QCoreApplication::processEvents();
        QCOMPARE(f.MessageTexts(), QStringList());
    }

    // A file just over 4 GiB of empty records has its record headers walked before it is read: the walk shows its
    // progress, and stops when the window closes or another file is opened.
    void WalkOfAHugeFileStops_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("closed") << true;
        QTest::newRow("another file opened") << false;
    }

    void WalkOfAHugeFileStops() {
        QFETCH(bool, close);
        TWindowFixture f;
        const std::string huge = f.Dir.File("huge.ppm");
        MakeEmptyRecordsFile(huge, 16 << 20, 1000);
        THold hold;
        hold.Install(*f.Window);
        f.Window->OpenFile(QString::fromStdString(huge));
        f.Window->OpenStepHook = nullptr;
        WaitUntilHeld(f, hold);
        // Held halfway through the walk: the file itself is not read yet, so its name and CRC are not shown.
        QCOMPARE(f.Window->PanelText(0).trimmed(), QString());
        if (close) {
            f.Window->close();
            QVERIFY(!f.Window->isVisible());
        } else {
            const QString second = QString::fromStdString(f.Dir.Write("second.ppm", SampleFlashFile(SampleEntries())));
            f.Window->OpenFile(second);
            f.Window->WaitForOpen();
            QVERIFY(f.Window->State().IsOpen());
            QCOMPARE(f.Window->PanelText(0), QString("second.ppm"));
        }
        QVERIFY(hold.SawStop);
        QVERIFY(!hold.ReachedEnd);
        QVERIFY(!f.Window->Opening());
        QCoreApplication::processEvents();
        QCOMPARE(f.MessageTexts(), QStringList());
    }
};

QTEST_MAIN(TOpenTest)
#include "open_test.moc"
