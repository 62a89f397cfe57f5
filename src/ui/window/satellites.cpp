#include "ui/window/satellites.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>

#include "ui/common/translations.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/window/main_window.hpp"

namespace tessaro {
namespace {

// The gallery's tool-bar icon: four tiles.
QIcon GalleryIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor colours[] = {QColor(70, 130, 200), QColor(230, 150, 40), QColor(90, 170, 90), QColor(200, 70, 70)};
    for (int i = 0; i < 4; ++i) painter.fillRect(1 + (i % 2) * 8, 1 + (i / 2) * 8, 6, 6, colours[i]);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void InstallGallery(TfrmMain& window) {
    auto* show = new QAction(GalleryIcon(), QString(), &window);
    KeepText(show, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "资源画廊"));
    show->setObjectName(QStringLiteral("ShowGallery"));
    KeepText(show, TTextRole::ToolTip, QT_TRANSLATE_NOOP("tessaro", "资源画廊 (Ctrl+G)"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    show->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(show, &QAction::triggered, &window, [&window] {
        TGallery& gallery = GalleryOf(window);
        gallery.show();
        gallery.raise();
        gallery.activateWindow();
    });
    window.ToolBar->addAction(show);
    if (QWidget* button = window.ToolBar->widgetForAction(show)) button->setFixedSize(23, 23);
    window.ToolBar->setGeometry(QRect(window.ToolBar->pos(), window.ToolBar->sizeHint()));
    // A menu of its own after the others, which keep their items and order.
    QMenu* tools = window.menuBar()->addMenu(QString());
    KeepText(tools, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "工具"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    tools->addAction(show);
}

TGallery& GalleryOf(TfrmMain& window) {
    if (auto* gallery = window.findChild<TGallery*>(QStringLiteral("Gallery"), Qt::FindDirectChildrenOnly)) return *gallery;
    return *new TGallery(window.Session(), window.Prompts(), window.Selection(), window.Jobs(), window.pmTV,
                         FromPath(window.WorkDirs().Anim), &window);
}

TInspector* InstallInspector(TfrmMain& window, TPrompts& prompts) {
    auto* inspector = new TInspector(window.Session(), prompts, window.Selection(), window.Jobs(),
                                     [&window] { return FromPath(window.WorkDirs().Sections); }, &window);
    // The window's own menus stay as they are; this one comes after them.
    window.menuBar()->addMenu(inspector->InspectMenu);
    return inspector;
}

} // namespace tessaro
