#pragma once
// tessaro-cli diff: what differs between two flash files, as text or JSON.
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

void AddDiffCommand(CLI::App& app, TCommandRuns& commands, TArgs& args);

} // namespace tessaro::cli
