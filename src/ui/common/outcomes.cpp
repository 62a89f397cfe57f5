#include "ui/common/outcomes.hpp"

#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "core/edit/kind_check.hpp"
#include "ui/common/ui_text.hpp"

namespace tessaro {

void RunGuarded(TPrompts& prompts, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        prompts.Show(TMessageKind::Error, QStringLiteral("Tessaro"), QStringLiteral("Out of memory."));
    } catch (const std::exception& failure) {
        prompts.Show(TMessageKind::Error, QStringLiteral("Tessaro"), QString::fromUtf8(failure.what()) + ".");
    }
}

void ShowOutcome(TPrompts& prompts, TOutcome outcome, int64_t detail) {
    const QString text = QString::fromUtf8(OutcomeText(outcome, detail));
    switch (outcome) {
    case TOutcome::Done:
        return;
    case TOutcome::CommNotFound:
        prompts.Show(TMessageKind::Information, QStringLiteral("Information"), text);
        return;
    case TOutcome::SomethingWrong:
        prompts.Show(TMessageKind::Plain, QStringLiteral("Tessaro"), text);
        return;
    case TOutcome::BadFile:
        prompts.Show(TMessageKind::Warning, QStringLiteral("Error"), text);
        return;
    default:
        prompts.Show(TMessageKind::Error, QStringLiteral("Error"), text);
        return;
    }
}

std::optional<TReplaceResult> ReplaceRow(TSession& session, TPrompts& prompts, size_t row, const QString& path,
                                         QWidget* over) {
    const std::string file = ToPath(path);
    session.SetCurrentResourceFile(file);
    session.SetLastReplaceDir(FolderOf(file));
    const TJfifAnswer jfif = AskJfif(prompts, over, {file});
    if (jfif.Cancelled) return std::nullopt;
    const TReplaceResult result = session.Replace(row, file, jfif.Options);
    ShowOutcome(prompts, result.Outcome);
    if (result.Outcome == TOutcome::Done && !jfif.NotAddable.empty())
        prompts.ShowOver(over, TMessageKind::Warning, QStringLiteral("Warning"), NotAddableWarning(jfif.NotAddable));
    return result;
}

TJfifAnswer AskJfif(TPrompts& prompts, QWidget* over, const std::vector<std::string>& paths) {
    TJfifAnswer answer;
    std::vector<std::string> addable;
    for (const std::string& path : paths) {
        TJfifState state = TJfifState::Present;
        try {
            state = JfifStateOfFile(path);
        } catch (const TFileError&) {
            // The replacement reads it again and says why it cannot.
        }
        if (state == TJfifState::Missing) addable.push_back(FileNameOf(path));
        if (state == TJfifState::NotAddable) answer.NotAddable.push_back(FileNameOf(path));
    }
    if (addable.empty()) return answer;
    const bool one = addable.size() == 1;
    const QString offer =
        one ? QStringLiteral("The JFIF header can be put in front of it, which leaves the picture as it is and "
                             "makes the list and the phone take it for a picture.")
            : QStringLiteral("The JFIF header can be put in front of them, which leaves the pictures as they are "
                             "and makes the list and the phone take them for pictures.");
    const TChoice choice =
        prompts.AskChoice(over, TMessageKind::Warning, QStringLiteral("Warning"),
                          FromPath(JfifMissingWarning(addable)) + QStringLiteral("\n\n") + offer,
                          QStringLiteral("add the JFIF header"), QStringLiteral("keep as it is"));
    answer.Options.AddJfif = choice == TChoice::First;
    answer.Cancelled = choice == TChoice::Cancel;
    return answer;
}

QString NotAddableWarning(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    QString text = FromPath(JfifMissingWarning(names));
    for (const std::string& name : names) text += QStringLiteral("\n") + FromPath(JfifNotAddableText(name));
    return text;
}

QString ResourceName(const TState& state, size_t row) {
    const std::array<std::string, 10> cells = ResourceRowTexts(state, row);
    return QStringLiteral("P %1 (N/P %2)").arg(QString::fromLatin1(cells[0]), QString::fromLatin1(cells[1]));
}

} // namespace tessaro
