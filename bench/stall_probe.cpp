// How long the window cannot answer, step by step, as a user works through it:
//   stall_probe FILE OTHER ROWS [RUNS] [closed|open|both]
// The real TfrmMain, offscreen, over FILE (ROWS resources in its ANIM table). A timer on the interface thread
// beats every 5 ms; each user step (open, list, select, ... , save, open OTHER, close) is timed as the longest
// gap between two beats from the step's start until what it started has ended (work moved to a worker thread, the
// window's jobs included, is waited for by running the event loop, and costs nothing unless the interface thread waits for it). "closed":
// the gallery and the inspector stay closed (the folder replacement and the node import still run through their
// hidden windows' handlers); "open": both are opened and stay open. Each run starts a window of its own; the
// table shows the worst of RUNS runs (default 5) next to the goal, 100 ms. STALL_REPORT_AT_ONCE=1 makes the
// inspector's integrity report on the interface thread, at every change, as the window did before. The folder
// replacement is left out over tables of more than 100,000 rows (its folder would hold that many files).
// STALL_LAST_STEP=NAME ends each run after the step NAME ("gallery scroll", say), for a quicker look.
// STALL_MEMORY=1 adds each step's peak resident memory (VmHWM, reset before the step) and the memory resident
// after it; STALL_SKIP="NAME,NAME" leaves those steps out (the ANIM import, say, whose undo keeps the old chunk).
// STALL_UNDO_AFTER_SAVE=1 adds an undo, a redo and an undo after the save.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "ui/window/satellites.hpp"
#include "ui/inspector/inspector.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "paint_watch.hpp"
#include "ui/window/row_list_view.hpp"

namespace tessaro {
namespace {

using TClock = std::chrono::steady_clock;
constexpr double GoalMs = 100;
constexpr double PatienceSeconds = 300; // a step stuck longer is reported as such
constexpr int FolderFiles = 1000;
constexpr int MaxFolderRows = 100000;

double MsBetween(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Beats every 5 ms on the interface thread and keeps the longest gap since Begin.
class THeartbeat final : public QObject {
public:
    THeartbeat() {
        Timer_.setTimerType(Qt::PreciseTimer);
        Timer_.setInterval(5);
        connect(&Timer_, &QTimer::timeout, this, [this] {
            const auto now = TClock::now();
            Worst_ = std::max(Worst_, MsBetween(Last_, now));
            Last_ = now;
            ++Beats_;
        });
        Timer_.start();
    }
    void Begin() {
        Last_ = TClock::now();
        Worst_ = 0;
        Beats_ = 0;
    }
    int Beats() const { return Beats_; }
    double Worst() const { return std::max(Worst_, MsBetween(Last_, TClock::now())); }

private:
    QTimer Timer_;
    TClock::time_point Last_ = TClock::now();
    double Worst_ = 0;
    int Beats_ = 0;
};

// A line of /proc/self/status in MiB ("VmHWM", "VmRSS"); -1 where there is none.
long StatusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size()) / 1024;
    return -1;
}

// Resets VmHWM to the memory resident now, so that it reads the peak of what follows.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool Skipped(const std::string& name) {
    const QStringList skip = qEnvironmentVariable("STALL_SKIP").split(QLatin1Char(','), Qt::SkipEmptyParts);
    return skip.contains(QString::fromStdString(name));
}

// Thrown after the step STALL_LAST_STEP names: the run ends there (the steps after it are not needed).
struct TLastStep {};

// The worst gap of each step in each mode, over the runs; negative: not run in that mode; infinite: timed out.
using TResults = std::map<std::string, std::map<std::string, double>>;
std::vector<std::string> StepOrder;

struct TRun {
    TRun(const QString& file, const QString& other, int rows, bool satellites, TResults& results)
        : File(file), Other(other), Rows(rows), Satellites(satellites), Results(results) {}
    QString File, Other;
    int Rows;
    bool Satellites;
    TResults& Results;
    THeartbeat Beat;
    QTemporaryDir Work;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
    qsizetype Said = 0; // messages shown so far

    // Runs action, then the event loop until done() holds and the interface thread beat twice more.
    void Step(const std::string& name, const std::function<void()>& action, const std::function<bool()>& done) {
        if (Skipped(name)) return;
        QApplication::processEvents();
        const bool memory = qEnvironmentVariableIsSet("STALL_MEMORY");
        if (memory) ResetPeak();
        Beat.Begin();
        action();
        const int beatsBefore = Beat.Beats();
        const auto deadline = TClock::now() + std::chrono::duration<double>(PatienceSeconds);
        bool finished = true;
        while (!done() || Beat.Beats() < beatsBefore + 2) {
            if (TClock::now() > deadline) {
                finished = false;
                break;
            }
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double worst = finished ? Beat.Worst() : 1e9;
        if (std::find(StepOrder.begin(), StepOrder.end(), name) == StepOrder.end()) StepOrder.push_back(name);
        double& slot = Results[name][Satellites ? "open" : "closed"];
        slot = std::max(slot, worst);
        const QString said = Prompts.Messages.size() > Said ? Prompts.Messages.back().Text.left(60) : QString();
        Said = Prompts.Messages.size();
        std::fprintf(stderr, "  %-22s %10.1f ms  %s\n", name.c_str(), worst, qPrintable(said.simplified()));
        if (memory)
            std::fprintf(stderr, "  %-22s peak %6ld MiB, resident after %6ld MiB\n", name.c_str(), StatusMiB("VmHWM"),
                         StatusMiB("VmRSS"));
        if (qEnvironmentVariable("STALL_LAST_STEP") == QString::fromStdString(name)) throw TLastStep{};
    }

    QTreeWidgetItem* Node(const QString& text) const {
        const auto found = Window->PPMTree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    bool Opened() const {
        QTreeWidgetItem* anim = Node("ANIM");
        return !Window->Opening() && anim && anim->childCount() > 0;
    }
    bool Listed() const {
        return !Window->Busy() && Window->ListView->model() && Window->ListView->model()->rowCount() >= Rows;
    }

    // Every resource saved to a folder as "Save all" does, then 1,000 of them made one byte longer, for "Replace
    // from folder…".
    QString FolderOfChanges() const {
        const QString folder = Work.filePath(QStringLiteral("folder"));
        const TState& state = Window->State();
        SaveAllResources(state, folder.toStdString());
        int written = 0;
        for (size_t r = 1; r < state.Resources.size() && written < FolderFiles; r += 2) {
            const TResource resource = state.Resources[r];
            if (resource.Kind != 0) continue;
            TBytes bytes = resource.Bytes.Copy();
            bytes.push_back(1);
            std::ofstream(folder.toStdString() + "/" + ResourceFileName(resource, true), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ++written;
        }
        return folder;
    }

    void Go() {
        Window = std::make_unique<TfrmMain>(Prompts, TWindowOptions{.ProgramDir = Work.path(), .Animate = false});
        Window->show();
        QApplication::processEvents();
        TfrmMain& w = *Window;
        auto* inspector = w.findChild<TInspector*>();
        // The integrity report made on the interface thread, as it was before it moved to a worker.
        if (qEnvironmentVariableIsSet("STALL_REPORT_AT_ONCE")) inspector->BackgroundReportBytes = UINT64_MAX;

        Step("open", [&] { w.OpenFile(File); }, [&] { return Opened(); });
        Step("list", [&] { w.PPMTree->setCurrentItem(Node("ANIM")); w.PPMTreeDblClick(); }, [&] { return Listed(); });
        const int row = std::min(2, Rows - 1); // a picture: even rows of the scale files are pictures
        Step("select", [&] { w.ListView->selectRow(row); }, [&] { return !w.PreviewPending(); });
        Step("scroll to the end", [&] { w.ListView->scrollToBottom(); w.ListView->viewport()->repaint(); },
             [] { return true; });
        if (Satellites) {
            TGallery& gallery = GalleryOf(w);
            TPaintWatch watch;
            Step("gallery open",
                 [&] {
                     w.findChild<QAction*>(QStringLiteral("ShowGallery"))->trigger();
                     gallery.View->viewport()->installEventFilter(&watch);
                 },
                 [&] { return watch.Painted; });
            gallery.View->viewport()->removeEventFilter(&watch);
            Step("filter", [&] { gallery.FilterEdit->setText(QStringLiteral("1F")); }, [&] { return !gallery.Filter().Busy(); });
            Step("filter cleared", [&] { gallery.FilterEdit->setText(QString()); }, [&] { return !gallery.Filter().Busy(); });
            Step("sort", [&] { gallery.SortBox->setCurrentIndex(2); }, [&] { return !gallery.Filter().Busy(); });
            Step("gallery scroll",
                 [&] { gallery.View->scrollToBottom(); gallery.View->viewport()->repaint(); }, [] { return true; });
            // An edit while sorted by size: the order is mended for the row replaced, not made again. Each step
            // waits until the gallery's order is up to date; the time until then and the orders made are printed.
            {
                const QString picture = QStringLiteral(TESSARO_TEST_DATA "/png_rgb_64x64.png");
                const auto sortedStep = [&](const std::string& name, const std::function<void()>& action) {
                    const size_t made = gallery.Filter().OrdersMade();
                    const auto start = TClock::now();
                    Step(name, action, [&] { return !w.PreviewPending() && !gallery.Filter().Busy(); });
                    std::fprintf(stderr, "  %-22s order up to date after %.1f ms, %zu whole orders made\n", name.c_str(),
                                 MsBetween(start, TClock::now()), gallery.Filter().OrdersMade() - made);
                };
                sortedStep("replace, sorted", [&] { w.ReplaceSelectedResource(picture); });
                sortedStep("undo, sorted", [&] { w.UndoClick(); });
                sortedStep("redo, sorted", [&] { w.RedoClick(); });
                sortedStep("undo again, sorted", [&] { w.UndoClick(); });
            }
            Step("sort back", [&] { gallery.SortBox->setCurrentIndex(0); }, [&] { return !gallery.Filter().Busy(); });
            Step("inspector open", [&] { inspector->ShowInspector->trigger(); }, [] { return true; });
            Step("find",
                 [&] {
                     inspector->FindKind->setCurrentIndex(0);
                     inspector->FindText->setText(QStringLiteral("FFD8FF"));
                     inspector->FindClick(true);
                 },
                 [] { return true; });
            Step("integrity report", [&] { inspector->RefreshReport(); }, [] { return true; });
        }
        // Find selected a node of its own in the tree; the list's commands want the ANIM node.
        w.PPMTree->setCurrentItem(Node("ANIM"));
        w.ListView->selectRow(row);
        const QString picture = QStringLiteral(TESSARO_TEST_DATA "/png_rgb_64x64.png");
        Step("replace", [&] { w.ReplaceSelectedResource(picture); }, [&] { return !w.PreviewPending(); });
        Step("flag", [&] { w.ChangeDataClick(); }, [&] { return !w.PreviewPending(); });
        Step("undo", [&] { w.UndoClick(); }, [&] { return !w.PreviewPending(); });
        Step("redo", [&] { w.RedoClick(); }, [&] { return !w.PreviewPending(); });

        // The ANIM .bin exported first, then imported over the same chunk.
        if (!Skipped("ANIM import")) {
            w.PPMTree->setCurrentItem(Node("ANIM"));
            Prompts.Answers << Work.filePath(QStringLiteral("anim"));
            Step("ANIM export", [&] { w.ExporttoBinaryClick(); }, [&] { return !w.Busy(); });
            Prompts.Choices << TSaveChoice::Discard;
            Prompts.Answers << Work.filePath(QStringLiteral("anim.bin"));
            Step("ANIM import", [&] { w.ImportfromBinaryClick(); }, [&] { return Listed(); });
        }

        // A node of the first chunk exported through the inspector, then imported back.
        if (!Skipped("node import")) {
            w.PPMTree->setCurrentItem(w.PPMTree->topLevelItem(0)->child(0));
            QApplication::processEvents();
            Prompts.Answers << Work.filePath(QStringLiteral("node.bin"));
            inspector->ExportClick();
            while (w.Busy()) QApplication::processEvents();
            Prompts.Answers << Work.filePath(QStringLiteral("node.bin"));
            Step("node import", [&] { inspector->ImportClick(); }, [&] { return !w.Busy(); });
        }

        if (!Listed()) {
            w.PPMTree->setCurrentItem(Node("ANIM"));
            w.PPMTreeDblClick();
            while (!Listed()) QApplication::processEvents();
        }
        // Saving millions of files for it would take the run's whole time: only over tables of a usual size.
        if (Rows <= MaxFolderRows && !Skipped("folder replacement")) {
            const QString folder = FolderOfChanges();
            // With the satellites closed the gallery is made here, hidden, for its command.
            TGallery& gallery = GalleryOf(w);
            QApplication::processEvents();
            gallery.SkipUnknownBox->setChecked(true);
            Prompts.Answers << folder;
            Step("folder replacement", [&] { gallery.ReplaceFromFolderClick(); }, [&] { return !w.Busy(); });
        }
        Prompts.Answers << Work.filePath(QStringLiteral("saved.ppm"));
        Step("save", [&] { w.SaveClick(); }, [&] { return !w.Busy(); });
        if (qEnvironmentVariableIsSet("STALL_UNDO_AFTER_SAVE")) {
            Step("undo after save", [&] { w.UndoClick(); }, [&] { return !w.Busy() && !w.PreviewPending(); });
            Step("redo after save", [&] { w.RedoClick(); }, [&] { return !w.Busy() && !w.PreviewPending(); });
            Step("undo after save 2", [&] { w.UndoClick(); }, [&] { return !w.Busy() && !w.PreviewPending(); });
            Prompts.Choices << TSaveChoice::Discard; // the undo left changes: opening another file asks
        }
        Step("open another file", [&] { w.OpenFile(Other); }, [&] { return !w.Opening(); });
        Step("close", [&] { w.close(); }, [] { return true; });
    }
};

} // namespace
} // namespace tessaro

int main(int argc, char** argv) {
    using namespace tessaro;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: stall_probe FILE OTHER ROWS [RUNS] [closed|open|both]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString other = QString::fromLocal8Bit(argv[2]);
    const int rows = std::atoi(argv[3]);
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const std::string modes = argc > 5 ? argv[5] : "both";
    TResults results;
    for (int run = 0; run < runs; ++run) {
        for (const bool satellites : {false, true}) {
            if (modes != "both" && modes != (satellites ? "open" : "closed")) continue;
            std::fprintf(stderr, "run %d, satellites %s\n", run + 1, satellites ? "open" : "closed");
            auto probe = std::make_unique<TRun>(file, other, rows, satellites, results);
            try {
                probe->Go();
            } catch (const TLastStep&) {
            }
            // Tearing the window down (the program's end) is no step of the user's: done here, untimed.
            probe->Window.reset();
            QApplication::processEvents();
        }
    }
    std::printf("stall probe: %s, %d rows, worst of %d runs: the longest time (ms) the interface thread did not "
                "answer in each step\n",
                argv[1], rows, runs);
    std::printf("%-22s %12s %12s %8s\n", "step", "closed", "open", "goal");
    for (const std::string& step : StepOrder) {
        std::string verdict = "met";
        std::printf("%-22s", step.c_str());
        for (const char* mode : {"closed", "open"}) {
            const auto found = results[step].find(mode);
            if (found == results[step].end()) {
                std::printf(" %12s", "-");
                continue;
            }
            if (found->second >= 1e9)
                std::printf(" %12s", "stuck");
            else
                std::printf(" %12.1f", found->second);
            if (found->second > GoalMs) verdict = "missed";
        }
        std::printf(" %8.0f  %s\n", GoalMs, verdict.c_str());
    }
    std::fflush(stdout);
    std::_Exit(0);
}
