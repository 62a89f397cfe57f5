#pragma once
// The interface language chosen in the window: "工具" > "语言 / Language" > English or 中文, applied at once and
// kept in the settings for the next start.
#include <QString>

class QMenu;

namespace tessaro {

class TfrmMain;

// Adds the language items to `menu`. settingsFile: where the choice is kept (INI); empty: not kept.
void InstallLanguageMenu(TfrmMain& window, QMenu& menu, const QString& settingsFile);

} // namespace tessaro
