// Program start: the application and its title, the window, the event loop. One optional argument names a
// flash file to open at once.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "core/io/files.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/settings.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // An interrupted write leaves no temporary file behind.
    tessaro::InstallTempCleanup();
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 2) {
        std::fprintf(stderr, "usage: tessaro [flash file]\n");
        return 2;
    }

    tessaro::TQtPrompts prompts;
    // The window's size and place are kept between runs; a first run opens at the default.
    tessaro::TWindowOptions options;
    options.SettingsFile = tessaro::WindowSettingsFile();
    tessaro::TfrmMain window(prompts, options);
    prompts.SetParent(&window);
    window.show();
    if (arguments.size() == 2) {
        const QString path = arguments[1];
        QTimer::singleShot(0, &window, [&window, path] { window.OpenFile(path); });
    }
    return QApplication::exec();
}
