#pragma once
// tessaro-cli info and tree: what a file holds, as the window's status bar and section tree show it.
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

void AddShowCommands(CLI::App& app, TCommandRuns& commands, TArgs& args);

} // namespace tessaro::cli
