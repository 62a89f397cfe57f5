// tessaro-cli: the commands of the Tessaro window for scripts and batch work. The arguments are parsed here;
// every command runs through the same core commands the window uses. Each command file adds its own commands.
#include <CLI/CLI.hpp>

#include <new>
#include <string>

#include "cli/chunk_commands.hpp"
#include "cli/commands.hpp"
#include "cli/inspect_commands.hpp"
#include "cli/mod_commands.hpp"
#include "cli/output.hpp"
#include "cli/resource_commands.hpp"
#include "cli/show_commands.hpp"
#include "cli/diff_command.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"

namespace {

using namespace tessaro::cli;

const char* const Description =
    "tessaro-cli: the commands of the Tessaro window for scripts and batch work, on \"Post Programmable Memory "
    "(*.ppm)\" flash files.\n"
    "Every command opens FILE as the window's Open command does. Rows of the ANIM chunk's resource list are "
    "counted from 0. Results go to stdout, messages to stderr. A command that writes files prints each path it "
    "wrote; it writes nothing at all when it refuses or fails, and every file is written whole or not at all. "
    "A flash file may be saved over the one it was made from, but no command writes over an input of another "
    "kind than its output (the same file, also through a link): export, extract and export-anim refuse FILE as "
    "their output, mod create its BASE and MODDED, and the commands that save refuse the pictures, .bin file or "
    "package they read.";

} // namespace

int main(int argc, char** argv) {
    TArgs args;
    CLI::App app{Description, "tessaro-cli"};
    app.set_version_flag("--version", std::string("tessaro-cli ") + TESSARO_VERSION, "Print the version and exit");
    app.footer(std::string(Conventions) + "\nRun 'tessaro-cli COMMAND --help' for the whole story of a command.");
    app.require_subcommand(1);

    // Added in the order the tool's help lists them.
    TCommandRuns commands;
    AddShowCommands(app, commands, args);
    AddResourceCommands(app, commands, args);
    AddChunkCommands(app, commands, args);
    AddInspectCommands(app, commands, Conventions);
    AddDiffCommand(app, commands, args);
    AddModCommands(app, commands, Conventions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    // An interrupted write leaves no temporary file behind.
    tessaro::InstallTempCleanup();
    try {
        return commands.at(app.get_subcommands().front())(args);
    } catch (const tessaro::TFailure& e) {
        return PrintFailure(e.what());
    } catch (const std::bad_alloc&) {
        return PrintFailure("Out of memory");
    } catch (const std::exception& e) {
        return PrintFailure(e.what());
    }
}
