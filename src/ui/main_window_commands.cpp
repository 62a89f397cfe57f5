// The window's resource and file commands: the list and its preview, extraction, the data flag, replacement,
// Save, and the chunk's .bin export and import.
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>

#include "core/anim.hpp"
#include "core/crc32.hpp"
#include "core/files.hpp"
#include "ui/main_window.hpp"
#include "ui/resource_model.hpp"
#include "ui/ui_text.hpp"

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
        const TListResult result = BuildResourceList(State_, [this](uint64_t done, uint64_t total) {
            SetProgress(done, total);
            ProgressBar->show();
        });
        if (result.Outcome == TOutcome::AnimNotFound) {
            ProgressBar->hide();
            ShowOutcome(result.Outcome);
            return;
        }
        // A missing COMM sub-section leaves an empty table; an unallocatable resource a partial one. The list
        // is built from either.
        ShowOutcome(result.Outcome, result.Detail);

        SetProgress(0, static_cast<uint64_t>(State_.Resources.size()));
        ProgressBar->show();
        Model_->Build();
        QHeaderView* header = ListView->horizontalHeader();
        header->setStretchLastSection(true);
        for (int c = 0; c < static_cast<int>(ResourceColumnWidths.size()); ++c) {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            header->resizeSection(c, ResourceColumnWidths[static_cast<size_t>(c)]);
        }
        AnimListShown_ = true;
        ProgressBar->hide();
        ListView->show();
        ListView->setFocus();
        if (Model_->rowCount() > 0) ListView->selectRow(0);
    });
}

QVariant TfrmMain::ListViewCustomDrawItem(int row) const {
    if (!AnimNodeSelected() || row < 0 || static_cast<size_t>(row) >= State_.Resources.size()) return {};
    if (State_.Resources.Changed(static_cast<size_t>(row))) return QColor(255, 0, 0);
    return {};
}

int TfrmMain::SelectedRow() const {
    const QModelIndexList rows = ListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TfrmMain::ShowPicture(const TPicture& picture) {
    StopAnimation();
    Frames_ = {TPreviewFrame{ToQImage(picture), 100}};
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
    GroupBox->setTitle(width > 0 && height > 0 ? QStringLiteral("Picture %1 x %2").arg(width).arg(height) : QString());
}

void TfrmMain::ListViewSelectItem() {
    Guarded([this] {
        const int row = SelectedRow();
        if (row < 0 || static_cast<size_t>(row) >= State_.Resources.size()) return;
        const TResource& resource = State_.Resources[static_cast<size_t>(row)];
        Image->show();
        imgLogo->hide();
        // A replacement by a file that is no picture hid the frame; a selected row shows it again.
        GroupBox->show();
        if (const auto format = PictureFormatOfKind(resource.Kind)) {
            // Decoded away from the interface thread; the picture and its caption follow in PreviewDecoded.
            Previewer_->Request(*format, resource.Bytes.Sub(0, std::min<size_t>(resource.Size, resource.Bytes.size())));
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
        const int row = ResourceCommandRow(QStringLiteral("Sections ANIM not selected"));
        if (row < 0) return;
        if (static_cast<size_t>(row) >= State_.Resources.size()) return;
        State_.CurrentResourceFile =
            WorkDirs_.Anim + "/" + ResourceFileName(State_.Resources[static_cast<size_t>(row)], false);
        const QString chosen = Prompts_.ChooseSaveFile(QString::fromLatin1(SaveResourceFilter),
                                                       FromPath(WorkDirs_.Anim), FromPath(State_.CurrentResourceFile));
        if (chosen.isEmpty()) return;
        ShowOutcome(SaveResource(State_, static_cast<size_t>(row), ToPath(chosen)));
    });
}

void TfrmMain::SaveAllResourceClick() {
    Guarded([this] {
        if (ResourceCommandRow(QStringLiteral("Не выбрана секция в дереве")) < 0) return;
        // Into the folder that start-up made.
        State_.CurrentResourceFile = WorkDirs_.Anim + "/";
        SetProgress(0, static_cast<uint64_t>(Model_->rowCount()));
        ProgressBar->show();
        const TOutcome outcome = SaveAllResources(State_, WorkDirs_.Anim,
                                                  [this](uint64_t done, uint64_t total) { SetProgress(done, total); });
        if (outcome != TOutcome::Done) {
            ShowOutcome(outcome);
            return;
        }
        Prompts_.Show(TMessageKind::Plain, QStringLiteral("Tessaro"),
                      QStringLiteral("All Resource Save in:") + QChar(10) + QChar(13) +
                          FromPath(State_.CurrentResourceFile));
        ProgressBar->hide();
    });
}

// ---- The data flag ------------------------------------------------------------------------------------------

void TfrmMain::ChangeDataClick() {
    Guarded([this] {
        const int row = ResourceCommandRow(QStringLiteral("Tree is not selected"));
        if (row < 0) return;
        // The mark is one state for all rows: it shows what the last click wrote.
        const bool markOn = ChangeData->isChecked();
        TOutcome outcome = TOutcome::Done;
        RecordEdit(TEditKind::DataFlag, FindChunk(State_, "ANIM"), static_cast<size_t>(row), [&] {
            outcome = SetDataFlag(State_, static_cast<size_t>(row), markOn ? 0u : 1u);
            return outcome == TOutcome::Done;
        });
        if (outcome != TOutcome::Done) {
            ShowOutcome(outcome);
            return;
        }
        ChangeData->setChecked(!markOn);
        Model_->RowsChanged(row, row);
        SetPanel(4, FreeText(State_.LoadedPPM.FreeBytes));
    });
}

// ---- Replacement --------------------------------------------------------------------------------------------

void TfrmMain::ReplaceResourceClick() {
    ReplaceSelectedResource(QString());
}

void TfrmMain::ReplaceSelectedResource(const QString& path) {
    Guarded([this, path] {
        const int row = ResourceCommandRow(QStringLiteral("Sections ANIM not selected"));
        if (row < 0) return;
        if (FindChunk(State_, "ANIM") < 0) {
            ShowOutcome(TOutcome::AnimNotFound);
            return;
        }
        QString chosen = path;
        if (chosen.isEmpty()) {
            OpenDialogFolder_ = State_.LastReplaceDir.empty() ? ProgramFolder() : FromPath(State_.LastReplaceDir);
            chosen = Prompts_.ChooseOpenFile(QString::fromLatin1(ReplaceFilter), OpenDialogFolder_, QString());
        }
        if (chosen.isEmpty()) return;
        ReplaceRowWith(row, chosen);
    });
}

void TfrmMain::ReplaceRowWith(int row, const QString& chosen) {
    State_.CurrentResourceFile = ToPath(chosen);
    State_.LastReplaceDir = FolderOf(State_.CurrentResourceFile);

    TReplaceResult result;
    RecordEdit(TEditKind::Replace, FindChunk(State_, "ANIM"), static_cast<size_t>(row), [&] {
        result = tessaro::ReplaceResource(State_, static_cast<size_t>(row), State_.CurrentResourceFile);
        return result.Outcome == TOutcome::Done;
    });
    if (result.Outcome != TOutcome::Done) {
        ShowOutcome(result.Outcome);
        return;
    }
    // Ext, Size, X and Y of the row, Offset of every later row.
    Model_->RowsChanged(row, Model_->rowCount() - 1);
    SetPanel(4, FreeText(State_.LoadedPPM.FreeBytes));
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
            Previewer_->Request(TPictureFormat::Gif, State_.Resources[static_cast<size_t>(row)].Bytes);
    }
    SetPictureCaption(width, height);
}

// ---- Save ---------------------------------------------------------------------------------------------------

void TfrmMain::SavePPM1Click() {
    SaveClick();
}

void TfrmMain::SaveClick() {
    Guarded([this] {
        // The ANIM chunk is rebuilt before the dialog, so a cancelled save keeps the rebuilt chunk.
        const TOutcome prepared = PrepareSave(State_);
        if (prepared != TOutcome::Done) {
            ShowOutcome(prepared);
            return;
        }
        const QString proposed = FromPath(FileNameOf(State_.LoadedPPM.FileName)) + ".";
        const QString chosen = Prompts_.ChooseSaveFile(QString::fromLatin1(PpmFilter), ProgramFolder() + "/", proposed);
        if (chosen.isEmpty()) return;
        const TSaveResult saved = tessaro::Save(State_, ToPath(chosen));
        ShowOutcome(saved.Outcome);
        if (saved.Outcome != TOutcome::Done) return;
        UndoStack_->setClean();
        // The status bar describes the file just written.
        StatusPanels[0]->setText(FromPath(FileNameOf(saved.Path)));
        SetPanel(1, "CRC: " + HexText(FileCRC32(saved.Path), 8));
    });
}

// ---- .bin export and import ---------------------------------------------------------------------------------

void TfrmMain::ExporttoBinaryClick() {
    Guarded([this] {
        const int chunk = SelectedNodeIndex();
        if (chunk < 0 || static_cast<size_t>(chunk) >= State_.Chunks.size()) return;
        State_.CurrentResourceFile = WorkDirs_.Sections + "/";
        const std::string proposed = State_.CurrentResourceFile + State_.Chunks[static_cast<size_t>(chunk)].Name;
        const QString chosen =
            Prompts_.ChooseSaveFile(QString::fromLatin1(BinFilter), FromPath(WorkDirs_.Sections), FromPath(proposed));
        if (chosen.isEmpty()) return;
        // ".bin" is always added, also to a name that has it already.
        const TOutcome outcome = ExportChunk(State_, static_cast<size_t>(chunk), ToPath(chosen + ".bin"));
        if (outcome != TOutcome::Done) {
            ShowOutcome(outcome);
            return;
        }
        Prompts_.Show(TMessageKind::Plain, QStringLiteral("Tessaro"),
                      QStringLiteral("Sections ANIM save in: ") + chosen);
    });
}

void TfrmMain::ImportfromBinaryClick() {
    Guarded([this] {
        const int chunk = SelectedNodeIndex();
        if (chunk < 0 || static_cast<size_t>(chunk) >= State_.Chunks.size()) return;
        State_.CurrentResourceFile.clear();
        const QString chosen = Prompts_.ChooseOpenFile(QString::fromLatin1(BinFilter), OpenDialogFolder_,
                                                       ImageText(State_.Chunks[static_cast<size_t>(chunk)].Name));
        if (chosen.isEmpty()) return;
        // The import replaces the chunk that every edit of the file changed: edits not yet saved go with it.
        if (!ConfirmDiscard()) return;
        TOutcome outcome = TOutcome::Done;
        RecordEdit(TEditKind::Import, chunk, 0, [&] {
            outcome = ImportChunk(State_, static_cast<size_t>(chunk), ToPath(chosen));
            return outcome == TOutcome::Done;
        });
        if (outcome != TOutcome::Done) {
            ShowOutcome(outcome);
            return;
        }
        SetPanel(4, FreeText(State_.LoadedPPM.FreeBytes));
        // The import dropped the resource table; a list on show is read again from the imported bytes.
        if (AnimListShown_ && State_.AnimChunk < 0) PictClick();
    });
}

} // namespace tessaro
