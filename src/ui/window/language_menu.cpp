#include "ui/window/language_menu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

#include "ui/common/translations.hpp"
#include "ui/window/main_window.hpp"

namespace tessaro {

void InstallLanguageMenu(TfrmMain& window, QMenu& menu, const QString& settingsFile) {
    // Named in both scripts, so that a reader of either finds it whichever face is shown; L opens it from the
    // keyboard.
    QMenu* languages = menu.addMenu(QString());
    languages->setObjectName(QStringLiteral("LanguageMenu"));
    KeepText(languages, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "语言 / &Language"));
    auto* group = new QActionGroup(languages);
    group->setExclusive(true);
    auto item = [&](const char* name, const char* source, TLanguage language) {
        QAction* action = languages->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        KeepText(action, TTextRole::Text, source);
        action->setCheckable(true);
        action->setChecked(CurrentLanguage() == language);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, &window, [&window, group, settingsFile, language] {
            if (!SetLanguage(language)) {
                window.Prompts().Show(TMessageKind::Error, QStringLiteral("Tessaro"),
                                      QCoreApplication::translate("tessaro", "The translation cannot be loaded."));
            }
            StoreLanguage(settingsFile, CurrentLanguage());
            // The check mark follows the face shown, also when the change failed.
            for (QAction* other : group->actions())
                other->setChecked(other->property("language").toString() == LanguageCode(CurrentLanguage()));
        });
        action->setProperty("language", LanguageCode(language));
    };
    item("LanguageEnglish", QT_TRANSLATE_NOOP("tessaro", "English"), TLanguage::English);
    item("LanguageChinese", QT_TRANSLATE_NOOP("tessaro", "中文"), TLanguage::Chinese);
}

} // namespace tessaro
