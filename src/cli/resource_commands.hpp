#pragma once
// tessaro-cli list, extract, replace and set-flag: the resources of the ANIM chunk, by row or by number (--ident),
// and replace from a folder that extract --all wrote (--from-dir).
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

void AddResourceCommands(CLI::App& app, TCommandRuns& commands, TArgs& args);

} // namespace tessaro::cli
