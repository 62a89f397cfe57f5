/*
 * Builds a mod package from the differences between two states. DiffFiles pairs resources by
 * number; each changed pair becomes a Replace entry carrying the modded bytes, a Flag entry, or
 * both. Added or removed resources, ident-only changes and kinds that cannot be replaced become
 * text lines in LeftOut. Entries and Files grow in step, one file per entry, and a Flag entry's
 * file is empty. Oversized files or totals throw TFormatError.
 */
#include "core/inspect/mod_create.hpp"

#include <unordered_map>

#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "core/format/crc32.hpp"
#include "core/inspect/diff.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"

namespace tessaro {
namespace {

// A text of the image as the status bar shows it: up to its first zero byte.
std::string Shown(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string ResourceText(uint32_t number, uint32_t occurrence) {
    // Occurrence counts from zero but prints from one: occurrence 0 adds nothing, occurrence 1
    // adds " #2".
    return "resource " + HexText(number, 4) + (occurrence ? " #" + std::to_string(occurrence + 1) : std::string());
}

} // namespace

TModCreateResult BuildModPackage(TState& base, TState& modded, const TModInfo& info) {
    const TDiffReport report = DiffFiles(base, modded);
    if (!report.AnimNoteA.empty()) throw TFormatError("The base file's resources cannot be listed: " + report.AnimNoteA);
    if (!report.AnimNoteB.empty())
        throw TFormatError("The modded file's resources cannot be listed: " + report.AnimNoteB);

    TModCreateResult result;
    TModPackage& package = result.Package;
    package.Title = info.Title;
    package.Author = info.Author;
    package.Description = info.Description;
    package.Base = {.File = FileNameOf(base.LoadedPPM.FileName),
                    .CRC = 0,
                    .Name = Shown(base.LoadedPPM.Name),
                    .Region = Shown(base.LoadedPPM.Region),
                    .ResourceCount = base.Resources.size()};
    // The CRC text is parsed only when it has exactly eight characters; otherwise the base CRC
    // stays 0.
    if (base.LoadedPPM.CRC.size() == 8) package.Base.CRC = static_cast<uint32_t>(std::stoul(base.LoadedPPM.CRC, nullptr, 16));

    // Which of its number each base row is: the k-th.
    std::vector<uint32_t> occurrence(base.Resources.size());
    {
        std::unordered_map<uint32_t, uint32_t> seen;
        // The k-th row with a given number gets k; for example, rows numbered 5, 7, 5 get 0, 0, 1.
        // This tells which of several same-numbered rows an entry means.
        for (size_t r = 0; r < base.Resources.size(); ++r) occurrence[r] = seen[ResourceNumber(base.Resources.Ident(r))]++;
    }
    for (const TResourceDiff& d : report.Resources) {
        if (d.Change == TChange::Added || d.Change == TChange::Removed) {
            // Only one side exists for an added or removed resource, so the row comes from
            // whichever is present.
            const TResourceSide& side = d.A ? *d.A : *d.B;
            result.LeftOut.push_back(ResourceText(d.Number, 0) + " (row " + std::to_string(side.Row) + "): " +
                                     ChangeText(d.Change) + "; a mod changes only resources both files have");
            continue;
        }
        if (d.Change != TChange::Changed) continue;
        const TResourceSide &a = *d.A, &b = *d.B;
        // Throws if the diff reports a base row outside the base table.
        const uint32_t k = occurrence.at(a.Row);
        TModEntry entry{.Number = d.Number, .Occurrence = k, .Ident = a.Ident};
        if (d.BytesChanged) {
            const std::string ext(KindExtension(b.Kind));
            // Equal size and CRC means the bytes are taken as unchanged, so the difference lies in
            // the ident alone.
            if (a.Size == b.Size && a.CRC == b.CRC) {
                result.LeftOut.push_back(ResourceText(d.Number, k) + ": only its ident differs; a mod keeps idents");
            } else if (ReplacementKind("x." + ext) < 0) {
                result.LeftOut.push_back(ResourceText(d.Number, k) + ": a " + ext + " resource cannot be replaced");
            } else {
                const TByteView bytes = modded.Resources.BytesOf(b.Row);
                if (bytes.size() > MaxModFileBytes)
                    throw TFormatError(ResourceText(d.Number, k) + " is larger than a mod package's file may be");
                // A copy is used so that entry stays untouched for the flag case below. A resource
                // whose bytes and flag both differ gives two entries.
                TModEntry replace = entry;
                replace.Change = TModChange::Replace;
                replace.Ext = ext;
                replace.File = ModFileName(d.Number, k, ext);
                replace.Size = static_cast<uint32_t>(bytes.size());
                replace.CRC = CRC32(bytes);
                replace.BaseCRC = a.CRC;
                package.Entries.push_back(std::move(replace));
                package.Files.emplace_back(bytes.begin(), bytes.end());
            }
        }
        if (d.FlagChanged) {
            entry.Change = TModChange::Flag;
            entry.BaseFlag = a.DataFlag;
            entry.Flag = b.DataFlag;
            package.Entries.push_back(std::move(entry));
            package.Files.emplace_back();
        }
    }
    // The total is checked only after every entry is built, so an oversized package is thrown away
    // whole.
    uint64_t total = 0;
    for (const TBytes& file : package.Files) total += file.size();
    if (total > MaxModTotalBytes)
        throw TFormatError("The changed resources add up to more than a mod package may hold (" +
                           std::to_string(MaxModTotalBytes) + " bytes)");
    return result;
}

} // namespace tessaro
