// Open: the file is read on a worker thread (the window's job runner) into a state of its own, while the window
// shows the file's name, its CRC and the progress bar and keeps repainting; the result is moved into the
// window's state on the interface thread. Another open, or the window closing, stops the one running and waits
// for its worker.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeWidget>

#include <exception>

#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "ui/common/jobs.hpp"
#include "ui/window/main_window.hpp"
#include "ui/window/resource_model.hpp"
#include "ui/common/ui_text.hpp"

namespace tessaro {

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
    // The open or command running is not wanted any more (a save writing its file ends first).
    Jobs_->Stop();
    for (int p = static_cast<int>(StatusPanels.size()) - 1; p >= 0; --p)
        StatusPanels[static_cast<size_t>(p)]->setText(" ");
    // The file before is gone from the start, its history with it: while this one is read, every command finds
    // no image and refuses.
    Session_.Close();
    StartOpen(ToPath(path));
}

void TfrmMain::StartOpen(const std::string& path) {
    // What the worker reads; the interface thread takes it once the worker has ended.
    struct TOpened {
        TState State;
        TOutcome Outcome = TOutcome::Done;
    };
    auto opened = std::make_shared<TOpened>();
    const uint64_t generation = Session_.Generation();
    auto work = [this, opened, path](TJobRunner::TJob& job) {
        TOpenCallbacks callbacks;
        callbacks.Reading = [&](uint64_t, uint64_t) {
            if (job.Stopping()) throw TCancelled();
        };
        callbacks.HeaderRead = [&](const TPPM& ppm) {
            job.Post([this, name = ppm.FileName, crc = ppm.CRC, size = ppm.FileSize] { OpenHeaderRead(name, crc, size); });
        };
        callbacks.Progress = job.Progress();
        opened->Outcome = tessaro::Open(opened->State, path, callbacks);
    };
    auto finish = [this, opened, generation](std::exception_ptr failure, bool stopped) {
        Opening_ = false;
        if (stopped) return; // no one waits for what it read
        FinishOpen(generation, std::move(opened->State), opened->Outcome, failure);
    };
    Jobs_->Start(std::move(work), std::move(finish), TJobKind::Free, OpenStepHook);
    Opening_ = true;
}

void TfrmMain::OpenHeaderRead(const std::string& fileName, const std::string& crc, int64_t fileSize) {
    StatusBar->show();
    // File names come from the file system, not from image bytes.
    StatusPanels[0]->setText(FromPath(FileNameOf(fileName)));
    SetPanel(1, "CRC: " + crc);
    SetProgress(0, static_cast<uint64_t>(fileSize));
    ProgressBar->show();
}

void TfrmMain::FinishOpen(uint64_t generation, TState opened, TOutcome outcome, const std::exception_ptr& failure) {
    Guarded([&] {
        if (generation != Session_.Generation()) {
            ProgressBar->hide();
            return;
        }
        // What the worker's state holds is the session's now, the work paths excepted: on a refusal or failure
        // the name, size and CRC of the file tried, with no image.
        Session_.Adopt(std::move(opened));
        if (failure) {
            ProgressBar->hide();
            std::rethrow_exception(failure);
        }
        if (outcome != TOutcome::Done) {
            ShowOutcome(outcome);
            // The message box waits for the user: a file dropped meanwhile may be opening by now.
            if (!Opening_) ProgressBar->hide();
            return;
        }
        ProgressBar->hide();
    });
}

bool TfrmMain::Busy() const {
    return Jobs_->Running();
}

void TfrmMain::WaitForJobs() {
    Jobs_->Wait();
}

void TfrmMain::JobsChanged() {
    if (!Jobs_->Running() && !KeepProgressBar_) ProgressBar->hide();
    KeepProgressBar_ = false;
    // A job that holds the session (not an open, which holds none) leaves no edit to start meanwhile.
    const bool free = !Session_.Busy();
    for (QAction* edit : {Save, SavePPM1, KeySave, ReplaceResource, ChangeData, ImportfromBinary, SaveAllResource})
        edit->setEnabled(free);
    UpdateEditState();
}

void TfrmMain::RunJob(std::shared_ptr<TSessionJob> job, std::function<void()> done, TJobKind kind) {
    RunSessionJob(
        *Jobs_, Session_, std::move(job), [this, done = std::move(done)] { Guarded(done); },
        [this](const std::exception_ptr& failure) { Guarded([&] { std::rethrow_exception(failure); }); },
        kind);
}

void TfrmMain::WaitForOpen() {
    while (Opening_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
