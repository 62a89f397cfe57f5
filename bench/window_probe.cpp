// The window as a user meets it, offscreen, in a process of its own so that its peak memory is the window's:
//   window_probe FILE ROWS
// opens FILE through the window (as the Open command does once a file is chosen), double clicks the ANIM node,
// waits until the list holds ROWS rows and is painted, and prints one JSON line: the seconds to the section tree
// ("open_s"), from the double click to the painted list ("list_s"), both together ("total_s"), the rows listed, the
// peak resident memory of the process before the file ("base_kib") and at the end ("peak_kib", getrusage).
// Work the window does off its interface thread is waited for by running the event loop, so the times hold
// whether Open and the list are built in the foreground or in the background.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "ui/window/row_list_view.hpp"

namespace {

using TClock = std::chrono::steady_clock;

long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Runs the event loop until done() holds, checking every millisecond; false after `seconds`.
bool RunUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = TClock::now() + std::chrono::duration<double>(seconds);
    QApplication::processEvents();
    while (!done()) {
        if (TClock::now() > deadline) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    using namespace tessaro;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_probe FILE ROWS\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rows = std::atoi(argv[2]);
    constexpr double Patience = 300; // seconds; a stuck window is reported, not waited for forever

    QTemporaryDir programDir;
    TScriptedPrompts prompts;
    auto window = std::make_unique<TfrmMain>(prompts, TWindowOptions{.ProgramDir = programDir.path(), .Animate = false});
    window->show();
    QApplication::processEvents();
    const long baseKib = PeakKib();

    const auto start = TClock::now();
    window->OpenFile(path);
    QTreeWidgetItem* anim = nullptr;
    const bool opened = RunUntil(
        [&] {
            const auto found = window->PPMTree->findItems("ANIM", Qt::MatchExactly | Qt::MatchRecursive);
            anim = found.isEmpty() ? nullptr : found.front();
            return anim != nullptr && anim->childCount() > 0;
        },
        Patience);
    const double openSeconds = Since(start);
    if (!opened) {
        std::fprintf(stderr, "window_probe: %s shows no ANIM node\n", argv[1]);
        return 1;
    }

    const auto listStart = TClock::now();
    window->PPMTree->setCurrentItem(anim);
    window->PPMTreeDblClick();
    const bool listed = RunUntil(
        [&] { return window->ListView->model() != nullptr && window->ListView->model()->rowCount() >= rows; }, Patience);
    window->ListView->viewport()->repaint();
    QApplication::processEvents();
    const double listSeconds = Since(listStart);
    const double totalSeconds = Since(start);
    const int shown = window->ListView->model() ? window->ListView->model()->rowCount() : 0;
    if (!listed) {
        std::fprintf(stderr, "window_probe: the list holds %d rows of %d\n", shown, rows);
        return 1;
    }
    std::printf("{\"open_s\": %.4f, \"list_s\": %.4f, \"total_s\": %.4f, \"rows\": %d, \"base_kib\": %ld, "
                "\"peak_kib\": %ld}\n",
                openSeconds, listSeconds, totalSeconds, shown, baseKib, PeakKib());
    std::fflush(stdout);
    // The process ends here: tearing down 65,535 rows is no part of what is measured.
    std::_Exit(0);
}
