/*
 * Adds export-anim, import-anim and resave to the tool and runs them. AddChunkCommands binds each
 * command's options to fields of the shared TArgs and records its run in the command table, keyed
 * by the subcommand. The caller picks the run after parsing. export-anim opens the whole image in
 * a session and exports one chunk. import-anim and resave go straight from file to file through
 * ResaveImporting and Resave, with a progress line while reading. Each run prints the path
 * written, or returns PrintRefusal's status for the refusal.
 */
#include "cli/chunk_commands.hpp"

#include <iostream>

#include "cli/output.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"

namespace tessaro::cli {
namespace {

int RunExportAnim(const TArgs& args) {
    TSession session;
    if (const int status = OpenImage(session, args.File)) return status;
    const TState& state = session.State();
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0) return PrintRefusal(TOutcome::AnimNotFound);
    if (const TOutcome outcome = ExportChunk(state, static_cast<size_t>(chunk), args.Output); outcome != TOutcome::Done)
        return PrintRefusal(outcome);
    std::cout << args.Output << '\n';
    return 0;
}

int RunImportAnim(const TArgs& args) {
    // File to file, as resave: of the two inputs only the .bin is held. The flash file may be saved in place;
    // the .bin must not be written over.
    RequireNotAnInput(SavePath(args.Output), {args.From});
    TSaveResult saved;
    {
        // The progress line lives only in this block, so its lifetime ends with the read, before
        // the path or the refusal is printed. Only files of at least 4 MiB (4 << 20 bytes) show
        // it.
        TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
        saved = ResaveImporting(args.File, args.From, args.Output, line.PercentSink());
    }
    if (saved.Outcome != TOutcome::Done) return PrintRefusal(saved.Outcome);
    std::cout << saved.Path << '\n';
    return 0;
}

int RunResave(const TArgs& args) {
    // File to file: each record is written as it is read.
    TSaveResult saved;
    {
        TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
        saved = Resave(args.File, args.Output, line.PercentSink());
    }
    if (saved.Outcome != TOutcome::Done) return PrintRefusal(saved.Outcome);
    std::cout << saved.Path << '\n';
    return 0;
}

} // namespace

// Every option writes into the one shared args, and each run reads only the fields its own options
// set. export-anim takes a plain required output. import-anim and resave use AddSaveOutput, the -o
// OUT of a save.
void AddChunkCommands(CLI::App& app, TCommandRuns& commands, TArgs& args) {
    auto* exportAnim = AddCommand(app, "export-anim", "Write the ANIM chunk to a .bin file",
                                  "Writes the bytes of the first chunk named ANIM to PATH exactly, as the window's "
                                  "binary export does; no extension is added. Prints the path written.");
    AddFile(exportAnim, args);
    AddOutput(exportAnim, args, "The .bin file to write")->required();
    commands[exportAnim] = RunExportAnim;

    auto* importAnim = AddCommand(
        app, "import-anim", "Put a .bin file in place of the ANIM chunk and save",
        "Puts the bytes of a .bin file in place of the first chunk named ANIM, as the window's binary import "
        "does: zero fill to a multiple of 4, the checksum word set anew, room needed for the growth (\"No free "
        "space in PPM!\"), an empty file refused. Then saves to OUT as the window's Save does, \".ppm\" added "
        "when OUT has no extension, and prints the path written.");
    AddFile(importAnim, args);
    // Required, because RunImportAnim needs args.From both as the import source and as the path
    // the output must not overwrite.
    importAnim->add_option("--from", args.From, "The .bin file to import")->type_name("PATH")->required();
    AddSaveOutput(importAnim, args);
    commands[importAnim] = RunImportAnim;

    auto* resave = AddCommand(app, "resave", "Save with nothing edited",
                              "Opens FILE and saves it to OUT with nothing edited, as the window's Save does: the "
                              "kept flash header with the record count written anew, the image cut into records "
                              "of 16384 bytes with fresh checksums. \".ppm\" is added when OUT has no extension; "
                              "prints the path written.");
    AddFile(resave, args);
    AddSaveOutput(resave, args);
    commands[resave] = RunResave;
}

} // namespace tessaro::cli
