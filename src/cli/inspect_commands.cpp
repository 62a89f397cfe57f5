/*
 * Adds the verify, export, import and find subcommands and runs them. All four share one static
 * TInspectArgs that the parser fills; each run reaches it directly from a capture-free lambda in
 * the commands map and ignores the TArgs it is handed. Export and import resolve --chunk and --sub
 * to a node before moving bytes, and import then saves the whole session. Verify reads the file on
 * its own under a progress line. Find turns --hex or --text into a byte pattern and streams each
 * hit to stdout as it is found.
 */
#include "cli/inspect_commands.hpp"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"
#include "core/inspect/find.hpp"
#include "core/inspect/verify.hpp"
#include "core/format/nodes.hpp"
#include "core/edit/transfer.hpp"

namespace tessaro::cli {
namespace {

using TJson = nlohmann::ordered_json;

// Options of these four commands. Only one command runs per invocation, so the fields it does not
// bind keep their defaults.
struct TInspectArgs {
    std::string File;
    std::string Chunk;
    std::string Sub;
    std::string Output;
    std::string From;
    std::string Hex;
    std::string Text;
    bool Json = false;
};

// The node that --chunk and --sub name, or a refusal naming what was asked for.
std::optional<TNodeAddress> Node(const TState& state, const TInspectArgs& args) {
    // The failure names the chunk alone when --sub is empty, else chunk and sub-section, e.g. "No
    // such sub-section: ANIM / COMM".
    const auto node = ResolveNode(state, args.Chunk, args.Sub);
    if (!node)
        PrintFailure("No such " + (args.Sub.empty() ? "chunk: " + args.Chunk : "sub-section: " + args.Chunk + " / " + args.Sub));
    return node;
}

// Returns OpenImage's nonzero status as it is, 1 for an unknown node, PrintFailure's result for a
// failed transfer, and 0 once the path is printed.
int RunExport(const TInspectArgs& args) {
    TSession session;
    if (const int status = OpenImage(session, args.File)) return status;
    const TState& state = session.State();
    const auto node = Node(state, args);
    if (!node) return 1;
    // Any outcome but Done is reported through TransferText, and nothing goes to stdout then.
    if (const TTransferResult result = ExportNode(state, *node, args.Output); result.Outcome != TTransferOutcome::Done)
        return PrintFailure(TransferText(result));
    std::cout << args.Output << '\n';
    return 0;
}

int RunImport(const TInspectArgs& args) {
    // The flash file may be saved in place; the .bin must not be written over.
    RequireNotAnInput(SavePath(args.Output), {args.From});
    TSession session;
    if (const int status = OpenImage(session, args.File)) return status;
    const TState& state = session.State();
    const auto node = Node(state, args);
    if (!node) return 1;
    // The node is resolved on the state before the import. ImportNode then changes the session,
    // and that changed session is what Save writes.
    if (const TTransferResult result = session.ImportNode(*node, args.From); result.Outcome != TTransferOutcome::Done)
        return PrintFailure(TransferText(result));
    // The save's own outcome decides the result; on anything but Done the refusal is printed and
    // no path is.
    const TSaveResult saved = session.Save(args.Output, TSaveMode::WriteOnly);
    if (saved.Outcome != TOutcome::Done) return PrintRefusal(saved.Outcome);
    std::cout << saved.Path << '\n';
    return 0;
}

// The text's characters as bytes, each its own number (the inverse of how texts are printed); nothing when a
// character lies beyond U+00FF or the text is not UTF-8.
std::optional<TBytes> TextBytes(const std::string& text) {
    TBytes bytes;
    // Walks the text one UTF-8 sequence at a time: one byte for ASCII, two bytes for the lead
    // bytes 0xC2 and 0xC3.
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            bytes.push_back(c);
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() && (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
            bytes.push_back(static_cast<uint8_t>((c & 0x03) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3F)));
            i += 2;
        } else {
            // The whole text is rejected by any other lead byte, a lead byte at the end of the
            // text, a stray continuation byte, or a three- or four-byte sequence.
            return std::nullopt;
        }
    }
    return bytes;
}

// Gives the two-digit HexText of each byte, separated by single spaces. An empty pattern gives an
// empty string.
std::string HexBytesText(const TBytes& bytes) {
    std::string text;
    for (const uint8_t b : bytes) text += (text.empty() ? "" : " ") + HexText(b, 2);
    return text;
}

// Every key is always present, and places the hit lacks are null. The sub-section's name is looked
// up by its index among SubSectionPlaces of the hit's chunk.
TJson HitJson(const TState& state, const TFindHit& hit) {
    TJson json;
    json["image_offset"] = hit.ImageOffset;
    json["file_offset"] = hit.FileOffset ? TJson(*hit.FileOffset) : TJson(nullptr);
    json["chunk"] = hit.Node ? TJson(hit.Node->Chunk) : TJson(nullptr);
    json["chunk_name"] = hit.Node ? TJson(Latin1ToUtf8(ChunkNameText(state, hit.Node->Chunk))) : TJson(nullptr);
    // True only when the hit has a node and that node names a sub-section. Hits at chunk level get
    // null for both sub and sub_name.
    const bool sub = hit.Node && hit.Node->Sub;
    json["sub"] = sub ? TJson(*hit.Node->Sub) : TJson(nullptr);
    json["sub_name"] =
        sub ? TJson(Latin1ToUtf8(SubNameText(SubSectionPlaces(state, hit.Node->Chunk).at(*hit.Node->Sub))))
            : TJson(nullptr);
    json["row"] = hit.Row ? TJson(*hit.Row) : TJson(nullptr);
    // Ident is tied to the row: a hit with no row gets null here, whatever hit.Ident holds.
    json["ident"] = hit.Row ? TJson(hit.Ident) : TJson(nullptr);
    json["in_table"] = hit.InTable;
    return json;
}

int RunVerify(const TInspectArgs& args) {
    TVerifyReport report;
    {
        // The progress line lives only inside this block, so it ends before any result is printed.
        // It takes percentages from VerifyFile through PercentSink.
        TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
        // VerifyFile is given the path itself; no session is opened through OpenImage here.
        report = VerifyFile(args.File, line.PercentSink());
    }
    if (args.Json) {
        TJson problems = TJson::array();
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
        // The counts line always ends the text form, also when no problem was found.
        std::cout << report.ErrorCount() << " errors, " << report.WarningCount() << " warnings\n";
    }
    // The exit status follows Ok() alone, whether the output is JSON or text.
    return report.Ok() ? 0 : 1;
}

int RunFind(const TInspectArgs& args) {
    // Exactly one of --hex and --text is accepted: when both are empty or both are given, the two
    // tests are equal and the command is refused.
    if (args.Hex.empty() == args.Text.empty()) return UsageError("find takes one of --hex and --text");
    TBytes pattern;
    if (!args.Hex.empty()) {
        const auto bytes = ParseHexPattern(args.Hex);
        if (!bytes) return UsageError("--hex takes pairs of hex digits, e.g. \"DE AD BE EF\", not " + args.Hex);
        pattern = *bytes;
    } else {
        const auto bytes = TextBytes(args.Text);
        if (!bytes) return UsageError("--text takes characters up to U+00FF, one byte each");
        pattern = *bytes;
    }
    TSession session;
    if (const int status = OpenImage(session, args.File)) return status;
    const TState& state = session.State();
    // The record layout of the file's data records, read from the header size on, is handed to
    // ForEachHit together with the state.
    const TRecordLayout layout = RecordLayoutOfFile(args.File, state.LoadedPPM.HeaderSize);

    // Printed as they are found: a pattern that matches everywhere needs no memory for its list.
    uint64_t count = 0;
    // The JSON object is written by hand around the streamed matches, so no array of all the hits
    // is built; only one hit at a time becomes a JSON value.
    if (args.Json) std::cout << "{\n  \"pattern\": \"" << HexBytesText(pattern) << "\",\n  \"matches\": [";
    ForEachHit(state, pattern, layout, [&](const TFindHit& hit) {
        if (args.Json) {
            // An indent of -1 dumps one compact line, and the replace handler substitutes invalid
            // UTF-8 instead of throwing.
            std::string item = HitJson(state, hit).dump(-1, ' ', false, TJson::error_handler_t::replace);
            // A comma goes before every item but the first, so the array stays valid however many
            // hits arrive.
            std::cout << (count ? ",\n    " : "\n    ") << item;
        } else {
            std::cout << Latin1ToUtf8(HitWhereText(state, hit)) << '\n';
        }
        ++count;
        return true;
    });
    // With no matches, the array closes on its own line as "matches": []. In the text form only a
    // count of 1 prints "match"; 0 prints "matches".
    if (args.Json)
        std::cout << (count ? "\n  ]" : "]") << ",\n  \"count\": " << count << "\n}\n";
    else
        std::cout << count << (count == 1 ? " match\n" : " matches\n");
    // Finding nothing is still status 0.
    return 0;
}

} // namespace

// The four runs capture nothing; they reach the static args directly. The lambdas stored in
// commands therefore stay valid after this function returns.
void AddInspectCommands(CLI::App& app, std::map<CLI::App*, std::function<int(const TArgs&)>>& commands,
                        const std::string& conventions) {
    // Owned for the whole run, as main's own arguments are.
    static TInspectArgs args;
    // This text is appended to the help of export and import only, the two commands that take a
    // node.
    const std::string nodes =
        "A chunk is named by its index (from 0, as 'info' lists them) or by its name as the tree shows it, "
        "optionally followed by #N for the N-th chunk of that name (from 0): ANIM, ANIM#1, 3. A sub-section is "
        "named likewise among the sub-sections of its chunk (the closing terminator is \"Dummy\"): COMM, 0.";
    // Every command gets the required positional FILE, and its help ends with the shared
    // conventions after its own details.
    auto add = [&](const std::string& name, const std::string& summary, const std::string& details) {
        CLI::App* command = app.add_subcommand(name, summary);
        command->footer(details + "\n\n" + conventions);
        command->add_option("FILE", args.File, "The flash file to open")->required()->type_name("");
        return command;
    };
    // --chunk is required and --sub is optional. An empty Sub names the chunk itself.
    auto addNode = [&](CLI::App* command) {
        command->add_option("--chunk", args.Chunk, "The chunk, by name[#N] or index")->type_name("NAME|INDEX")->required();
        command->add_option("--sub", args.Sub, "A sub-section of the chunk, by name[#N] or index")->type_name("NAME|INDEX");
    };

    auto* verify = add(
        "verify", "Report every integrity problem of a file",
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
    // Verify and find both bind args.Json; only the chosen command reads it.
    verify->add_flag("--json", args.Json,
                     "Print one JSON object instead: ok, and problems, each with severity (\"error\" or "
                     "\"warning\"), where, what, expected and found");
    commands[verify] = [](const TArgs&) { return RunVerify(args); };

    auto* exportNode = add(
        "export", "Write a chunk or a sub-section to a .bin file",
        "Writes the bytes of a chunk or of a sub-section to PATH exactly; no extension is added. A chunk is "
        "written whole, header and checksum word included, as Save would write it; a sub-section as its data "
        "bytes, without its 12-byte header and fill. Prints the path written.\n" + nodes);
    addNode(exportNode);
    // Export's -o is required and is taken as the exact path, with no extension added here.
    exportNode->add_option("-o,--output", args.Output, "The .bin file to write")->type_name("PATH")->required();
    commands[exportNode] = [](const TArgs&) { return RunExport(args); };

    auto* importNode = add(
        "import", "Put a .bin file in place of a chunk or a sub-section and save",
        "Puts the bytes of a .bin file in place of a chunk or of a sub-section. For a chunk the file must be a "
        "whole chunk of the same name: a 20-byte header whose length word is the file's size, sub-sections that "
        "fill it, the closing terminator; its checksum word is set anew. For a sub-section the file's bytes "
        "become its data, zero filled to a multiple of 4; its length word and the chunk's length and checksum "
        "word are set anew. Either needs room for the growth (\"No free space in PPM!\"). An import into the "
        "ANIM chunk drops its resource table, which is read again from the imported bytes. Then saves to OUT as "
        "the window's Save does, \".ppm\" added when OUT has no extension, and prints the path written.\n" +
            nodes);
    addNode(importNode);
    importNode->add_option("--from", args.From, "The .bin file to import")->type_name("PATH")->required();
    // Import's -o goes through SavePath in RunImport, which is also where the not-an-input check
    // is made.
    importNode->add_option("-o,--output", args.Output, "The flash file to write")->type_name("OUT")->required();
    commands[importNode] = [](const TArgs&) { return RunImport(args); };

    auto* find = add(
        "find", "Find bytes or text in the image",
        "Finds every match of the bytes (--hex \"DE AD BE EF\") or of the text (--text, each character up to "
        "U+00FF one byte) in the image, overlapping matches included, and prints one line per match: its image "
        "offset, its file offset (where the byte stands in FILE, through the data records), the chunk and "
        "sub-section that hold it and, inside the ANIM chunk, the resource's row and N/P number (\"table entry\" "
        "when the match starts in the row's table entry); then \"N matches\". Exit status 0 also when nothing "
        "is found.");
    // Neither --hex nor --text is marked as required; RunFind refuses when both or neither are
    // given.
    find->add_option("--hex", args.Hex, "The bytes to find, as pairs of hex digits")->type_name("HEX");
    find->add_option("--text", args.Text, "The text to find")->type_name("STRING");
    find->add_flag("--json", args.Json,
                   "Print one JSON object instead: pattern (hex), matches, each with image_offset, file_offset, chunk, "
                   "chunk_name, sub, sub_name, row, ident and in_table (null where a match has no such place), and "
                   "count");
    commands[find] = [](const TArgs&) { return RunFind(args); };
}

} // namespace tessaro::cli
