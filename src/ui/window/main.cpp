// Program start: the application and its title, the interface language, the window, the event loop. One optional
// argument names a flash file to open at once; --language sets the language for this start.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "core/io/files.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/settings.hpp"
#include "ui/common/translations.hpp"
#include "ui/window/start_arguments.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // An interrupted write leaves no temporary file behind.
    tessaro::InstallTempCleanup();
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    const tessaro::TStartArguments arguments = tessaro::ParseStartArguments(QApplication::arguments().mid(1));
    if (!arguments.Valid) {
        std::fputs(tessaro::StartUsage, stderr);
        return 2;
    }

    tessaro::TQtPrompts prompts;
    // The window's size and place are kept between runs; a first run opens at the default.
    tessaro::TWindowOptions options;
    options.SettingsFile = tessaro::WindowSettingsFile();
    // The window's own face unless another was chosen, whatever the system's locale.
    const tessaro::TLanguage language = arguments.Language.value_or(tessaro::StoredLanguage(options.SettingsFile));
    if (!tessaro::SetLanguage(language)) std::fputs("tessaro: the translation cannot be loaded\n", stderr);
    tessaro::TfrmMain window(prompts, options);
    prompts.SetParent(&window);
    window.show();
    if (!arguments.File.isEmpty()) {
        const QString path = arguments.File;
        QTimer::singleShot(0, &window, [&window, path] { window.OpenFile(path); });
    }
    return QApplication::exec();
}
