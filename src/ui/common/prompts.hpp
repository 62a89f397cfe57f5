#pragma once
// Every file dialog and message box of the window goes through TPrompts, so that tests can answer them.
#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

namespace tessaro {

enum class TMessageKind {
    Error,       // error icon
    Plain,       // no icon
    Information, // information icon
    Warning,     // exclamation icon
    Question,    // the "Save changes?" question
};

// The answers to "Save changes?".
enum class TSaveChoice { Save, Discard, Cancel };
// The answers to a question of two named answers, which always offers Cancel as well.
enum class TChoice { First, Second, Cancel };

class TPrompts {
public:
    virtual ~TPrompts() = default;
    // filter: "name|pattern|name|pattern..." as the commands write it. folder: where the dialog starts (may be
    // empty). proposedName: a file name, or a whole path, filled in. Empty result: cancelled.
    virtual QString ChooseOpenFile(const QString& filter, const QString& folder, const QString& proposedName) = 0;
    virtual QString ChooseSaveFile(const QString& filter, const QString& folder, const QString& proposedName) = 0;
    // A modal box with one OK button.
    virtual void Show(TMessageKind kind, const QString& title, const QString& text) = 0;
    // The same box over another window than the main one (a satellite window's own messages).
    virtual void ShowOver(QWidget* over, TMessageKind kind, const QString& title, const QString& text) {
        (void)over;
        Show(kind, title, text);
    }
    // An existing folder, starting in folder; empty: cancelled.
    virtual QString ChooseFolder(const QString& folder) = 0;
    // A modal question with Save, Discard and Cancel buttons.
    virtual TSaveChoice AskSaveChanges(const QString& title, const QString& text) = 0;
    // A modal question over `over` (none: the main window) with the two answers named and Cancel, the first the
    // default. Escape and closing the box answer Cancel, which must leave everything as it was.
    virtual TChoice AskChoice(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                              const QString& first, const QString& second) = 0;
    // A modal question with the one answer named and Cancel; true for the answer. Escape and closing the box
    // answer Cancel.
    virtual bool AskConfirm(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                            const QString& accept) = 0;
};

// One entry of a file dialog filter as QFileDialog takes it.
struct TQtFilter {
    QString DisplayName; // as the command wrote it
    QStringList Patterns;
    // "DisplayName (patterns...)"; shown with HideNameFilterDetails, which strips the last parenthesised part.
    QString NameFilter() const;
};
// Reads "name|pattern|name|pattern..." as pairs; ";" separates patterns within one entry. A trailing name
// without a pattern lists all files.
QVector<TQtFilter> ParseFilter(const QString& filter);

// QFileDialog and QMessageBox.
class TQtPrompts final : public TPrompts {
public:
    explicit TQtPrompts(QWidget* parent = nullptr) : Parent_(parent) {}
    void SetParent(QWidget* parent) { Parent_ = parent; }
    QString ChooseOpenFile(const QString& filter, const QString& folder, const QString& proposedName) override;
    QString ChooseSaveFile(const QString& filter, const QString& folder, const QString& proposedName) override;
    void Show(TMessageKind kind, const QString& title, const QString& text) override;
    void ShowOver(QWidget* over, TMessageKind kind, const QString& title, const QString& text) override;
    QString ChooseFolder(const QString& folder) override;
    TSaveChoice AskSaveChanges(const QString& title, const QString& text) override;
    TChoice AskChoice(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                      const QString& first, const QString& second) override;
    bool AskConfirm(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                    const QString& accept) override;

private:
    QString Choose(bool save, const QString& filter, const QString& folder, const QString& proposedName);
    QWidget* Parent_;
};

// Answers dialogs from a queue (an empty answer or an empty queue cancels) and records every request; a
// question is answered from Choices or ChoiceAnswers (Cancel when empty) and recorded among the messages.
class TScriptedPrompts final : public TPrompts {
public:
    struct TRequest {
        bool Save = false;
        QString Filter;
        QString Folder;
        QString ProposedName;
    };
    struct TMessage {
        TMessageKind Kind = TMessageKind::Plain;
        QString Title;
        QString Text;
        QWidget* Over = nullptr; // the window it was shown over; none: the main window
        QStringList Buttons;     // a question's named answers (Cancel is always offered besides)
    };

    QStringList Answers;
    QVector<TRequest> Requests;
    QVector<TMessage> Messages;
    QList<TSaveChoice> Choices;
    // Answers to AskChoice.
    QList<TChoice> ChoiceAnswers;
    // Answers to AskConfirm (Cancel when empty).
    QList<bool> ConfirmAnswers;

    QString ChooseOpenFile(const QString& filter, const QString& folder, const QString& proposedName) override;
    QString ChooseSaveFile(const QString& filter, const QString& folder, const QString& proposedName) override;
    void Show(TMessageKind kind, const QString& title, const QString& text) override;
    void ShowOver(QWidget* over, TMessageKind kind, const QString& title, const QString& text) override;
    // Answered from the same queue; recorded with Filter "folder".
    QString ChooseFolder(const QString& folder) override;
    TSaveChoice AskSaveChanges(const QString& title, const QString& text) override;
    TChoice AskChoice(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                      const QString& first, const QString& second) override;
    bool AskConfirm(QWidget* over, TMessageKind kind, const QString& title, const QString& text,
                    const QString& accept) override;

private:
    QString Answer(bool save, const QString& filter, const QString& folder, const QString& proposedName);
};

} // namespace tessaro
