// Takes the README's picture of the window: the given flash file open, its ANIM list showing and a row
// previewed, grabbed from the screen ("-" for no file: the window as it starts), at its default size or at a
// size given as WIDTHxHEIGHT; with "gallery" in place of the size, the gallery window instead. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1400x900x24" <build>/src/ui/tessaro_screenshot examples/demo.ppm docs/window.png
// With "inspector" after the row, the inspector stands below the window showing the COMM node, and both are taken.
// "--language en" first takes the English face, with the 工具 menu and its language items open.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <optional>

#include "ui/inspector/inspector.hpp"
#include "ui/window/satellites.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/translations.hpp"
#include "ui/window/row_list_view.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    auto usage = [] {
        std::fprintf(stderr, "usage: tessaro_screenshot [--language en|zh] <flash file> <picture.png> [row "
                             "[WIDTHxHEIGHT | inspector | gallery]]\n");
        return 2;
    };
    std::optional<tessaro::TLanguage> language;
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--language")) {
        language = tessaro::LanguageFromCode(QString::fromLocal8Bit(argv[2]));
        if (!language || !tessaro::SetLanguage(*language)) return usage();
        argv += 2;
        argc -= 2;
    }
    if (argc < 3 || argc > 5) return usage();
    const QString output = QString::fromLocal8Bit(argv[2]);
    const int row = argc >= 4 ? std::atoi(argv[3]) : 0;
    const bool withInspector = argc == 5 && QString::fromLocal8Bit(argv[4]) == QLatin1String("inspector");
    const bool gallery = argc == 5 && QString::fromLocal8Bit(argv[4]) == QLatin1String("gallery");
    const QStringList size = argc == 5 && !withInspector && !gallery ? QString::fromLocal8Bit(argv[4]).split('x') : QStringList();

    tessaro::TScriptedPrompts prompts;
    tessaro::TfrmMain window(prompts, {.Animate = false});
    window.show();
    if (size.size() == 2) {
        window.resize(size[0].toInt(), size[1].toInt());
        window.move(20, 20);
    }
    if (QString::fromLocal8Bit(argv[1]) != QLatin1String("-")) {
        window.OpenFile(QString::fromLocal8Bit(argv[1]));
        window.WaitForOpen();
        const QList<QTreeWidgetItem*> anim = window.PPMTree->findItems("ANIM", Qt::MatchExactly | Qt::MatchRecursive);
        if (anim.isEmpty()) {
            std::fprintf(stderr, "no ANIM node\n");
            return 1;
        }
        window.PPMTree->topLevelItem(0)->setExpanded(true);
        anim.front()->setExpanded(true);
        window.PPMTree->setCurrentItem(anim.front());
        window.PPMTreeDblClick();
        window.WaitForJobs(); // the list is built on the worker
        window.ListView->selectRow(row);
        if (withInspector) {
            auto* inspector = window.findChild<tessaro::TInspector*>();
            inspector->setGeometry(window.frameGeometry().left(), window.frameGeometry().bottom() + 8, 885, 380);
            inspector->show();
            inspector->setFixedSize(885, 380); // an X server without a window manager keeps the first size
            window.PPMTree->setCurrentItem(anim.front()->child(0));
        }
    }
    QWidget* shown = &window;
    if (gallery) {
        shown = &tessaro::GalleryOf(window);
        shown->move(20, 20);
        shown->resize(700, 520);
        shown->show();
    }
    if (language == tessaro::TLanguage::English && !gallery && !withInspector) {
        // The language items beside the window, as a user finds them.
        auto* tools = window.findChild<QMenu*>(QStringLiteral("ToolsMenu"));
        auto* languages = tools->findChild<QMenu*>(QStringLiteral("LanguageMenu"));
        window.menuBar()->setActiveAction(tools->menuAction());
        tools->setActiveAction(languages->menuAction());
        QTimer::singleShot(300, languages, [tools, languages] {
            languages->popup(tools->mapToGlobal(tools->actionGeometry(languages->menuAction()).topRight()));
        });
    }
    for (const auto& message : prompts.Messages)
        std::fprintf(stderr, "%s\n", qPrintable(message.Text));

    int result = 1;
    QTimer::singleShot(1500, [&] {
        QRect frame = shown->frameGeometry();
        if (withInspector) frame = frame.united(window.findChild<tessaro::TInspector*>()->frameGeometry());
        const QPixmap shot = shown->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        result = shot.save(output) ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    return result;
}
