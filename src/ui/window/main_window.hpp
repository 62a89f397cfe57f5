#pragma once
// TfrmMain, the program's one window: tool bar, section tree, resource list, preview, status bar, progress
// bar, menus. Its handlers ask the user through TPrompts, call one core command and show the outcome.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <exception>
#include <memory>

#include "core/edit/document.hpp"
#include "core/edit/session.hpp"
#include "core/io/workdirs.hpp"
#include "ui/window/preview.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/common/selection.hpp"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPropertyAnimation;
class QStatusBar;
class QStyleOptionViewItem;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

namespace tessaro {

class TJobRunner;
enum class TJobKind;
class TRowListView;
class TResourceModel;


struct TWindowOptions {
    QString ProgramDir;   // the program's own folder; empty: the executable's folder
    QString UserDir;      // where the work folders go when the program's folder cannot be written; empty: the
                          // per-user application data folder
    bool Animate = true;  // opening and closing animations (none on platforms without window effects)
    QString SettingsFile; // where the window's size and place are kept between runs (INI); empty: not kept
};

// The window's classic size (client area below the menu bar) and place, where it always starts.
inline constexpr QSize DefaultClientSize{885, 412};
inline constexpr QPoint DefaultPlace{480, 375};
// Where a window of the given size goes when wanted at `wanted`: moved as little as needed for the whole
// window, title bar and borders included, to lie inside `available`.
QPoint PlaceOnScreen(QPoint wanted, QSize size, const QRect& available);

class TfrmMain final : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TPrompts& prompts, TWindowOptions options = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- Controls ----
    QWidget* ControlBar = nullptr;
    QToolBar* ToolBar = nullptr;
    QAction* Open = nullptr;
    QAction* Save = nullptr;
    QTreeWidget* PPMTree = nullptr;
    TRowListView* ListView = nullptr;
    QGroupBox* GroupBox = nullptr;
    QLabel* Image = nullptr;
    QLabel* imgLogo = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QStatusBar* StatusBar = nullptr;
    std::array<QLabel*, 7> StatusPanels{};

    // ---- Menus ----
    QMenu* N1 = nullptr; // 文件
    QAction* N2 = nullptr;
    QAction* SavePPM1 = nullptr;
    QAction* N21 = nullptr;
    QAction* N5 = nullptr;
    QMenu* N11 = nullptr; // 帮助
    QAction* N12 = nullptr;
    QMenu* pmTV = nullptr;
    QAction* ReplaceResource = nullptr;
    QAction* SaveCurrentResourse = nullptr;
    QAction* SaveAllResource = nullptr;
    QAction* N13 = nullptr;
    QAction* ChangeData = nullptr;
    QMenu* PPMSources = nullptr;
    QAction* ImportfromBinary = nullptr;
    QAction* ExporttoBinary = nullptr;
    QAction* N20 = nullptr;
    QAction* Delete1 = nullptr;
    QMenu* EditMenu = nullptr; // 编辑: KeyUndo and KeyRedo, after the window's own menus

    // ---- Keys (the menus keep the captions and no shortcuts; these live on the window) ----
    QAction* KeyOpen = nullptr;
    QAction* KeySave = nullptr;
    QAction* KeyQuit = nullptr;
    QAction* KeyUndo = nullptr;
    QAction* KeyRedo = nullptr;
    QAction* KeyAbout = nullptr;
    QAction* KeyFileMenu = nullptr; // Alt+F
    QAction* KeyHelpMenu = nullptr; // Alt+H

    // ---- Handlers ----
    void FormCreate();
    void OpenClick();
    void N2Click();
    // What Open does once a file is chosen; also the start with a file named on the command line. The file is
    // read on a worker thread: the command ends when its result is shown, after this returns.
    void OpenFile(const QString& path);
    // True while a file is being read; the session holds no image meanwhile, so commands refuse as with no file.
    bool Opening() const { return Opening_; }
    // Runs the event loop until the open running, if any, has ended (shown, refused, failed or stopped).
    void WaitForOpen();
    // The worker of the open and of the long commands (list, imports, folder replacement, save): while one of
    // those runs, the session refuses every edit and the window's edit commands are disabled.
    TJobRunner& Jobs() { return *Jobs_; }
    // True while the open or a long command runs on the worker.
    bool Busy() const;
    // Runs the event loop until no job runs.
    void WaitForJobs();
    // Called on the open's worker thread at each data record, before its progress is reported; `stop` holds
    // once the open is being stopped. Tests hold an open halfway with it. Set it before the open starts.
    std::function<void(uint64_t done, uint64_t total, const std::atomic<bool>& stop)> OpenStepHook;
    void PPMTreeDblClick();
    void PictClick();
    QVariant ListViewCustomDrawItem(int row) const;
    void ListViewSelectItem();
    void SaveCurrentResourseClick();
    void SaveAllResourceClick();
    void ChangeDataClick();
    void ReplaceResourceClick();
    // ReplaceResourceClick with the file given instead of asked for (a picture dropped on the gallery).
    void ReplaceSelectedResource(const QString& path);
    void SaveClick();
    void SavePPM1Click();
    void ExporttoBinaryClick();
    void ImportfromBinaryClick();
    // point: in the tree's viewport coordinates. Opens PPMSources only over the node titled "ANIM".
    void PPMTreeContextPopup(const QPoint& point);
    void PPMTreeCustomDrawItem(QStyleOptionViewItem& option) const;
    void N5Click();
    void N12Click();
    void UndoClick();
    void RedoClick();
    // With edits not yet saved or an edit running: asks "Save changes?" and saves when told to (the edit running
    // let finish first). True when the caller may go on, and then stops what still runs.
    bool ConfirmDiscard();

    // ---- For the commands and their tests ----
    const TState& State() const { return Session_.State(); }
    TSession& Session() { return Session_; }
    TSelection& Selection() { return *Selection_; }
    TPrompts& Prompts() { return Prompts_; }
    const TWorkDirs& WorkDirs() const { return WorkDirs_; }
    // Where the window keeps its size and place, and its satellites theirs; empty: not kept.
    const QString& SettingsFile() const { return Options_.SettingsFile; }
    TResourceModel& ResourceModel() { return *Model_; }
    QString PanelText(int panel) const;
    // The index of the list's selected row, or -1.
    int SelectedRow() const;
    // True while a picture of the selected row is being decoded.
    bool PreviewPending() const;
    int PreviewFrameCount() const { return static_cast<int>(Frames_.size()); }

signals:
    // After every command the window ran (done, refused or failed): what shows the state follows it.
    void CommandDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void ConnectEvents();

    // Runs a command; a failure that ends it shows its own text with a period in an error box.
    void Guarded(const std::function<void()>& command);
    void ShowOutcome(TOutcome outcome, int64_t detail = 0);
    void SetPanel(int panel, const std::string& bytes);
    void SetProgress(uint64_t done, uint64_t total);
    void LoadFile(const QString& path);
    void StartOpen(const std::string& path);
    void OpenHeaderRead(const std::string& fileName, const std::string& crc, int64_t fileSize);
    void FinishOpen(uint64_t generation, TState opened, TOutcome outcome, const std::exception_ptr& failure);
    // The edit commands enabled, or not while a job holds the session.
    void JobsChanged();
    // The list shown once the session has built it.
    void ShowList(const TListResult& result);
    // Save after its ANIM rebuild: the dialog, then the file written on the worker.
    void SaveChosen();
    // Runs a job of the session on the worker; `done` follows on the interface thread once the session took
    // its result, a failure is shown as Guarded shows it.
    void RunJob(std::shared_ptr<TSessionJob> job, std::function<void()> done, TJobKind kind);
    void BuildTree();
    // The sub-sections of one chunk's node made anew from the state.
    void RebuildTreeChunk(size_t chunk);
    // What a change of the session names, redrawn: tree, list, panels, preview.
    void SessionChanged(const TStateChange& change);
    // The selection shared with the satellite windows, set from the tree and the list and followed in them.
    void TreeSelectionChanged();
    void FollowSelectedNode();
    void FollowSelectedRow(int row);
    QTreeWidgetItem* TreeItem(const TTreeSelection& node) const;
    void StartAnimation(double from, double to, int milliseconds, const std::function<void()>& finished);
    bool Animated() const;
    // The selected tree node, or null; its text; its place among its siblings.
    QTreeWidgetItem* SelectedNode() const;
    bool AnimNodeSelected() const;
    int ResourceCommandRow(const QString& wrongNodeMessage);
    int SelectedNodeIndex() const;
    void ShowPicture(const TPicture& picture);
    void SetPictureCaption(int width, int height);
    void ShowFrame(int index);
    void PreviewDecoded(const TPreviewResult& result);
    void StopAnimation();
    void LayOutControls();
    void RestorePlace();
    void SavePlace() const;
    void CreateKeys();
    // The replacement after its file is chosen (by the dialog or by a drop).
    void ReplaceRowWith(int row, const QString& chosen);
    void ShowUndoResult(const TUndoResult& result);
    // The title's mark of unsaved edits and the undo and redo items, as the session now stands.
    void UpdateEditState();
    // The list's menu at the current row, as the keyboard asks for it.
    void ListMenuFromKeyboard();
    QString ProgramFolder() const; // where the dialogs start: the folder that holds the work folders

    TPrompts& Prompts_;
    TWindowOptions Options_;
    TSession Session_;
    TSelection* Selection_ = nullptr;
    TWorkDirs WorkDirs_;
    TResourceModel* Model_ = nullptr;
    QString OpenDialogFolder_;   // the open dialog starts where the last command that set it left it
    // The fade running, if any: it deletes itself when it stops, and the pointer then reads null.
    QPointer<QPropertyAnimation> Animation_;
    TPreviewDecoder* Previewer_ = nullptr;
    QTimer* FrameTimer_ = nullptr;
    QVector<TPreviewFrame> Frames_; // the frames the preview shows; more than one for an animated GIF
    int FrameIndex_ = 0;
    bool Shown_ = false;
    bool Closing_ = false;
    TJobRunner* Jobs_ = nullptr;
    bool Opening_ = false;
    bool Asking_ = false; // "Save changes?" is being asked, or its save waited for
    bool KeepProgressBar_ = false; // the job that ends leaves the bar up
    QString Caption_; // the window's title without the mark of unsaved edits
};

} // namespace tessaro
