#pragma once
// tessaro-cli's commands over any node of the section tree: export, import and find.
#include <functional>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

// Adds export, import and find to app and their runs to commands; `conventions` closes each command's help.
void AddInspectCommands(CLI::App& app, std::map<CLI::App*, std::function<int(const TArgs&)>>& commands,
                        const std::string& conventions);

} // namespace tessaro::cli
