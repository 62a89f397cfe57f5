// The window itself: its controls and menus, start and end, the section tree and its pop-up menu.
#include "ui/window/main_window.hpp"

#include "ui/common/jobs.hpp"
#include "ui/inspector/inspector.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <climits>

#include "core/io/files.hpp"
#include "ui/common/about_box.hpp"
#include "ui/common/accessible_names.hpp"
#include "ui/common/tool_tips.hpp"
#include "ui/window/satellites.hpp"
#include "ui/window/mod_menu.hpp"
#include "ui/window/language_menu.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/window/resource_model.hpp"
#include "ui/window/row_list_view.hpp"
#include "ui/window/section_tree.hpp"
#include "ui/common/translations.hpp"
#include "ui/common/ui_text.hpp"

// Resources compiled into a static library need an explicit start; the macro must stand outside a namespace.
static void InitTessaroResources() {
    Q_INIT_RESOURCE(tessaro);
}

namespace tessaro {
namespace {

constexpr int TreeRowHeight = 16;

// Lets the window decide how each tree node is drawn.
class TTreeDelegate final : public QStyledItemDelegate {
public:
    TTreeDelegate(const TfrmMain& window, QObject* parent) : QStyledItemDelegate(parent), Window_(window) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        Window_.PPMTreeCustomDrawItem(*option);
    }
    // Rows as tall as a tree with lines draws them: room for the expand box and the lines between the rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width(), std::max(size.height(), TreeRowHeight)};
    }

private:
    const TfrmMain& Window_;
};

// An icon drawn from its 16-pixel picture: enlarged pixel by pixel for screens with more device pixels, never
// smoothed.
QIcon SharpIcon(const QString& path) {
    const QPixmap base(path);
    QIcon icon;
    for (int factor = 1; factor <= 4; ++factor)
        icon.addPixmap(base.scaled(base.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return icon;
}

constexpr std::array<int, 7> PanelWidths{200, 85, 250, 55, 120, 115, 95};

// What each status panel shows, for assistive technology.
const std::array<const char*, 7> PanelMeanings{
    QT_TRANSLATE_NOOP("tessaro", "文件"), QT_TRANSLATE_NOOP("tessaro", "CRC-32"), QT_TRANSLATE_NOOP("tessaro", "名称"),
    QT_TRANSLATE_NOOP("tessaro", "地区"), QT_TRANSLATE_NOOP("tessaro", "空闲"), QT_TRANSLATE_NOOP("tessaro", "状态"),
    QT_TRANSLATE_NOOP("tessaro", "状态")};

} // namespace

TfrmMain::TfrmMain(TPrompts& prompts, TWindowOptions options, QWidget* parent)
    : QMainWindow(parent), Prompts_(prompts), Options_(std::move(options)) {
    InitTessaroResources();
    if (Options_.ProgramDir.isEmpty()) Options_.ProgramDir = QCoreApplication::applicationDirPath();
    if (Options_.UserDir.isEmpty())
        Options_.UserDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    setObjectName(QStringLiteral("frmMain"));
    Caption_ = QStringLiteral("Tessaro v ") + QString::fromLatin1(TESSARO_VERSION);
    setWindowTitle(Caption_);
    setWindowIcon(QIcon(QStringLiteral(":/tessaro/tessaro.png")));
    // Only the system menu and the close button: no minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(Tahoma(11));

    InstallReadableToolTips();
    Selection_ = new TSelection(this);
    Jobs_ = new TJobRunner(this);
    // The window owns the session: it is told first, before the satellite windows made later.
    Session_.Observe([this](const TStateChange& change) { SessionChanged(change); });
    CreateControls();
    CreateMenus();
    CreateKeys();
    ConnectEvents();
    InstallInspector(*this, Prompts_);
    InstallGallery(*this);
    InstallModItems(*this);
    InstallLanguageMenu(*this, *findChild<QMenu*>(QStringLiteral("ToolsMenu")), Options_.SettingsFile);
    // The first size is the smallest; the user may make the window larger.
    adjustSize();
    setMinimumSize(sizeHint());
    resize(minimumSize());
    RestorePlace();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // An open, a command or decodes still running report to the window: they end first.
    Jobs_->Stop(false);
    // The satellite windows observe the session, which goes with the window's members before its children.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isWindow()) delete child;
    delete Previewer_;
    Previewer_ = nullptr;
    // The list's model reads State_, which goes before the child widgets do.
    ListView->setModel(nullptr);
    delete Model_;
}

void TfrmMain::CreateControls() {
    // The client area below the menu bar is 885 x 412: these children, then the 20-pixel status bar.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setMinimumSize(885, 392);
    client->resize(885, 392);
    setCentralWidget(client);

    ControlBar = new QWidget(client);
    ControlBar->setObjectName(QStringLiteral("ControlBar"));
    ControlBar->setGeometry(2, 1, 875, 28);
    ToolBar = new QToolBar(ControlBar);
    KeepText(ToolBar, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "工具栏"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->setContentsMargins(0, 0, 0, 0);
    ToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBar->layout()->setSpacing(0);
    Open = ToolBar->addAction(SharpIcon(QStringLiteral(":/tessaro/folder.png")), QString());
    Open->setObjectName(QStringLiteral("Open"));
    KeepText(Open, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "打开"));
    KeepText(Open, TTextRole::ToolTip, QT_TRANSLATE_NOOP("tessaro", "打开"));
    Save = ToolBar->addAction(SharpIcon(QStringLiteral(":/tessaro/disk.png")), QString());
    Save->setObjectName(QStringLiteral("Save"));
    KeepText(Save, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "保存"));
    KeepText(Save, TTextRole::ToolTip, QT_TRANSLATE_NOOP("tessaro", "保存"));
    for (QAction* action : {Open, Save})
        if (QWidget* button = ToolBar->widgetForAction(action)) button->setFixedSize(23, 23);
    ToolBar->setGeometry(QRect(QPoint(11, 2), ToolBar->sizeHint()));

    PPMTree = new TPPMTree(client);
    PPMTree->setObjectName(QStringLiteral("PPMTree"));
    PPMTree->setGeometry(1, 35, 160, 340);
    PPMTree->setHeaderHidden(true);
    PPMTree->setColumnCount(1);
    PPMTree->setIndentation(19);
    PPMTree->setRootIsDecorated(true);
    PPMTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PPMTree->setSelectionMode(QAbstractItemView::SingleSelection);
    PPMTree->setItemDelegate(new TTreeDelegate(*this, PPMTree));
    PPMTree->setUniformRowHeights(true);

    Model_ = new TResourceModel(Session_.State(), this);
    Model_->RowForeground = [this](int row) { return ListViewCustomDrawItem(row); };
    ListView = new TRowListView(client);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setGeometry(162, 35, 470, 340);
    ListView->setModel(Model_);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setWordWrap(false);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView->SetRowHeight(17);
    ListView->horizontalHeader()->setHighlightSections(false);
    QPalette listPalette = ListView->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::Text, Qt::black);
    ListView->setPalette(listPalette);
    ListView->setFont(Tahoma(11));
    FitCellTexts(*ListView);
    // The start-up columns share the width; the last keeps 65.
    QHeaderView* header = ListView->horizontalHeader();
    header->setMinimumSectionSize(16);
    header->setStretchLastSection(false);
    for (int c = 0; c < 9; ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(9, QHeaderView::Fixed);
    header->resizeSection(9, 65);

    GroupBox = new QGroupBox(tr("图片"), client);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    GroupBox->setGeometry(633, 30, 250, 345);
    Image = new QLabel(GroupBox);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(5, 20, 240, 320);
    Image->setAlignment(Qt::AlignCenter);
    Image->setScaledContents(false);
    imgLogo = new QLabel(GroupBox);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(5, 20, 240, 320);
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/tessaro/logo.jpg")));
    imgLogo->raise();
    Previewer_ = new TPreviewDecoder;
    connect(Previewer_, &TPreviewDecoder::Decoded, this,
            [this](const TPreviewResult& result) { PreviewDecoded(result); });
    FrameTimer_ = new QTimer(this);
    FrameTimer_->setSingleShot(true);
    connect(FrameTimer_, &QTimer::timeout, this,
            [this] { ShowFrame((FrameIndex_ + 1) % std::max(1, int(Frames_.size()))); });

    ProgressBar = new QProgressBar(client);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(0, 380, 885, 12);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setFixedHeight(20);
    setStatusBar(StatusBar);
    // Panels of fixed widths side by side; what does not fit is cut off at the window's edge.
    auto* panels = new QWidget(StatusBar);
    panels->setMinimumSize(0, 18);
    int x = 0;
    for (size_t p = 0; p < StatusPanels.size(); ++p) {
        auto* panel = new QLabel(panels);
        panel->setObjectName(QStringLiteral("Panel%1").arg(p));
        panel->setTextFormat(Qt::PlainText);
        FitPanelText(*panel);
        NameChangingLabel(*panel, PanelMeanings[p]);
        panel->setGeometry(x, 0, PanelWidths[p], 18);
        x += PanelWidths[p];
        StatusPanels[p] = panel;
    }
    StatusBar->addWidget(panels, 1);
    // Every control exists now: resizes may lay them out.
    panels->installEventFilter(this);
    client->installEventFilter(this);
    PPMTree->viewport()->installEventFilter(this);
    PPMTree->installEventFilter(this);
    ListView->installEventFilter(this);

    // Names for what shows no caption of its own.
    KeepText(PPMTree, TTextRole::AccessibleName, QT_TRANSLATE_NOOP("tessaro", "节"));
    KeepText(ListView, TTextRole::AccessibleName, QT_TRANSLATE_NOOP("tessaro", "资源"));
    KeepText(Image, TTextRole::AccessibleName, QT_TRANSLATE_NOOP("tessaro", "图片"));
    KeepText(imgLogo, TTextRole::AccessibleName, QT_TRANSLATE_NOOP("tessaro", "图片"));
    KeepText(ProgressBar, TTextRole::AccessibleName, QT_TRANSLATE_NOOP("tessaro", "进度"));
    for (const auto& [action, source] : {std::pair{Open, QT_TRANSLATE_NOOP("tessaro", "打开")},
                                         std::pair{Save, QT_TRANSLATE_NOOP("tessaro", "保存")}})
        if (QWidget* button = ToolBar->widgetForAction(action)) KeepText(button, TTextRole::AccessibleName, source);
    // Tab goes from the tree to the list and back.
    setTabOrder(PPMTree, ListView);
}

void TfrmMain::CreateMenus() {
    auto action = [](QMenu* menu, const char* name, const char* source) {
        QAction* a = menu->addAction(QString());
        KeepText(a, TTextRole::Text, source);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    N1 = menuBar()->addMenu(QString());
    KeepText(N1, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "文件"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = action(N1, "N2", QT_TRANSLATE_NOOP("tessaro", "打开 PPM"));
    SavePPM1 = action(N1, "SavePPM1", QT_TRANSLATE_NOOP("tessaro", "保存 PPM"));
    N21 = separator(N1, "N21");
    N5 = action(N1, "N5", QT_TRANSLATE_NOOP("tessaro", "退出"));
    N11 = menuBar()->addMenu(QString());
    KeepText(N11, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "帮助"));
    N11->setObjectName(QStringLiteral("N11"));
    N12 = action(N11, "N12", QT_TRANSLATE_NOOP("tessaro", "关于"));

    pmTV = new QMenu(this);
    pmTV->setObjectName(QStringLiteral("pmTV"));
    ReplaceResource = action(pmTV, "ReplaceResource", QT_TRANSLATE_NOOP("tessaro", "替换资源"));
    SaveCurrentResourse = action(pmTV, "SaveCurrentResourse", QT_TRANSLATE_NOOP("tessaro", "保存资源"));
    SaveAllResource = action(pmTV, "SaveAllResource", QT_TRANSLATE_NOOP("tessaro", "保存全部资源"));
    N13 = separator(pmTV, "N13");
    ChangeData = action(pmTV, "ChangeData", QT_TRANSLATE_NOOP("tessaro", "变化数据"));
    ChangeData->setCheckable(true);
    ChangeData->setChecked(true);

    PPMSources = new QMenu(this);
    PPMSources->setObjectName(QStringLiteral("PPMSources"));
    PPMSources->setLayoutDirection(Qt::LeftToRight);
    ImportfromBinary = action(PPMSources, "ImportfromBinary", QT_TRANSLATE_NOOP("tessaro", "二进制输入"));
    ExporttoBinary = action(PPMSources, "ExporttoBinary", QT_TRANSLATE_NOOP("tessaro", "二进制输出"));
    N20 = separator(PPMSources, "N20");
    Delete1 = action(PPMSources, "Delete1", QT_TRANSLATE_NOOP("tessaro", "删除"));
    Delete1->setEnabled(false);
}

void TfrmMain::ConnectEvents() {
    connect(Open, &QAction::triggered, this, [this] { OpenClick(); });
    connect(Save, &QAction::triggered, this, [this] { SaveClick(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(SavePPM1, &QAction::triggered, this, [this] { SavePPM1Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(N12, &QAction::triggered, this, [this] { N12Click(); });
    connect(ReplaceResource, &QAction::triggered, this, [this] { ReplaceResourceClick(); });
    connect(SaveCurrentResourse, &QAction::triggered, this, [this] { SaveCurrentResourseClick(); });
    connect(SaveAllResource, &QAction::triggered, this, [this] { SaveAllResourceClick(); });
    // Qt flips a checkable item by itself; the command decides instead, and leaves it alone when it refuses.
    connect(ChangeData, &QAction::triggered, this, [this](bool checked) {
        ChangeData->setChecked(!checked);
        ChangeDataClick();
    });
    connect(ImportfromBinary, &QAction::triggered, this, [this] { ImportfromBinaryClick(); });
    connect(Jobs_, &TJobRunner::Progress, this, [this](uint64_t done, uint64_t total) {
        SetProgress(done, total);
        ProgressBar->show();
    });
    connect(Jobs_, &TJobRunner::JobsChanged, this, [this] { JobsChanged(); });
    connect(ExporttoBinary, &QAction::triggered, this, [this] { ExporttoBinaryClick(); });
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        Selection_->SetRow(SelectedRow());
        ListViewSelectItem();
    });
    connect(Selection_, &TSelection::RowChanged, this, [this](int row) { FollowSelectedRow(row); });
    connect(Selection_, &TSelection::NodeChanged, this, [this] { FollowSelectedNode(); });
    connect(PPMTree, &QTreeWidget::currentItemChanged, this, [this] { TreeSelectionChanged(); });
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmTV->popup(ListView->viewport()->mapToGlobal(pos)); });
    // The red rows depend on the tree's selection.
    connect(PPMTree, &QTreeWidget::itemSelectionChanged, this,
            [this] { Model_->RowsChanged(0, Model_->rowCount() - 1); });
}

// ---- Start and end ------------------------------------------------------------------------------------------

void TfrmMain::FormCreate() {
    Session_.SetCurrentResourceFile({});
    GroupBox->setTitle(QString());
    // Dropped files are accepted and ignored.
    setAcceptDrops(true);
    WorkDirs_ = MakeWorkDirs(ToPath(Options_.ProgramDir), ToPath(Options_.UserDir));
    Session_.SetExtractDir(WorkDirs_.Extract + "/");
    Session_.SetLastReplaceDir({});
}

bool TfrmMain::Animated() const {
    const QString platform = QGuiApplication::platformName();
    return Options_.Animate && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void TfrmMain::StartAnimation(double from, double to, int milliseconds, const std::function<void()>& finished) {
    if (Animation_) Animation_->stop();
    Animation_ = new QPropertyAnimation(this, "windowOpacity", this);
    Animation_->setDuration(milliseconds);
    Animation_->setStartValue(from);
    Animation_->setEndValue(to);
    if (finished) connect(Animation_, &QPropertyAnimation::finished, this, finished);
    Animation_->start(QAbstractAnimation::DeleteWhenStopped);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (Shown_) return;
    Shown_ = true;
    if (Animated()) {
        setWindowOpacity(0.0);
        StartAnimation(0.0, 1.0, 100, {});
    }
    activateWindow();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Edits not yet saved, and an edit still running, are asked about first; the window then fades out and the
    // close goes on. Cancel leaves the window and what runs in it as they were.
    if (!Closing_ && isVisible() && !ConfirmDiscard()) {
        event->ignore();
        return;
    }
    // A file still being read, or work the answer gave up, is not wanted any more (a save is written to its end).
    Jobs_->Stop();
    if (Closing_ || !Animated() || !isVisible()) {
        if (isVisible()) {
            SavePlace();
            SaveSatellitePlaces(*this);
        }
        event->accept();
        return;
    }
    Closing_ = true;
    // Nothing new is started in the window, or in its satellites, while it fades: the answer given holds.
    setEnabled(false);
    event->ignore();
    StartAnimation(windowOpacity(), 0.0, 500, [this] { close(); });
}

void TfrmMain::N5Click() {
    close();
}

void TfrmMain::N12Click() {
    // A fresh box each time, freed when it closes.
    TAboutBox box(this);
    box.exec();
}

void TfrmMain::ListMenuFromKeyboard() {
    // At the current row's first cell, or at the list's top left when there is none in sight.
    const QModelIndex current = ListView->currentIndex();
    QRect row = current.isValid() ? ListView->visualRect(current) : QRect();
    if (!row.intersects(ListView->viewport()->rect())) row = QRect(0, 0, 1, 1);
    pmTV->popup(ListView->viewport()->mapToGlobal(row.bottomLeft() + QPoint(row.width() / 2, 0)));
}

// ---- Helpers ------------------------------------------------------------------------------------------------

void TfrmMain::Guarded(const std::function<void()>& command) {
    RunGuarded(Prompts_, command);
    emit CommandDone();
}

void TfrmMain::ShowOutcome(TOutcome outcome, int64_t detail) {
    tessaro::ShowOutcome(Prompts_, outcome, detail);
}

void TfrmMain::SetPanel(int panel, const std::string& bytes) {
    StatusPanels[static_cast<size_t>(panel)]->setText(ImageText(bytes));
}

QString TfrmMain::PanelText(int panel) const {
    return StatusPanels.at(static_cast<size_t>(panel))->text();
}

void TfrmMain::SetProgress(uint64_t done, uint64_t total) {
    // The bar counts in int; large totals are scaled down.
    const uint64_t scale = total > INT_MAX ? total / INT_MAX + 1 : 1;
    ProgressBar->setRange(0, static_cast<int>(total / scale));
    ProgressBar->setValue(static_cast<int>(std::min(done, total) / scale));
}

QString TfrmMain::ProgramFolder() const {
    return FromPath(WorkDirs_.Base);
}

QTreeWidgetItem* TfrmMain::SelectedNode() const {
    const QList<QTreeWidgetItem*> items = PPMTree->selectedItems();
    return items.isEmpty() ? nullptr : items.front();
}

bool TfrmMain::AnimNodeSelected() const {
    const QTreeWidgetItem* node = SelectedNode();
    return node && node->text(0) == QLatin1String("ANIM");
}

int TfrmMain::SelectedNodeIndex() const {
    QTreeWidgetItem* node = SelectedNode();
    if (!node) return -1;
    return node->parent() ? node->parent()->indexOfChild(node) : PPMTree->indexOfTopLevelItem(node);
}

// ---- The tree -----------------------------------------------------------------------------------------------

void TfrmMain::PPMTreeCustomDrawItem(QStyleOptionViewItem& option) const {
    if (option.state & QStyle::State_Selected) option.font.setUnderline(true);
}

void TfrmMain::PPMTreeContextPopup(const QPoint& point) {
    QTreeWidgetItem* node = PPMTree->itemAt(point);
    if (!node || node->text(0) != QLatin1String("ANIM")) return;
    PPMTree->setCurrentItem(node);
    PPMSources->popup(PPMTree->viewport()->mapToGlobal(point));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == centralWidget() || watched->parent() == StatusBar)) {
        LayOutControls();
    } else if (event->type() == QEvent::KeyPress && (watched == PPMTree || watched == ListView)) {
        // Enter on the ANIM node lists it as a double click does; Enter on a row previews it.
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // Shift+F10 asks for the menu as the menu key does.
        if (key == Qt::Key_F10 && (press->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            auto* widget = static_cast<QWidget*>(watched);
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, widget->rect().center(),
                                        widget->mapToGlobal(widget->rect().center()));
            QApplication::sendEvent(widget, &menuEvent);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == PPMTree)
                PPMTreeDblClick();
            else
                ListViewSelectItem();
            return true;
        }
    }
    if (watched == PPMTree->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // A right-click selects nothing by itself: the pop-up rule decides.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
            if (event->type() == QEvent::MouseButtonDblClick) PPMTreeDblClick();
            break;
        case QEvent::ContextMenu:
            PPMTreeContextPopup(static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        default:
            break;
        }
    } else if (watched == ListView && event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        ListMenuFromKeyboard();
        return true;
    } else if (watched == PPMTree && event->type() == QEvent::ContextMenu) {
        // From the keyboard: the centre of the selected node's row, or a point outside the tree.
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        QPoint point = PPMTree->viewport()->mapFrom(PPMTree, menuEvent->pos());
        if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
            const QTreeWidgetItem* node = SelectedNode();
            point = node ? PPMTree->visualItemRect(node).center() : QPoint(-1, -1);
        }
        PPMTreeContextPopup(point);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tessaro
