// What makes the window one to work in for hours, on top of what its commands do: a window that can grow and
// remembers its place, keys, undo and redo of every edit, the question before edits are lost, and drops.
#include <QApplication>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTreeWidget>

#include "ui/common/translations.hpp"
#include "ui/common/jobs.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/common/settings.hpp"
#include "ui/window/resource_model.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/window/row_list_view.hpp"

namespace tessaro {

// ---- Size and place -----------------------------------------------------------------------------------------

QPoint PlaceOnScreen(QPoint wanted, QSize size, const QRect& available) {
    if (!available.isValid()) return wanted;
    // Room for a title bar and borders that the window system adds around the window.
    constexpr int Border = 8;
    constexpr int TitleBar = 32;
    const int right = available.x() + available.width() - size.width() - Border;
    const int bottom = available.y() + available.height() - size.height() - Border;
    return {std::max(std::min(wanted.x(), right), available.x()),
            std::max(std::min(wanted.y(), bottom), available.y() + TitleBar)};
}

void TfrmMain::LayOutControls() {
    // Everything keeps its classic place at the smallest size; the list and the tree take what is added, the
    // preview stays at the right, the progress bar stretches.
    QWidget* client = centralWidget();
    const int dw = std::max(0, client->width() - 885);
    const int dh = std::max(0, client->height() - 392);
    ControlBar->setGeometry(2, 1, 875 + dw, 28);
    PPMTree->setGeometry(1, 35, 160, 340 + dh);
    ListView->setGeometry(162, 35, 470 + dw, 340 + dh);
    GroupBox->setGeometry(633 + dw, 30, 250, 345 + dh);
    Image->setGeometry(5, 20, 240, 320 + dh);
    imgLogo->setGeometry(5, 20, 240, 320);
    ProgressBar->setGeometry(0, 380 + dh, 885 + dw, 12);
    // The last status panel takes the rest of the bar.
    QLabel* last = StatusPanels.back();
    const int barWidth = last->parentWidget()->width();
    last->resize(std::max(93, barWidth - last->x() - 2), last->height());
    if (!Frames_.isEmpty() && Image->isVisible()) ShowFrame(FrameIndex_);
}

void TfrmMain::RestorePlace() {
    QPoint place = DefaultPlace;
    QSize size = this->size();
    if (!Options_.SettingsFile.isEmpty()) {
        const QRect saved = ReadSettings(Options_.SettingsFile).value(QStringLiteral("Window/Geometry")).toRect();
        if (saved.isValid()) {
            place = saved.topLeft();
            size = saved.size().expandedTo(minimumSize());
        }
    }
    const QScreen* screen = QGuiApplication::screenAt(place);
    if (!screen) screen = QGuiApplication::primaryScreen();
    resize(size);
    move(PlaceOnScreen(place, size, screen ? screen->availableGeometry() : QRect()));
}

void TfrmMain::SavePlace() const {
    if (Options_.SettingsFile.isEmpty()) return;
    WriteSettings(Options_.SettingsFile, {{QStringLiteral("Window/Geometry"), QRect(pos(), size())}});
}

// ---- Keys ---------------------------------------------------------------------------------------------------

void TfrmMain::CreateKeys() {
    auto key = [this](const char* name, const QList<QKeySequence>& keys, const std::function<void()>& handler) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
        return action;
    };
    // The platform's own keys, or the usual ones where it names none.
    auto standard = [](QKeySequence::StandardKey which, QKeySequence usual) {
        QList<QKeySequence> keys = QKeySequence::keyBindings(which);
        if (!keys.contains(usual)) keys << usual;
        return keys;
    };
    KeyOpen = key("KeyOpen", standard(QKeySequence::Open, Qt::CTRL | Qt::Key_O), [this] { OpenClick(); });
    KeySave = key("KeySave", standard(QKeySequence::Save, Qt::CTRL | Qt::Key_S), [this] { SaveClick(); });
    KeyQuit = key("KeyQuit", standard(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q), [this] { N5Click(); });
    KeyUndo = key("KeyUndo", standard(QKeySequence::Undo, Qt::CTRL | Qt::Key_Z), [this] { UndoClick(); });
    QList<QKeySequence> redo = standard(QKeySequence::Redo, Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    if (!redo.contains(QKeySequence(Qt::CTRL | Qt::Key_Y))) redo << QKeySequence(Qt::CTRL | Qt::Key_Y);
    KeyRedo = key("KeyRedo", redo, [this] { RedoClick(); });
    // Undo and redo from every window of the program, the satellites included; a text field keeps its own.
    KeyUndo->setShortcutContext(Qt::ApplicationShortcut);
    KeyRedo->setShortcutContext(Qt::ApplicationShortcut);
    // A menu of their own after the window's, with their keys shown.
    KeepText(KeyUndo, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "撤销"));
    KeepText(KeyRedo, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "重做"));
    EditMenu = menuBar()->addMenu(QString());
    KeepText(EditMenu, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "编辑"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditMenu->addAction(KeyUndo);
    EditMenu->addAction(KeyRedo);
    UpdateEditState();
    KeyAbout = key("KeyAbout", {QKeySequence(Qt::Key_F1)}, [this] { N12Click(); });
    // Menu mnemonics without changing the captions: Alt and the English word's first letter.
    KeyFileMenu = key("KeyFileMenu", {QKeySequence(Qt::ALT | Qt::Key_F)},
                      [this] { menuBar()->setActiveAction(N1->menuAction()); });
    KeyHelpMenu = key("KeyHelpMenu", {QKeySequence(Qt::ALT | Qt::Key_H)},
                      [this] { menuBar()->setActiveAction(N11->menuAction()); });
}

// ---- Guarding unsaved edits ---------------------------------------------------------------------------------

bool TfrmMain::ConfirmDiscard() {
    // Asked once at a time: a close that comes while the question or its save is under way waits for that answer.
    if (Asking_) return false;
    Asking_ = true;
    struct TAsked {
        bool& Flag;
        ~TAsked() { Flag = false; }
    } asked{Asking_};
    // A save writing its file ends first, so that the question knows whether edits are left unsaved.
    if (Jobs_->Kind() == TJobKind::Save) Jobs_->Wait(false);
    // An edit running is pending work as much as one done: it is asked about, never dropped unasked.
    if (!Session_.Modified() && Jobs_->Kind() != TJobKind::Edit) return true;
    switch (Prompts_.AskSaveChanges(QStringLiteral("Tessaro"), tr("Save changes?"))) {
    case TSaveChoice::Save:
        // The edit running ends and is taken (what else runs is not wanted now), then everything is saved. The
        // command that asked waits, taking no clicks meanwhile; a cancelled or failed save keeps the edits, and the
        // command that asked does not go on.
        if (Jobs_->Kind() == TJobKind::Free) Jobs_->Stop();
        Jobs_->Wait(false);
        if (!Session_.Modified()) return true;
        SaveClick();
        Jobs_->Wait(false);
        return !Session_.Modified();
    case TSaveChoice::Discard:
        // The caller stops what runs once it goes on: a file dialog cancelled after this leaves the work as it is.
        return true;
    case TSaveChoice::Cancel:
        break;
    }
    // The job running goes on, and its result is taken as usual.
    return false;
}

// ---- Undo and redo ------------------------------------------------------------------------------------------

void TfrmMain::UndoClick() {
    Guarded([this] { ShowUndoResult(Session_.Undo()); });
    UpdateEditState();
}

void TfrmMain::RedoClick() {
    Guarded([this] { ShowUndoResult(Session_.Redo()); });
    UpdateEditState();
}

void TfrmMain::UpdateEditState() {
    const bool free = !Session_.Busy();
    KeyUndo->setEnabled(free && Session_.CanUndo());
    KeyRedo->setEnabled(free && Session_.CanRedo());
    // The caption followed by " *" while there are edits not yet saved.
    setWindowTitle(Session_.Modified() ? Caption_ + QStringLiteral(" *") : Caption_);
}

void TfrmMain::ShowUndoResult(const TUndoResult& result) {
    // The history is gone then, and the file counts as modified until it is saved.
    if (!result.Failure.empty())
        Prompts_.Show(TMessageKind::Error, QStringLiteral("Tessaro"), CoreText(result.Failure) + ".");
}

// ---- What the session changed -------------------------------------------------------------------------------

void TfrmMain::SessionChanged(const TStateChange& change) {
    UpdateEditState();
    const TState& state = Session_.State();
    if (change.Opened) {
        BuildTree();
        Model_->ClearRows();
        Selection_->SetRow(-1);
        TreeSelectionChanged();
        Previewer_->Cancel();
        StopAnimation();
        if (state.IsOpen()) {
            const std::array<std::string, 5> texts = StatusTexts(state);
            for (size_t p = 1; p < texts.size(); ++p) SetPanel(static_cast<int>(p), texts[p]);
            // File names come from the file system, not from image bytes.
            StatusPanels[0]->setText(FromPath(texts[0]));
        }
        return;
    }
    for (const size_t chunk : change.Chunks) RebuildTreeChunk(chunk);
    const int row = SelectedRow();
    if (change.Table) {
        if (Session_.Listed()) {
            Model_->Build();
            if (Model_->rowCount() > 0 && row >= 0) ListView->selectRow(std::min(row, Model_->rowCount() - 1));
        } else {
            Model_->ClearRows();
        }
        Selection_->SetRow(SelectedRow());
    } else if (change.Rows) {
        Model_->RowsChanged(static_cast<int>(change.FirstRow), static_cast<int>(change.LastRow));
    }
    if (change.Room) SetPanel(4, FreeText(state.LoadedPPM.FreeBytes));
    // The preview shows the selected row as it now is; a decode of what it was is superseded.
    const int selected = SelectedRow();
    if (selected >= 0 && (change.NamesRow(static_cast<size_t>(selected)) || Previewer_->Pending())) ListViewSelectItem();
}

// ---- The selection shared with the satellite windows --------------------------------------------------------

QTreeWidgetItem* TfrmMain::TreeItem(const TTreeSelection& node) const {
    QTreeWidgetItem* root = PPMTree->topLevelItem(0);
    if (!root || node.Kind == TTreeSelection::TKind::None) return nullptr;
    if (node.Kind == TTreeSelection::TKind::Image) return root;
    if (node.Node.Chunk >= static_cast<size_t>(root->childCount())) return nullptr;
    QTreeWidgetItem* chunk = root->child(static_cast<int>(node.Node.Chunk));
    if (!node.Node.Sub) return chunk;
    return *node.Node.Sub < static_cast<size_t>(chunk->childCount()) ? chunk->child(static_cast<int>(*node.Node.Sub))
                                                                     : nullptr;
}

void TfrmMain::TreeSelectionChanged() {
    TTreeSelection node;
    if (QTreeWidgetItem* item = PPMTree->currentItem()) {
        QTreeWidgetItem* parent = item->parent();
        if (!parent) {
            node.Kind = TTreeSelection::TKind::Image;
        } else if (!parent->parent()) {
            node = TTreeSelection::Of({static_cast<size_t>(parent->indexOfChild(item)), std::nullopt});
        } else {
            node = TTreeSelection::Of({static_cast<size_t>(parent->parent()->indexOfChild(parent)),
                                       static_cast<size_t>(parent->indexOfChild(item))});
        }
    }
    Selection_->SetNode(node);
}

void TfrmMain::FollowSelectedNode() {
    QTreeWidgetItem* item = TreeItem(Selection_->Node());
    if (item && item != PPMTree->currentItem()) {
        PPMTree->setCurrentItem(item);
        PPMTree->scrollToItem(item);
    }
}

void TfrmMain::FollowSelectedRow(int row) {
    if (row == SelectedRow()) return;
    if (row >= 0 && row < Model_->rowCount())
        ListView->selectRow(row);
    else
        ListView->clearSelection();
}

// ---- Drops --------------------------------------------------------------------------------------------------

namespace {

// The one local file a drop carries, or an empty text.
QString DroppedFile(const QMimeData* mime) {
    if (!mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().front().isLocalFile()) return {};
    return mime->urls().front().toLocalFile();
}

} // namespace

// Drops are always copies: the file dropped stays where it was.
void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    // A flash file opens wherever it lands; another file dropped on a list row replaces that row's resource.
    const QPoint inList = ListView->viewport()->mapFrom(this, event->position().toPoint());
    const QModelIndex index = ListView->viewport()->rect().contains(inList) ? ListView->indexAt(inList) : QModelIndex();
    if (!path.endsWith(QLatin1String(".ppm"), Qt::CaseInsensitive) && index.isValid()) {
        ListView->selectRow(index.row());
        Guarded([&] {
            const int row = ResourceCommandRow(tr("Sections ANIM not selected"));
            if (row < 0) return;
            if (FindChunk(State(), "ANIM") < 0) {
                ShowOutcome(TOutcome::AnimNotFound);
                return;
            }
            ReplaceRowWith(row, path);
        });
        return;
    }
    if (!ConfirmDiscard()) return;
    OpenFile(path);
}

} // namespace tessaro
