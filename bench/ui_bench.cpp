// The window's resource list, offscreen: the time from the double click on the ANIM node to a painted list of
// 65,535 rows, next to the core's own part of it and to the picture sizes alone.
// Run: ui_bench (sets QT_QPA_PLATFORM=offscreen unless a platform is chosen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <memory>

#include "bench_inputs.hpp"
#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "ui/window/row_list_view.hpp"

namespace tessaro::bench {
namespace {

constexpr uint32_t Rows = 65535;

// One window, open on a 64 MiB file of 65,535 resources, for every benchmark of the run.
struct TWindowRun {
    test::TTempDir Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
    std::string Path;
    double FirstBuildMs = 0; // the process's first list build: the resources' memory is new to it

    TWindowRun() {
        Path = Dir.Write("scale.ppm", ScaleFlashFile({.FileBytes = 64ull << 20, .Resources = Rows}));
        Window = std::make_unique<TfrmMain>(
            Prompts, TWindowOptions{.ProgramDir = QString::fromStdString(Dir.Path()), .Animate = false});
        Window->show();
        Window->OpenFile(QString::fromStdString(Path));
        Window->WaitForOpen();
        QApplication::processEvents();
        const auto found = Window->PPMTree->findItems("ANIM", Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) throw std::runtime_error("the scale file shows no ANIM node");
        Window->PPMTree->setCurrentItem(found.front());
        const auto start = std::chrono::steady_clock::now();
        BuildList();
        FirstBuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    void BuildList() {
        Window->PPMTreeDblClick();
        Window->ListView->viewport()->repaint();
        QApplication::processEvents();
    }
};

// Made on first use, gone before the application object is.
std::unique_ptr<TWindowRun> TheRun;
TWindowRun& Run() {
    if (!TheRun) TheRun = std::make_unique<TWindowRun>();
    return *TheRun;
}

// The whole list build as the user sees it: parse, model, columns, first row selected, list painted. Again
// and again in one process, so the resources' memory is reused; first_build_ms is the process's first.
void BM_Window_ListBuild_65535(benchmark::State& state) {
    TWindowRun& run = Run();
    for (auto _ : state) run.BuildList();
    if (run.Window->ListView->model()->rowCount() != static_cast<int>(Rows))
        state.SkipWithError("the list is not full");
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["first_build_ms"] = run.FirstBuildMs;
}
BENCHMARK(BM_Window_ListBuild_65535)->Unit(benchmark::kMillisecond)->MinTime(2);

// The core's part of it on the same file: the ANIM table parsed, resources copied, picture sizes read.
void BM_Core_BuildResourceList_65535(benchmark::State& state) {
    TState s;
    if (Open(s, Run().Path) != TOutcome::Done) state.SkipWithError("cannot open");
    for (auto _ : state) benchmark::DoNotOptimize(BuildResourceList(s).Outcome);
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_Core_BuildResourceList_65535)->Unit(benchmark::kMillisecond)->MinTime(2);

// The picture sizes alone: GetPictureSize over every resource.
void BM_PictureSizes_65535(benchmark::State& state) {
    TState s;
    if (Open(s, Run().Path) != TOutcome::Done || BuildResourceList(s).Outcome != TOutcome::Done)
        state.SkipWithError("cannot list");
    for (auto _ : state)
        for (const TResource& r : s.Resources) benchmark::DoNotOptimize(GetPictureSize(r.Bytes));
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_PictureSizes_65535)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
} // namespace tessaro::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tessaro::bench::TheRun.reset();
    return 0;
}
