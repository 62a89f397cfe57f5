/*
 * Adds the mod command with its create, show and apply subcommands and runs them. Create opens two
 * firmwares, builds a package from their resource differences and writes it. Show reads and checks
 * a package, then prints its metadata and entries. Apply reads a package, opens a firmware with
 * its resources listed, applies every entry in one session call, and saves only when no entry is
 * refused and something applies. All three share one static TModArgs, and one run, keyed by the
 * mod command, chooses what to do by the subcommand that was given.
 */
#include "cli/mod_commands.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "core/edit/mod_apply.hpp"
#include "core/edit/mod_package.hpp"
#include "core/inspect/mod_create.hpp"
#include "core/io/files.hpp"

namespace tessaro::cli {
namespace {

using TJson = nlohmann::ordered_json;

// Options of the three subcommands. Each subcommand binds only the fields it uses.
struct TModArgs {
    std::string Base, Modded, Firmware, Package, Output;
    std::string Title, Author, Description;
    bool DryRun = false, Strict = false, AddJfif = false, Json = false;
};

// Occurrence counts from 0 but prints from 1, and the first occurrence prints no suffix. Example:
// number 17 with occurrence 1 gives HexText(17, 4) followed by " #2".
std::string EntryName(const TModEntry& e) {
    return HexText(e.Number, 4) + (e.Occurrence ? " #" + std::to_string(e.Occurrence + 1) : std::string());
}

// A flag entry shows the base flag and the new one. A replace entry shows its file, size and
// CRC-32, and the CRC-32 of the base resource.
std::string ChangeText(const TModEntry& e) {
    if (e.Change == TModChange::Flag) return "flag " + HexText(e.BaseFlag, 8) + " -> " + HexText(e.Flag, 8);
    return "replace by " + e.File + " (" + std::to_string(e.Size) + " bytes, crc32 " + HexText(e.CRC, 8) +
           "; base crc32 " + HexText(e.BaseCRC, 8) + ")";
}

int RunCreate(const TModArgs& args) {
    // A package written over either file would lose it.
    RequireNotAnInput(args.Output, {args.Base, args.Modded});
    TSession base, modded;
    if (const int status = OpenImage(base, args.Base)) return status;
    // BASE is opened before MODDED, and a failure of either returns its status unchanged.
    if (const int status = OpenImage(modded, args.Modded)) return status;
    TState a = base.State();
    TState b = modded.State();
    const TModCreateResult made = BuildModPackage(a, b, {args.Title, args.Author, args.Description});
    // Everything left out is named on stderr, also when a package is written afterwards.
    for (const std::string& line : made.LeftOut) std::cerr << "Left out: " << line << '\n';
    // No package is written when no entry remains, which includes the case where every difference
    // was left out.
    if (made.Package.Entries.empty()) return PrintFailure("The files' resources do not differ: no mod written");
    WriteModPackage(args.Output, made.Package);
    size_t flags = 0;
    // A bool adds as 0 or 1, so this counts the flag entries; every other entry is a replacement.
    for (const TModEntry& e : made.Package.Entries) flags += e.Change == TModChange::Flag;
    // The summary goes to stderr, so stdout holds only the written path.
    std::cerr << made.Package.Entries.size() - flags << " replacements, " << flags << " flags\n";
    std::cout << args.Output << '\n';
    return 0;
}

// The base firmware's record as JSON, used by the apply report; its texts are converted with
// Latin1ToUtf8.
TJson BaseJson(const TModBase& b) {
    return {{"file", Latin1ToUtf8(b.File)},
            {"crc32", HexText(b.CRC, 8)},
            {"name", Latin1ToUtf8(b.Name)},
            {"region", Latin1ToUtf8(b.Region)},
            {"resources", b.ResourceCount}};
}

int RunShow(const TModArgs& args) {
    // Reading the package is the whole check here, and its notes go to stderr before anything else
    // is printed.
    const TModPackage package = ReadModPackage(args.Package);
    for (const std::string& note : package.Notes) std::cerr << "Note: " << note << '\n';
    if (args.Json) {
        // mod.json as read and checked, one line per entry: never a tree of a text that may hold a million of them.
        std::cout << ModJsonText(package);
        return 0;
    }
    // Title, author and description lines are left out when they are empty.
    if (!package.Title.empty()) std::cout << "title: " << package.Title << '\n';
    if (!package.Author.empty()) std::cout << "author: " << package.Author << '\n';
    if (!package.Description.empty()) std::cout << "description: " << package.Description << '\n';
    const TModBase& b = package.Base;
    // Name and region go through PanelText here, while the JSON base record uses Latin1ToUtf8.
    std::cout << "base: " << Latin1ToUtf8(b.File) << " (CRC " << HexText(b.CRC, 8) << "), name "
              << PanelText(b.Name) << ", region " << PanelText(b.Region) << ", " << b.ResourceCount
              << " resources\n";
    std::cout << "entries: " << package.Entries.size() << '\n';
    for (const TModEntry& e : package.Entries)
        std::cout << "resource " << EntryName(e) << " (ident " << HexText(e.Ident, 8) << "): " << ChangeText(e) << '\n';
    return 0;
}

void PrintApplyJson(const TModPackage& package, const TModApplyResult& result, const TState& state,
                    const TModArgs& args, const std::string& written) {
    TJson json;
    json["firmware"] = {{"file", state.LoadedPPM.FileName}, {"crc32", state.LoadedPPM.CRC}};
    json["base"] = BaseJson(package.Base);
    json["dry_run"] = args.DryRun;
    json["strict"] = args.Strict;
    TJson entries = TJson::array();
    // Package entries and result reports are read in step by index, so the result must hold one
    // report for each package entry.
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        const TModEntryReport& r = result.Entries[i];
        // The row is null where the report holds none, and the note is null when it is empty.
        TJson entry = {{"number", e.Number},
                       {"occurrence", e.Occurrence},
                       {"ident", e.Ident},
                       {"change", e.Change == TModChange::Replace ? "replace" : "flag"},
                       {"row", r.Row ? TJson(*r.Row) : TJson(nullptr)},
                       {"status", ModStatusText(r.Status)},
                       {"note", r.Note.empty() ? TJson(nullptr) : TJson(r.Note)}};
        entries.push_back(std::move(entry));
    }
    json["entries"] = std::move(entries);
    // The status counts come from the result, so they match the per-entry statuses printed above.
    json["applied"] = result.Count(TModEntryStatus::Applied);
    json["differs"] = result.Count(TModEntryStatus::Differs);
    json["not_found"] = result.Count(TModEntryStatus::NotFound);
    json["already_applied"] = result.Count(TModEntryStatus::Present);
    json["refused"] = result.Count(TModEntryStatus::Refused);
    json["room"] = result.Room;
    json["growth"] = result.Growth;
    json["fits"] = result.Fits;
    // Written is null when nothing was saved, as in a dry run, or when no entry applied or one was
    // refused.
    json["written"] = written.empty() ? TJson(nullptr) : TJson(written);
    // Indented by 2, with invalid UTF-8 replaced rather than thrown on.
    std::cout << json.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
}

void PrintApplyText(const TModPackage& package, const TModApplyResult& result) {
    // One line per package entry; the row appears only when the entry found one, and the note only
    // when it is not empty.
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        const TModEntryReport& r = result.Entries[i];
        std::cout << "resource " << EntryName(e);
        if (r.Row) std::cout << " (row " << *r.Row << ")";
        std::cout << ": " << (e.Change == TModChange::Replace ? "replace" : "flag") << ": " << ModStatusText(r.Status);
        if (!r.Note.empty()) std::cout << ": " << r.Note;
        std::cout << '\n';
    }
}

// What the whole mod does to the ANIM chunk's length, against the room the file has left.
std::string RoomText(const TModApplyResult& result) {
    // A negative room is shown as 0 bytes free. Example: growth 300 with room 200 gives "the ANIM
    // chunk grows by 300 bytes, 200 bytes free", and growth -50 reads "shrinks by 50 bytes".
    const std::string free = std::to_string(std::max<int64_t>(result.Room, 0)) + " bytes free";
    if (result.Growth > 0) return "the ANIM chunk grows by " + std::to_string(result.Growth) + " bytes, " + free;
    if (result.Growth < 0) return "the ANIM chunk shrinks by " + std::to_string(-result.Growth) + " bytes, " + free;
    return "the ANIM chunk keeps its length, " + free;
}

int RunApply(const TModArgs& args) {
    // A flash file written over the package would lose it (over the firmware it is saved in place, as Save does).
    if (!args.DryRun) RequireNotAnInput(SavePath(args.Output), {args.Package});
    // The package first: a refused one needs no firmware read.
    const TModPackage package = ReadModPackage(args.Package);
    for (const std::string& note : package.Notes) std::cerr << "Note: " << note << '\n';
    TSession session;
    // The firmware is opened with OpenAndList, and a nonzero status is returned as it is.
    if (const int status = OpenAndList(session, args.Firmware)) return status;
    const TState& state = session.State();
    // A CRC that differs from the base's only adds a note; entries are still matched by number.
    if (HexText(package.Base.CRC, 8) != state.LoadedPPM.CRC)
        std::cerr << "Note: the mod was made from " << Latin1ToUtf8(package.Base.File) << " (CRC "
                  << HexText(package.Base.CRC, 8) << "); resources are matched by number\n";
    TModApplyResult result;
    {
        // Progress counts come through CountSink. The line ends with this block, before any result
        // is printed.
        TProgressLine line("Applying", 0);
        result = session.ApplyMod(package, {.Strict = args.Strict, .DryRun = args.DryRun,
                                            .Replace = {.AddJfif = args.AddJfif}},
                                  line.CountSink());
    }
    // A refusal of the apply as a whole stops here, before any entry line is printed.
    if (result.Outcome != TOutcome::Done) return PrintRefusal(result.Outcome);

    // False when any entry is refused or nothing applies. It decides both whether the session is
    // saved and whether the JFIF notes are printed.
    const bool applies = !result.Refused() && !result.NothingToApply();
    std::string written;
    // The save comes before any report, so the JSON can carry the written path.
    if (applies && !args.DryRun) {
        const TSaveResult saved = session.Save(args.Output, TSaveMode::WriteOnly);
        if (saved.Outcome != TOutcome::Done) return PrintRefusal(saved.Outcome);
        written = saved.Path;
    }
    if (args.Json) PrintApplyJson(package, result, state, args, written);
    else PrintApplyText(package, result);
    // The summary goes to stderr in both output modes and uses "would apply" for a dry run.
    std::cerr << result.Applying() << " of " << package.Entries.size() << " entries "
              << (args.DryRun ? "would apply" : "apply") << " (" << result.Count(TModEntryStatus::Differs)
              << " to resources that differ from the base's), " << result.Count(TModEntryStatus::NotFound)
              << " not found, " << result.Count(TModEntryStatus::Present) << " already applied, "
              << result.Count(TModEntryStatus::Refused) << " refused; " << RoomText(result) << '\n';
    // JFIF notes cover replace entries that found a row and were not refused, each paired with its
    // file name.
    std::vector<std::pair<std::string, TJfifState>> jfif;
    for (size_t i = 0; i < package.Entries.size(); ++i)
        if (package.Entries[i].Change == TModChange::Replace && result.Entries[i].Row &&
            result.Entries[i].Status != TModEntryStatus::Refused)
            jfif.emplace_back(package.Entries[i].File, result.Entries[i].Jfif);
    // Everything written to stdout so far is flushed before the JFIF notes.
    std::cout.flush();
    if (applies) PrintJfifNotes(jfif, args.AddJfif);
    // The failures are tested in order: refused entries, then the room, then nothing to apply. The
    // first one that holds gives the message and the exit status.
    if (const size_t refused = result.Count(TModEntryStatus::Refused))
        return PrintFailure(std::to_string(refused) + (refused == 1 ? " entry is" : " entries are") + " refused; nothing written");
    if (!result.Fits)
        return PrintFailure(OutcomeText(TOutcome::NoFreeSpace) + " The mod needs " + std::to_string(result.Growth) +
                    " bytes more in the ANIM chunk, and the file has " + std::to_string(std::max<int64_t>(result.Room, 0)) +
                    " free; nothing written");
    if (result.NothingToApply())
        return PrintFailure("Nothing to apply: no entry of the mod finds a resource to change in " + FileNameOf(args.Firmware) +
                    " (" + std::to_string(result.Count(TModEntryStatus::NotFound)) + " not found, " +
                    std::to_string(result.Count(TModEntryStatus::Present)) + " already applied); nothing written");
    // In JSON mode the path is carried only in "written" and is not printed again.
    if (args.DryRun) std::cerr << "Dry run: nothing written\n";
    else if (!args.Json) std::cout << written << '\n';
    return 0;
}

} // namespace

void AddModCommands(CLI::App& app, std::map<CLI::App*, std::function<int(const TArgs&)>>& commands,
                    const std::string& conventions) {
    // One set of arguments for the three, alive as long as the parser.
    static TModArgs args;
    CLI::App* mod = app.add_subcommand("mod", "Make, show and apply mod packages (.tmod)");
    // A bare mod is a usage error; one of create, show or apply must follow it.
    mod->require_subcommand(1);
    mod->footer(
        "A mod package (.tmod) carries the changes made to one firmware's ANIM resources (replaced bytes, "
        "changed data flags) to other firmware versions. It is a ZIP archive of mod.json (its schema is "
        "docs/mod.schema.json) and the replacing files, named by resource number as extract --all names them "
        "(0018.png for number 17; 0018_1.png for the second resource of that number). An entry finds its "
        "resource by number, the low 24 bits of the ident, and the k-th resource of a number as diff pairs "
        "them.\n"
        "A package is refused, nothing written, when it is not a ZIP archive, holds a name with .. or an "
        "absolute path, a link, a folder, a name twice or a name mod.json does not list, when mod.json does not "
        "follow its schema, when a file's size or CRC-32 is not the one mod.json gives (the package was changed "
        "after it was made), or when it unpacks to more than 64 MiB for one file or mod.json, or 512 MiB in all "
        "(counted while unpacking). Any archiver's ZIP is read, stored or compressed with Deflate or BZip2; what "
        "macOS adds beside the files (__MACOSX/, \"._\" files) is passed over with a note on stderr.");

    CLI::App* create = mod->add_subcommand("create", "Make a mod package from a firmware and its modded copy");
    create->footer(
        "Compares BASE and MODDED as diff does and writes OUT, a mod package holding one entry for each resource "
        "whose bytes differ (a replacement) and for each whose data flag differs (a flag). Resources that only one "
        "of the files has, replacements of a kind that replace refuses (ttf, mid, aac) and idents changed with the "
        "same bytes are left out, each named on stderr. Refuses, writing nothing, when the resources do not "
        "differ, or when OUT is BASE or MODDED (also through a link). Prints the path written.\n\n" +
        conventions);
    create->add_option("BASE", args.Base, "The firmware as it was")->required()->type_name("");
    create->add_option("MODDED", args.Modded, "The same firmware modded")->required()->type_name("");
    create->add_option("-o,--output", args.Output, "The .tmod file to write")->required()->type_name("OUT");
    create->add_option("--title", args.Title, "The mod's title (UTF-8)")->type_name("TEXT");
    create->add_option("--author", args.Author, "Who made it")->type_name("TEXT");
    create->add_option("--description", args.Description, "What it does")->type_name("TEXT");

    CLI::App* apply = mod->add_subcommand("apply", "Apply a mod package to a firmware and save");
    apply->footer(
        "Opens FIRMWARE, which may be another firmware version than the one the mod was made from, and finds "
        "each entry's resource by number. Prints one line per entry, \"resource N/P (row R): CHANGE: STATUS\": "
        "applied; not found (no such resource here: passed over); already applied (the resource holds the mod's "
        "change already: passed over); differs (the resource here is not the base's: applied all the same, with a "
        "note; refused with --strict); refused (a kind replace refuses; a picture that does not decode). "
        "Replacements follow replace's rules, the JFIF marker's included (--add-jfif). The room is tested once, "
        "for the whole mod as the save needs it: what all the entries that apply together add to the ANIM chunk "
        "against the room the file has (\"No free space in PPM!\"), so an entry that shrinks a resource makes room "
        "for one that grows another. All or nothing: saves to OUT as the window's Save does, \".ppm\" added when "
        "OUT has no extension, and prints the path written; with --dry-run nothing is written.\n"
        "Exit status: 0 when no entry is refused, the mod fits the room and at least one entry applies (applied or "
        "differs; the others are passed over): OUT is written, or with --dry-run would be. 1, nothing written, "
        "when an entry is refused, the mod does not fit the room, no entry applies (each not found or already "
        "applied: \"Nothing to apply\"), or the package, FIRMWARE or OUT is refused or cannot be read or written "
        "(OUT may not be MOD). 2 on a usage error.\n\n" +
        conventions);
    apply->add_option("FIRMWARE", args.Firmware, "The flash file to apply the mod to")->required()->type_name("");
    apply->add_option("MOD", args.Package, "The .tmod file")->required()->type_name("");
    auto* output = apply->add_option("-o,--output", args.Output, "The flash file to write")->type_name("OUT");
    auto* dryRun = apply->add_flag("--dry-run", args.DryRun, "Report what would happen; write nothing");
    // -o and --dry-run exclude each other at parse time. Having neither is caught when the command
    // runs.
    output->excludes(dryRun);
    apply->add_flag("--strict", args.Strict, "Refuse entries whose resource differs from the base's");
    apply->add_flag("--add-jfif", args.AddJfif,
                    "Put a JFIF header in front of each jpg file that lacks the JFIF marker, as replace --add-jfif "
                    "does");
    apply->add_flag("--json", args.Json,
                    "Print one JSON object instead: firmware (file, crc32), base (file, crc32, name, region, "
                    "resources), dry_run, strict, entries (number, occurrence, ident, change, row or null, status, "
                    "note or null), applied, differs, not_found, already_applied, refused, room (bytes free before), growth (what the "
                    "whole mod adds to the ANIM chunk, negative when it shrinks), fits (whether the room holds it) and "
                    "written (the path or null)");

    CLI::App* show = mod->add_subcommand("show", "Show a mod package's title, base and entries");
    show->footer("Reads MOD with every check apply makes (a package apply would refuse is refused here too) and "
                 "prints its title, author, description, the base firmware it was made from and one line per "
                 "entry.\n\n" +
                 conventions);
    show->add_option("MOD", args.Package, "The .tmod file")->required()->type_name("");
    // The same Json field as apply's --json; only the chosen subcommand reads it.
    show->add_flag("--json", args.Json, "Print its mod.json instead, as read and checked");

    // The single run for mod dispatches on the chosen subcommand. Anything that is neither create
    // nor show runs apply, after it checks for -o or --dry-run.
    commands[mod] = [mod, create, apply, show](const TArgs&) {
        const CLI::App* chosen = mod->get_subcommands().front();
        if (chosen == create) return RunCreate(args);
        if (chosen == show) return RunShow(args);
        if (chosen == apply && !args.DryRun && args.Output.empty())
            return UsageError("mod apply needs -o OUT, or --dry-run");
        return RunApply(args);
    };
}

} // namespace tessaro::cli
