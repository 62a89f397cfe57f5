/*
 * Places, remembers and shows the main window's satellite windows, and wires the gallery to a tool
 * button, a menu item and a key. Each satellite gets a TSatellitePlacer as a child, found again by
 * its object name. On the first show the placer calls Place; on each hide it writes the position
 * and size under "<objectName>/Geometry" in the window's settings file. Place reuses a saved
 * rectangle if there is one; otherwise it asks PlaceBeside for free room beside the main window's
 * frame, avoiding satellites that are already placed and on show. GalleryOf and InstallInspector
 * make the satellites children of the main window, so Place and SaveSatellitePlaces find them
 * among its direct children.
 */
#include "ui/window/satellites.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <optional>

#include "ui/common/settings.hpp"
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
    // i % 2 picks the tile's column and i / 2 its row; for example, i = 3 gives a 6×6 tile at (9,
    // 9), leaving a two-pixel gap between tiles.
    for (int i = 0; i < 4; ++i) painter.fillRect(1 + (i % 2) * 8, 1 + (i / 2) * 8, 6, 6, colours[i]);
    painter.end();
    return QIcon(pixmap);
}

// The settings of a satellite's place: the key it is kept under, read and written in one place.
QString PlaceKey(const QWidget& satellite) {
    return satellite.objectName() + QStringLiteral("/Geometry");
}

QRect ReadPlace(const QString& file, const QString& key) {
    // With no settings file the result is an empty, invalid QRect, so Place falls back to placing
    // the satellite beside the main window.
    if (file.isEmpty()) return {};
    return ReadSettings(file).value(key).toRect();
}

void WritePlace(const QString& file, const QString& key, const QRect& place) {
    if (file.isEmpty()) return;
    WriteSettings(file, {{key, place}});
}

// Keeps a satellite's place when it is hidden, and places it when first shown.
class TSatellitePlacer final : public QObject {
public:
    // The placer's parent is the satellite, so it is deleted along with it; the event filter
    // watches only that satellite.
    TSatellitePlacer(TfrmMain& window, QWidget& satellite) : QObject(&satellite), Window_(window), Satellite_(satellite) {
        setObjectName(QLatin1String(Name));
        satellite.installEventFilter(this);
    }
    static constexpr const char* Name = "SatellitePlacer";
    // The placer of a window, if it has one.
    static TSatellitePlacer* Of(const QWidget& window) {
        // The cast relies on Name being given only to placers, which are looked up among the
        // window's direct children.
        return static_cast<TSatellitePlacer*>(
            window.findChild<QObject*>(QLatin1String(Name), Qt::FindDirectChildrenOnly));
    }
    // Set by the first placement; later shows keep the satellite wherever it was left.
    bool Placed = false;

    void Place() {
        Placed = true;
        const QScreen* screen = Window_.screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        const QRect saved = ReadPlace(Window_.SettingsFile(), PlaceKey(Satellite_));
        if (saved.isValid()) {
            // A saved size is never made smaller than the satellite's current minimum size.
            const QSize size = saved.size().expandedTo(Satellite_.minimumSize());
            Satellite_.resize(size);
            Satellite_.move(PlaceOnScreen(saved.topLeft(), size, available));
            return;
        }
        // With no screen known, the satellite keeps its own size and position.
        if (!available.isValid()) return;
        // The satellite's frame is taken to be as thick as the main window's.
        const QRect mainFrame = Window_.frameGeometry();
        // Margins come from the gap between the geometry and the frame; for example, a geometry
        // left of 108 and a frame left of 100 give a left margin of 8.
        const QMargins frame(Window_.geometry().left() - mainFrame.left(), Window_.geometry().top() - mainFrame.top(),
                             mainFrame.right() - Window_.geometry().right(),
                             mainFrame.bottom() - Window_.geometry().bottom());
        QList<QRect> taken;
        int cascade = 0;
        // The cascade counts every satellite that has been placed, hidden or not, while only those
        // on show take up room.
        for (QWidget* other : Window_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other == &Satellite_ || !other->isWindow()) continue;
            if (TSatellitePlacer* placer = Of(*other); placer && placer->Placed) {
                if (other->isVisible()) taken << other->frameGeometry();
                ++cascade;
            }
        }
        // PlaceBeside works with frames, so the sizes grow by the margins here and shrink back
        // before resizing.
        const QSize wanted = Satellite_.size().grownBy(frame);
        const QSize least = Satellite_.minimumSizeHint().expandedTo(Satellite_.minimumSize()).grownBy(frame);
        const QRect place = PlaceBeside(mainFrame, wanted, least, available, taken, cascade);
        Satellite_.resize(place.size().shrunkBy(frame));
        Satellite_.move(place.topLeft());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &Satellite_) {
            // The Show event arrives before the window appears, so placing here avoids a visible
            // jump.
            if (event->type() == QEvent::Show && !Placed) Place();
            // A minimised satellite's hide is not recorded, which keeps its last normal place.
            if (event->type() == QEvent::Hide && !Satellite_.isMinimized())
                WritePlace(Window_.SettingsFile(), PlaceKey(Satellite_), QRect(Satellite_.pos(), Satellite_.size()));
        }
        // Returns false so the satellite still gets every event.
        return false;
    }

private:
    TfrmMain& Window_;
    QWidget& Satellite_;
};

TSatellitePlacer& PlacerOf(TfrmMain& window, QWidget& satellite) {
    if (TSatellitePlacer* placer = TSatellitePlacer::Of(satellite)) return *placer;
    // The new placer is owned by the satellite through its parent.
    return *new TSatellitePlacer(window, satellite);
}

} // namespace

QRect PlaceBeside(const QRect& main, QSize wanted, QSize least, const QRect& available, const QList<QRect>& taken,
                  int cascade) {
    // Readable at the least; never more than the screen.
    wanted = wanted.boundedTo(available.size());
    // The least size is at least 360×260 but never more than wanted; for example, a wanted size of
    // 300×900 gives a least size of 300×260.
    least = least.expandedTo(QSize(360, 260)).boundedTo(wanted);
    auto free = [&](const QRect& place) {
        // A place counts as free only if it lies wholly on the available screen and overlaps
        // neither the main frame nor any taken frame.
        if (!available.contains(place) || place.intersects(main)) return false;
        for (const QRect& other : taken)
            if (place.intersects(other)) return false;
        return true;
    };
    // The room at each side of the main window, as wide (or high) as the screen leaves, and a place in it as near
    // the main window's top (or left) as the screen allows.
    auto sides = [&](QSize size) -> std::optional<QRect> {
        const int width = size.width(), height = size.height();
        // The place lines up with the main window's top, pulled up so its bottom fits; for
        // example, with an available area of 0..899, a height of 400 and a main top of 700, the
        // top becomes 500.
        const int top = std::clamp(main.top(), available.top(), available.bottom() + 1 - height);
        const int left = std::clamp(main.left(), available.left(), available.right() + 1 - width);
        // Sides are tried in order: right, left, below, above.
        const std::array<QRect, 4> places{
            QRect(main.right() + 1, top, width, height), QRect(main.left() - width, top, width, height),
            QRect(left, main.bottom() + 1, width, height), QRect(left, main.top() - height, width, height)};
        for (const QRect& place : places)
            if (free(place)) return place;
        return std::nullopt;
    };
    if (const auto place = sides(wanted)) return *place;
    // Smaller, as the room at each side allows.
    const std::array<QSize, 4> rooms{
        QSize(available.right() - main.right(), wanted.height()), QSize(main.left() - available.left(), wanted.height()),
        QSize(wanted.width(), available.bottom() - main.bottom()), QSize(wanted.width(), main.top() - available.top())};
    // Each room runs from the main frame to the screen edge; for example, a screen right of 1399
    // and a main right of 999 leave a width of 400.
    for (const QSize& room : rooms) {
        const QSize size = room.boundedTo(wanted);
        // A side whose room is smaller than least in either direction is skipped.
        if (size.width() < least.width() || size.height() < least.height()) continue;
        if (const auto place = sides(size)) return *place;
    }
    // Cascaded over the main window, whole on the screen.
    QPoint at = main.topLeft() + QPoint(32, 32) * (cascade + 1);
    at.setX(std::clamp(at.x(), available.left(), available.right() + 1 - wanted.width()));
    at.setY(std::clamp(at.y(), available.top(), available.bottom() + 1 - wanted.height()));
    return {at, wanted};
}

void ShowSatellite(TfrmMain& window, QWidget& satellite) {
    TSatellitePlacer& placer = PlacerOf(window, satellite);
    // Placing before show() means the Show event in the filter finds Placed already set and does
    // not place again.
    if (!placer.Placed && !satellite.isVisible()) placer.Place();
    // Only the minimised bit is cleared, so a maximised state survives.
    if (satellite.isMinimized()) satellite.setWindowState(satellite.windowState() & ~Qt::WindowMinimized);
    satellite.show();
    satellite.raise();
    satellite.activateWindow();
}

void SaveSatellitePlaces(TfrmMain& window) {
    // Only visible, non-minimised direct child windows that have a placer are written.
    for (QWidget* satellite : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (satellite->isWindow() && satellite->isVisible() && !satellite->isMinimized() &&
            TSatellitePlacer::Of(*satellite))
            WritePlace(window.SettingsFile(), PlaceKey(*satellite), QRect(satellite->pos(), satellite->size()));
}

void InstallGallery(TfrmMain& window) {
    auto* show = new QAction(GalleryIcon(), QString(), &window);
    KeepText(show, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "资源画廊"));
    show->setObjectName(QStringLiteral("ShowGallery"));
    KeepText(show, TTextRole::ToolTip, QT_TRANSLATE_NOOP("tessaro", "资源画廊 (Ctrl+G)"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // An application-wide shortcut lets Ctrl+G work while a satellite window has the focus.
    show->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(show, &QAction::triggered, &window, [&window] { ShowSatellite(window, GalleryOf(window)); });
    window.ToolBar->addAction(show);
    if (QWidget* button = window.ToolBar->widgetForAction(show)) button->setFixedSize(23, 23);
    // The tool bar is resized to its new size hint so that the added button shows.
    window.ToolBar->setGeometry(QRect(window.ToolBar->pos(), window.ToolBar->sizeHint()));
    // A menu of its own after the others, which keep their items and order.
    QMenu* tools = window.menuBar()->addMenu(QString());
    KeepText(tools, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "工具"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    tools->addAction(show);
}

TGallery& GalleryOf(TfrmMain& window) {
    // The gallery is looked up by the object name "Gallery" among the direct children; a new one
    // is made only when none is found.
    if (auto* gallery = window.findChild<TGallery*>(QStringLiteral("Gallery"), Qt::FindDirectChildrenOnly)) return *gallery;
    auto* gallery = new TGallery(window.Session(), window.Prompts(), window.Selection(), window.Jobs(), window.pmTV,
                                 FromPath(window.WorkDirs().Anim), &window);
    PlacerOf(window, *gallery);
    return *gallery;
}

TInspector* InstallInspector(TfrmMain& window, TPrompts& prompts) {
    auto* inspector = new TInspector(window.Session(), prompts, window.Selection(), window.Jobs(),
                                     [&window] { return FromPath(window.WorkDirs().Sections); }, &window);
    // Placed beside the main window when first shown.
    PlacerOf(window, *inspector);
    // The window's own menus stay as they are; this one comes after them.
    window.menuBar()->addMenu(inspector->InspectMenu);
    // The inspector's parent is the window, which owns it; callers must not delete the returned
    // pointer.
    return inspector;
}

} // namespace tessaro
