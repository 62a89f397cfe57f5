/*
 * Shared helpers of tessaro-cli and the runs of its reading and editing commands. Most commands
 * open the file in a TSession through OpenImage, which shows a progress line for large files.
 * OpenAndList then adds the resource list, and commands that edit end with SaveImage, which writes
 * the file and prints the path. info instead surveys the file as a stream into a bare TState, and
 * verify builds a report without a session. Each run returns 0 when done and a refusal's status
 * otherwise. JSON answers go through PrintJson, except list, which writes the same text by hand in
 * pieces.
 */
#include "cli/commands.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "cli/workbench.hpp"
#include "core/format/crc32.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"
#include "core/inspect/verify.hpp"
#include "core/edit/workbench.hpp"

namespace tessaro::cli {
namespace {

using TJson = nlohmann::ordered_json;

// Files from this size on show a progress line while they are read.
constexpr uint64_t LargeFile = uint64_t{4} << 20;

// Indent 2 and ensure_ascii false, so UTF-8 is printed as is. The replace handler puts U+FFFD in
// place of invalid UTF-8 instead of nlohmann's default throw.
void PrintJson(const TJson& json) {
    // Every byte text is UTF-8 already; a file name that is not is shown with replacement characters.
    std::cout << json.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
}

// Tab-separated, with no tab before the first cell or after the last. For example, cells "a","b",…
// give "a\tb\t…". The size is fixed at 10, the number of resource columns.
std::string Join(const std::array<std::string, 10>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i)
        line += (i ? "\t" : "") + cells[i];
    return line;
}

} // namespace

// The checksum flag is handed on to Open. The progress line ends with the open, and only a Done
// outcome gives 0.
int OpenImage(TSession& session, const std::string& path, bool checksum) {
    TOutcome outcome;
    {
        TProgressLine line("Reading " + FileNameOf(path), LargeFile);
        outcome = session.Open(path, {.Progress = line.PercentSink(), .Checksum = checksum});
    }
    return outcome == TOutcome::Done ? 0 : Refuse(outcome);
}

// The list is asked for only after a successful open. A failing list passes its Detail along with
// the outcome, so the refusal can say more than the outcome alone.
int OpenAndList(TSession& session, const std::string& path) {
    if (const int status = OpenImage(session, path)) return status;
    const TListResult list = session.List();
    return list.Outcome == TOutcome::Done ? 0 : Refuse(list.Outcome, list.Detail);
}

int SaveImage(TSession& session, const std::string& chosen) {
    // The run ends after the save: the rebuilt chunk is written from its pieces, never held whole.
    const TSaveResult saved = session.Save(chosen, TSaveMode::WriteOnly);
    // The path printed is saved.Path, the one actually written, which need not equal `chosen`.
    if (saved.Outcome != TOutcome::Done) return Refuse(saved.Outcome);
    std::cout << saved.Path << '\n';
    return 0;
}

int RunInfo(const TArgs& args) {
    // Only shown: the file is read once as a stream, its image never held.
    TState state;
    {
        TOutcome outcome;
        {
            TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
            // The reading and header-read hooks are left empty, so the survey only reports
            // progress.
            outcome = Survey(state, args.File, {.Reading = {}, .HeaderRead = {}, .Progress = line.PercentSink()});
        }
        if (outcome != TOutcome::Done) return Refuse(outcome);
    }
    const TPPM& ppm = state.LoadedPPM;
    // Bounded by both counts, so a header claiming more chunks than were read lists only those
    // present. For example, ChunkCount 5 with 3 chunks read shows 3. SectionTable.at(k) throws
    // std::out_of_range if the section table is shorter.
    const size_t chunkCount = std::min<size_t>(ppm.ChunkCount, state.Chunks.size());

    if (!args.Json) {
        // Panel 0 is printed raw, and the other four go through PanelText.
        const std::array<std::string, 5> panels = StatusTexts(state);
        std::cout << panels[0] << '\n'; // a file name, not image bytes
        for (size_t i = 1; i < panels.size(); ++i)
            std::cout << PanelText(panels[i]) << '\n';
        for (size_t k = 0; k < chunkCount; ++k) {
            const TChnk& c = state.Chunks[k];
            const TSectionEntry& entry = state.SectionTable.at(k);
            // One tab-separated line per chunk: index, name, type, length, the section table's
            // stored length, the checksum as 8 hex digits, and the sub-section count.
            std::cout << k << '\t' << BytesToUtf8(c.Name) << '\t' << BytesToUtf8(c.TypeText) << '\t' << c.Length << '\t'
                      << entry.Length << '\t' << HexText(c.Checksum, 8) << '\t' << entry.SubCount << '\n';
        }
        return 0;
    }

    // An ordered_json, so keys come out in the order they are set here, not sorted.
    TJson json;
    json["file"] = FileNameOf(ppm.FileName);
    json["size"] = static_cast<uint64_t>(ppm.FileSize);
    json["crc32"] = ppm.CRC;
    json["header_size"] = ppm.HeaderSize;
    json["flash_start"] = ppm.FlashStart;
    json["flash_end"] = ppm.FlashEnd;
    json["block_count"] = ppm.BlockCount;
    json["text_offset"] = ppm.TextOffset;
    json["name_end"] = ppm.NameEnd;
    json["name"] = BytesToUtf8(ppm.Name);
    json["region"] = BytesToUtf8(ppm.Region);
    json["free_bytes"] = ppm.FreeBytes;
    TJson chunks = TJson::array();
    for (size_t k = 0; k < chunkCount; ++k) {
        const TChnk& c = state.Chunks[k];
        TJson subs = TJson::array();
        // Sub-sections are found by scanning the whole list for those whose Section is k, so the
        // cost is chunks times sub-sections.
        for (size_t s = 0; s < state.SubSections.size(); ++s) {
            const TSubSections& sub = state.SubSections[s];
            if (static_cast<size_t>(sub.Section) != k) continue;
            subs.push_back(
                {{"name", BytesToUtf8(SubSectionNodeText(state, s))}, {"head", sub.Head}, {"length", sub.Length}});
        }
        chunks.push_back({{"index", c.Index},
                          {"name", BytesToUtf8(c.Name)},
                          {"type", BytesToUtf8(c.TypeText)},
                          {"length", c.Length},
                          {"stored_length", state.SectionTable.at(k).Length},
                          {"checksum", c.Checksum},
                          {"subsections", std::move(subs)}});
    }
    json["chunks"] = std::move(chunks);
    PrintJson(json);
    return 0;
}

int RunTree(const TArgs& args) {
    TSession session;
    if (const int status = OpenImage(session, args.File)) return status;
    const TState& state = session.State();
    std::cout << "PPM\n";
    // The count is bounded by the section table here, where RunInfo bounds it by the chunks read.
    const size_t chunkCount = std::min<size_t>(state.LoadedPPM.ChunkCount, state.SectionTable.size());
    for (size_t k = 0; k < chunkCount; ++k) {
        std::cout << "  " << BytesToUtf8(ChunkNodeText(state, k)) << '\n';
        for (size_t s = 0; s < state.SubSections.size(); ++s)
            if (static_cast<size_t>(state.SubSections[s].Section) == k)
                std::cout << "    " << BytesToUtf8(SubSectionNodeText(state, s)) << '\n';
    }
    return 0;
}

int RunList(const TArgs& args) {
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    if (!args.Json) {
        // A caption row comes first, then one line per resource with the same 10 columns.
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
    // The flush check runs before a row is added, so the buffer can pass Piece by one row. The
    // extra 1024 bytes leave room for that row without growing the string.
    out.reserve(Piece + 1024);
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        // Every write but the last is at least one MiB.
        if (out.size() >= Piece) {
            std::cout << out;
            out.clear();
        }
        const TResource& res = state.Resources[r];
        // Only the first row has no leading comma, giving the element layout of dump(2).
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
        // Unlike info's numeric crc32, this one is an 8-digit hex string computed from the
        // resource's bytes as it is printed.
        out += "      \"crc32\": \"" + HexText(CRC32(res.Bytes), 8) + "\"\n    }";
    }
    // An empty list ends as "[]" on one line, as dump(2) prints an empty array.
    out += state.Resources.empty() ? "]" : "\n  ]";
    out += "\n}\n";
    std::cout << out;
    return 0;
}

int RunExtract(const TArgs& args) {
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    if (!args.All) {
        std::vector<size_t> rows;
        if (const int status = ResolveRows(state, args, rows)) return status;
        // Without --all, only rows.at(0), the first resolved row, is saved, to args.Output as
        // given.
        const TOutcome outcome = SaveResource(state, rows.at(0), args.Output);
        if (outcome != TOutcome::Done) return Refuse(outcome);
        std::cout << args.Output << '\n';
        return 0;
    }
    TOutcome outcome;
    {
        // A threshold of 0 and a count sink, so progress counts resources rather than bytes.
        TProgressLine line("Extracting", 0);
        outcome = SaveAllResources(state, args.Dir, line.CountSink(), TBatchMode::AllOrNothing);
    }
    if (outcome != TOutcome::Done) return Refuse(outcome);
    // Paths are printed only after SaveAllResources reports Done: one per resource, then the
    // manifest.
    for (const TResource& r : state.Resources)
        std::cout << args.Dir << '/' << ResourceFileName(r, true) << '\n';
    std::cout << args.Dir << '/' << ManifestName << '\n';
    return 0;
}

int RunReplace(const TArgs& args) {
    // --from-dir hands the whole command to RunReplaceFromDir, and none of the steps below run.
    if (!args.FromDir.empty()) return RunReplaceFromDir(args);
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    std::vector<size_t> rows;
    if (const int status = ResolveRows(state, args, rows)) return status;
    // The flash file may be saved in place; a picture it takes must not be written over.
    RequireNotAnInput(SavePath(args.Output), args.With);
    std::vector<std::pair<std::string, TJfifState>> jfif;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows and With are paired by index; With.at(i) throws if fewer pictures than rows are
        // given. Every replacement happens in the session before the one save, so the first
        // refusal returns with nothing written.
        const TReplaceResult replaced = session.Replace(rows[i], args.With.at(i), {.AddJfif = args.AddJfif});
        if (replaced.Outcome != TOutcome::Done) return Refuse(replaced.Outcome);
        // Each picture's file name and JFIF state are kept in row order for the notes printed
        // after the save.
        jfif.emplace_back(FileNameOf(args.With.at(i)), replaced.Jfif);
    }
    // Told once the file is written: a refused command has nothing to warn of.
    const int status = SaveImage(session, args.Output);
    if (status == 0) PrintJfifNotes(jfif, args.AddJfif);
    return status;
}

int RunSetFlag(const TArgs& args) {
    TSession session;
    if (const int status = OpenAndList(session, args.File)) return status;
    const TState& state = session.State();
    std::vector<size_t> rows;
    if (const int status = ResolveRows(state, args, rows)) return status;
    for (size_t i = 0; i < rows.size(); ++i)
        if (const TOutcome outcome = session.SetFlag(rows[i], args.Values.at(i)); outcome != TOutcome::Done)
            return Refuse(outcome);
    return SaveImage(session, args.Output);
}

int RunExportAnim(const TArgs& args) {
    TSession session;
    if (const int status = OpenImage(session, args.File)) return status;
    const TState& state = session.State();
    // FindChunk gives a negative index when no chunk is named ANIM, which is refused before any
    // export.
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0) return Refuse(TOutcome::AnimNotFound);
    if (const TOutcome outcome = ExportChunk(state, static_cast<size_t>(chunk), args.Output); outcome != TOutcome::Done)
        return Refuse(outcome);
    std::cout << args.Output << '\n';
    return 0;
}

int RunImportAnim(const TArgs& args) {
    // File to file, as resave: of the two inputs only the .bin is held. The flash file may be saved in place;
    // the .bin must not be written over.
    RequireNotAnInput(SavePath(args.Output), {args.From});
    TSaveResult saved;
    {
        TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
        saved = ResaveImporting(args.File, args.From, args.Output, line.PercentSink());
    }
    if (saved.Outcome != TOutcome::Done) return Refuse(saved.Outcome);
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
    if (saved.Outcome != TOutcome::Done) return Refuse(saved.Outcome);
    std::cout << saved.Path << '\n';
    return 0;
}

int RunVerify(const TArgs& args) {
    TVerifyReport report;
    {
        TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
        // The progress line ends before the report is printed in either form.
        report = VerifyFile(args.File, line.PercentSink());
    }
    if (args.Json) {
        TJson problems = TJson::array();
        // Each problem keeps its severity text, location, description and the expected and found
        // values, in that key order.
        for (const TDiagnostic& d : report.Problems)
            problems.push_back({{"severity", SeverityText(d.Severity)},
                                {"where", d.Where()},
                                {"what", d.What},
                                {"expected", d.Expected},
                                {"found", d.Found}});
        TJson json;
        json["ok"] = report.Ok();
        json["problems"] = std::move(problems);
        PrintJson(json);
    } else {
        for (const TDiagnostic& d : report.Problems)
            std::cout << SeverityText(d.Severity) << ": " << d.Where() << ": " << d.What << ": expected " << d.Expected
                      << ", found " << d.Found << '\n';
        // A count line follows the problem lines in the text form.
        std::cout << report.ErrorCount() << " errors, " << report.WarningCount() << " warnings\n";
    }
    // Problems are printed in full either way, but the status is 1 whenever the report is not Ok,
    // so scripts can test the exit status alone.
    return report.Ok() ? 0 : 1;
}

} // namespace tessaro::cli
