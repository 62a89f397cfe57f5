/*
 * Turns core results into user messages. Refusal codes map to source texts marked for translation,
 * which are translated when shown. Exception texts are looked up by their own wording through
 * CoreText, which is why the core's fixed failure texts are marked here too. ShowOutcome chooses
 * the dialog kind and title for each code, and RunGuarded shows what a command throws. ReplaceRow
 * ties a single replacement together: it records the file in the session, asks about the JFIF
 * header, replaces the row, reports the outcome, then warns about files that could not take the
 * header.
 */
#include "ui/common/outcomes.hpp"

#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "core/edit/kind_check.hpp"
#include "ui/common/translations.hpp"
#include "ui/common/ui_text.hpp"

#include <QCoreApplication>

namespace tessaro {
namespace {

// The refusals' messages, as the core words them, marked for the translation.
const char* OutcomeSource(TOutcome outcome) {
    // Done maps to an empty text; every refusal maps to its marked source text.
    switch (outcome) {
    case TOutcome::Done:
        return "";
    case TOutcome::UnknownFlashHeader:
        return QT_TRANSLATE_NOOP("tessaro", "Unknow Flash-header!");
    case TOutcome::BadPPM:
        return QT_TRANSLATE_NOOP("tessaro", "Bad PPM File!");
    case TOutcome::TextNotFound:
        return QT_TRANSLATE_NOOP("tessaro", "First Sections TEXT not found");
    case TOutcome::AnimNotFound:
        return QT_TRANSLATE_NOOP("tessaro", "Sections ANIM not found");
    case TOutcome::CommNotFound:
        return QT_TRANSLATE_NOOP("tessaro", "Не найдена подсекция COMM в секции ANIM!");
    case TOutcome::SomethingWrong:
        return QT_TRANSLATE_NOOP("tessaro", "Something wrong\"s happened :-(  i:=%1");
    case TOutcome::BadFile:
        return QT_TRANSLATE_NOOP("tessaro", "Bad file");
    case TOutcome::NoFreeSpace:
        return QT_TRANSLATE_NOOP("tessaro", "No free space in PPM!");
    case TOutcome::EmptyBin:
        return QT_TRANSLATE_NOOP("tessaro", "The .bin file is empty");
    case TOutcome::BrokenBin:
        return QT_TRANSLATE_NOOP("tessaro", "The .bin file holds no whole chunk (its length word and its sub-sections "
                                            "must fit its size): a flash file saved with it could not be opened again");
    case TOutcome::HeaderTooShort:
        return QT_TRANSLATE_NOOP("tessaro", "The flash header is too short to hold the record count");
    case TOutcome::RowOutOfRange:
        return QT_TRANSLATE_NOOP("tessaro", "No such resource row");
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// The core's failures of fixed wording, marked for the translation; CoreText finds them by their text.
[[maybe_unused]] constexpr const char* FailureSources[] = {
    QT_TRANSLATE_NOOP("tessaro", "Stream read error"),
    QT_TRANSLATE_NOOP("tessaro", "Another command is still running"),
    QT_TRANSLATE_NOOP("tessaro", "The edit cannot be taken back: the open file has changed since"),
    QT_TRANSLATE_NOOP("tessaro", "The ANIM chunk is too short to rebuild"),
    QT_TRANSLATE_NOOP("tessaro", "The rebuilt ANIM chunk would exceed 4 GiB"),
    QT_TRANSLATE_NOOP("tessaro", "The resource table belongs to another chunk"),
    QT_TRANSLATE_NOOP("tessaro", "Unknown picture format"),
    QT_TRANSLATE_NOOP("tessaro", "Unknown GIF error"),
    QT_TRANSLATE_NOOP("tessaro", "Cannot create the PNG reader"),
    QT_TRANSLATE_NOOP("tessaro", "Sorry, arithmetic coding is not supported"),
    QT_TRANSLATE_NOOP("tessaro", "No such chunk or sub-section"),
    QT_TRANSLATE_NOOP("tessaro", "The .bin file is too large for a sub-section"),
};

} // namespace

QString CoreText(const std::string& text) {
    // The lookup uses the exact wording the core produced.
    return Translated(text.c_str());
}

QString OutcomeMessage(TOutcome outcome, int64_t detail) {
    const QString text = Translated(OutcomeSource(outcome));
    // Only SomethingWrong carries a %1; a detail of 7 ends its text with "i:=7".
    return outcome == TOutcome::SomethingWrong ? text.arg(detail) : text;
}

void RunGuarded(TPrompts& prompts, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        prompts.Show(TMessageKind::Error, QStringLiteral("Tessaro"),
                     QCoreApplication::translate("tessaro", "Out of memory") + ".");
    } catch (const std::exception& failure) {
        prompts.Show(TMessageKind::Error, QStringLiteral("Tessaro"), CoreText(failure.what()) + ".");
    }
}

void ShowOutcome(TPrompts& prompts, TOutcome outcome, int64_t detail) {
    const QString text = OutcomeMessage(outcome, detail);
    // Done shows nothing. CommNotFound is informational, SomethingWrong is plain under the
    // program's name, BadFile is a warning, and every other code is an error.
    switch (outcome) {
    case TOutcome::Done:
        return;
    case TOutcome::CommNotFound:
        prompts.Show(TMessageKind::Information, QCoreApplication::translate("tessaro", "Information"), text);
        return;
    case TOutcome::SomethingWrong:
        prompts.Show(TMessageKind::Plain, QStringLiteral("Tessaro"), text);
        return;
    case TOutcome::BadFile:
        prompts.Show(TMessageKind::Warning, QCoreApplication::translate("tessaro", "Error"), text);
        return;
    default:
        prompts.Show(TMessageKind::Error, QCoreApplication::translate("tessaro", "Error"), text);
        return;
    }
}

std::optional<TReplaceResult> ReplaceRow(TSession& session, TPrompts& prompts, size_t row, const QString& path,
                                         QWidget* over) {
    const std::string file = ToPath(path);
    // The file and its folder are recorded before the question, so they stay set even when the
    // replacement is cancelled.
    session.SetCurrentResourceFile(file);
    session.SetLastReplaceDir(FolderOf(file));
    const TJfifAnswer jfif = AskJfif(prompts, over, {file});
    // A cancelled question returns no result and leaves the row as it was.
    if (jfif.Cancelled) return std::nullopt;
    const TReplaceResult result = session.Replace(row, file, jfif.Options);
    ShowOutcome(prompts, result.Outcome);
    // Files that cannot take the header are reported only after a successful replacement.
    if (result.Outcome == TOutcome::Done && !jfif.NotAddable.empty())
        prompts.ShowOver(over, TMessageKind::Warning, QCoreApplication::translate("tessaro", "Warning"),
                         NotAddableWarning(jfif.NotAddable));
    return result;
}

TJfifAnswer AskJfif(TPrompts& prompts, QWidget* over, const std::vector<std::string>& paths) {
    TJfifAnswer answer;
    std::vector<std::string> addable;
    for (const std::string& path : paths) {
        // Defaults to Present, so a file that cannot be read is neither offered the header nor
        // warned about here.
        TJfifState state = TJfifState::Present;
        try {
            state = JfifStateOfFile(path);
        } catch (const TFileError&) {
            // The replacement reads it again and says why it cannot.
        }
        if (state == TJfifState::Missing) addable.push_back(FileNameOf(path));
        if (state == TJfifState::NotAddable) answer.NotAddable.push_back(FileNameOf(path));
    }
    // With nothing to add the header to, no question is asked and the options keep their defaults.
    if (addable.empty()) return answer;
    // Picks singular or plural wording.
    const bool one = addable.size() == 1;
    const QString offer =
        one ? QCoreApplication::translate("tessaro", "The JFIF header can be put in front of it, which leaves the "
                                                     "picture as it is and makes the list and the phone take it for "
                                                     "a picture.")
            : QCoreApplication::translate("tessaro", "The JFIF header can be put in front of them, which leaves the "
                                                     "pictures as they are and makes the list and the phone take them "
                                                     "for pictures.");
    const TChoice choice =
        prompts.AskChoice(over, TMessageKind::Warning, QCoreApplication::translate("tessaro", "Warning"),
                          FromPath(JfifMissingWarning(addable)) + QStringLiteral("\n\n") + offer,
                          QCoreApplication::translate("tessaro", "add the JFIF header"),
                          QCoreApplication::translate("tessaro", "keep as it is"));
    // The first button adds the header, the second keeps the files as they are, and Cancel
    // abandons the command.
    answer.Options.AddJfif = choice == TChoice::First;
    answer.Cancelled = choice == TChoice::Cancel;
    return answer;
}

QString NotAddableWarning(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    // The missing-header warning comes first, then one line per file that cannot take the header.
    QString text = FromPath(JfifMissingWarning(names));
    for (const std::string& name : names) text += QStringLiteral("\n") + FromPath(JfifNotAddableText(name));
    return text;
}

QString ResourceName(const TState& state, size_t row) {
    const std::array<std::string, 10> cells = ResourceRowTexts(state, row);
    // Built from the row's first two cells: cells "12" and "3" give "P 12 (N/P 3)".
    return QStringLiteral("P %1 (N/P %2)").arg(QString::fromLatin1(cells[0]), QString::fromLatin1(cells[1]));
}

} // namespace tessaro
