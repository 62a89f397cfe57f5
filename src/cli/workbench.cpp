/*
 * Adds the number-addressed options and the folder and diff commands to the command-line tool, and
 * runs them. IdentNumber validates and normalises each --ident value. ResolveRows turns either
 * --row or --ident values into checked row numbers. RunReplaceFromDir opens and lists a file,
 * plans the changes from an extracted folder, applies them with progress, saves, and only then
 * reports. RunDiff opens two files, compares copies of their states, and prints the report as text
 * or JSON. The exit status follows diff(1): 0 when equal, 1 when different, 2 for trouble.
 */
#include "cli/workbench.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "core/inspect/diff.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"
#include "core/edit/workbench.hpp"

namespace tessaro::cli {
namespace {

using TJson = nlohmann::ordered_json;

// An ident: decimal, or hexadecimal after 0x, up to 32 bits.
const CLI::Validator IdentNumber(
    [](std::string& text) -> std::string {
        // The text counts as hex only when something follows the 0x prefix. A bare "0x" is treated
        // as decimal digits and then fails the digit check.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        // The digit caps (8 hex, 10 decimal) keep stoull within range before the 32-bit bound is
        // tested. For example, "4294967296" has 10 digits but exceeds UINT32_MAX, so it is
        // refused.
        const bool valid = !digits.empty() && digits.size() <= (hex ? 8u : 10u) &&
                           digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos &&
                           std::stoull(digits, nullptr, hex ? 16 : 10) <= UINT32_MAX;
        if (!valid) return "an ident is a number from 0 to 0xFFFFFFFF, decimal or 0x hex, not " + text;
        // The value is rewritten as decimal so that CLI11 can convert it into the uint32 vector.
        // For example, "0x1A" becomes "26".
        text = std::to_string(std::stoull(digits, nullptr, hex ? 16 : 10));
        return {};
    },
    "");

// The 0x prefix plus HexText at width 4, used in the --ident error messages.
std::string IdentText(uint32_t ident) { return "0x" + HexText(ident, 4); }

// ---- diff output --------------------------------------------------------------------------------------------

std::string PictureText(const TResourceSide& s) { return std::to_string(s.X) + "x" + std::to_string(s.Y); }

// Describes a resource that exists on only one side, so every field is given with no arrow.
std::string ResourceWhole(const TResourceSide& s) {
    return "size " + std::to_string(s.Size) + ", kind " + std::string(KindExtension(s.Kind)) + ", picture " +
           PictureText(s) + ", crc32 " + HexText(s.CRC, 8) + ", data flag " + HexText(s.DataFlag, 8);
}

// Called only when both sides exist. Only the fields that differ are listed, joined by commas. For
// example, a size change from 100 to 120 alone gives "size 100 -> 120".
std::string ResourceChanges(const TResourceDiff& d) {
    const TResourceSide &a = *d.A, &b = *d.B;
    std::vector<std::string> parts;
    auto part = [&](const std::string& what, const std::string& x, const std::string& y) {
        if (x != y) parts.push_back(what + " " + x + " -> " + y);
    };
    part("ident", HexText(a.Ident, 8), HexText(b.Ident, 8));
    part("size", std::to_string(a.Size), std::to_string(b.Size));
    part("kind", std::string(KindExtension(a.Kind)), std::string(KindExtension(b.Kind)));
    part("picture", PictureText(a), PictureText(b));
    part("crc32", HexText(a.CRC, 8), HexText(b.CRC, 8));
    part("data flag", HexText(a.DataFlag, 8), HexText(b.DataFlag, 8));
    // The offset is listed only for a Moved resource, because an offset shifted by an earlier size
    // change is not a difference in itself.
    if (d.Change == TChange::Moved) part("offset", HexText(a.Offset, 8), HexText(b.Offset, 8));
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text;
}

std::string ChunkSideText(const TChunkSide& s) {
    return "length " + std::to_string(s.Length) + ", checksum " + HexText(s.Checksum, 8);
}

void PrintDiffText(const TDiffReport& report, const TState& a, const TState& b) {
    // Equal files print nothing, which matches the footer's promise of no output.
    if (report.Equal()) return;
    std::cout << "--- " << a.LoadedPPM.FileName << " (CRC " << a.LoadedPPM.CRC << ")\n"
              << "+++ " << b.LoadedPPM.FileName << " (CRC " << b.LoadedPPM.CRC << ")\n";
    for (const TFieldDiff& f : report.Fields)
        std::cout << "header " << f.Field << ": " << BytesToUtf8(f.A) << " -> " << BytesToUtf8(f.B) << '\n';
    for (const TChunkDiff& c : report.Chunks) {
        std::cout << "chunk " << BytesToUtf8(c.Name) << " (";
        // When a chunk is on both sides, its index is shown as "A -> B". Otherwise the index of
        // the side that has it is shown.
        if (c.A && c.B) std::cout << c.A->Index << " -> " << c.B->Index;
        else std::cout << (c.A ? c.A->Index : c.B->Index);
        std::cout << "): " << ChangeText(c.Change) << ": ";
        if (c.A && c.B) {
            auto pair = [](const std::string& x, const std::string& y) { return x == y ? x : x + " -> " + y; };
            std::cout << "length " << pair(std::to_string(c.A->Length), std::to_string(c.B->Length)) << ", checksum "
                      << pair(HexText(c.A->Checksum, 8), HexText(c.B->Checksum, 8)) << '\n';
        } else {
            std::cout << ChunkSideText(c.A ? *c.A : *c.B) << '\n';
        }
    }
    // An empty note means that file's resources were listed. The line appears only when the two
    // files differ in that respect.
    if (report.AnimNoteA != report.AnimNoteB)
        std::cout << "resources: " << (report.AnimNoteA.empty() ? "listed" : BytesToUtf8(report.AnimNoteA)) << " -> "
                  << (report.AnimNoteB.empty() ? "listed" : BytesToUtf8(report.AnimNoteB)) << '\n';
    for (const TResourceDiff& d : report.Resources) {
        std::cout << "resource " << HexText(d.Number, 4) << " (row ";
        if (d.A && d.B) std::cout << d.A->Row << " -> " << d.B->Row;
        else std::cout << (d.A ? d.A->Row : d.B->Row);
        std::cout << "): " << ChangeText(d.Change) << ": ";
        std::cout << (d.A && d.B ? ResourceChanges(d) : ResourceWhole(d.A ? *d.A : *d.B)) << '\n';
    }
}

// An absent side becomes JSON null, so added and removed entries keep both the a and b keys.
TJson ChunkSideJson(const std::optional<TChunkSide>& s) {
    if (!s) return nullptr;
    return {{"index", s->Index}, {"length", s->Length}, {"checksum", HexText(s->Checksum, 8)},
            {"crc32", HexText(s->CRC, 8)}};
}

TJson ResourceSideJson(const std::optional<TResourceSide>& s) {
    if (!s) return nullptr;
    return {{"row", s->Row},   {"ident", s->Ident}, {"offset", s->Offset},
            {"data_flag", s->DataFlag}, {"size", s->Size},   {"kind", s->Kind},
            {"ext", std::string(KindExtension(s->Kind))}, {"x", s->X}, {"y", s->Y},
            {"crc32", HexText(s->CRC, 8)}};
}

void PrintDiffJson(const TDiffReport& report, const TState& a, const TState& b) {
    TJson json;
    json["equal"] = report.Equal();
    json["a"] = {{"file", a.LoadedPPM.FileName}, {"crc32", a.LoadedPPM.CRC}};
    json["b"] = {{"file", b.LoadedPPM.FileName}, {"crc32", b.LoadedPPM.CRC}};
    TJson fields = TJson::array();
    for (const TFieldDiff& f : report.Fields)
        fields.push_back({{"field", f.Field}, {"a", BytesToUtf8(f.A)}, {"b", BytesToUtf8(f.B)}});
    json["header"] = std::move(fields);
    TJson chunks = TJson::array();
    for (const TChunkDiff& c : report.Chunks)
        chunks.push_back({{"change", ChangeText(c.Change)},
                          {"name", BytesToUtf8(c.Name)},
                          {"a", ChunkSideJson(c.A)},
                          {"b", ChunkSideJson(c.B)}});
    json["chunks"] = std::move(chunks);
    json["resources_note_a"] = report.AnimNoteA.empty() ? TJson(nullptr) : TJson(BytesToUtf8(report.AnimNoteA));
    json["resources_note_b"] = report.AnimNoteB.empty() ? TJson(nullptr) : TJson(BytesToUtf8(report.AnimNoteB));
    TJson resources = TJson::array();
    for (const TResourceDiff& d : report.Resources)
        resources.push_back({{"number", d.Number},
                             {"change", ChangeText(d.Change)},
                             {"bytes_changed", d.BytesChanged},
                             {"flag_changed", d.FlagChanged},
                             {"a", ResourceSideJson(d.A)},
                             {"b", ResourceSideJson(d.B)}});
    json["resources"] = std::move(resources);
    // The replace error handler substitutes invalid UTF-8, such as a file name in another
    // encoding, instead of throwing from dump.
    std::cout << json.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
}

} // namespace

// Must run after each command has added its own --row and --all, because the exclusions look those
// options up and silently skip any that are not there yet.
void AddWorkbenchOptions(CLI::App* extract, CLI::App* replace, CLI::App* setFlag, TArgs& args) {
    const char* const identHelp = "The resource of number N (its N/P number, decimal or 0x hex) instead of a row";
    for (CLI::App* command : {extract, replace, setFlag}) {
        CLI::Option* ident = command->add_option("--ident", args.Idents, identHelp)
                                 ->type_name("N")
                                 ->check(IdentNumber)
                                 ->allow_extra_args(false);
        // --ident and --row address the same thing, so giving both is a usage error.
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
    // A folder replacement chooses its own resources and files, so a row, an ident or a --with
    // file cannot be combined with it.
    for (const char* name : {"--row", "--ident", "--with"})
        if (CLI::Option* other = replace->get_option_no_throw(name)) fromDir->excludes(other);
    // The needs clause rejects --skip-unknown when --from-dir is not given.
    replace
        ->add_flag("--skip-unknown", args.SkipUnknown,
                   "With --from-dir: pass over changed files that match no single resource instead of refusing")
        ->needs(fromDir);
    replace->add_flag("--add-jfif", args.AddJfif,
                      "Put a JFIF header in front of each jpg file that lacks the JFIF marker (an Exif segment "
                      "first, or no APP segment), so that the list and the phone take it for a picture; the "
                      "picture stays as it is. Without it such a file is put in place as it is, with a warning");
}

CLI::App* AddDiffCommand(CLI::App& app, TArgs& args) {
    CLI::App* diff = app.add_subcommand("diff", "Show what differs between two flash files");
    diff->footer(
        "Opens A and B as the window's Open command does and lists what differs: the flash header and bounds "
        "(header fields, the header's other bytes by CRC-32 without its record count, name, region, free bytes); "
        "the chunks, matched by name and place (the k-th chunk of a name in A with the k-th of that name in B): "
        "added, removed, changed (its bytes; lengths and checksum words shown) or moved; and the resources of the "
        "first ANIM chunk, matched by number (the low 24 bits of the ident; the k-th resource of a number in A "
        "with the k-th in B): added, removed, changed (size, kind, picture size, CRC-32 of the bytes, ident, data "
        "flag) or moved (the same bytes and flag at another place among the resources both files have). A "
        "resource whose offset moved only because one before it changed size is not listed.\n"
        "Prints nothing when the files do not differ; otherwise the two file names with their CRC-32, then one "
        "line per difference: \"header FIELD: A -> B\", \"chunk NAME (INDEX): CHANGE: ...\", \"resource N/P "
        "(row R): CHANGE: ...\".\n"
        "Exit status: 0 the files do not differ, 1 they differ, 2 usage error or a file that cannot be opened "
        "(its message on stderr), as diff(1) does.");
    // The empty type_name hides CLI11's type hint in the usage line for both positional files.
    diff->add_option("A", args.File, "The first flash file")->required()->type_name("");
    diff->add_option("B", args.Other, "The second flash file")->required()->type_name("");
    diff->add_flag("--json", args.Json,
                   "Print one JSON object instead: equal, a and b (file, crc32), header (field, a, b), chunks "
                   "(change, name, a and b: index, length, checksum, crc32, or null), resources_note_a and "
                   "resources_note_b (why a file's resources could not be listed, or null), resources (number, "
                   "change, bytes_changed, flag_changed, a and b: row, ident, offset, data_flag, size, kind, ext, "
                   "x, y, crc32, or null)");
    return diff;
}

int ResolveRows(const TState& state, const TArgs& args, std::vector<size_t>& rows) {
    // The rows are copied from args.Rows first, so the range check below also covers --row when
    // idents are given.
    rows = args.Rows;
    // Named as --row names it, from 0.
    const size_t count = state.Resources.size();
    // For example, with 3 resources, row 5 fails with "rows are 0 to 2". With an empty list, every
    // row fails.
    for (const size_t row : rows)
        if (row >= count)
            return Fail(OutcomeText(TOutcome::RowOutOfRange) + ": " + std::to_string(row) +
                        (count == 0 ? " (the list has no rows)" : " (rows are 0 to " + std::to_string(count - 1) + ")"));
    // Without idents, the rows from --row are the answer.
    if (args.Idents.empty()) return 0;
    rows.clear();
    for (const uint32_t ident : args.Idents) {
        const std::vector<size_t> found = RowsOfIdent(state, ident);
        // An ident must match exactly one resource. Both none and several are usage errors, and
        // several lists every matching row so the user can choose with --row.
        if (found.empty()) return UsageError("--ident " + IdentText(ident) + ": no resource has this ident");
        if (found.size() > 1) {
            std::string list;
            for (size_t i = 0; i < found.size(); ++i) list += (i ? ", " : "") + std::to_string(found[i]);
            return UsageError("--ident " + IdentText(ident) + " is ambiguous: rows " + list + " have it; use --row");
        }
        rows.push_back(found[0]);
    }
    return 0;
}

int RunReplaceFromDir(const TArgs& args) {
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    // The plan only matches folder files to resources. Nothing is changed until ApplyFolder runs.
    const TFolderPlan plan = PlanFolderReplace(state, args.FromDir);
    // A CRC mismatch is reported as a note but does not stop the replacement, because matching
    // goes by resource number, not by source file.
    if (plan.Manifest.SourceCRC != state.LoadedPPM.CRC)
        std::cerr << "Note: " << args.FromDir << " was extracted from " << BytesToUtf8(plan.Manifest.Source)
                  << " (CRC " << plan.Manifest.SourceCRC << "); resources are matched by number\n";
    const std::vector<const TFolderFile*> unmatched = plan.Unmatched();
    // Every unmatched file is named on stderr. It is labelled "Skipped" only when --skip-unknown
    // lets the run continue.
    for (const TFolderFile* f : unmatched)
        std::cerr << (args.SkipUnknown ? "Skipped: " : "") << UnmatchedText(*f) << '\n';
    // Without --skip-unknown, any unmatched file stops the run before anything is applied or
    // written.
    if (!unmatched.empty() && !args.SkipUnknown)
        return Fail(std::to_string(unmatched.size()) + (unmatched.size() == 1 ? " file matches" : " files match") +
                    " no single resource; nothing written (--skip-unknown passes over them)");

    TFolderApplyResult applied;
    {
        TProgressLine line("Replacing", 0);
        applied = session.ApplyFolder(plan, line.CountSink(), {.AddJfif = args.AddJfif});
    }
    // The message names the file that was being applied when the failure occurred.
    if (applied.Outcome != TOutcome::Done) return Fail(applied.File + ": " + OutcomeText(applied.Outcome));
    // No changed files is not an error. The file is still saved and its path printed.
    if (applied.Applied.empty()) std::cerr << "No file in " << args.FromDir << " changed since it was extracted\n";

    // Saved before anything is printed, so that the replacements are listed only when they were written.
    const TSaveResult saved = session.Save(args.Output, TSaveMode::WriteOnly);
    if (saved.Outcome != TOutcome::Done) return Refuse(saved.Outcome);
    // Rows[0] is printed because each applied file matched a single resource.
    for (const TFolderFile* f : applied.Applied)
        std::cout << "replaced row " << f->Rows[0] << " (" << HexText(f->Number, 4) << ") by " << f->Path << '\n';
    std::cout << saved.Path << '\n';
    std::vector<std::pair<std::string, TJfifState>> jfif;
    // The file names and JFIF states are paired by position, up to the shorter of the two lists.
    for (size_t i = 0; i < applied.Applied.size() && i < applied.Jfif.size(); ++i)
        jfif.emplace_back(applied.Applied[i]->Name, applied.Jfif[i]);
    // Standard output is flushed so the replaced lines and the path are out before the JFIF notes
    // are printed.
    std::cout.flush();
    PrintJfifNotes(jfif, args.AddJfif);
    return 0;
}

int RunDiff(const TArgs& args) {
    // Trouble (a file that cannot be opened, a failure) is status 2, not a difference, as diff(1) gives.
    try {
        TSession sessionA, sessionB;
        // If A fails to open, the || skips opening B. Any nonzero open status becomes 2.
        if (OpenImage(sessionA, args.File) || OpenImage(sessionB, args.Other)) return 2;
        // The diff lists both tables on copies of its own.
        TState a = sessionA.State();
        TState b = sessionB.State();
        const TDiffReport report = DiffFiles(a, b);
        if (args.Json) PrintDiffJson(report, a, b);
        else PrintDiffText(report, a, b);
        // A non-empty report gives 1. Status 2 is reserved for the failures caught below.
        return report.Equal() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        Fail("Out of memory");
    } catch (const std::exception& failure) {
        Fail(failure.what());
    }
    return 2;
}

} // namespace tessaro::cli
