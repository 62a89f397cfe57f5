// tessaro-cli: the commands of the Tessaro window for scripts and batch work. The arguments are parsed here;
// every command runs through the same core commands the window uses (cli/commands.cpp).
#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <string>

#include "cli/commands.hpp"
#include "cli/inspect_commands.hpp"
#include "cli/mod_commands.hpp"
#include "cli/output.hpp"
#include "cli/workbench.hpp"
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

const char* const Conventions =
    "Exit status: 0 done; 1 the command refused or failed (its message on stderr, e.g. \"Unknow Flash-header!\", "
    "\"Bad PPM File!\", \"First Sections TEXT not found\", \"Sections ANIM not found\", \"No free space in PPM!\", "
    "\"Bad file\", \"Stream read error\"); 2 usage error.\n"
    "Texts taken from image bytes are printed with each byte as the Unicode character of the same number, "
    "in UTF-8.";

// A command with a one-line summary for the tool's help and the whole story in its own help.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& summary, const std::string& details) {
    CLI::App* command = app.add_subcommand(name, summary);
    command->footer(details + "\n\n" + Conventions);
    return command;
}

// A row number: decimal digits only, so that "-1" or "0x10" is a usage error rather than a huge row.
const CLI::Validator RowNumber(
    [](std::string& text) -> std::string {
        const bool digits =
            !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : "a row is a number from 0 on, not " + text;
    },
    "");

const CLI::Validator FlagValue(
    [](std::string& text) -> std::string {
        return text == "0" || text == "1" ? std::string() : "a data flag is 0 or 1, not " + text;
    },
    "");

CLI::Option* AddFile(CLI::App* command, TArgs& args) {
    return command->add_option("FILE", args.File, "The flash file to open")->required()->type_name("");
}

CLI::Option* AddOutput(CLI::App* command, TArgs& args, const std::string& what) {
    return command->add_option("-o,--output", args.Output, what)->type_name("PATH");
}

// Rows (or idents) and their values come in pairs, in the order given.
bool Paired(size_t rows, size_t values) {
    return rows != 0 && rows == values;
}

} // namespace

int main(int argc, char** argv) {
    TArgs args;
    CLI::App app{Description, "tessaro-cli"};
    app.set_version_flag("--version", std::string("tessaro-cli ") + TESSARO_VERSION, "Print the version and exit");
    app.footer(std::string(Conventions) + "\nRun 'tessaro-cli COMMAND --help' for the whole story of a command.");
    app.require_subcommand(1);

    std::map<CLI::App*, std::function<int(const TArgs&)>> commands;

    auto* info = AddCommand(
        app, "info", "Show the status-bar texts and the chunks",
        "Prints what the window's status bar shows, one per line: the file name, \"CRC: \" and the CRC-32 of the "
        "file, \"PPM: \" and the image's name, \"Reg: \" and its region (a single blank for both when the image "
        "has no name), \"Free: N byte\". Then one line per chunk: index, name, type, length, stored length, "
        "checksum word (8 hex digits) and number of sub-sections, separated by tabs.");
    AddFile(info, args);
    info->add_flag("--json", args.Json,
                   "Print one JSON object instead: file, size, crc32, header_size, flash_start, flash_end, "
                   "block_count, text_offset, name_end, name, region, free_bytes, and chunks, each with index, name, "
                   "type, length, stored_length, checksum and subsections (name, head, length)");
    commands[info] = RunInfo;

    auto* tree = AddCommand(app, "tree", "Print the section tree",
                            "Prints the window's section tree: \"PPM\", then each chunk node on its own line "
                            "indented by 2 spaces, each followed by its sub-section nodes indented by 4.");
    AddFile(tree, args);
    commands[tree] = RunTree;

    auto* list = AddCommand(
        app, "list", "List the resources of the ANIM chunk",
        "Lists the resources of the first chunk named ANIM as the window's resource list shows them: a header "
        "line of the ten captions P, N/P, Ext, X, Y, B, Offset, Size, PIT, Data, then one line per row with the "
        "ten cell texts, all separated by tabs. The P column shows the row + 1; rows given to other commands "
        "count from 0.");
    AddFile(list, args);
    list->add_flag("--json", args.Json,
                   "Print one JSON object instead: chunk (the ANIM chunk's index), table_offset, and resources, "
                   "each with row, ident (the whole 32-bit word), offset, data_flag, size, kind, ext, x, y and crc32 "
                   "(CRC-32 of the resource's bytes, 8 hex digits)");
    commands[list] = RunList;

    auto* extract = AddCommand(
        app, "extract", "Write resources to files",
        "Writes resources of the ANIM chunk to files, their bytes exactly. With --all every resource goes into "
        "DIR named as the window's \"save all\" names it: the low 24 bits of its ident + 1 as 4 or more digits, "
        "a dot and the extension of its kind (e.g. 0008.png); resources of the same name overwrite each other in "
        "row order; the set is written whole or not at all: on a failure no file of it is left and the files "
        "it would have replaced keep their bytes; last comes tessaro-manifest.json, the record of the set (the "
        "source file's name and CRC-32, and per resource its row, number, ident, kind, offset, size, file name "
        "and the CRC-32 of the bytes written) that replace --from-dir reads. With --row or --ident one resource "
        "goes to PATH as given. Prints each path written.");
    AddFile(extract, args);
    auto* all = extract->add_flag("--all", args.All, "Write every resource");
    extract->add_option("--dir", args.Dir, "Folder for --all, created when missing (default: the current folder)")
        ->type_name("DIR")
        ->needs(all);
    extract->add_option("--row", args.Rows, "The row to write, from 0")
                           ->type_name("R")
                           ->check(RowNumber)
                           ->allow_extra_args(false)
                           ->excludes(all);
    AddOutput(extract, args, "Where --row or --ident writes the resource");
    commands[extract] = RunExtract;

    auto* replace = AddCommand(
        app, "replace", "Replace resources by files and save",
        "Replaces resources by the bytes of files, in the order given, with the window's rules: the file's "
        "extension must contain gif, png, jpg, m3g or nif and be one of the kinds' extensions, which gives the "
        "resource its new kind (\"Bad file\" otherwise); a gif, png or jpg file must decode; the bytes are "
        "padded with zeros to a multiple of 4; the image needs room for the growth (\"No free space in PPM!\"). "
        "A jpg file without the JFIF marker at bytes 6 to 10 (an Exif segment first, as cameras write, or no APP "
        "segment) is put in place as it is, with a warning on stderr: once the file is opened again its resource "
        "is listed as nif, 0 x 0, and the phone will most likely not show it; --add-jfif puts a JFIF header in "
        "front of such a file instead, which leaves its picture as it is (not for a JPEG of RGB colours, which "
        "JFIF would change: it is put in place as it is, with a warning). "
        "Then saves to OUT as the window's Save does, \".ppm\" added when OUT has no extension, and prints the "
        "path written.\n"
        "With --from-dir DIR, a folder written by extract --all and edited since: every file of DIR whose bytes "
        "differ from those its tessaro-manifest.json records (and every file named as extract --all names them "
        "that the manifest does not list, e.g. 0008.gif for a png) replaces the resource of its number, the low "
        "24 bits of the ident, wherever that resource stands in FILE, which may be another firmware version than "
        "the one DIR was extracted from. Files that match no resource, whose number several resources have, or "
        "that name a resource another changed file names are listed on stderr and refused, nothing written, "
        "unless --skip-unknown passes over them; hidden files are passed over. Every replacement is checked as "
        "above; when one fails nothing is written. Prints \"replaced row R (N/P) by PATH\" for each, then the path "
        "written.");
    AddFile(replace, args);
    replace->add_option("--row", args.Rows, "A row to replace, from 0; one --with for each --row")
        ->type_name("R")
        ->check(RowNumber)
        ->allow_extra_args(false);
    replace->add_option("--with", args.With, "The file for the row (or ident) given before it")
        ->type_name("PATH")
        ->allow_extra_args(false);
    AddOutput(replace, args, "The flash file to write")->type_name("OUT")->required();
    commands[replace] = RunReplace;

    auto* setFlag = AddCommand(
        app, "set-flag", "Set data flags and save",
        "Sets the data flags of rows to 0 or 1, in the order given, as the window's \"change data\" does, then "
        "saves to OUT as the window's Save does, \".ppm\" added when OUT has no extension, and prints the path "
        "written.");
    AddFile(setFlag, args);
    setFlag->add_option("--row", args.Rows, "A row whose flag is set, from 0; one --value for each --row")
        ->type_name("R")
        ->check(RowNumber)
        ->allow_extra_args(false);
    setFlag->add_option("--value", args.Values, "The flag for the row given before it")
        ->type_name("0|1")
        ->check(FlagValue)
        ->allow_extra_args(false)
        ->required();
    AddOutput(setFlag, args, "The flash file to write")->type_name("OUT")->required();
    commands[setFlag] = RunSetFlag;
    AddWorkbenchOptions(extract, replace, setFlag, args);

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
    importAnim->add_option("--from", args.From, "The .bin file to import")->type_name("PATH")->required();
    AddOutput(importAnim, args, "The flash file to write")->type_name("OUT")->required();
    commands[importAnim] = RunImportAnim;

    auto* resave = AddCommand(app, "resave", "Save with nothing edited",
                              "Opens FILE and saves it to OUT with nothing edited, as the window's Save does: the "
                              "kept flash header with the record count written anew, the image cut into records "
                              "of 16384 bytes with fresh checksums. \".ppm\" is added when OUT has no extension; "
                              "prints the path written.");
    AddFile(resave, args);
    AddOutput(resave, args, "The flash file to write")->type_name("OUT")->required();
    commands[resave] = RunResave;

    auto* verify = AddCommand(
        app, "verify", "Report every integrity problem of a file",
        "Checks the file and reports every problem found, not only the first: the flash signature; each data "
        "record's constant bytes, data checksum, header checksum and flash address (the flash start plus the data "
        "bytes before it); the record count in the flash header; the image signature and its TEXT chunk; each "
        "chunk's length, checksum word, sub-sections and closing terminator; whether the image fits the flash "
        "area; the ANIM chunk's table (COMM, count, offsets inside the data area and in ascending order); and "
        "every GIF, PNG or JPEG resource that does not decode fully. Resources whose bytes look like a picture "
        "that the kind test does not take for one (a JPEG without the JFIF marker, listed as nif) are warnings. When the window could not open the file or "
        "list its resources, that message is reported too. Damaged files are reported as far as they can be "
        "read.\n"
        "Prints one line per problem, \"SEVERITY: WHERE: WHAT: expected EXPECTED, found FOUND\", where WHERE is "
        "a file offset, an image offset, a chunk, a sub-section or a resource row; then \"N errors, M warnings\". "
        "Exit status 0 when no error is found (warnings alone keep it 0), 1 otherwise.");
    AddFile(verify, args);
    verify->add_flag("--json", args.Json,
                     "Print one JSON object instead: ok, and problems, each with severity (\"error\" or "
                     "\"warning\"), where, what, expected and found");
    commands[verify] = RunVerify;

    AddInspectCommands(app, commands, Conventions);
    commands[AddDiffCommand(app, args)] = RunDiff;
    AddModCommands(app, commands, Conventions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    CLI::App* chosen = app.get_subcommands().front();
    // --row and --ident exclude each other; either gives the rows.
    const size_t addressed = args.Rows.size() + args.Idents.size();
    if (chosen == extract && !args.All && addressed == 0)
        return UsageError("extract needs --all, --row or --ident");
    if (chosen == extract && !args.All && (addressed != 1 || args.Output.empty()))
        return UsageError("extract --row or --ident takes one resource and -o PATH");
    if (chosen == extract && args.All && !args.Output.empty()) return UsageError("extract --all writes into --dir, not -o");
    if (chosen == replace && args.FromDir.empty() && !Paired(addressed, args.With.size()))
        return UsageError("replace takes one --with for each --row or --ident, or --from-dir DIR");
    if (chosen == setFlag && !Paired(addressed, args.Values.size()))
        return UsageError("set-flag takes one --value for each --row or --ident");

    // An interrupted write leaves no temporary file behind.
    tessaro::InstallTempCleanup();
    try {
        return commands.at(chosen)(args);
    } catch (const tessaro::TFailure& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
