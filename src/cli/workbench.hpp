#pragma once
// The modder's commands of tessaro-cli: resources addressed by number (--ident), replacing from an extracted
// folder (replace --from-dir) and comparing two files (diff).
#include <CLI/CLI.hpp>

#include <cstddef>
#include <vector>

#include "cli/commands.hpp"
#include "core/format/model.hpp"

namespace tessaro::cli {

// Adds --ident N to extract, replace and set-flag (each excluding that command's --row), and --from-dir and
// --skip-unknown to replace.
void AddWorkbenchOptions(CLI::App* extract, CLI::App* replace, CLI::App* setFlag, TArgs& args);
// The diff command.
CLI::App* AddDiffCommand(CLI::App& app, TArgs& args);

// The rows the command addresses: args.Rows, or the row of each of args.Idents. Returns 0, or 2 after a usage
// error for an ident that matches no resource or several.
int ResolveRows(const TState& state, const TArgs& args, std::vector<size_t>& rows);

int RunReplaceFromDir(const TArgs& args);
int RunDiff(const TArgs& args);

} // namespace tessaro::cli
