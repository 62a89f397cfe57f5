/*
 * Builds the gallery window around a thumbnail model and a proxy that filters and sorts the
 * model's rows. It keeps the gallery's highlight in step with the selection shared by the other
 * windows. Because the proxy's order changes, every gallery index is mapped back to a resource row
 * through RowOf, and every row to an index through IndexOf. Syncing_ stops the two selection
 * signals from echoing each other. A drop onto a thumbnail replaces that one resource at once. A
 * folder is first planned on the worker, then questioned here (unmatched files, JFIF), then
 * applied on the worker, and its result is reported last.
 */
#include "ui/gallery/gallery.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "core/edit/workbench.hpp"
#include "ui/common/jobs.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/common/selection.hpp"
#include "ui/common/ui_text.hpp"

namespace tessaro {
// ---- Window -------------------------------------------------------------------------------------------------

TGallery::TGallery(TSession& session, TPrompts& prompts, TSelection& selection, TJobRunner& jobs, QMenu* rowMenu,
                   QString animFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), Session_(session), Prompts_(prompts), Selection_(selection), Jobs_(jobs),
      RowMenu_(rowMenu), AnimFolder_(std::move(animFolder)) {
    setObjectName(QStringLiteral("Gallery"));
    setWindowTitle(tr("Tessaro gallery"));
    resize(760, 560);

    Model_ = new TGalleryModel(session, this);
    Filter_ = new TGalleryFilter(session, this);
    Filter_->setSourceModel(Model_);

    KindBox = new QComboBox(this);
    // The item data is the kind code handed to the filter; -1 turns the kind test off, so every
    // kind passes.
    KindBox->addItem(tr("All kinds"), -1);
    for (const int kind : {1, 2, 3, 5, 0})
        KindBox->addItem(QString::fromLatin1(KindExtension(kind)), kind);
    FilterEdit = new QLineEdit(this);
    FilterEdit->setPlaceholderText(tr("N/P number or size: 1F  100-2000  >4096"));
    FilterEdit->setClearButtonEnabled(true);
    SortBox = new QComboBox(this);
    SortBox->addItem(tr("By offset"));
    SortBox->addItem(tr("By number"));
    SortBox->addItem(tr("By size"));
    ReplaceFromFolderButton = new QPushButton(tr("Replace from folder…"), this);
    SkipUnknownBox = new QCheckBox(tr("Skip unknown files"), this);
    SkipUnknownBox->setToolTip(tr("Pass over changed files that match no single resource"));
    CountLabel = new QLabel(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Kind"), this));
    bar->addWidget(KindBox);
    bar->addWidget(FilterEdit, 1);
    bar->addWidget(SortBox);
    bar->addWidget(ReplaceFromFolderButton);
    bar->addWidget(SkipUnknownBox);

    View = new TGalleryView(this);
    View->setModel(Filter_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(View, 1);
    layout->addWidget(CountLabel);

    connect(KindBox, &QComboBox::currentIndexChanged, this,
            [this] { Filter_->SetKind(KindBox->currentData().toInt()); });
    connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool valid = Filter_->SetText(text);
        // SetText returns false when a word is neither hex digits nor a size bound; that word's
        // term fails every row, so the list empties and the text turns red. For "1F >4096", a row
        // passes when its number's hex text contains 1F and its size is at least 4097 bytes.
        FilterEdit->setStyleSheet(valid ? QString() : QStringLiteral("color: rgb(200, 0, 0)"));
    });
    connect(SortBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { Filter_->SetSortKey(static_cast<TGalleryFilter::TSortKey>(index)); });

    connect(ReplaceFromFolderButton, &QPushButton::clicked, this, [this] { ReplaceFromFolderClick(); });
    // No replacement while a command running on the worker holds the session.
    connect(&jobs, &TJobRunner::JobsChanged, this,
            [this] { ReplaceFromFolderButton->setEnabled(!Session_.Busy()); });
    connect(View, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { PreviewRow(RowOf(index)); });
    connect(View, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) { ContextMenu(point); });
    // An invalid index maps to row -1, which DropFile ignores.
    View->FileDropped = [this](const QModelIndex& index, const QString& path) { DropFile(RowOf(index), path); };
    connect(View->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Syncing_ set means this change came from FollowListSelection itself; passing it on would
        // send the shared selection back where it already is.
        if (Syncing_ || !current.isValid()) return;
        const int row = RowOf(current);
        // Set around SetRow so that a RowChanged it raises does not make FollowListSelection reset
        // the current index the user is moving.
        Syncing_ = true;
        if (row >= 0) Selection_.SetRow(row);
        Syncing_ = false;
    });
    connect(&Selection_, &TSelection::RowChanged, this, [this] { FollowListSelection(); });
    // A new order (a filter, a sort, the list built again) drops the view's selection: the row selected keeps
    // its highlight.
    connect(Filter_, &QAbstractItemModel::modelReset, this, [this] {
        UpdateCount();
        FollowListSelection();
    });
    // The first order's count and the row already selected elsewhere are shown at once, before any
    // signal arrives.
    UpdateCount();
    FollowListSelection();
}

TGallery::~TGallery() = default;

int TGallery::RowOf(const QModelIndex& index) const {
    // -1 for an invalid index, as for an item the proxy cannot map back.
    return index.isValid() ? Filter_->mapToSource(index).row() : -1;
}

QModelIndex TGallery::IndexOf(int row) const {
    // Out-of-range rows give an invalid index; a valid row hidden by the filter gives one too,
    // through mapFromSource.
    if (row < 0 || row >= Model_->rowCount()) return {};
    return Filter_->mapFromSource(Model_->index(row));
}

void TGallery::UpdateCount() {
    // Shown rows over all rows: with 12 of 300 passing the filter, "12 of 300 resources".
    CountLabel->setText(tr("%1 of %2 resources").arg(Filter_->rowCount()).arg(Model_->rowCount()));
}

void TGallery::FollowListSelection() {
    if (Syncing_) return;
    const QModelIndex index = IndexOf(Selection_.Row());
    // While the current index is set here, the view's currentChanged handler returns at once
    // instead of setting the shared selection again.
    Syncing_ = true;
    if (index.isValid()) {
        View->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        View->scrollTo(index);
    } else {
        // The shared row is none or filtered out, so nothing stays highlighted.
        View->selectionModel()->clearSelection();
    }
    Syncing_ = false;
}

void TGallery::SelectRow(int row) {
    if (row < 0) return;
    Selection_.SetRow(row); // every window follows, the gallery too
    // Called directly as well, so the gallery's highlight is set whatever the shared selection
    // signals.
    FollowListSelection();
}

void TGallery::ContextMenu(const QPoint& point) {
    // The list's own menu, for the thumbnail under the pointer; like the list's, it opens anywhere.
    const QModelIndex index = View->indexAt(point);
    // A right click on a thumbnail selects it first, so the selection is that thumbnail's before
    // the menu opens.
    if (index.isValid()) SelectRow(RowOf(index));
    if (RowMenu_) RowMenu_->popup(View->viewport()->mapToGlobal(point));
}

void TGallery::PreviewRow(int row) {
    if (row < 0) return;
    SelectRow(row);
    // The preview window is made once as a child of the gallery; later double clicks reuse it and
    // only change its picture and title.
    if (!Preview) {
        Preview = new QWidget(this, Qt::Window);
        Preview->setObjectName(QStringLiteral("GalleryPreview"));
        auto* area = new QScrollArea(Preview);
        auto* label = new QLabel(area);
        label->setObjectName(QStringLiteral("PreviewPicture"));
        label->setAlignment(Qt::AlignCenter);
        area->setWidget(label);
        area->setWidgetResizable(true);
        area->setAlignment(Qt::AlignCenter);
        (new QVBoxLayout(Preview))->addWidget(area);
        Preview->resize(420, 460);
    }
    auto* label = Preview->findChild<QLabel*>(QStringLiteral("PreviewPicture"));
    const QString number = QString::fromLatin1(HexText(ResourceNumber(Session_.State().Resources.Ident(static_cast<size_t>(row))), 4));
    Preview->setWindowTitle(tr("Preview %1").arg(number));
    // The previous picture is cleared first, so while decoding the new title never stands over the
    // last resource's picture.
    label->setPixmap({});
    label->setText(tr("Decoding…"));
    // Decoded on the gallery's pool: no picture freezes the window.
    Model_->RequestFull(row, [this, label](const QImage& image) {
        if (image.isNull()) {
            label->setText(tr("No picture to show"));
            return;
        }
        label->setText({});
        label->setPixmap(QPixmap::fromImage(image));
        // The picture's size is appended to the title set above, e.g. " (64 x 32)" for a picture
        // 64 wide and 32 high.
        Preview->setWindowTitle(Preview->windowTitle() + QStringLiteral(" (%1 x %2)").arg(image.width()).arg(image.height()));
    });
    Preview->show();
    Preview->raise();
}

void TGallery::DropFile(int row, const QString& path) {
    if (row < 0) return;
    SelectRow(row);
    // The list's "replace" with the dropped file in place of the dialog's: the same checks and messages.
    RunGuarded(Prompts_, [&] {
        // Nothing can be replaced without an ANIM chunk; the same outcome message as the list's is
        // shown.
        if (FindChunk(Session_.State(), "ANIM") < 0) {
            ShowOutcome(Prompts_, TOutcome::AnimNotFound);
            return;
        }
        ReplaceRow(Session_, Prompts_, static_cast<size_t>(row), path, this);
    });
}

void TGallery::ReplaceFromFolderClick() {
    RunGuarded(Prompts_, [this] {
        const TState& state = Session_.State();
        if (FindChunk(state, "ANIM") < 0) {
            ShowOutcome(Prompts_, TOutcome::AnimNotFound);
            return;
        }
        // Matching needs the ANIM node to be the one open and its resources listed in the gallery.
        if (state.AnimChunk != FindChunk(state, "ANIM") || Model_->rowCount() == 0) {
            Prompts_.ShowOver(this, TMessageKind::Plain, QStringLiteral("Tessaro"),
                              tr("Open the ANIM node to list its resources first"));
            return;
        }
        // Refused before the dialog.
        if (Session_.Busy()) throw TSessionBusy();
        const QString folder = Prompts_.ChooseFolder(AnimFolder_);
        // An empty folder name is the cancelled dialog: nothing is planned.
        if (folder.isEmpty()) return;
        // The folder's files are read and compared on the worker; the questions follow here.
        auto job = Session_.BeginPlanFolder(ToPath(folder));
        // On success the plan is moved out of the job into ApplyFolder; a failure is rethrown
        // inside RunGuarded so it is reported like any failure of a command.
        RunSessionJob(
            Jobs_, Session_, job, [this, job] { RunGuarded(Prompts_, [&] { ApplyFolder(std::move(job->Result)); }); },
            [this](const std::exception_ptr& failure) {
                RunGuarded(Prompts_, [&] { std::rethrow_exception(failure); });
            },
            // The first half of the replacement: stopping it drops what the user asked for.
            TJobKind::Edit);
    });
}

void TGallery::ApplyFolder(TFolderPlan plan) {
    const std::vector<const TFolderFile*> unmatched = plan.Unmatched();
    QStringList lines;
    for (const TFolderFile* f : unmatched) lines << FromPath(UnmatchedText(*f));
    // Unmatched files stop the whole replacement unless the box is ticked; ticked, they are only
    // listed as skipped in the final report.
    if (!unmatched.empty() && !SkipUnknownBox->isChecked()) {
        Prompts_.ShowOver(this, TMessageKind::Error, QStringLiteral("Tessaro"),
                          lines.join('\n') + tr("\n\nNothing was replaced. Tick \"Skip unknown files\" to pass over them."));
        return;
    }
    // One question for every jpg file without the JFIF marker.
    std::vector<std::string> paths;
    for (const TFolderFile* f : plan.Replacements()) paths.push_back(f->Path);
    const TJfifAnswer jfif = AskJfif(Prompts_, this, paths);
    // Cancelling the JFIF question leaves the table untouched, since nothing has been replaced
    // yet.
    if (jfif.Cancelled) return;
    // One step of the history, made on the worker: one undo takes every replacement back.
    auto job = Session_.BeginApplyFolder(std::move(plan), jfif.Options);
    RunSessionJob(
        Jobs_, Session_, job,
        [this, job, lines, notAddable = jfif.NotAddable] {
            RunGuarded(Prompts_, [&] { ShowFolderResult(job->Result, lines, notAddable); });
        },
        [this](const std::exception_ptr& failure) { RunGuarded(Prompts_, [&] { std::rethrow_exception(failure); }); },
        TJobKind::Edit);
}

void TGallery::ShowFolderResult(const TFolderApplyResult& applied, const QStringList& lines,
                                const std::vector<std::string>& notAddable) {
    {
        const TState& state = Session_.State();
        // A failed file ends the whole step: the message names only that file and nothing is
        // reported as replaced.
        if (applied.Outcome != TOutcome::Done) {
            Prompts_.ShowOver(this, TMessageKind::Error, QStringLiteral("Tessaro"),
                              FromPath(applied.File) + QStringLiteral(": ") +
                                  OutcomeMessage(applied.Outcome) +
                                  tr("\nNothing was replaced."));
            return;
        }
        QStringList done;
        for (const TFolderFile* f : applied.Applied)
            done << QStringLiteral("%1 → %2").arg(FromPath(f->Name), ResourceName(state, f->Rows[0]));
        // At most 20 lines follow the full count: with 25 replacements the header says 25, 20
        // lines follow, then a line with an ellipsis.
        QString text = applied.Applied.empty() ? tr("No file of the folder changed since it was saved.")
                                               : tr("Replaced %1 resources:\n").arg(done.size()) +
                                                     done.mid(0, 20).join('\n') +
                                                     (done.size() > 20 ? QStringLiteral("\n…") : QString());
        // Skipped files are listed only when the box let the replacement go on without them.
        if (!lines.isEmpty()) text += tr("\n\nSkipped:\n") + lines.join('\n');
        if (!notAddable.empty()) text += QStringLiteral("\n\n") + NotAddableWarning(notAddable);
        Prompts_.ShowOver(this, TMessageKind::Plain, QStringLiteral("Tessaro"), text);
    }
}

} // namespace tessaro

