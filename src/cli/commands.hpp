#pragma once
// What every command of tessaro-cli shares: the parsed arguments, the table of runs each command file fills in,
// how a command is added with its help, and opening and saving through a session. A command returns the exit
// status (0 done, 1 refused or failed); failures that end it are thrown and turned into their message and
// status 1 by main.
#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/edit/session.hpp"

namespace tessaro::cli {

// The parsed arguments; each command reads the fields it has options for.
struct TArgs {
    std::string File;
    bool Json = false;
    bool All = false;
    std::string Dir = ".";
    std::vector<size_t> Rows;
    std::vector<std::string> With;
    std::vector<uint32_t> Values;
    std::string Output;
    std::string From;
    std::vector<uint32_t> Idents; // --ident: resources by number instead of --row
    std::string FromDir;          // replace --from-dir
    bool SkipUnknown = false;
    bool AddJfif = false;         // replace: the JFIF header for jpg files without it
    std::string Other;            // diff: the second file
};

// Each command file adds its commands to the app and the run of each to this table.
using TCommandRuns = std::map<CLI::App*, std::function<int(const TArgs&)>>;

// The exit statuses and how texts are printed; closes the tool's help and each command's.
extern const char* const Conventions;

// Files from this size on show a progress line while they are read.
constexpr uint64_t LargeFile = uint64_t{4} << 20;

// A command with a one-line summary for the tool's help and the whole story in its own help.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& summary, const std::string& details);
CLI::Option* AddFile(CLI::App* command, TArgs& args);
CLI::Option* AddOutput(CLI::App* command, TArgs& args, const std::string& what);
// -o OUT, the flash file a command that saves writes.
CLI::Option* AddSaveOutput(CLI::App* command, TArgs& args);

// A JSON answer on stdout, indented by 2.
void PrintJson(const nlohmann::ordered_json& json);

// Every command works on the file through a session, as the window does. Each helper prints a refusal and
// returns 1, or returns 0.
int OpenImage(TSession& session, const std::string& path, bool checksum = true);
// Open, then the resource list of the first ANIM chunk, as opening the ANIM node does.
int OpenAndList(TSession& session, const std::string& path);
// Saves as Save does and prints the path written.
int SaveImage(TSession& session, const std::string& chosen);

} // namespace tessaro::cli
