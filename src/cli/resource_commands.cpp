/*
 * Registers the list, extract, replace and set-flag subcommands and maps each one to its run
 * function. Each run opens the file through a TSession, turns --row or --ident into rows, asks the
 * session or core to do the work, then saves. Paths go to stdout; notes and errors go to stderr.
 * All options write into one shared TArgs, so the rules between --row, --ident, --all and
 * --from-dir are set on the parser's options. Validators reject or rewrite option text before it
 * reaches TArgs.
 */
#include "cli/resource_commands.hpp"

#include <array>
#include <iostream>

#include "cli/output.hpp"
#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "core/format/crc32.hpp"
#include "core/io/files.hpp"

namespace tessaro::cli {
namespace {

// An ident: decimal, or hexadecimal after 0x, up to 32 bits.
const CLI::Validator IdentNumber(
    [](std::string& text) -> std::string {
        // Hex needs more than two characters, so a bare "0x" goes to the decimal branch and fails
        // the digit check. The 8 and 10 digit limits keep stoull from overflowing before the
        // UINT32_MAX bound. For example, "4294967296" has ten digits and passes the length check
        // but fails the bound. The && chain stops early, so stoull only sees non-empty, valid
        // digits.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        const bool valid = !digits.empty() && digits.size() <= (hex ? 8u : 10u) &&
                           digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos &&
                           std::stoull(digits, nullptr, hex ? 16 : 10) <= UINT32_MAX;
        if (!valid) return "an ident is a number from 0 to 0xFFFFFFFF, decimal or 0x hex, not " + text;
        // The text is rewritten to decimal so args.Idents receives a plain number; "0x10" becomes
        // "16".
        text = std::to_string(std::stoull(digits, nullptr, hex ? 16 : 10));
        return {};
    },
    "");

std::string IdentText(uint32_t ident) { return "0x" + HexText(ident, 4); }

// The rows the command addresses: args.Rows, or the row of each of args.Idents. Returns 0; 1 after a row past
// the list; 2 after a usage error for an ident that matches no resource or several.
int ResolveRows(const TState& state, const TArgs& args, std::vector<size_t>& rows) {
    // The range check only ever sees --row values: --ident excludes --row, so with idents
    // args.Rows is empty and the rows come from the ident lookups instead.
    rows = args.Rows;
    // Named as --row names it, from 0.
    const size_t count = state.Resources.size();
    // With 5 rows, row 7 fails with "(rows are 0 to 4)".
    for (const size_t row : rows)
        if (row >= count)
            return PrintFailure(OutcomeText(TOutcome::RowOutOfRange) + ": " + std::to_string(row) +
                        (count == 0 ? " (the list has no rows)" : " (rows are 0 to " + std::to_string(count - 1) + ")"));
    if (args.Idents.empty()) return 0;
    rows.clear();
    for (const uint32_t ident : args.Idents) {
        const std::vector<size_t> found = RowsOfIdent(state, ident);
        // An ident with no match is a usage error (status 2), not a failure (status 1).
        if (found.empty()) return UsageError("--ident " + IdentText(ident) + ": no resource has this ident");
        if (found.size() > 1) {
            std::string list;
            // Matches at rows 3 and 9 are listed as "3, 9".
            for (size_t i = 0; i < found.size(); ++i) list += (i ? ", " : "") + std::to_string(found[i]);
            return UsageError("--ident " + IdentText(ident) + " is ambiguous: rows " + list + " have it; use --row");
        }
        rows.push_back(found[0]);
    }
    return 0;
}

// Opens and lists the file, then the rows the command addresses.
int OpenAndResolveRows(TSession& session, const TArgs& args, std::vector<size_t>& rows) {
    if (const int status = OpenAndList(session, args.File)) return status;
    return ResolveRows(session.State(), args, rows);
}

int RunReplaceFromDir(const TArgs& args) {
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    const TFolderPlan plan = PlanFolderReplace(state, args.FromDir);
    // A different source CRC only brings a note: matching is by number, so a folder taken from
    // another file still applies.
    if (plan.Manifest.SourceCRC != state.LoadedPPM.CRC)
        std::cerr << "Note: " << args.FromDir << " was extracted from " << Latin1ToUtf8(plan.Manifest.Source)
                  << " (CRC " << plan.Manifest.SourceCRC << "); resources are matched by number\n";
    const std::vector<const TFolderFile*> unmatched = plan.Unmatched();
    for (const TFolderFile* f : unmatched)
        std::cerr << (args.SkipUnknown ? "Skipped: " : "") << UnmatchedText(*f) << '\n';
    // Without --skip-unknown, any unmatched file refuses the whole command before any change. With
    // it, those files were already listed above with the "Skipped: " prefix.
    if (!unmatched.empty() && !args.SkipUnknown)
        return PrintFailure(std::to_string(unmatched.size()) + (unmatched.size() == 1 ? " file matches" : " files match") +
                    " no single resource; nothing written (--skip-unknown passes over them)");

    TFolderApplyResult applied;
    {
        // The line lives in its own block so its destructor clears it before anything else is
        // printed. A minTotal of 0 shows any non-empty total.
        TProgressLine line("Replacing", 0);
        applied = session.ApplyFolder(plan, line.CountSink(), {.AddJfif = args.AddJfif});
    }
    if (applied.Outcome != TOutcome::Done) return PrintFailure(applied.File + ": " + OutcomeText(applied.Outcome));
    // No changed file is not a failure; the file is still saved below.
    if (applied.Applied.empty()) std::cerr << "No file in " << args.FromDir << " changed since it was extracted\n";

    // Saved before anything is printed, so that the replacements are listed only when they were written.
    const TSaveResult saved = session.Save(args.Output, TSaveMode::WriteOnly);
    if (saved.Outcome != TOutcome::Done) return PrintRefusal(saved.Outcome);
    for (const TFolderFile* f : applied.Applied)
        std::cout << "replaced row " << f->Rows[0] << " (" << HexText(f->Number, 4) << ") by " << f->Path << '\n';
    std::cout << saved.Path << '\n';
    std::vector<std::pair<std::string, TJfifState>> jfif;
    // Applied[i] pairs with Jfif[i] by index; the loop stops at the shorter of the two.
    for (size_t i = 0; i < applied.Applied.size() && i < applied.Jfif.size(); ++i)
        jfif.emplace_back(applied.Applied[i]->Name, applied.Jfif[i]);
    // The replaced rows and the path are flushed so they appear before the JFIF notes on stderr.
    std::cout.flush();
    PrintJfifNotes(jfif, args.AddJfif);
    return 0;
}

// Cells are joined with tabs between them, with none at the end.
std::string Join(const std::array<std::string, 10>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i)
        line += (i ? "\t" : "") + cells[i];
    return line;
}

// A row number: decimal digits only, so that "-1" or "0x10" is a usage error rather than a huge row.
const CLI::Validator RowNumber(
    [](std::string& text) -> std::string {
        // At most 18 digits keeps the value below 10^18.
        const bool digits =
            !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : "a row is a number from 0 on, not " + text;
    },
    "");

CLI::Option* AddRowOption(CLI::App* command, TArgs& args, const std::string& what) {
    // allow_extra_args(false) makes each --row take one value, so rows line up with --with or
    // --value in the order given.
    return command->add_option("--row", args.Rows, what)->type_name("R")->check(RowNumber)->allow_extra_args(false);
}

const CLI::Validator FlagValue(
    [](std::string& text) -> std::string {
        return text == "0" || text == "1" ? std::string() : "a data flag is 0 or 1, not " + text;
    },
    "");

// Rows (or idents) and their values come in pairs, in the order given.
bool Paired(size_t rows, size_t values) {
    // Zero addressed rows counts as unpaired, so a command with neither --row nor --ident is a
    // usage error.
    return rows != 0 && rows == values;
}

// --row and --ident exclude each other; either gives the rows.
size_t Addressed(const TArgs& args) {
    return args.Rows.size() + args.Idents.size();
}

int RunList(const TArgs& args) {
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    if (!args.Json) {
        // The captions are copied into an array so Join can take them.
        std::array<std::string, 10> captions;
        for (size_t i = 0; i < captions.size(); ++i)
            captions[i] = ResourceColumnCaptions[i];
        std::cout << Join(captions) << '\n';
        for (size_t r = 0; r < state.Resources.size(); ++r)
            std::cout << Join(ResourceRowTexts(state, r)) << '\n';
        return 0;
    }
    // Written row by row rather than as one JSON tree: at tens of thousands of rows the tree costs more than the
    // parse. The text is what the tree's dump(2) gives.
    std::string out = "{\n  \"chunk\": " + std::to_string(state.AnimChunk) +
                      ",\n  \"table_offset\": " + std::to_string(state.AnimTableOffset) + ",\n  \"resources\": [";
    // Handed on a MiB at a time: the whole text of millions of rows would cost more than the table itself.
    constexpr size_t Piece = size_t{1} << 20;
    // The reserve leaves room past Piece, because the text is only flushed at the start of the
    // next row and can overrun by one row.
    out.reserve(Piece + 1024);
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        if (out.size() >= Piece) {
            std::cout << out;
            out.clear();
        }
        const TResource& res = state.Resources[r];
        // Every object except the first is preceded by a comma.
        out += r == 0 ? "\n    {\n" : ",\n    {\n";
        out += "      \"row\": " + std::to_string(r) + ",\n";
        out += "      \"ident\": " + std::to_string(res.Ident) + ",\n";
        out += "      \"offset\": " + std::to_string(res.Offset) + ",\n";
        out += "      \"data_flag\": " + std::to_string(res.DataFlag) + ",\n";
        out += "      \"size\": " + std::to_string(res.Size) + ",\n";
        out += "      \"kind\": " + std::to_string(res.Kind) + ",\n";
        out += "      \"ext\": \"" + std::string(KindExtension(res.Kind)) + "\",\n";
        out += "      \"x\": " + std::to_string(res.X) + ",\n";
        out += "      \"y\": " + std::to_string(res.Y) + ",\n";
        out += "      \"crc32\": \"" + HexText(CRC32(res.Bytes), 8) + "\"\n    }";
    }
    // An empty list prints "[]" on the same line, as dump(2) does.
    out += state.Resources.empty() ? "]" : "\n  ]";
    out += "\n}\n";
    std::cout << out;
    return 0;
}

int RunExtract(const TArgs& args) {
    const size_t addressed = Addressed(args);
    // These checks leave two valid forms: --all without -o, or exactly one row or ident with -o.
    // For example, "--row 1 --row 2 -o x" is refused because two rows are addressed.
    if (!args.All && addressed == 0) return UsageError("extract needs --all, --row or --ident");
    if (!args.All && (addressed != 1 || args.Output.empty()))
        return UsageError("extract --row or --ident takes one resource and -o PATH");
    if (args.All && !args.Output.empty()) return UsageError("extract --all writes into --dir, not -o");
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    if (!args.All) {
        std::vector<size_t> rows;
        if (const int status = ResolveRows(state, args, rows)) return status;
        // ResolveRows yields exactly one row here, because exactly one was addressed.
        const TOutcome outcome = SaveResource(state, rows.at(0), args.Output);
        if (outcome != TOutcome::Done) return PrintRefusal(outcome);
        std::cout << args.Output << '\n';
        return 0;
    }
    TOutcome outcome;
    {
        TProgressLine line("Extracting", 0);
        outcome = SaveAllResources(state, args.Dir, line.CountSink());
    }
    if (outcome != TOutcome::Done) return PrintRefusal(outcome);
    // Paths are printed only after the whole set was written. Resources that share a file name
    // print the same path once per row.
    for (const TResource& r : state.Resources)
        std::cout << args.Dir << '/' << ResourceFileName(r, true) << '\n';
    std::cout << args.Dir << '/' << ManifestName << '\n';
    return 0;
}

int RunReplace(const TArgs& args) {
    // --from-dir excludes --row, --ident and --with, so it takes a separate path.
    if (!args.FromDir.empty()) return RunReplaceFromDir(args);
    if (!Paired(Addressed(args), args.With.size()))
        return UsageError("replace takes one --with for each --row or --ident, or --from-dir DIR");
    TSession session;
    std::vector<size_t> rows;
    if (const int status = OpenAndResolveRows(session, args, rows)) return status;
    // The flash file may be saved in place; a picture it takes must not be written over.
    RequireNotAnInput(SavePath(args.Output), args.With);
    std::vector<std::pair<std::string, TJfifState>> jfif;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Replacements run in the order given; the first refusal returns before SaveImage, so
        // nothing is written.
        const TReplaceResult replaced = session.Replace(rows[i], args.With.at(i), {.AddJfif = args.AddJfif});
        if (replaced.Outcome != TOutcome::Done) return PrintRefusal(replaced.Outcome);
        // The note names the file by its file name, paired with the JFIF state of this
        // replacement.
        jfif.emplace_back(FileNameOf(args.With.at(i)), replaced.Jfif);
    }
    // Told once the file is written: a refused command has nothing to warn of.
    const int status = SaveImage(session, args.Output);
    if (status == 0) PrintJfifNotes(jfif, args.AddJfif);
    return status;
}

int RunSetFlag(const TArgs& args) {
    if (!Paired(Addressed(args), args.Values.size()))
        return UsageError("set-flag takes one --value for each --row or --ident");
    TSession session;
    std::vector<size_t> rows;
    if (const int status = OpenAndResolveRows(session, args, rows)) return status;
    // As in replace, the first refused flag returns before saving.
    for (size_t i = 0; i < rows.size(); ++i)
        if (const TOutcome outcome = session.SetFlag(rows[i], args.Values.at(i)); outcome != TOutcome::Done)
            return PrintRefusal(outcome);
    return SaveImage(session, args.Output);
}

// --ident N on extract, replace and set-flag (each excluding that command's --row), and replace's --from-dir,
// --skip-unknown and --add-jfif.
void AddIdentAndFolderOptions(CLI::App* extract, CLI::App* replace, CLI::App* setFlag, TArgs& args) {
    const char* const identHelp = "The resource of number N (its N/P number, decimal or 0x hex) instead of a row";
    // The same --ident option goes onto all three commands. It excludes --row where that exists,
    // and on extract also --all.
    for (CLI::App* command : {extract, replace, setFlag}) {
        CLI::Option* ident = command->add_option("--ident", args.Idents, identHelp)
                                 ->type_name("N")
                                 ->check(IdentNumber)
                                 ->allow_extra_args(false);
        // get_option_no_throw returns null rather than throwing when the command has no option of
        // that name.
        if (CLI::Option* row = command->get_option_no_throw("--row")) ident->excludes(row);
        if (command == extract) {
            if (CLI::Option* all = command->get_option_no_throw("--all")) ident->excludes(all);
        }
    }
    CLI::Option* fromDir =
        replace
            ->add_option("--from-dir", args.FromDir,
                         "Replace the resources whose files in DIR changed since DIR was written by extract --all "
                         "(its tessaro-manifest.json), matched by number")
            ->type_name("DIR");
    // Must run after --ident was added above, or the lookup for "--ident" would find nothing to
    // exclude.
    for (const char* name : {"--row", "--ident", "--with"})
        if (CLI::Option* other = replace->get_option_no_throw(name)) fromDir->excludes(other);
    replace
        ->add_flag("--skip-unknown", args.SkipUnknown,
                   "With --from-dir: pass over changed files that match no single resource instead of refusing")
        ->needs(fromDir);
    replace->add_flag("--add-jfif", args.AddJfif,
                      "Put a JFIF header in front of each jpg file that lacks the JFIF marker (an Exif segment "
                      "first, or no APP segment), so that the list and the phone take it for a picture; the "
                      "picture stays as it is. Without it such a file is put in place as it is, with a warning");
}

void AddListCommand(CLI::App& app, TCommandRuns& commands, TArgs& args) {
    CLI::App* list = AddCommand(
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
    // The commands map ties the subcommand's pointer to its run, which the caller uses to
    // dispatch.
    commands[list] = RunList;
}

CLI::App* AddExtractCommand(CLI::App& app, TCommandRuns& commands, TArgs& args) {
    CLI::App* extract = AddCommand(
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
    // The --all option is kept so that --dir can require it and --row can exclude it.
    auto* all = extract->add_flag("--all", args.All, "Write every resource");
    extract->add_option("--dir", args.Dir, "Folder for --all, created when missing (default: the current folder)")
        ->type_name("DIR")
        ->needs(all);
    AddRowOption(extract, args, "The row to write, from 0")->excludes(all);
    AddOutput(extract, args, "Where --row or --ident writes the resource");
    commands[extract] = RunExtract;
    return extract;
}

CLI::App* AddReplaceCommand(CLI::App& app, TCommandRuns& commands, TArgs& args) {
    CLI::App* replace = AddCommand(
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
    AddRowOption(replace, args, "A row to replace, from 0; one --with for each --row");
    replace->add_option("--with", args.With, "The file for the row (or ident) given before it")
        ->type_name("PATH")
        ->allow_extra_args(false);
    AddSaveOutput(replace, args);
    commands[replace] = RunReplace;
    return replace;
}

CLI::App* AddSetFlagCommand(CLI::App& app, TCommandRuns& commands, TArgs& args) {
    CLI::App* setFlag = AddCommand(
        app, "set-flag", "Set data flags and save",
        "Sets the data flags of rows to 0 or 1, in the order given, as the window's \"change data\" does, then "
        "saves to OUT as the window's Save does, \".ppm\" added when OUT has no extension, and prints the path "
        "written.");
    AddFile(setFlag, args);
    AddRowOption(setFlag, args, "A row whose flag is set, from 0; one --value for each --row");
    // required() makes --value mandatory; the pairing with --row or --ident is checked later in
    // RunSetFlag.
    setFlag->add_option("--value", args.Values, "The flag for the row given before it")
        ->type_name("0|1")
        ->check(FlagValue)
        ->allow_extra_args(false)
        ->required();
    AddSaveOutput(setFlag, args);
    commands[setFlag] = RunSetFlag;
    return setFlag;
}

} // namespace

void AddResourceCommands(CLI::App& app, TCommandRuns& commands, TArgs& args) {
    AddListCommand(app, commands, args);
    CLI::App* extract = AddExtractCommand(app, commands, args);
    CLI::App* replace = AddReplaceCommand(app, commands, args);
    CLI::App* setFlag = AddSetFlagCommand(app, commands, args);
    // Runs last because it looks up the --row and --all options that the commands above created.
    AddIdentAndFolderOptions(extract, replace, setFlag, args);
}

} // namespace tessaro::cli
