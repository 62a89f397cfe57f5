/*
 * Gives the two faces of TPrompts. TQtPrompts opens real modal QFileDialog and QMessageBox boxes,
 * over the parent it was given or over the window a call names. TScriptedPrompts answers the same
 * calls from queues filled beforehand and records each request and message. Both file dialogs
 * share one path: the commands' "name|pattern|..." filter is translated, read by ParseFilter into
 * TQtFilter entries and handed to the dialog as its name filters. In both faces, every way out of
 * a question other than a named answer comes back as a cancel: an empty string, TChoice::Cancel,
 * TSaveChoice::Cancel or false.
 */
#include "ui/common/prompts.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tessaro {

// Example: DisplayName "Images" with patterns "*.png" and "*.jpg" gives "Images (*.png *.jpg)",
// and HideNameFilterDetails then shows only "Images".
QString TQtFilter::NameFilter() const {
    return DisplayName + " (" + Patterns.join(' ') + ")";
}

// Walks the parts two at a time: the part at an even index is the name and the next part holds its
// patterns. Example: "Pictures|*.png; *.jpg|All" gives Pictures with *.png and *.jpg (trimmed),
// then All with "*", since no pattern part follows it. An empty filter gives one entry with an
// empty name and "*".
QVector<TQtFilter> ParseFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QVector<TQtFilter> entries;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        TQtFilter entry;
        entry.DisplayName = parts[i];
        const QString pattern = i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*");
        for (const QString& p : pattern.split(';', Qt::SkipEmptyParts))
            entry.Patterns << p.trimmed();
        // A pattern part that is empty or holds only ";" also lists all files.
        if (entry.Patterns.isEmpty()) entry.Patterns << QStringLiteral("*");
        entries << entry;
    }
    return entries;
}

// Both file choices pass through here. Save mode accepts a name that does not exist yet; open mode
// accepts only an existing file.
QString TQtPrompts::Choose(bool save, const QString& filter, const QString& folder, const QString& proposedName) {
    QFileDialog dialog(Parent_);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Replacing a file happens without a question; the display names stay as written.
    dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails);
    QStringList names;
    // The commands give the filter as they write it; its names are shown in the interface's language.
    for (const TQtFilter& entry : ParseFilter(QCoreApplication::translate("tessaro", filter.toUtf8().constData())))
        names << entry.NameFilter();
    dialog.setNameFilters(names);
    // An empty folder or an empty name leaves the dialog at its own default.
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
    // Cancel and closing the dialog both give an empty string, which callers read as cancelled.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

QString TQtPrompts::ChooseOpenFile(const QString& filter, const QString& folder, const QString& proposedName) {
    return Choose(false, filter, folder, proposedName);
}

QString TQtPrompts::ChooseSaveFile(const QString& filter, const QString& folder, const QString& proposedName) {
    return Choose(true, filter, folder, proposedName);
}

// Show is ShowOver with the main parent, so both use the same box.
void TQtPrompts::Show(TMessageKind kind, const QString& title, const QString& text) {
    ShowOver(Parent_, kind, title, text);
}

namespace {

// Maps each kind to Qt's icon; the final return is reached only for a value that names none of the
// listed kinds.
QMessageBox::Icon IconOf(TMessageKind kind) {
    switch (kind) {
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Plain:
        return QMessageBox::NoIcon;
    case TMessageKind::Information:
        return QMessageBox::Information;
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void TQtPrompts::ShowOver(QWidget* over, TMessageKind kind, const QString& title, const QString& text) {
    // Unlike AskChoice and AskConfirm, a null `over` is passed to Qt as it is, so the box then has
    // no parent rather than sitting over Parent_.
    QMessageBox box(IconOf(kind), title, text, QMessageBox::Ok, over);
    box.exec();
}

TChoice TQtPrompts::AskChoice(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                              const QString& first, const QString& second) {
    // A null `over` falls back to the main window, which was given at construction or through
    // SetParent.
    QMessageBox box(IconOf(kind), title, text, QMessageBox::NoButton, over ? over : Parent_);
    QPushButton* firstButton = box.addButton(first, QMessageBox::AcceptRole);
    // Both named answers have the accept role, so the answer is told apart by the button clicked,
    // not by the value exec returns.
    QPushButton* secondButton = box.addButton(second, QMessageBox::AcceptRole);
    QPushButton* cancelButton = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(firstButton);
    // Escape and the title bar's close button both press the escape button.
    box.setEscapeButton(cancelButton);
    box.exec();
    if (box.clickedButton() == firstButton) return TChoice::First;
    if (box.clickedButton() == secondButton) return TChoice::Second;
    // Any other way the box closes, Escape included, answers Cancel.
    return TChoice::Cancel;
}

bool TQtPrompts::AskConfirm(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                            const QString& accept) {
    QMessageBox box(IconOf(kind), title, text, QMessageBox::NoButton, over ? over : Parent_);
    QPushButton* acceptButton = box.addButton(accept, QMessageBox::AcceptRole);
    QPushButton* cancelButton = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(acceptButton);
    box.setEscapeButton(cancelButton);
    box.exec();
    // Only a click on the named button confirms; Cancel, Escape and closing the box all give
    // false.
    return box.clickedButton() == acceptButton;
}

QString TQtPrompts::ChooseFolder(const QString& folder) {
    // Qt's static dialog returns an empty string when cancelled, which matches the interface's
    // meaning of an empty result.
    return QFileDialog::getExistingDirectory(Parent_, QString(), folder);
}

// Shares the file dialogs' answer queue, so a test lines up folder answers among file answers in
// the order the requests come.
QString TScriptedPrompts::ChooseFolder(const QString& folder) {
    return Answer(false, QStringLiteral("folder"), folder, QString());
}

TSaveChoice TQtPrompts::AskSaveChanges(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    Parent_);
    box.setDefaultButton(QMessageBox::Save);
    // Escape and the title bar's close button both press the escape button.
    box.setEscapeButton(QMessageBox::Cancel);
    // exec returns the standard button that was pressed; anything other than Save or Discard,
    // Escape included, is Cancel.
    switch (box.exec()) {
    case QMessageBox::Save:
        return TSaveChoice::Save;
    case QMessageBox::Discard:
        return TSaveChoice::Discard;
    default:
        return TSaveChoice::Cancel;
    }
}

QString TScriptedPrompts::Answer(bool save, const QString& filter, const QString& folder, const QString& proposedName) {
    // The request is recorded before it is answered, so a test sees it even when the queue is
    // empty. Answers are taken in order.
    Requests.push_back({save, filter, folder, proposedName});
    return Answers.isEmpty() ? QString() : Answers.takeFirst();
}

QString TScriptedPrompts::ChooseOpenFile(const QString& filter, const QString& folder, const QString& proposedName) {
    return Answer(false, filter, folder, proposedName);
}

QString TScriptedPrompts::ChooseSaveFile(const QString& filter, const QString& folder, const QString& proposedName) {
    return Answer(true, filter, folder, proposedName);
}

void TScriptedPrompts::Show(TMessageKind kind, const QString& title, const QString& text) {
    // Recorded without a window. ShowOver records its window, so a test can check over which
    // window a satellite's message appeared.
    Messages.push_back({kind, title, text});
}

void TScriptedPrompts::ShowOver(QWidget* over, TMessageKind kind, const QString& title, const QString& text) {
    Messages.push_back({kind, title, text, over});
}

TSaveChoice TScriptedPrompts::AskSaveChanges(const QString& title, const QString& text) {
    // Recorded as a Question message with no buttons; the answer comes from Choices, or is Cancel
    // once they run out.
    Messages.push_back({TMessageKind::Question, title, text});
    return Choices.isEmpty() ? TSaveChoice::Cancel : Choices.takeFirst();
}

TChoice TScriptedPrompts::AskChoice(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                                    const QString& first, const QString& second) {
    // The two named answers are kept as the message's buttons so a test can check what was
    // offered.
    Messages.push_back({kind, title, text, over, {first, second}});
    return ChoiceAnswers.isEmpty() ? TChoice::Cancel : ChoiceAnswers.takeFirst();
}

bool TScriptedPrompts::AskConfirm(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                                  const QString& accept) {
    Messages.push_back({kind, title, text, over, {accept}});
    // An empty queue answers false, as Cancel would; an answer is taken from the queue only when
    // one is there.
    return !ConfirmAnswers.isEmpty() && ConfirmAnswers.takeFirst();
}

} // namespace tessaro
