#include "ui/inspector/inspector.hpp"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/inspect/find.hpp"
#include "core/io/errors.hpp"
#include "core/edit/transfer.hpp"
#include "ui/inspector/hex_view.hpp"
#include "ui/common/jobs.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/common/selection.hpp"
#include "ui/common/translations.hpp"
#include "ui/common/ui_text.hpp"

namespace tessaro {
namespace {

QString Hex8(uint32_t value) { return QString::fromStdString(HexText(value, 8)); }

// The image as Save puts it together, read byte by byte. The reader shares the chunks' bytes rather than viewing
// the state's: a job may put an equal state in its place without a change to tell, and the hex view paints later.
std::function<uint8_t(uint64_t)> ImageReader(const TState& state, uint64_t& size) {
    std::vector<TSharedBytes> views{TSharedBytes(state.LoadedPPM.Prefix)};
    for (size_t k = 0; k < ChunkCountOf(state); ++k) views.emplace_back(state.Chunks[k].Data);
    views.emplace_back(state.LoadedPPM.Trailer);
    std::vector<uint64_t> starts;
    size = 0;
    for (const TSharedBytes& v : views) starts.push_back(size), size += v.size();
    return [views, starts](uint64_t at) {
        const auto p = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        return views[p][at - starts[p]];
    };
}

// The image offset of resource `row`'s bytes while they stand in the ANIM chunk where its table puts them;
// nothing once an edit gave the resource bytes of its own.
std::optional<uint64_t> ResourceImageOffset(const TState& state, size_t row) {
    if (state.AnimChunk < 0 || row >= state.Resources.size()) return std::nullopt;
    const auto chunk = static_cast<size_t>(state.AnimChunk);
    const TByteView data = state.Chunks[chunk].Data;
    const TResource r = state.Resources[row];
    const uint64_t start = AnimTableStart + 12 * uint64_t{state.Resources.size()} + static_cast<uint64_t>(r.StartPos);
    if (r.StartPos < 0 || start + r.Size > data.size() || r.Bytes.data() != data.data() + start) return std::nullopt;
    return ChunkImageOffset(state, chunk) + start;
}

// What the report says of a problem's place: a resource in the window's numbering ("P 0005 (N/P 0021)"), at the
// resource's own image offset in the file verified where the list is built.
QString ReportWhere(const TState& state, bool listed, const TProblemPlace& place) {
    if (!place.Row) return QString::fromStdString(WhereText(place));
    const size_t row = *place.Row;
    std::string name =
        "P " + PadNumber(static_cast<uint32_t>(row + 1), 4) + " (N/P " + HexText(place.Ident & 0xFFFFFF, 4) + ")";
    TProblemPlace shown = place;
    // The rows verified are the list's, as Save writes them: the table, then each row's bytes at its Offset.
    if (listed && place.Offset && row < state.Resources.size()) {
        const uint64_t start = row == 0 ? 0 : state.Resources.Offset(row);
        const uint64_t at = *place.Offset + AnimTableStart + 12 * uint64_t{state.Resources.size()} + start;
        name += ", image offset " + std::to_string(at);
        shown.Offset.reset();
    }
    return QString::fromStdString(WhereText(shown, name));
}

} // namespace

TInspector::TInspector(TSession& session, TPrompts& prompts, TSelection& selection, TJobRunner& jobs,
                       std::function<QString()> sectionsFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), Session_(session), Prompts_(prompts), Selection_(selection),
      Jobs_(jobs), SectionsFolder_(std::move(sectionsFolder)) {
    setObjectName(QStringLiteral("Inspector"));
    setWindowTitle(tr("Inspector"));
    resize(720, 560);

    Fields = new QLabel(this);
    Fields->setObjectName(QStringLiteral("Fields"));
    Fields->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Fields->setWordWrap(true);
    Hex = new THexView(this);
    ExportButton = new QPushButton(tr("Export"), this);
    ImportButton = new QPushButton(tr("Import"), this);
    FindKind = new QComboBox(this);
    FindKind->addItems({tr("Hex"), tr("Text")});
    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindPreviousButton = new QPushButton(tr("Previous"), this);
    FindNextButton = new QPushButton(tr("Next"), this);
    Report = new QTreeWidget(this);
    Report->setObjectName(QStringLiteral("Report"));
    Report->setHeaderLabels({tr("Where"), tr("Problem")});
    Report->setRootIsDecorated(false);
    Report->header()->resizeSection(0, 300);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ExportButton);
    buttons->addWidget(ImportButton);
    buttons->addSpacing(20);
    buttons->addWidget(FindKind);
    buttons->addWidget(FindText, 1);
    buttons->addWidget(FindPreviousButton);
    buttons->addWidget(FindNextButton);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(Hex);
    splitter->addWidget(Report);
    splitter->setStretchFactor(0, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Fields);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);

    // The window's own menus stay as they are; this one comes after them and speaks as they do.
    InspectMenu = new QMenu(this);
    KeepText(InspectMenu, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "检查"));
    InspectMenu->setObjectName(QStringLiteral("InspectMenu"));
    ShowInspector = InspectMenu->addAction(QString());
    KeepText(ShowInspector, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "检查器"));
    ShowInspector->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    FindAction = InspectMenu->addAction(QString());
    KeepText(FindAction, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "查找"));
    FindAction->setShortcut(QKeySequence::Find);
    // The keys work in both windows.
    addAction(ShowInspector);
    addAction(FindAction);

    connect(ShowInspector, &QAction::triggered, this, [this] { ShowInFront(); });
    connect(FindAction, &QAction::triggered, this, [this] {
        ShowInFront();
        FindText->setFocus();
        FindText->selectAll();
    });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportClick(); });
    connect(FindNextButton, &QPushButton::clicked, this, [this] { FindClick(true); });
    connect(FindPreviousButton, &QPushButton::clicked, this, [this] { FindClick(false); });
    connect(FindText, &QLineEdit::returnPressed, this, [this] { FindClick(true); });
    connect(Report, &QTreeWidget::currentItemChanged, this, [this] { ReportSelect(); });
    connect(&Selection_, &TSelection::NodeChanged, this, [this] { ShowTreeNode(); });
    connect(&Selection_, &TSelection::RowChanged, this, [this] { ShowListRow(); });
    session.Observe([inspector = QPointer<TInspector>(this)](const TStateChange& change) {
        if (inspector) inspector->SessionChanged(change);
    });
    // No import while a command running on the worker holds the session.
    connect(&jobs, &TJobRunner::JobsChanged, this, [this] { ImportButton->setEnabled(!Session_.Busy()); });
}

void TInspector::ShowInFront() {
    // A minimised inspector comes back as it was.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TInspector::SessionChanged(const TStateChange& change) {
    if (!isVisible()) return;
    // The bytes on show again when the change names them; the report always, of the file Save would write now.
    if (Row_ && *Row_ == Selection_.Row()) {
        if (change.NamesRow(static_cast<size_t>(*Row_))) ShowListRow();
    } else if (!Node_ || change.NamesChunk(Node_->Chunk)) {
        ShowTreeNode();
    }
    RefreshReport();
}

void TInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

void TInspector::ShowTreeNode() {
    const TTreeSelection& selected = Selection_.Node();
    if (selected.Kind == TTreeSelection::TKind::None || !Session_.State().IsOpen()) {
        Node_.reset();
        Row_.reset();
        Hex->Clear();
        Fields->clear();
        return;
    }
    if (selected.Kind == TTreeSelection::TKind::Image) return ShowWholeImage();
    ShowNode(selected.Node);
}

void TInspector::ShowWholeImage() {
    Node_.reset();
    Row_.reset();
    uint64_t size = 0;
    auto reader = ImageReader(Session_.State(), size);
    Hex->SetBytes(size, 0, std::move(reader));
    Fields->setText(tr("Image: %1 bytes, free %2").arg(size).arg(Session_.State().LoadedPPM.FreeBytes));
}

void TInspector::ShowNode(const TNodeAddress& node) {
    const TState& state = Session_.State();
    const TNodeBytes bytes = NodeBytes(state, node);
    Node_ = node;
    Row_.reset();
    if (!bytes.Found) {
        Hex->Clear();
        Fields->clear();
        return;
    }
    const TByteView view = bytes.Bytes;
    Hex->SetBytes(view.size(), bytes.ImageOffset, [view](uint64_t at) { return view[at]; });
    if (!node.Sub) {
        Fields->setText(ChunkFieldsText(node.Chunk, ChunkSum(state.Chunks[node.Chunk].Data)));
        return;
    }
    const TSubPlace place = SubSectionPlaces(state, node.Chunk).at(*node.Sub);
    Fields->setText(tr("Sub-section %1 %2 of chunk %3 %4, head %5, length %6, %7 data bytes at image offset %8")
                        .arg(*node.Sub)
                        .arg(ImageText(SubNameText(place)))
                        .arg(node.Chunk)
                        .arg(ImageText(ChunkNameText(state, node.Chunk)))
                        .arg(Hex8(place.Head))
                        .arg(place.StoredLength)
                        .arg(place.DataLength())
                        .arg(bytes.ImageOffset));
}

QString TInspector::ChunkFieldsText(size_t chunk, std::optional<uint32_t> sum) const {
    const TState& state = Session_.State();
    const TByteView data = state.Chunks[chunk].Data;
    const uint32_t stored = data.size() >= 4 ? ReadLE32(data, 0) : 0;
    return tr("Chunk %1 %2, type %3, length %4 (word %5), checksum %6 (%7)")
        .arg(chunk)
        .arg(ImageText(ChunkNameText(state, chunk)))
        .arg(QString::fromLatin1(state.Chunks[chunk].TypeText.c_str()))
        .arg(state.Chunks[chunk].Length)
        .arg(data.size() >= 8 ? ReadLE32(data, 4) : 0)
        .arg(Hex8(stored))
        .arg(!sum ? tr("summing…") : stored == *sum ? tr("matches") : tr("should be %1").arg(Hex8(*sum)));
}

std::optional<uint32_t> TInspector::ChunkSum(const TSharedBytes& data) {
    // Bytes are read-only: a sum made of the same bytes holds as long as they live.
    for (const auto& [bytes, sum] : Sums_)
        if (bytes.Names(data)) return sum;
    if (data.size() < SumInBackgroundBytes) {
        const uint32_t sum = data.size() >= 4 ? WordSum32(data.subspan(4)) : 0;
        KeepSum(data.Identity(), sum);
        return sum;
    }
    // A chunk of a large file takes longer to sum than the interface may wait: the worker sums it, holding
    // the bytes meanwhile, and the fields show the sum once it is known. One at a time: a chunk shown since
    // is summed when this one is done.
    if (SumRunning_) return std::nullopt;
    SumRunning_ = true;
    SumPool_.start([this, bytes = data] {
        const uint32_t sum = bytes.size() >= 4 ? WordSum32(bytes.subspan(4)) : 0;
        QMetaObject::invokeMethod(
            this, [this, id = bytes.Identity(), sum] { SumDone(id, sum); }, Qt::QueuedConnection);
    });
    return std::nullopt;
}

void TInspector::KeepSum(const TBytesIdentity& bytes, uint32_t sum) {
    // A few, for the chunks a user goes back and forth between; those of bytes gone are let go first.
    constexpr size_t Kept = 8;
    std::erase_if(Sums_, [](const auto& kept) { return !kept.first.Alive(); });
    if (Sums_.size() >= Kept) Sums_.erase(Sums_.begin());
    Sums_.emplace_back(bytes, sum);
}

void TInspector::SumDone(const TBytesIdentity& bytes, uint32_t sum) {
    SumRunning_ = false;
    KeepSum(bytes, sum);
    if (!Node_ || Node_->Sub || !Session_.State().IsOpen() || Node_->Chunk >= Session_.State().Chunks.size()) return;
    const TSharedBytes& shown = Session_.State().Chunks[Node_->Chunk].Data;
    // The chunk shown now, summed or still to be summed.
    Fields->setText(ChunkFieldsText(Node_->Chunk, ChunkSum(shown)));
}

void TInspector::ShowListRow() {
    const TState& state = Session_.State();
    const int row = Selection_.Row();
    if (row < 0 || static_cast<size_t>(row) >= state.Resources.size()) return;
    const TResource& r = state.Resources[static_cast<size_t>(row)];
    Node_.reset();
    Row_ = row;
    // Where the bytes stand in the image, while the chunk holds them where its table puts them; an edit of
    // this resource gives it bytes of its own, shown from their start.
    const std::optional<uint64_t> place = ResourceImageOffset(state, static_cast<size_t>(row));
    const TByteView view = r.Bytes;
    Hex->SetBytes(view.size(), place.value_or(0), [view](uint64_t at) { return view[at]; });
    Fields->setText(tr("Resource %1, %2, %3 bytes%4")
                        .arg(ResourceName(state, static_cast<size_t>(row)))
                        .arg(QString::fromLatin1(KindExtension(r.Kind).data()))
                        .arg(r.Size)
                        .arg(place ? QString() : tr(" (edited, offsets from the resource's start)")));
}

void TInspector::Refresh() {
    if (!isVisible()) return;
    if (Row_ && *Row_ == Selection_.Row())
        ShowListRow();
    else
        ShowTreeNode();
    RefreshReport();
}

namespace {

// The file Save would write of `state`, verified from views of the state's bytes, never put together (its pending
// edits rebuilt as pieces when `rebuilt`, as Save rebuilds them); throws TCancelled once `stop` holds.
TVerifyReport VerifySaved(const TState& state, bool rebuilt, const std::atomic<bool>* stop = nullptr) {
    try {
        return rebuilt ? VerifyRebuiltSaveOf(state, stop) : VerifySaveOf(state, stop);
    } catch (const TCancelled&) {
        throw;
    } catch (const std::exception& failure) {
        TVerifyReport report;
        report.Problems.push_back({TSeverity::Error, {}, failure.what(), "", ""});
        return report;
    }
}

} // namespace

void TInspector::RefreshReport() {
    const TState& state = Session_.State();
    if (!state.IsOpen()) {
        ReportAgain_ = false;
        Report->clear();
        Last_ = {};
        return;
    }
    const bool rebuild = HasPendingTableEdits(state);
    if (state.LoadedPPM.Payload.size() < BackgroundReportBytes && !ReportRunning_) {
        return ShowReport(VerifySaved(state, rebuild));
    }
    if (ReportRunning_) {
        // The report running is of a state gone by: it ends early, and one of the state as it now is follows.
        ReportAgain_ = true;
        ReportStop_->store(true);
        return;
    }
    ReportRunning_ = true;
    Report->clear();
    Last_ = {};
    new QTreeWidgetItem(Report, {tr("Checking…"), QString()});
    // The worker reads a copy of its own, taken here: its bytes are shared and read-only (an edit makes new
    // bytes), its table and chunk records are its own. The table's rows are copied only when the ANIM chunk
    // has to be rebuilt from them.
    auto copy = std::make_shared<TState>();
    copy->LoadedPPM = state.LoadedPPM;
    copy->Chunks = state.Chunks;
    copy->SectionTable = state.SectionTable;
    copy->SubSections = state.SubSections;
    if (rebuild) *copy = state;
    const uint64_t generation = Session_.Generation();
    ReportStop_ = std::make_shared<std::atomic<bool>>(false);
    ReportPool_.start([this, copy, generation, rebuild, stop = ReportStop_] {
        std::optional<TVerifyReport> report;
        try {
            report = VerifySaved(*copy, rebuild, stop.get());
        } catch (const TCancelled&) {
            // Stopped: a newer report follows, or the inspector is going.
        }
        QMetaObject::invokeMethod(
            this, [this, generation, report = std::move(report)]() mutable { ReportDone(generation, std::move(report)); },
            Qt::QueuedConnection);
    });
}

TInspector::~TInspector() {
    if (ReportStop_) ReportStop_->store(true);
    SumPool_.waitForDone();
    ReportPool_.waitForDone();
}

void TInspector::ReportDone(uint64_t generation, std::optional<TVerifyReport> report) {
    ReportRunning_ = false;
    if (ReportAgain_ || !report || generation != Session_.Generation()) {
        ReportAgain_ = false;
        return RefreshReport();
    }
    ShowReport(std::move(*report));
}

void TInspector::ShowReport(TVerifyReport report) {
    Report->clear();
    Last_ = std::move(report);
    const TState& state = Session_.State();
    const bool listed = Session_.Listed();
    for (const TDiagnostic& d : Last_.Problems) {
        const QString where = ReportWhere(state, listed, d.Place);
        const QString what = QString::fromStdString(d.What + ": expected " + d.Expected + ", found " + d.Found);
        auto* item = new QTreeWidgetItem(Report, {where, what});
        // The whole text where a column cuts it.
        item->setToolTip(0, where);
        item->setToolTip(1, what);
        item->setIcon(0, style()->standardIcon(d.Severity == TSeverity::Error ? QStyle::SP_MessageBoxCritical
                                                                               : QStyle::SP_MessageBoxWarning));
    }
    if (Last_.Problems.empty()) new QTreeWidgetItem(Report, {tr("No problems"), QString()});
}

void TInspector::ReportSelect() {
    QTreeWidgetItem* item = Report->currentItem();
    if (!item) return;
    const int index = Report->indexOfTopLevelItem(item);
    if (index < 0 || static_cast<size_t>(index) >= Last_.Problems.size()) return;
    const TProblemPlace& place = Last_.Problems[static_cast<size_t>(index)].Place;
    const std::optional<size_t> chunk = place.Chunk();
    if (chunk) Selection_.SetNode(TTreeSelection::Of({*chunk, place.Sub}));
    if (place.Row && Session_.Listed() && *place.Row < Session_.State().Resources.size()) {
        // A resource's problem: its bytes, all of them marked.
        Selection_.SetRow(static_cast<int>(*place.Row));
        ShowListRow();
        if (Hex->Size() > 0) Hex->Select(Hex->Base(), Hex->Size());
        return;
    }
    if (chunk) ShowTreeNode();
    if (const std::optional<uint64_t> offset = place.ImageOffset()) Hex->Select(*offset, 1);
}

void TInspector::ExportClick() {
    if (!Node_) return;
    const TNodeAddress node = *Node_;
    try {
        // Refused before the dialog.
        if (Session_.Busy()) throw TSessionBusy();
        QString proposed = QString::fromStdString(NodeSpec(Session_.State(), node)).replace('/', '_').replace('#', '_');
        const QString folder = SectionsFolder_();
        QString chosen = Prompts_.ChooseSaveFile(QString::fromLatin1(BinFilter), folder, folder + "/" + proposed + ".bin");
        if (chosen.isEmpty()) return;
        if (!chosen.endsWith(QStringLiteral(".bin"))) chosen += QStringLiteral(".bin");
        // Written on the worker (a node of a large file takes seconds), and waited for as a save is.
        auto job = Session_.BeginExportNode(node, ToPath(chosen));
        RunSessionJob(
            Jobs_, Session_, job,
            [this, job] {
                if (job->Result.Outcome != TTransferOutcome::Done)
                    Prompts_.ShowOver(this, TMessageKind::Error, tr("Error"), CoreText(TransferText(job->Result)));
            },
            [this](const std::exception_ptr& failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    Prompts_.ShowOver(this, TMessageKind::Error, QStringLiteral("Tessaro"), CoreText(e.what()) + ".");
                }
            },
            TJobKind::Save);
    } catch (const std::exception& failure) {
        Prompts_.ShowOver(this, TMessageKind::Error, QStringLiteral("Tessaro"), CoreText(failure.what()) + ".");
    }
}

void TInspector::ImportClick() {
    if (!Node_) return;
    const TNodeAddress node = *Node_;
    try {
        // Refused before the dialog.
        if (Session_.Busy()) throw TSessionBusy();
        // A whole chunk takes the place of the table's unsaved edits: asked first, as the window's import does.
        if (ImportReplacesPendingEdits(Session_.State(), node) &&
            !Prompts_.AskConfirm(this, TMessageKind::Warning, QStringLiteral("Tessaro"),
                                 tr("The imported chunk replaces the resource table and its edits not yet saved."),
                                 tr("Import")))
            return;
        const QString chosen = Prompts_.ChooseOpenFile(QString::fromLatin1(BinFilter), QString(), QString());
        if (chosen.isEmpty()) return;
        // One step of the history, made on the window's worker; the tree, the room and a list on show follow the
        // session.
        auto job = Session_.BeginImportNode(node, ToPath(chosen));
        RunSessionJob(
            Jobs_, Session_, job,
            [this, job, node] {
                const TTransferResult& result = job->Result;
                if (result.Outcome != TTransferOutcome::Done) {
                    Prompts_.ShowOver(this, TMessageKind::Error, tr("Error"),
                                      CoreText(TransferText(result)));
                } else {
                    Selection_.SetNode(TTreeSelection::Of(node));
                }
                Refresh();
            },
            [this](const std::exception_ptr& failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& shown) {
                    ShowFailure(shown);
                }
                Refresh();
            },
            TJobKind::Edit);
        return;
    } catch (const std::exception& failure) {
        ShowFailure(failure);
    }
    Refresh();
}

void TInspector::ShowFailure(const std::exception& failure) {
    Prompts_.ShowOver(this, TMessageKind::Error, QStringLiteral("Tessaro"), CoreText(failure.what()) + ".");
}

void TInspector::FindClick(bool forward) {
    const TState& state = Session_.State();
    if (!state.IsOpen()) return;
    std::optional<TBytes> pattern;
    if (FindKind->currentIndex() == 0) {
        pattern = ParseHexPattern(FindText->text().toStdString());
    } else if (!FindText->text().isEmpty()) {
        const QByteArray latin = FindText->text().toLatin1();
        pattern = TBytes(latin.begin(), latin.end());
    }
    if (!pattern) {
        Prompts_.ShowOver(this, TMessageKind::Error, tr("Error"),
                          tr("Type bytes as pairs of hex digits, or a text."));
        return;
    }
    const uint64_t from = Hex->SelectionCount() > 0 ? Hex->SelectionStart() + (forward ? 1 : 0) : 0;
    const auto hit = FindNext(state, *pattern, from, forward, SavedRecordLayout(state));
    if (!hit) {
        // Over the inspector, where the search was asked for.
        Prompts_.ShowOver(this, TMessageKind::Plain, QStringLiteral("Tessaro"), tr("Not found."));
        return;
    }
    Selection_.SetNode(hit->Node ? TTreeSelection::Of(*hit->Node) : TTreeSelection{TTreeSelection::TKind::Image, {}});
    ShowTreeNode();
    Hex->Select(hit->ImageOffset, pattern->size());
}

} // namespace tessaro
