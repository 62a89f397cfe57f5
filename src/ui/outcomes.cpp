/*
 * Shows session command results to the user. RunGuarded turns a thrown failure into an error box,
 * ShowOutcome maps each refusal to a message kind and title, and ReplaceRow records the chosen
 * file's paths before replacing and reporting.
 */
#include "ui/outcomes.hpp"

#include "core/files.hpp"
#include "ui/ui_text.hpp"

namespace tessaro {

void RunGuarded(TPrompts& prompts, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must come first or the
        // general one would take it.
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
    // Every outcome not named above is shown as an error.
    default:
        prompts.Show(TMessageKind::Error, QStringLiteral("Error"), text);
        return;
    }
}

TReplaceResult ReplaceRow(TSession& session, TPrompts& prompts, size_t row, const QString& path) {
    const std::string file = ToPath(path);
    // The paths are recorded before Replace runs, so they stay set even when it refuses.
    session.SetCurrentResourceFile(file);
    session.SetLastReplaceDir(FolderOf(file));
    const TReplaceResult result = session.Replace(row, file);
    ShowOutcome(prompts, result.Outcome);
    return result;
}

QString ResourceName(const TState& state, size_t row) {
    // Cells "0002" and "001F" give "P 0002 (N/P 001F)".
    const std::array<std::string, 10> cells = ResourceRowTexts(state, row);
    return QStringLiteral("P %1 (N/P %2)").arg(QString::fromLatin1(cells[0]), QString::fromLatin1(cells[1]));
}

} // namespace tessaro
