// Settings kept between runs: whatever stands where the settings file should be (a named pipe, a device, a
// folder, a huge file) neither hangs nor slows the start, and the file is written whole or not at all.
#include <QCoreApplication>
#include <QRect>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fixture.hpp"
#include "ui/common/settings.hpp"

using namespace tessaro;
using namespace tessaro::test;

namespace {

namespace fs = std::filesystem;

// Ends the test run with a message when the work it watches does not end in time: a read that blocks cannot
// be interrupted from the test's own thread.
class TWatchdog {
public:
    // The thread starts as soon as the object is built and sleeps on the condition variable until
    // the destructor marks the work finished; the 30 s limit counts from construction, so the
    // watched work must start right after it.
    explicit TWatchdog(const char* what) : Thread_([this, what] {
        std::unique_lock<std::mutex> lock(Lock_);
        // The predicate covers both spurious wakeups and a destructor that runs before the wait
        // begins; wait_for returns false only when 30 s pass with Finished_ still false.
        if (!Done_.wait_for(lock, std::chrono::seconds(30), [this] { return Finished_; })) {
            std::fprintf(stderr, "FAIL: %s did not end within 30 s (blocked?)\n", what);
            std::fflush(stderr);
            ::_exit(1);
        }
    }) {}
    // Setting the flag under the lock ensures the waiting thread sees it, and the join ensures the
    // thread has ended before the members it uses are destroyed.
    ~TWatchdog() {
        {
            const std::lock_guard<std::mutex> lock(Lock_);
            Finished_ = true;
        }
        Done_.notify_all();
        Thread_.join();
    }

private:
    std::mutex Lock_;
    std::condition_variable Done_;
    bool Finished_ = false;
    // Declared last on purpose: members are built in declaration order, so the mutex, the
    // condition variable and the flag exist before the thread starts using them.
    std::thread Thread_;
};

// The names are sorted so that two listings of the same folder compare equal whatever order the
// iterator yields.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void ANamedPipeAtTheWindowSettingsDoesNotStopTheStart() {
        // The path the program uses, in a configuration folder of the test's own.
        TTempDir dir;
        // WindowSettingsFile is called under a temporary XDG_CONFIG_HOME and application name, and
        // both are then restored so that later tests see the process as it was.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QString oldName = QCoreApplication::applicationName();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path()));
        QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
        const QString path = WindowSettingsFile();
        QCoreApplication::setApplicationName(oldName);
        // A null QByteArray means the variable was unset, so it is unset again rather than set to
        // an empty value.
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(path, QString::fromStdString(dir.File("Tessaro/window.ini")));
        fs::create_directories(dir.File("Tessaro"));
        // A pipe with no writer blocks a reader that opens it, so the window's start must not read
        // it in a way that waits.
        QCOMPARE(::mkfifo(dir.File("Tessaro/window.ini").c_str(), 0600), 0);

        TScriptedPrompts prompts;
        {
            const TWatchdog watchdog("the window's start with a named pipe as its settings file");
            TfrmMain window(prompts, {.ProgramDir = QString::fromStdString(dir.Path()), .Animate = false,
                                      .SettingsFile = path});
            window.show();
            // QTRY_COMPARE polls while events run, so the window has time to lay itself out before
            // the size is compared.
            QTRY_COMPARE(window.centralWidget()->size(), QSize(885, 392)); // the defaults
            window.close();
        }
        // The pipe is left as it was, not replaced.
        struct stat st {};
        QCOMPARE(::lstat(dir.File("Tessaro/window.ini").c_str(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    void WhatIsNoSaneSettingsFileIsIgnored() {
        struct TCase {
            const char* Name;
            std::function<void(const std::string&)> Make;
            bool Writable; // a settings file can take its place
        };
        // Writable is true only where a regular file stands, which can be replaced; a pipe, a
        // folder or a device link must stay as they are.
        const std::vector<TCase> cases{
            {"named pipe", [](const std::string& p) { QCOMPARE(::mkfifo(p.c_str(), 0600), 0); }, false},
            {"folder", [](const std::string& p) { fs::create_directory(p); }, false},
            {"link to a device that never ends", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
             false},
            {"huge sparse file", [](const std::string& p) {
                 const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0600);
                 QVERIFY(fd >= 0);
                 // Four GiB, since off_t{4} << 30 is 4294967296 bytes; ftruncate leaves holes, so
                 // the file takes almost no disk space.
                 QCOMPARE(::ftruncate(fd, off_t{4} << 30), 0);
                 ::close(fd);
             }, true},
            {"file just over the limit", [](const std::string& p) {
                 const std::string line = "[Window]\nGeometry=@Rect(1 2 300 400)\n";
                 // The size is the 37-byte line plus MaxSettingsBytes newlines, so the file
                 // exceeds the limit by 37 bytes even though its first line is a valid setting.
                 std::string text = line + std::string(static_cast<size_t>(MaxSettingsBytes), '\n');
                 // Write takes a path relative to the shared folder, so the folder's path and its
                 // slash are cut off.
                 Dir().Write(p.substr(Dir().Path().size() + 1), Text(text));
             }, true},
        };
        for (const TCase& c : cases) {
            // The case's index, computed from its address, names a separate file for each case;
            // for example, the huge sparse file becomes window-3.ini.
            const std::string path = Dir().File(std::string("window-") + std::to_string(&c - cases.data()) + ".ini");
            c.Make(path);
            const QString qpath = QString::fromStdString(path);
            const std::vector<std::string> before = Entries(Dir().Path());
            {
                const TWatchdog watchdog(c.Name);
                QVERIFY2(ReadSettings(qpath).isEmpty(), c.Name);
                QCOMPARE(WriteSettings(qpath, {{QStringLiteral("Window/Geometry"), QRect(1, 2, 3, 4)}}), c.Writable);
            }
            // The listing must match the one taken before, so a write leaves no temporary or
            // backup file next to the settings file.
            QCOMPARE(Entries(Dir().Path()), before); // nothing left beside it
            if (c.Writable) {
                QCOMPARE(ReadSettings(qpath).value(QStringLiteral("Window/Geometry")).toRect(), QRect(1, 2, 3, 4));
                // A written file well under 1000 bytes shows that the 4 GiB or oversized content
                // was replaced rather than kept.
                QVERIFY(fs::file_size(path) < 1000);
            }
        }
    }

    void WritesKeepTheOtherValuesAndLeaveNothingBeside() {
        TTempDir dir;
        const QString path = QString::fromStdString(dir.File("config/Tessaro/window.ini"));
        QVERIFY(ReadSettings(path).isEmpty()); // none yet
        QVERIFY(WriteSettings(path, {{QStringLiteral("Window/Geometry"), QRect(10, 20, 900, 500)},
                                     {QStringLiteral("Language"), QStringLiteral("en")}}));
        // Only Geometry is passed here; Language must still be there afterwards, so a write keeps
        // the values it was not given.
        QVERIFY(WriteSettings(path, {{QStringLiteral("Window/Geometry"), QRect(30, 40, 990, 600)}}));
        const QVariantMap values = ReadSettings(path);
        QCOMPARE(values.value(QStringLiteral("Window/Geometry")).toRect(), QRect(30, 40, 990, 600));
        QCOMPARE(values.value(QStringLiteral("Language")).toString(), QStringLiteral("en"));
        QCOMPARE(Entries(dir.File("config/Tessaro")), std::vector<std::string>{"window.ini"});
        // A folder that cannot be made: refused, nothing changed.
        const std::string blocker = dir.Write("file", Text("x"));
        // A regular file stands where a folder would have to be created, so creating the folder
        // fails.
        QVERIFY(!WriteSettings(QString::fromStdString(blocker + "/window.ini"), values));
    }

private:
    // The folder is created on the first call and shared by every case until the program ends.
    static TTempDir& Dir() {
        static TTempDir dir;
        return dir;
    }
};

QTEST_MAIN(TSettingsTest)
#include "settings_test.moc"
