#pragma once
// tessaro-cli mod create | apply | show: mod packages (.tmod), the changes of one firmware carried to others.
#include <functional>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tessaro::cli {

// Adds the mod command and its three subcommands to app and its run to commands; `conventions` closes each
// subcommand's help.
void AddModCommands(CLI::App& app, std::map<CLI::App*, std::function<int(const TArgs&)>>& commands,
                    const std::string& conventions);

} // namespace tessaro::cli
