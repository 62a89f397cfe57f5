// Open: the file is read on a worker thread into a state of its own, while the window shows the file's name,
// its CRC and the progress bar and keeps repainting; the result is moved into the window's state on the
// interface thread. Another open, or the window closing, stops the one running and waits for its worker.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeWidget>

#include <exception>

#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "ui/main_window.hpp"
#include "ui/resource_model.hpp"
#include "ui/ui_text.hpp"

namespace tessaro {

// One open: what the interface thread and the worker share.
struct TOpenJob {
    std::string Path;
    uint64_t Generation = 0; // the session's when the open began: a result for a session changed since is dropped
    std::function<void(uint64_t, uint64_t, const std::atomic<bool>&)> StepHook;
    std::atomic<bool> Stop{false};
    // The latest progress; the bar reads it when it gets to it, so a fast worker never floods the event queue.
    std::atomic<uint64_t> Done{0};
    std::atomic<uint64_t> Total{0};
    std::atomic<bool> ProgressPosted{false};
    uint64_t LastStep = UINT64_MAX; // the worker's own: the last thousandth of the file reported
    // Written by the worker; read on the interface thread once the worker has ended.
    TState State;
    TOutcome Outcome = TOutcome::Done;
    std::exception_ptr Failure;
};

void TfrmMain::N2Click() {
    OpenClick();
}

void TfrmMain::OpenClick() {
    Guarded([this] {
        // Asked before the dialog, as editors do.
        if (!ConfirmDiscard()) return;
        OpenDialogFolder_ = ProgramFolder() + "/";
        const QString path = Prompts_.ChooseOpenFile(QString::fromLatin1(PpmFilter), OpenDialogFolder_, QString());
        if (path.isEmpty()) return;
        LoadFile(path);
    });
}

void TfrmMain::OpenFile(const QString& path) {
    Guarded([&] { LoadFile(path); });
}

void TfrmMain::LoadFile(const QString& path) {
    StopOpen();
    for (int p = static_cast<int>(StatusPanels.size()) - 1; p >= 0; --p)
        StatusPanels[static_cast<size_t>(p)]->setText(" ");
    // The file before is gone from the start, its history with it: while this one is read, every command finds
    // no image and refuses.
    Session_.Close();
    StartOpen(ToPath(path));
}

void TfrmMain::StartOpen(const std::string& path) {
    auto job = std::make_shared<TOpenJob>();
    job->Path = path;
    job->Generation = Session_.Generation();
    job->StepHook = OpenStepHook;
    OpenJob_ = job;
    // Each report is queued to the window, in the order made; a report of an open stopped since is dropped.
    OpenWorker_ = std::thread([this, job] {
        TOpenCallbacks callbacks;
        callbacks.Reading = [&](uint64_t, uint64_t) {
            if (job->Stop) throw TCancelled();
        };
        callbacks.HeaderRead = [&](const TPPM& ppm) {
            QMetaObject::invokeMethod(
                this,
                [this, job, name = ppm.FileName, crc = ppm.CRC, size = ppm.FileSize] {
                    if (job == OpenJob_) OpenHeaderRead(name, crc, size);
                },
                Qt::QueuedConnection);
        };
        callbacks.Progress = [&](uint64_t done, uint64_t total) {
            if (job->StepHook) job->StepHook(done, total, job->Stop);
            if (job->Stop) throw TCancelled();
            job->Done = done;
            job->Total = total;
            const uint64_t step = total == 0 ? 0 : done * 1000 / total;
            if (step == job->LastStep) return;
            job->LastStep = step;
            if (job->ProgressPosted.exchange(true)) return;
            QMetaObject::invokeMethod(
                this,
                [this, job] {
                    // Cleared before the values are read: a report made meanwhile posts again.
                    job->ProgressPosted = false;
                    if (job == OpenJob_) SetProgress(job->Done, job->Total);
                },
                Qt::QueuedConnection);
        };
        try {
            job->Outcome = tessaro::Open(job->State, job->Path, callbacks);
        } catch (const TCancelled&) {
            return; // no one waits for what it read
        } catch (...) {
            job->Failure = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this, job] { FinishOpen(job); }, Qt::QueuedConnection);
    });
}

void TfrmMain::OpenHeaderRead(const std::string& fileName, const std::string& crc, int64_t fileSize) {
    StatusBar->show();
    // File names come from the file system, not from image bytes.
    StatusPanels[0]->setText(FromPath(FileNameOf(fileName)));
    SetPanel(1, "CRC: " + crc);
    SetProgress(0, static_cast<uint64_t>(fileSize));
    ProgressBar->show();
}

void TfrmMain::FinishOpen(const std::shared_ptr<TOpenJob>& job) {
    if (job != OpenJob_) return; // stopped, its worker already waited for
    OpenWorker_.join();
    OpenJob_.reset();
    Guarded([&] {
        if (job->Generation != Session_.Generation()) {
            ProgressBar->hide();
            return;
        }
        // What the worker's state holds is the session's now, the work paths excepted: on a refusal or failure
        // the name, size and CRC of the file tried, with no image.
        Session_.Adopt(std::move(job->State));
        if (job->Failure) {
            ProgressBar->hide();
            std::rethrow_exception(job->Failure);
        }
        if (job->Outcome != TOutcome::Done) {
            ShowOutcome(job->Outcome);
            // The message box waits for the user: a file dropped meanwhile may be opening by now.
            if (!OpenJob_) ProgressBar->hide();
            return;
        }
        ProgressBar->hide();
    });
}

void TfrmMain::StopOpen() {
    if (!OpenJob_) return;
    OpenJob_->Stop = true;
    if (OpenWorker_.joinable()) OpenWorker_.join();
    OpenJob_.reset();
    ProgressBar->hide();
}

void TfrmMain::WaitForOpen() {
    while (OpenJob_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TfrmMain::BuildTree() {
    PPMTree->setUpdatesEnabled(false);
    PPMTree->clear();
    if (!State().IsOpen()) {
        PPMTree->setUpdatesEnabled(true);
        return;
    }
    auto* root = new QTreeWidgetItem(PPMTree, QStringList{QStringLiteral("PPM")});
    std::vector<QTreeWidgetItem*> chunkNodes;
    const TState& state = State();
    for (size_t k = 0; k < state.SectionTable.size(); ++k)
        chunkNodes.push_back(new QTreeWidgetItem(root, QStringList{ImageText(ChunkNodeText(state, k))}));
    for (size_t s = 0; s < state.SubSections.size(); ++s) {
        const auto chunk = static_cast<size_t>(state.SubSections[s].Section);
        if (chunk < chunkNodes.size())
            new QTreeWidgetItem(chunkNodes[chunk], QStringList{ImageText(SubSectionNodeText(state, s))});
    }
    PPMTree->setUpdatesEnabled(true);
}

void TfrmMain::RebuildTreeChunk(size_t chunk) {
    QTreeWidgetItem* node = TreeItem(TTreeSelection::Of({chunk, std::nullopt}));
    if (!node) return;
    const TState& state = State();
    // A selected sub-section stays selected by its place, or its chunk when the place went away.
    const int selected = PPMTree->currentItem() && PPMTree->currentItem()->parent() == node
                             ? node->indexOfChild(PPMTree->currentItem())
                             : -1;
    const bool expanded = node->isExpanded();
    if (selected >= 0) PPMTree->setCurrentItem(node);
    for (QTreeWidgetItem* child : node->takeChildren()) delete child;
    for (size_t s = 0; s < state.SubSections.size(); ++s)
        if (static_cast<size_t>(state.SubSections[s].Section) == chunk)
            new QTreeWidgetItem(node, QStringList{ImageText(SubSectionNodeText(state, s))});
    if (chunk < state.SectionTable.size()) node->setText(0, ImageText(ChunkNodeText(state, chunk)));
    node->setExpanded(expanded);
    if (selected >= 0 && selected < node->childCount()) PPMTree->setCurrentItem(node->child(selected));
}

} // namespace tessaro
