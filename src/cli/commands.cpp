#include "cli/commands.hpp"

#include <iostream>

#include "cli/output.hpp"
#include "core/io/files.hpp"

namespace tessaro::cli {

const char* const Conventions =
    "Exit status: 0 done; 1 the command refused or failed (its message on stderr, e.g. \"Unknow Flash-header!\", "
    "\"Bad PPM File!\", \"First Sections TEXT not found\", \"Sections ANIM not found\", \"No free space in PPM!\", "
    "\"Bad file\", \"Stream read error\"); 2 usage error.\n"
    "Texts taken from image bytes are printed with each byte as the Unicode character of the same number, "
    "in UTF-8.";

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& summary, const std::string& details) {
    CLI::App* command = app.add_subcommand(name, summary);
    command->footer(details + "\n\n" + Conventions);
    return command;
}

CLI::Option* AddFile(CLI::App* command, TArgs& args) {
    return command->add_option("FILE", args.File, "The flash file to open")->required()->type_name("");
}

CLI::Option* AddOutput(CLI::App* command, TArgs& args, const std::string& what) {
    return command->add_option("-o,--output", args.Output, what)->type_name("PATH");
}

CLI::Option* AddSaveOutput(CLI::App* command, TArgs& args) {
    return AddOutput(command, args, "The flash file to write")->type_name("OUT")->required();
}

void PrintJson(const nlohmann::ordered_json& json) {
    // Every byte text is UTF-8 already; a file name that is not is shown with replacement characters.
    std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

int OpenImage(TSession& session, const std::string& path, bool checksum) {
    TOutcome outcome;
    {
        TProgressLine line("Reading " + FileNameOf(path), LargeFile);
        outcome = session.Open(path, {.Progress = line.PercentSink(), .Checksum = checksum});
    }
    return outcome == TOutcome::Done ? 0 : PrintRefusal(outcome);
}

int OpenAndList(TSession& session, const std::string& path) {
    if (const int status = OpenImage(session, path)) return status;
    const TListResult list = session.List();
    return list.Outcome == TOutcome::Done ? 0 : PrintRefusal(list.Outcome, list.Detail);
}

int SaveImage(TSession& session, const std::string& chosen) {
    // The run ends after the save: the rebuilt chunk is written from its pieces, never held whole.
    const TSaveResult saved = session.Save(chosen, TSaveMode::WriteOnly);
    if (saved.Outcome != TOutcome::Done) return PrintRefusal(saved.Outcome);
    std::cout << saved.Path << '\n';
    return 0;
}

} // namespace tessaro::cli
