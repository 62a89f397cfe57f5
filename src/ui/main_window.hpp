#pragma once
// TfrmMain, the program's one window: tool bar, section tree, resource list, preview, status bar, progress
// bar, menus. Its handlers ask the user through TPrompts, call one core command and show the outcome.
#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>

#include "core/document.hpp"
#include "core/workdirs.hpp"
#include "ui/prompts.hpp"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPropertyAnimation;
class QStatusBar;
class QStyleOptionViewItem;
class QTableView;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaro {

class TResourceModel;

// Filter texts of the file dialogs, as the commands give them.
inline constexpr const char* PpmFilter = "Post Programmable Memory (*.ppm)|*.ppm*|All files (*.*)|*.*";
inline constexpr const char* BinFilter = "Bin files (*.bin)|*.bin;All files|(*.*)|*.*";
inline constexpr const char* SaveResourceFilter =
    "Graph files (*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif)|*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*";
inline constexpr const char* ReplaceFilter =
    "Graph files (*.gif;*.jpg;*.png;*.m3g;*.nif)|*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*";

struct TWindowOptions {
    QString ProgramDir;  // the program's own folder; empty: the executable's folder
    QString UserDir;     // where the work folders go when the program's folder cannot be written; empty: the
                         // per-user application data folder
    bool Animate = true; // opening and closing animations (none on platforms without window effects)
};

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
    QTableView* ListView = nullptr;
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

    // ---- Handlers ----
    void FormCreate();
    void OpenClick();
    void N2Click();
    // What Open does once a file is chosen; also the start with a file named on the command line.
    void OpenFile(const QString& path);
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

    // ---- For the commands and their tests ----
    TState& State() { return State_; }
    const TWorkDirs& WorkDirs() const { return WorkDirs_; }
    TResourceModel& ResourceModel() { return *Model_; }
    QString PanelText(int panel) const;
    // The index of the list's selected row, or -1.
    int SelectedRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TGallery; // runs its commands as the window's own
    void CreateControls();
    void CreateMenus();
    void ConnectEvents();

    // Runs a command; a failure that ends it shows its own text with a period in an error box.
    void Guarded(const std::function<void()>& command);
    void ShowOutcome(TOutcome outcome, int64_t detail = 0);
    void SetPanel(int panel, const std::string& bytes);
    void SetProgress(uint64_t done, uint64_t total);
    void LoadFile(const QString& path);
    void BuildTree();
    void StartAnimation(double from, double to, int milliseconds, const std::function<void()>& finished);
    bool Animated() const;
    // The selected tree node, or null; its text; its place among its siblings.
    QTreeWidgetItem* SelectedNode() const;
    bool AnimNodeSelected() const;
    int ResourceCommandRow(const QString& wrongNodeMessage);
    int SelectedNodeIndex() const;
    void ShowPicture(const TPicture& picture);
    void SetPictureCaption(int width, int height);
    QString ProgramFolder() const; // where the dialogs start: the folder that holds the work folders

    TPrompts& Prompts_;
    TWindowOptions Options_;
    TState State_;
    TWorkDirs WorkDirs_;
    TResourceModel* Model_ = nullptr;
    QString OpenDialogFolder_;   // the open dialog starts where the last command that set it left it
    bool AnimListShown_ = false; // the list shows the ANIM table (built, and not emptied by an open since)
    QPropertyAnimation* Animation_ = nullptr;
    bool Shown_ = false;
    bool Closing_ = false;
};

} // namespace tessaro
