// The window's resource and file commands: the list and its preview, extraction, the data flag, replacement,
// Save, and the chunk's .bin export and import.
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "core/format/anim.hpp"
#include "core/format/crc32.hpp"
#include "core/io/files.hpp"
#include "ui/common/jobs.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/window/resource_model.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/window/row_list_view.hpp"

namespace tessaro {

// ---- The list and the preview -------------------------------------------------------------------------------

void TfrmMain::PPMTreeDblClick() {
    const QTreeWidgetItem* node = SelectedNode();
    if (!node || node->childCount() == 0 || node->text(0) != QLatin1String("ANIM")) return;
    // The tree hides its selection highlight while it has no focus.
    QPalette palette = PPMTree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Inactive, QPalette::Text));
    PPMTree->setPalette(palette);
    ListView->show();
    PictClick();
}

void TfrmMain::PictClick() {
    Guarded([this] {
        if (FindChunk(State(), "ANIM") < 0) {
            ShowOutcome(TOutcome::AnimNotFound);
            return;
        }
        // The table is parsed on the worker; the list follows once the session took it.
        auto job = Session_.BeginList();
        RunJob(job, [this, job] { ShowList(job->Result); }, TJobKind::Free);
    });
}

void TfrmMain::ShowList(const TListResult& result) {
    if (result.Outcome == TOutcome::AnimNotFound) {
        ProgressBar->hide();
        ShowOutcome(result.Outcome);
        return;
    }
    // A missing COMM sub-section leaves an empty table; an unallocatable resource a partial one. The list
    // is built from either.
    ShowOutcome(result.Outcome, result.Detail);

    SetProgress(0, static_cast<uint64_t>(State().Resources.size()));
    ProgressBar->show();
    QHeaderView* header = ListView->horizontalHeader();
    header->setStretchLastSection(true);
    for (int c = 0; c < static_cast<int>(ResourceColumnWidths.size()); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, ResourceColumnWidths[static_cast<size_t>(c)]);
    }
    ProgressBar->hide();
    ListView->show();
    ListView->setFocus();
    if (Model_->rowCount() > 0) ListView->selectRow(0);
}

QVariant TfrmMain::ListViewCustomDrawItem(int row) const {
    const TState& state = State();
    if (!AnimNodeSelected() || row < 0 || static_cast<size_t>(row) >= state.Resources.size()) return {};
    if (state.Resources.Changed(static_cast<size_t>(row))) return QColor(255, 0, 0);
    return {};
}

int TfrmMain::SelectedRow() const {
    const QModelIndexList rows = ListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TfrmMain::ShowPicture(const TPicture& picture) {
    StopAnimation();
    Frames_ = {TPreviewFrame{FitPreview(picture, PreviewFitOf(*Image)), 100}};
    ShowFrame(0);
}

void TfrmMain::ShowFrame(int index) {
    if (index < 0 || index >= Frames_.size()) return;
    FrameIndex_ = index;
    Image->setPixmap(PreviewPixmap(Frames_[index].Image, Image->size(), Image->devicePixelRatioF()));
    if (Frames_.size() > 1) FrameTimer_->start(Frames_[index].DelayMs);
}

void TfrmMain::StopAnimation() {
    FrameTimer_->stop();
}

bool TfrmMain::PreviewPending() const {
    return Previewer_->Pending();
}

void TfrmMain::SetPictureCaption(int width, int height) {
    GroupBox->setTitle(width > 0 && height > 0 ? tr("Picture %1 x %2").arg(width).arg(height) : QString());
}

void TfrmMain::ListViewSelectItem() {
    Guarded([this] {
        const int row = SelectedRow();
        if (row < 0 || static_cast<size_t>(row) >= State().Resources.size()) return;
        const TResource& resource = State().Resources[static_cast<size_t>(row)];
        Image->show();
        imgLogo->hide();
        // A replacement by a file that is no picture hid the frame; a selected row shows it again.
        GroupBox->show();
        if (const auto format = PictureFormatOfKind(resource.Kind)) {
            // Decoded away from the interface thread; the picture and its caption follow in PreviewDecoded.
            Previewer_->Request(*format, resource.Bytes.Sub(0, std::min<size_t>(resource.Size, resource.Bytes.size())),
                                Session_.Generation(), PreviewFitOf(*Image));
        } else {
            // The previous picture stays in the control, unseen.
            Previewer_->Cancel();
            StopAnimation();
            Image->hide();
            SetPictureCaption(0, 0);
        }
    });
}

void TfrmMain::PreviewDecoded(const TPreviewResult& result) {
    // Decoded from bytes an edit has replaced since: the request made after that edit shows the row.
    if (result.Generation != Session_.Generation()) return;
    if (!result.Ok) {
        // The decoder's failure ends the selection: the previous picture and caption stay.
        Prompts_.Show(TMessageKind::Error, QStringLiteral("Tessaro"), result.Error + ".");
        return;
    }
    StopAnimation();
    Frames_ = result.Frames;
    ShowFrame(0);
    SetPictureCaption(result.Width, result.Height);
}

// The precondition every resource command shares: a tree node and a list row selected (else nothing happens),
// and the node titled "ANIM" (else the command's own plain message). Returns the row, or -1.
int TfrmMain::ResourceCommandRow(const QString& wrongNodeMessage) {
    const int row = SelectedRow();
    if (!SelectedNode() || row < 0) return -1;
    if (!AnimNodeSelected()) {
        Prompts_.Show(TMessageKind::Plain, QStringLiteral("Tessaro"), wrongNodeMessage);
        return -1;
    }
    return row;
}

// ---- Extraction ---------------------------------------------------------------------------------------------

void TfrmMain::SaveCurrentResourseClick() {
    Guarded([this] {
        const int row = ResourceCommandRow(tr("Sections ANIM not selected"));
        if (row < 0) return;
        if (static_cast<size_t>(row) >= State().Resources.size()) return;
        Session_.SetCurrentResourceFile(WorkDirs_.Anim + "/" +
                                        ResourceFileName(State().Resources[static_cast<size_t>(row)], false));
        const QString chosen = Prompts_.ChooseSaveFile(QString::fromLatin1(SaveResourceFilter),
                                                       FromPath(WorkDirs_.Anim), FromPath(State().CurrentResourceFile));
        if (chosen.isEmpty()) return;
        ShowOutcome(SaveResource(State(), static_cast<size_t>(row), ToPath(chosen)));
    });
}

void TfrmMain::SaveAllResourceClick() {
    Guarded([this] {
        if (ResourceCommandRow(tr("Не выбрана секция в дереве")) < 0) return;
        // Written on the worker, into the folder that start-up made: tens of thousands of files take seconds.
        // The session is held meanwhile, so no edit changes what is being written.
        auto job = Session_.BeginSaveAll(WorkDirs_.Anim);
        Session_.SetCurrentResourceFile(WorkDirs_.Anim + "/");
        SetProgress(0, static_cast<uint64_t>(Model_->rowCount()));
        ProgressBar->show();
        RunSessionJob(
            *Jobs_, Session_, job,
            [this, job] {
                Guarded([&] {
                    if (job->Result != TOutcome::Done) {
                        ShowOutcome(job->Result);
                        return;
                    }
                    Prompts_.Show(TMessageKind::Plain, QStringLiteral("Tessaro"),
                                  tr("All Resource Save in:") + QChar(10) + QChar(13) +
                                      FromPath(State().CurrentResourceFile));
                    ProgressBar->hide();
                });
            },
            [this](const std::exception_ptr& failure) {
                // A failed write leaves the bar where it stopped, as it always did.
                KeepProgressBar_ = true;
                Guarded([&] { std::rethrow_exception(failure); });
            },
            TJobKind::Free);
    });
}

// ---- The data flag ------------------------------------------------------------------------------------------

void TfrmMain::ChangeDataClick() {
    Guarded([this] {
        const int row = ResourceCommandRow(tr("Tree is not selected"));
        if (row < 0) return;
        // The mark is one state for all rows: it shows what the last click wrote.
        const bool markOn = ChangeData->isChecked();
        const TOutcome outcome = Session_.SetFlag(static_cast<size_t>(row), markOn ? 0u : 1u);
        if (outcome != TOutcome::Done) {
            ShowOutcome(outcome);
            return;
        }
        ChangeData->setChecked(!markOn);
    });
}

// ---- Replacement --------------------------------------------------------------------------------------------

void TfrmMain::ReplaceResourceClick() {
    ReplaceSelectedResource(QString());
}

void TfrmMain::ReplaceSelectedResource(const QString& path) {
    Guarded([this, path] {
        const int row = ResourceCommandRow(tr("Sections ANIM not selected"));
        if (row < 0) return;
        if (FindChunk(State(), "ANIM") < 0) {
            ShowOutcome(TOutcome::AnimNotFound);
            return;
        }
        // Refused before the dialog.
        if (Session_.Busy()) throw TSessionBusy();
        QString chosen = path;
        if (chosen.isEmpty()) {
            OpenDialogFolder_ = State().LastReplaceDir.empty() ? ProgramFolder() : FromPath(State().LastReplaceDir);
            chosen = Prompts_.ChooseOpenFile(QString::fromLatin1(ReplaceFilter), OpenDialogFolder_, QString());
        }
        if (chosen.isEmpty()) return;
        ReplaceRowWith(row, chosen);
    });
}

void TfrmMain::ReplaceRowWith(int row, const QString& chosen) {
    const std::optional<TReplaceResult> replaced = ReplaceRow(Session_, Prompts_, static_cast<size_t>(row), chosen);
    if (!replaced || replaced->Outcome != TOutcome::Done) return;
    const TReplaceResult& result = *replaced;
    // The list and the panels followed the session; the picture read for the test of the file shows at once.
    Image->show();
    imgLogo->hide();
    GroupBox->setVisible(result.Picture.has_value());
    int width = 0;
    int height = 0;
    // A selection's decode still running would show the old picture over the new one.
    Previewer_->Cancel();
    if (result.Picture) {
        ShowPicture(*result.Picture);
        width = result.Picture->Width;
        height = result.Picture->Height;
        // The frames of an animated GIF follow.
        if (result.Kind == 1)
            Previewer_->Request(TPictureFormat::Gif, State().Resources[static_cast<size_t>(row)].Bytes,
                                Session_.Generation(), PreviewFitOf(*Image));
    }
    SetPictureCaption(width, height);
}

// ---- Save ---------------------------------------------------------------------------------------------------

void TfrmMain::SavePPM1Click() {
    SaveClick();
}

void TfrmMain::SaveClick() {
    Guarded([this] {
        // With no file there is nothing to rebuild: the refusal comes at once.
        if (!State().IsOpen()) {
            ShowOutcome(Session_.PrepareSave());
            return;
        }
        // The ANIM chunk is rebuilt (on the worker) before the dialog, so a cancelled save keeps the rebuilt chunk.
        auto job = Session_.BeginPrepareSave();
        RunJob(job, [this, job] {
            if (job->Result != TOutcome::Done) {
                ShowOutcome(job->Result);
                return;
            }
            SaveChosen();
        }, TJobKind::Free);
    });
}

void TfrmMain::SaveChosen() {
    // The opened file's name, also after a save to another name: the status bar goes on showing that file.
    const QString proposed = FromPath(FileNameOf(State().LoadedPPM.FileName)) + ".";
    const QString chosen = Prompts_.ChooseSaveFile(QString::fromLatin1(PpmFilter), ProgramFolder() + "/", proposed);
    if (chosen.isEmpty()) return;
    // Written on the worker, whole or not at all; stopped, it is waited for rather than cut off.
    auto job = Session_.BeginSave(ToPath(chosen));
    RunJob(job, [this, job] { ShowOutcome(job->Result.Outcome); }, TJobKind::Save);
}

// ---- .bin export and import ---------------------------------------------------------------------------------

void TfrmMain::ExporttoBinaryClick() {
    Guarded([this] {
        const int chunk = SelectedNodeIndex();
        if (chunk < 0 || static_cast<size_t>(chunk) >= State().Chunks.size()) return;
        // Refused before anything is asked.
        if (Session_.Busy()) throw TSessionBusy();
        Session_.SetCurrentResourceFile(WorkDirs_.Sections + "/");
        const std::string proposed = State().CurrentResourceFile + State().Chunks[static_cast<size_t>(chunk)].Name;
        const QString chosen =
            Prompts_.ChooseSaveFile(QString::fromLatin1(BinFilter), FromPath(WorkDirs_.Sections), FromPath(proposed));
        if (chosen.isEmpty()) return;
        // ".bin" is always added, also to a name that has it already. Written on the worker (a chunk of a large
        // file takes seconds), and waited for as a save is rather than cut off.
        auto job = Session_.BeginExportChunk(static_cast<size_t>(chunk), ToPath(chosen + ".bin"));
        RunJob(
            job,
            [this, job, chosen] {
                if (job->Result != TOutcome::Done) {
                    ShowOutcome(job->Result);
                    return;
                }
                Prompts_.Show(TMessageKind::Plain, QStringLiteral("Tessaro"), tr("Sections ANIM save in: ") + chosen);
            },
            TJobKind::Save);
    });
}

void TfrmMain::ImportfromBinaryClick() {
    Guarded([this] {
        // Refused before anything is asked.
        if (Session_.Busy()) throw TSessionBusy();
        const int chunk = SelectedNodeIndex();
        if (chunk < 0 || static_cast<size_t>(chunk) >= State().Chunks.size()) return;
        // Asked before the dialog, as editors do: edits not yet saved may be saved first.
        if (!ConfirmDiscard()) return;
        Session_.SetCurrentResourceFile({});
        const QString chosen = Prompts_.ChooseOpenFile(QString::fromLatin1(BinFilter), OpenDialogFolder_,
                                                       ImageText(State().Chunks[static_cast<size_t>(chunk)].Name));
        if (chosen.isEmpty()) return;
        // One step of the history, made on the worker; the tree, the room and a list on show follow the session.
        auto job = Session_.BeginImportAnim(static_cast<size_t>(chunk), ToPath(chosen));
        RunJob(job, [this, job] { ShowOutcome(job->Result); }, TJobKind::Edit);
    });
}

} // namespace tessaro
