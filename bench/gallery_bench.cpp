// The gallery at 65,535 resources, offscreen: the time from opening it to its first paint, every frame of a
// scroll from end to end (how many take over 50 ms), and the memory the cached thumbnails take. Then the folder
// round trip: replace --from-dir of 1,000 changed files in the same file, through the core commands the tool runs.
// Run: gallery_bench (sets QT_QPA_PLATFORM=offscreen unless a platform is chosen).
#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench_inputs.hpp"
#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "ui/window/satellites.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "paint_watch.hpp"

namespace tessaro::bench {
namespace {

using TClock = std::chrono::steady_clock;
constexpr uint32_t Rows = 65535;

double Ms(TClock::time_point from) {
    return std::chrono::duration<double, std::milli>(TClock::now() - from).count();
}

// A field of /proc/self/status in MiB (VmRSS, VmHWM).
double StatusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

void Gallery(const std::string& path) {
    TScriptedPrompts prompts;
    test::TTempDir program;
    TfrmMain window(prompts, {.ProgramDir = QString::fromStdString(program.Path()), .Animate = false});
    window.show();
    window.OpenFile(QString::fromStdString(path));
    window.WaitForOpen();
    const auto found = window.PPMTree->findItems("ANIM", Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) throw std::runtime_error("the scale file shows no ANIM node");
    window.PPMTree->setCurrentItem(found.front());
    window.PPMTreeDblClick();
    QApplication::processEvents();
    const double listedMiB = StatusMiB("VmRSS");

    // Open to first paint.
    TPaintWatch watch;
    const auto start = TClock::now();
    window.findChild<QAction*>("ShowGallery")->trigger();
    TGallery& gallery = GalleryOf(window);
    gallery.View->viewport()->installEventFilter(&watch);
    while (!watch.Painted) QApplication::processEvents();
    const double firstPaintMs = Ms(start);

    // End to end, a page at a time: each step is one frame (scroll, paint, thumbnails that arrived).
    QScrollBar* bar = gallery.View->verticalScrollBar();
    const int page = std::max(1, bar->pageStep());
    int frames = 0, slow = 0;
    double worst = 0, total = 0;
    for (int value = 0;; value = std::min(bar->maximum(), value + page)) {
        const auto frame = TClock::now();
        bar->setValue(value);
        gallery.View->viewport()->repaint();
        QApplication::processEvents();
        const double ms = Ms(frame);
        ++frames;
        total += ms;
        worst = std::max(worst, ms);
        if (ms > 50) ++slow;
        if (value >= bar->maximum()) break;
    }
    // Whatever is still decoding lands in the cache.
    const auto settle = TClock::now();
    while (gallery.Model().Thumbnailer().Busy() && Ms(settle) < 60000) QApplication::processEvents();
    QApplication::processEvents();
    const int cached = gallery.Model().CachedCount();
    const double cachedMiB = gallery.Model().CachedBytes() / 1048576.0;
    std::printf("gallery, %u resources: first paint %.1f ms\n", Rows, firstPaintMs);
    std::printf("scroll end to end: %d frames, %d over 50 ms, mean %.1f ms, worst %.1f ms\n", frames, slow,
                total / frames, worst);
    std::printf("thumbnails cached: %d (%.1f MiB of pixels, cache bound %d MiB); the %u pictures all cached would take %.1f MiB\n",
                cached, cachedMiB, TGalleryModel::CacheBytes >> 20, Rows / 2,
                cached ? cachedMiB / cached * (Rows / 2) : 0.0);
    std::printf("process memory: %.1f MiB with the list, %.1f MiB after the scroll (peak %.1f MiB)\n", listedMiB,
                StatusMiB("VmRSS"), StatusMiB("VmHWM"));
}

void FolderReplace(const std::string& path, const test::TTempDir& dir) {
    TState state;
    if (Open(state, path) != TOutcome::Done || BuildResourceList(state).Outcome != TOutcome::Done)
        throw std::runtime_error("cannot list the scale file");
    const std::string folder = dir.File("work");
    auto start = TClock::now();
    SaveAllResources(state, folder);
    const double extractMs = Ms(start);
    // 1,000 changed files: the blobs of odd rows, each one byte longer.
    int changed = 0;
    for (size_t r = 1; r < state.Resources.size() && changed < 1000; r += 2) {
        TBytes bytes = state.Resources[r].Bytes.Copy();
        if (state.Resources[r].Kind != 0) continue;
        bytes.push_back(1);
        std::ofstream(folder + "/" + ResourceFileName(state.Resources[r], true), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ++changed;
    }
    start = TClock::now();
    TState target;
    Open(target, path);
    BuildResourceList(target);
    const double openMs = Ms(start);
    start = TClock::now();
    const TFolderPlan plan = PlanFolderReplace(target, folder);
    const double planMs = Ms(start);
    start = TClock::now();
    const TFolderApplyResult applied = ApplyFolderPlan(target, plan);
    const double applyMs = Ms(start);
    start = TClock::now();
    Save(target, dir.File("out.ppm"));
    const double saveMs = Ms(start);
    std::printf("replace --from-dir, %d changed files of %zu: open+list %.0f ms, plan %.0f ms, replace %.0f ms "
                "(%zu done), save %.0f ms; total %.0f ms (extract --all before it: %.0f ms)\n",
                changed, state.Resources.size(), openMs, planMs, applyMs, applied.Applied.size(), saveMs,
                openMs + planMs + applyMs + saveMs, extractMs);
}

} // namespace
} // namespace tessaro::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace tessaro;
    test::TTempDir dir;
    const std::string path =
        dir.Write("scale.ppm", bench::ScaleFlashFile({.FileBytes = 64ull << 20, .Resources = bench::Rows}));
    bench::Gallery(path);
    bench::FolderReplace(path, dir);
    return 0;
}
