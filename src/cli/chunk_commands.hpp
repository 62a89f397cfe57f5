#pragma once
// tessaro-cli export-anim, import-anim and resave: the ANIM chunk to and from a .bin file, and the save with
// nothing edited; each goes file to file.
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

void AddChunkCommands(CLI::App& app, TCommandRuns& commands, TArgs& args);

} // namespace tessaro::cli
