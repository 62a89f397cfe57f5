#pragma once
// tessaro-cli verify, export, import and find: the checks and searches of a file, and the transfer of any node of
// its section tree.
#include <functional>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

// Adds verify, export, import and find to app and their runs to commands; `conventions` closes each command's help.
void AddInspectCommands(CLI::App& app, std::map<CLI::App*, std::function<int(const TArgs&)>>& commands,
                        const std::string& conventions);

} // namespace tessaro::cli
