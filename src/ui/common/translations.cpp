/*
 * Switches the interface between its source texts and English at run time. KeepText stores each
 * untranslated source text in a dynamic property, one per role, and applies its translation.
 * SetLanguage installs or removes the English QTranslator, then walks every top-level window with
 * RetranslateKept, which reads those properties back and applies each text again. The chosen
 * language is kept in a settings file under one key, as "zh" or "en".
 */
#include "ui/common/translations.hpp"

#include "ui/common/settings.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QTranslator>
#include <QWidget>

#include <array>

namespace tessaro {
namespace {

// The translator installed for the English face; none for the source texts.
QTranslator* Installed = nullptr;
// Chinese is the state with no translator installed, and the default wherever no valid choice is
// stored.
TLanguage Current = TLanguage::Chinese;

// RoleProperty indexes this array by the role's underlying value, so each property's position is
// the one that value names.
constexpr std::array<const char*, 3> RoleProperties{"tessaroText", "tessaroToolTip", "tessaroAccessibleName"};

const char* RoleProperty(TTextRole role) {
    return RoleProperties[static_cast<size_t>(role)];
}

// The specific types are checked before the QWidget fallback, because a menu, button, label, group
// box and tool bar are all widgets too. For any other widget the text becomes its window title. An
// object that fits none of the cases is left unchanged.
void Apply(QObject* object, TTextRole role, const QString& text) {
    switch (role) {
    case TTextRole::Text:
        if (auto* action = qobject_cast<QAction*>(object)) return action->setText(text);
        if (auto* menu = qobject_cast<QMenu*>(object)) return menu->setTitle(text);
        if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->setText(text);
        if (auto* label = qobject_cast<QLabel*>(object)) return label->setText(text);
        if (auto* box = qobject_cast<QGroupBox*>(object)) return box->setTitle(text);
        if (auto* bar = qobject_cast<QToolBar*>(object)) {
            bar->setWindowTitle(text);
            // Qt's interface for assistive technology keeps the title a tool bar had when it was made: a new one
            // is made for the new title when it is next asked for.
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
            return;
        }
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget->setWindowTitle(text);
        return;
    case TTextRole::ToolTip:
        if (auto* action = qobject_cast<QAction*>(object)) return action->setToolTip(text);
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget->setToolTip(text);
        return;
    case TTextRole::AccessibleName:
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget->setAccessibleName(text);
        return;
    }
}

// Only roles registered through KeepText carry the property, so texts set directly on an object
// are never overwritten.
void RetranslateOne(QObject* object) {
    for (const TTextRole role : {TTextRole::Text, TTextRole::ToolTip, TTextRole::AccessibleName}) {
        const QVariant source = object->property(RoleProperty(role));
        // The stored bytes are the source text as given to KeepText, translated again by whichever
        // translator is now installed.
        if (source.isValid()) Apply(object, role, Translated(source.toByteArray().constData()));
    }
}

constexpr const char* SettingsKey = "Interface/Language";

} // namespace

std::optional<TLanguage> LanguageFromCode(const QString& code) {
    if (code == QLatin1String("zh")) return TLanguage::Chinese;
    if (code == QLatin1String("en")) return TLanguage::English;
    return std::nullopt;
}

QString LanguageCode(TLanguage language) {
    return language == TLanguage::English ? QStringLiteral("en") : QStringLiteral("zh");
}

TLanguage CurrentLanguage() {
    return Current;
}

bool SetLanguage(TLanguage language) {
    // Asking for the current language changes nothing and succeeds.
    if (language == Current) return true;
    if (language == TLanguage::English) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        // If the English translation cannot be loaded from the resources, nothing changes and the
        // call returns false.
        if (!translator->load(QStringLiteral(":/tessaro/translations/tessaro_en.qm"))) {
            delete translator;
            return false;
        }
        QCoreApplication::installTranslator(translator);
        Installed = translator;
    } else if (Installed) {
        QCoreApplication::removeTranslator(Installed);
        delete Installed;
        Installed = nullptr;
    }
    Current = language;
    // Each top-level window, and everything under it, gets its kept texts again.
    for (QWidget* window : QApplication::topLevelWidgets())
        RetranslateKept(window);
    return true;
}

TLanguage StoredLanguage(const QString& settingsFile) {
    if (settingsFile.isEmpty()) return TLanguage::Chinese;
    // A missing file, a missing key or an unknown code falls back to Chinese.
    return LanguageFromCode(ReadSettings(settingsFile).value(QLatin1String(SettingsKey)).toString())
        .value_or(TLanguage::Chinese);
}

void StoreLanguage(const QString& settingsFile, TLanguage language) {
    if (settingsFile.isEmpty()) return;
    // WriteSettings keeps the file's other keys. Its result is ignored, so if the write fails the
    // choice lasts only for this run.
    WriteSettings(settingsFile, {{QLatin1String(SettingsKey), LanguageCode(language)}});
}

QString Translated(const char* source) {
    return QCoreApplication::translate(TextContext, source);
}

void KeepText(QObject* object, TTextRole role, const char* source) {
    // The source is stored before it is applied, so a later language change can translate it
    // again.
    object->setProperty(RoleProperty(role), QByteArray(source));
    Apply(object, role, Translated(source));
}

void RetranslateKept(QObject* root) {
    RetranslateOne(root);
    // findChildren searches recursively, so one call covers the whole object tree, including
    // actions and menus.
    for (QObject* child : root->findChildren<QObject*>())
        RetranslateOne(child);
}

} // namespace tessaro
