#pragma once
// What every window does around a session command: a failure that ends it shown as its text with a period, a
// refusal shown as its message box, and the replacement of one row by a file the user chose, with the warning
// before a replacement by jpg files that the list and the phone will not take for pictures.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/session.hpp"
#include "ui/common/prompts.hpp"

namespace tessaro {

// A text of the core (a refusal's, a failure's) in the interface's language; one the translation does not list
// (it names a file, a number) is shown as it is.
QString CoreText(const std::string& text);
// The message of a refusal in the interface's language; the source face shows exactly the core's OutcomeText.
QString OutcomeMessage(TOutcome outcome, int64_t detail = 0);

// Runs a command; a failure that ends it shows its own text with a period in an error box.
void RunGuarded(TPrompts& prompts, const std::function<void()>& command);
// The message box of a refusal; nothing for Done.
void ShowOutcome(TPrompts& prompts, TOutcome outcome, int64_t detail = 0);
// Replaces resource `row` by the file at `path` through the session, with the work paths the command sets, and
// shows a refusal. A jpg file without the JFIF marker is first named in a warning that offers the JFIF header
// (over `over`; none: the main window). Returns the command's result; nothing when the user cancelled that
// question, and then nothing was replaced.
std::optional<TReplaceResult> ReplaceRow(TSession& session, TPrompts& prompts, size_t row, const QString& path,
                                         QWidget* over = nullptr);

// What a replacement by files makes of jpg files without the JFIF marker, as the user answered.
struct TJfifAnswer {
    TReplaceOptions Options;
    std::vector<std::string> NotAddable; // names of files that go in as they are: the header would change them
    bool Cancelled = false;              // the user cancelled: nothing is to be replaced
};
// Before a replacement by the files at `paths`: those whose header can be added are named in one warning,
// which offers it; none such: nothing is asked. A file that cannot be read is left to the replacement to refuse.
TJfifAnswer AskJfif(TPrompts& prompts, QWidget* over, const std::vector<std::string>& paths);
// After the replacement: why the files named put in place without the marker; empty for none.
QString NotAddableWarning(const std::vector<std::string>& names);
// How the window names a resource to the user: as the list shows it, "P 0002 (N/P 001F)".
QString ResourceName(const TState& state, size_t row);

} // namespace tessaro
