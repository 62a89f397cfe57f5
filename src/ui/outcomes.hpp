#pragma once
// What every window does around a session command: a failure that ends it shown as its text with a period, a
// refusal shown as its message box, and the replacement of one row by a file the user chose.
#include <QString>

#include <functional>

#include "core/session.hpp"
#include "ui/prompts.hpp"

namespace tessaro {

// Runs a command; a failure that ends it shows its own text with a period in an error box.
void RunGuarded(TPrompts& prompts, const std::function<void()>& command);
// The message box of a refusal; nothing for Done.
void ShowOutcome(TPrompts& prompts, TOutcome outcome, int64_t detail = 0);
// Replaces resource `row` by the file at `path` through the session, with the work paths the command sets, and
// shows a refusal. Returns the command's result.
TReplaceResult ReplaceRow(TSession& session, TPrompts& prompts, size_t row, const QString& path);
// How the window names a resource to the user: as the list shows it, "P 0002 (N/P 001F)".
QString ResourceName(const TState& state, size_t row);

} // namespace tessaro
