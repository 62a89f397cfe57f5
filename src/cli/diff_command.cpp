/*
 * Registers the diff subcommand and runs it. Two flash files are opened into separate sessions,
 * DiffFiles compares copies of their states, and the report is printed either as diff-style text
 * lines or as one JSON object. The text form prints nothing when the report is equal; otherwise it
 * prints header fields, chunks, the resource-list note and resources, in that order. The JSON form
 * always prints every key, with null for a side that is absent. The exit status follows diff(1): 0
 * equal, 1 different, 2 when opening fails or an exception escapes.
 */
#include "cli/diff_command.hpp"

#include <iostream>
#include <optional>

#include "cli/output.hpp"
#include "core/edit/document.hpp"
#include "core/inspect/diff.hpp"

namespace tessaro::cli {
namespace {

using TJson = nlohmann::ordered_json;

// The picture size as width "x" height, e.g. X 320 and Y 240 give "320x240". It is used both for
// describing one side and for comparing two sides as text.
std::string PictureText(const TResourceSide& s) { return std::to_string(s.X) + "x" + std::to_string(s.Y); }

// Describes one side on its own, for an added or removed resource that has nothing to compare
// against. Ident and offset are not part of this description.
std::string ResourceWhole(const TResourceSide& s) {
    return "size " + std::to_string(s.Size) + ", kind " + std::string(KindExtension(s.Kind)) + ", picture " +
           PictureText(s) + ", crc32 " + HexText(s.CRC, 8) + ", data flag " + HexText(s.DataFlag, 8);
}

// Lists only the attributes that differ, each as "what a -> b", joined by ", ". Attributes are
// compared by their printed text, so values that format alike count as equal. Example: sizes 100
// and 120 with all else alike give "size 100 -> 120". Both d.A and d.B must hold a value, since
// they are dereferenced without a check.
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
    // The offset counts as a difference only for a Moved change; for any other change it is left
    // out of the list.
    if (d.Change == TChange::Moved) part("offset", HexText(a.Offset, 8), HexText(b.Offset, 8));
    std::string text;
    // Puts ", " before every part but the first. An empty list gives an empty string.
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text;
}

std::string ChunkSideText(const TChunkSide& s) {
    return "length " + std::to_string(s.Length) + ", checksum " + HexText(s.Checksum, 8);
}

// Empty stdout means the files do not differ. Otherwise two header lines name both files with
// their CRC, and one line follows per difference, in report order.
void PrintDiffText(const TDiffReport& report, const TState& a, const TState& b) {
    if (report.Equal()) return;
    std::cout << "--- " << a.LoadedPPM.FileName << " (CRC " << a.LoadedPPM.CRC << ")\n"
              << "+++ " << b.LoadedPPM.FileName << " (CRC " << b.LoadedPPM.CRC << ")\n";
    for (const TFieldDiff& f : report.Fields)
        std::cout << "header " << f.Field << ": " << Latin1ToUtf8(f.A) << " -> " << Latin1ToUtf8(f.B) << '\n';
    for (const TChunkDiff& c : report.Chunks) {
        std::cout << "chunk " << Latin1ToUtf8(c.Name) << " (";
        // A chunk on both sides shows its index as "a -> b". A chunk on one side only shows that
        // side's index, so at least one side must be present.
        if (c.A && c.B) std::cout << c.A->Index << " -> " << c.B->Index;
        else std::cout << (c.A ? c.A->Index : c.B->Index);
        std::cout << "): " << ChangeText(c.Change) << ": ";
        if (c.A && c.B) {
            // Shows a value once when both sides agree, else as "x -> y". For example, lengths 64
            // and 64 print "length 64" while the checksums may still show an arrow.
            auto pair = [](const std::string& x, const std::string& y) { return x == y ? x : x + " -> " + y; };
            std::cout << "length " << pair(std::to_string(c.A->Length), std::to_string(c.B->Length)) << ", checksum "
                      << pair(HexText(c.A->Checksum, 8), HexText(c.B->Checksum, 8)) << '\n';
        } else {
            std::cout << ChunkSideText(c.A ? *c.A : *c.B) << '\n';
        }
    }
    // An empty note stands for "listed". The line appears only when the two notes differ; for
    // example, A listed and B with a note prints "resources: listed -> NOTE".
    if (report.AnimNoteA != report.AnimNoteB)
        std::cout << "resources: " << (report.AnimNoteA.empty() ? "listed" : Latin1ToUtf8(report.AnimNoteA)) << " -> "
                  << (report.AnimNoteB.empty() ? "listed" : Latin1ToUtf8(report.AnimNoteB)) << '\n';
    for (const TResourceDiff& d : report.Resources) {
        std::cout << "resource " << HexText(d.Number, 4) << " (row ";
        // As with chunks, the row shows as "a -> b" when both sides exist, else as the one present
        // side's row.
        if (d.A && d.B) std::cout << d.A->Row << " -> " << d.B->Row;
        else std::cout << (d.A ? d.A->Row : d.B->Row);
        std::cout << "): " << ChangeText(d.Change) << ": ";
        // Changed or moved resources list only what differs. Added or removed ones describe their
        // single side in full.
        std::cout << (d.A && d.B ? ResourceChanges(d) : ResourceWhole(d.A ? *d.A : *d.B)) << '\n';
    }
}

// A missing side becomes JSON null, so every chunk entry carries both its "a" and "b" keys.
TJson ChunkSideJson(const std::optional<TChunkSide>& s) {
    if (!s) return nullptr;
    return {{"index", s->Index}, {"length", s->Length}, {"checksum", HexText(s->Checksum, 8)},
            {"crc32", HexText(s->CRC, 8)}};
}

TJson ResourceSideJson(const std::optional<TResourceSide>& s) {
    if (!s) return nullptr;
    // Ident, offset, data flag, size and kind are written as plain numbers here; only crc32 is hex
    // text. The ext key adds the kind's extension beside the kind number.
    return {{"row", s->Row},   {"ident", s->Ident}, {"offset", s->Offset},
            {"data_flag", s->DataFlag}, {"size", s->Size},   {"kind", s->Kind},
            {"ext", std::string(KindExtension(s->Kind))}, {"x", s->X}, {"y", s->Y},
            {"crc32", HexText(s->CRC, 8)}};
}

// Unlike the text form, this prints an object even when the files are equal, with "equal" true and
// empty arrays.
void PrintDiffJson(const TDiffReport& report, const TState& a, const TState& b) {
    TJson json;
    json["equal"] = report.Equal();
    json["a"] = {{"file", a.LoadedPPM.FileName}, {"crc32", a.LoadedPPM.CRC}};
    json["b"] = {{"file", b.LoadedPPM.FileName}, {"crc32", b.LoadedPPM.CRC}};
    TJson fields = TJson::array();
    for (const TFieldDiff& f : report.Fields)
        fields.push_back({{"field", f.Field}, {"a", Latin1ToUtf8(f.A)}, {"b", Latin1ToUtf8(f.B)}});
    json["header"] = std::move(fields);
    TJson chunks = TJson::array();
    for (const TChunkDiff& c : report.Chunks)
        chunks.push_back({{"change", ChangeText(c.Change)},
                          {"name", Latin1ToUtf8(c.Name)},
                          {"a", ChunkSideJson(c.A)},
                          {"b", ChunkSideJson(c.B)}});
    json["chunks"] = std::move(chunks);
    // Empty notes become null rather than empty strings.
    json["resources_note_a"] = report.AnimNoteA.empty() ? TJson(nullptr) : TJson(Latin1ToUtf8(report.AnimNoteA));
    json["resources_note_b"] = report.AnimNoteB.empty() ? TJson(nullptr) : TJson(Latin1ToUtf8(report.AnimNoteB));
    TJson resources = TJson::array();
    for (const TResourceDiff& d : report.Resources)
        resources.push_back({{"number", d.Number},
                             {"change", ChangeText(d.Change)},
                             {"bytes_changed", d.BytesChanged},
                             {"flag_changed", d.FlagChanged},
                             {"a", ResourceSideJson(d.A)},
                             {"b", ResourceSideJson(d.B)}});
    json["resources"] = std::move(resources);
    PrintJson(json);
}

int RunDiff(const TArgs& args) {
    // Trouble (a file that cannot be opened, a failure) is status 2, not a difference, as diff(1) gives.
    try {
        TSession sessionA, sessionB;
        // The || stops early, so B is not opened when A fails. Any nonzero status from opening
        // becomes 2, whatever its value.
        if (OpenImage(sessionA, args.File) || OpenImage(sessionB, args.Other)) return 2;
        // The diff lists both tables on copies of its own.
        TState a = sessionA.State();
        TState b = sessionB.State();
        const TDiffReport report = DiffFiles(a, b);
        if (args.Json) PrintDiffJson(report, a, b);
        else PrintDiffText(report, a, b);
        // Exit status 1 means at least one difference was reported.
        return report.Equal() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        PrintFailure("Out of memory");
    } catch (const std::exception& failure) {
        PrintFailure(failure.what());
    }
    // Reached only after one of the two handlers has printed its failure.
    return 2;
}

} // namespace

// Binds the positional A and B to args.File and args.Other, and --json to args.Json. The parser
// fills these before RunDiff reads them through the commands map.
void AddDiffCommand(CLI::App& app, TCommandRuns& commands, TArgs& args) {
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
    diff->add_option("A", args.File, "The first flash file")->required()->type_name("");
    diff->add_option("B", args.Other, "The second flash file")->required()->type_name("");
    diff->add_flag("--json", args.Json,
                   "Print one JSON object instead: equal, a and b (file, crc32), header (field, a, b), chunks "
                   "(change, name, a and b: index, length, checksum, crc32, or null), resources_note_a and "
                   "resources_note_b (why a file's resources could not be listed, or null), resources (number, "
                   "change, bytes_changed, flag_changed, a and b: row, ident, offset, data_flag, size, kind, ext, "
                   "x, y, crc32, or null)");
    // The run is keyed by this subcommand, so main picks it when diff is the chosen command.
    commands[diff] = RunDiff;
}

} // namespace tessaro::cli
