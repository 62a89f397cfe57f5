#pragma once
// The interface's two faces. The source texts are the window's own: Chinese captions, English and Russian
// messages. That face needs no translator and is shown whatever the system's locale says; the English face
// loads the translation built from assets/translations/tessaro_en.ts.
//
// Captions set once when a window is built are kept with KeepText, so that a change of language sets them
// again at once; texts made when they are shown (messages, counts, the fields of a node) are translated then.
#include <QString>

#include <optional>

class QObject;

namespace tessaro {

// Qt's translation context of the texts that are not members of one window class.
inline constexpr const char* TextContext = "tessaro";

enum class TLanguage { Chinese, English };

// "zh" or "en"; anything else is none.
std::optional<TLanguage> LanguageFromCode(const QString& code);
QString LanguageCode(TLanguage language);

// The face shown now.
TLanguage CurrentLanguage();
// Installs the translator of `language` on the application (none for Chinese) and sets every kept caption of
// every window in it. False when the translation cannot be loaded; the face then stays as it was.
bool SetLanguage(TLanguage language);

// The language chosen in the settings file (INI); Chinese when none is kept or the file names no known one.
TLanguage StoredLanguage(const QString& settingsFile);
// Keeps the choice; an empty settings file name keeps nothing.
void StoreLanguage(const QString& settingsFile, TLanguage language);

// `source` in the current language, in the context "tessaro"; for texts marked with
// QT_TRANSLATE_NOOP("tessaro", ...).
QString Translated(const char* source);

// Which text of an object a kept caption is: an action's or a button's or a label's text, a menu's or a
// group box's title, another widget's window title; a tool tip; the name given to assistive technology.
enum class TTextRole { Text, ToolTip, AccessibleName };
// Sets the text now and again at each change of the language. `source` is marked for lupdate with
// QT_TRANSLATE_NOOP("tessaro", ...) and must live as long as the object (a literal).
void KeepText(QObject* object, TTextRole role, const char* source);
// Sets every kept caption of `root` and of its descendants in the current language.
void RetranslateKept(QObject* root);

} // namespace tessaro
