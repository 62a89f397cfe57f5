/*
 * Prints what a flash file holds, either as plain lines or as one JSON object, and registers the
 * info and tree subcommands. Info reads the file through Survey with a progress line, then prints
 * the status-bar texts and one tab-separated row per chunk, or the same facts and each chunk's
 * sub-sections as JSON. Tree opens the image through a session and prints each chunk node with its
 * sub-section nodes beneath it. Both commands count only the chunks that the header declares and
 * that were also parsed.
 */
#include "cli/show_commands.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include "cli/output.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"

namespace tessaro::cli {
namespace {

using TJson = nlohmann::ordered_json;

int RunInfo(const TArgs& args) {
    // Only shown: the file is read once as a stream, its image never held.
    TState state;
    {
        TOutcome outcome;
        {
            // The progress line exists only inside these braces, so it is destroyed before the
            // outcome is checked and before anything is printed.
            TProgressLine line("Reading " + FileNameOf(args.File), LargeFile);
            outcome = Survey(state, args.File, {.Reading = {}, .HeaderRead = {}, .Progress = line.PercentSink()});
        }
        if (outcome != TOutcome::Done) return PrintRefusal(outcome);
    }
    const TPPM& ppm = state.LoadedPPM;
    // The header's count is capped by the parsed chunks. For example, a header that declares 5
    // chunks when 3 were parsed gives 3 rows.
    const size_t chunkCount = std::min<size_t>(ppm.ChunkCount, state.Chunks.size());

    if (!args.Json) {
        // Element 0 is printed as it is. Elements 1 to 4 go through PanelText.
        const std::array<std::string, 5> panels = StatusTexts(state);
        std::cout << panels[0] << '\n'; // a file name, not image bytes
        for (size_t i = 1; i < panels.size(); ++i)
            std::cout << PanelText(panels[i]) << '\n';
        for (size_t k = 0; k < chunkCount; ++k) {
            const TChnk& c = state.Chunks[k];
            const TSectionEntry& entry = state.SectionTable.at(k);
            std::cout << k << '\t' << Latin1ToUtf8(c.Name) << '\t' << Latin1ToUtf8(c.TypeText) << '\t' << c.Length
                      << '\t' << entry.Length << '\t' << HexText(c.Checksum, 8) << '\t' << entry.SubCount << '\n';
        }
        return 0;
    }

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
    json["name"] = Latin1ToUtf8(ppm.Name);
    json["region"] = Latin1ToUtf8(ppm.Region);
    json["free_bytes"] = ppm.FreeBytes;
    TJson chunks = TJson::array();
    for (size_t k = 0; k < chunkCount; ++k) {
        const TChnk& c = state.Chunks[k];
        TJson subs = TJson::array();
        // A sub-section belongs to chunk k when its Section field equals k. Each chunk scans the
        // whole list, so the sub-sections keep their file order.
        for (size_t s = 0; s < state.SubSections.size(); ++s) {
            const TSubSections& sub = state.SubSections[s];
            if (static_cast<size_t>(sub.Section) != k) continue;
            subs.push_back(
                {{"name", Latin1ToUtf8(SubSectionNodeText(state, s))}, {"head", sub.Head}, {"length", sub.Length}});
        }
        chunks.push_back({{"index", c.Index},
                          {"name", Latin1ToUtf8(c.Name)},
                          {"type", Latin1ToUtf8(c.TypeText)},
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
    // Here the chunk count is capped by the section table rather than by the Chunks list.
    const size_t chunkCount = std::min<size_t>(state.LoadedPPM.ChunkCount, state.SectionTable.size());
    for (size_t k = 0; k < chunkCount; ++k) {
        std::cout << "  " << Latin1ToUtf8(ChunkNodeText(state, k)) << '\n';
        for (size_t s = 0; s < state.SubSections.size(); ++s)
            if (static_cast<size_t>(state.SubSections[s].Section) == k)
                std::cout << "    " << Latin1ToUtf8(SubSectionNodeText(state, s)) << '\n';
    }
    return 0;
}

} // namespace

// Each run function is stored in commands under the subcommand's pointer, so the dispatcher can
// find it from whichever subcommand CLI11 parsed.
void AddShowCommands(CLI::App& app, TCommandRuns& commands, TArgs& args) {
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
}

} // namespace tessaro::cli
