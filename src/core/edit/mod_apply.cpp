#include "core/edit/mod_apply.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/edit/edit.hpp"
#include "core/edit/workbench.hpp"
#include "core/format/crc32.hpp"
#include "core/format/image.hpp"
#include "core/io/errors.hpp"

namespace tessaro {
namespace {

// The rows of each resource number, in table order: the k-th of a number is rowsOf[number][k].
std::unordered_map<uint32_t, std::vector<size_t>> RowsByNumber(const TResourceTable& table) {
    std::unordered_map<uint32_t, std::vector<size_t>> rows;
    rows.reserve(table.size());
    for (size_t r = 0; r < table.size(); ++r) rows[ResourceNumber(table.Ident(r))].push_back(r);
    return rows;
}

// Whether row holds the entry's change already: the replacement's bytes as a replacement stores them (zero fill to
// a multiple of 4), or the flag.
bool HoldsChange(const TResourceTable& table, size_t row, const TModEntry& e, const TBytes& file) {
    if (e.Change == TModChange::Flag) return table.DataFlag(row) == e.Flag;
    const TByteView now = table.BytesOf(row);
    return now.size() == ((file.size() + 3) & ~size_t{3}) && std::equal(file.begin(), file.end(), now.begin()) &&
           std::all_of(now.begin() + static_cast<ptrdiff_t>(file.size()), now.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

const char* ModStatusText(TModEntryStatus status) {
    switch (status) {
    case TModEntryStatus::Applied: return "applied";
    case TModEntryStatus::Differs: return "differs";
    case TModEntryStatus::NotFound: return "not found";
    case TModEntryStatus::Present: return "already applied";
    case TModEntryStatus::Refused: return "refused";
    }
    return "";
}

size_t TModApplyResult::Count(TModEntryStatus status) const {
    return static_cast<size_t>(
        std::count_if(Entries.begin(), Entries.end(), [status](const TModEntryReport& e) { return e.Status == status; }));
}

TModApplyResult ApplyModPackage(TState& state, const TModPackage& package, const TModApplyOptions& options,
                                const TProgress& progress) {
    TModApplyResult result;
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0) {
        result.Outcome = TOutcome::AnimNotFound;
        return result;
    }
    if (state.AnimChunk != chunk) {
        result.Outcome = TOutcome::RowOutOfRange;
        return result;
    }
    result.Room = RoomLeft(state);
    const auto rowsOf = RowsByNumber(state.Resources);
    result.Entries.resize(package.Entries.size());

    // Every entry is checked against the state as those before it leave it, and the room once for the whole
    // mod, as the save of all of it needs: an entry that grows the chunk may come before one that makes room.
    // The state changes only once all have passed, in one pass over the table.
    TReplaceBatch batch(state, TRoomTest::Whole);
    std::vector<std::pair<size_t, uint32_t>> flags; // (row, value)
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        TModEntryReport& report = result.Entries[i];
        const auto rows = rowsOf.find(e.Number);
        if (rows == rowsOf.end() || e.Occurrence >= rows->second.size()) {
            report.Status = TModEntryStatus::NotFound;
            report.Note = rows == rowsOf.end() ? "no resource has this number"
                                               : "only " + std::to_string(rows->second.size()) + " resources have this number";
            continue;
        }
        const size_t row = rows->second[e.Occurrence];
        report.Row = row;
        static const TBytes noFile;
        if (HoldsChange(state.Resources, row, e, e.Change == TModChange::Replace ? package.Files.at(i) : noFile)) {
            // Applied twice, or to the modded file itself: nothing would change.
            report.Status = TModEntryStatus::Present;
            continue;
        }
        if (e.Change == TModChange::Replace) {
            if (const uint32_t crc = CRC32(state.Resources.BytesOf(row)); crc != e.BaseCRC) {
                report.Status = TModEntryStatus::Differs;
                report.Note = "its bytes differ from the base's (CRC-32 " + HexText(crc, 8) + ", the base's " +
                              HexText(e.BaseCRC, 8) + ")";
            }
        } else if (const uint32_t flag = state.Resources.DataFlag(row); flag != e.BaseFlag) {
            report.Status = TModEntryStatus::Differs;
            report.Note = "its data flag is " + HexText(flag, 8) + ", the base's " + HexText(e.BaseFlag, 8);
        }
        if (report.Status == TModEntryStatus::Differs && options.Strict) {
            report.Status = TModEntryStatus::Refused;
            report.Note += " (strict)";
            continue;
        }
        if (e.Change == TModChange::Flag) {
            flags.emplace_back(row, e.Flag);
            continue;
        }
        try {
            const TReplaceResult replaced = batch.Add(row, package.Files.at(i), e.File, options.Replace);
            if (replaced.Outcome == TOutcome::Done) {
                report.Jfif = replaced.Jfif;
            } else {
                report.Status = TModEntryStatus::Refused;
                report.Note = replaced.Outcome == TOutcome::BadFile ? "a " + e.Ext + " file cannot replace a resource"
                                                                    : OutcomeText(replaced.Outcome);
            }
        } catch (const TFailure& failure) {
            report.Status = TModEntryStatus::Refused;
            report.Note = failure.what();
        }
        if (progress) progress(i + 1, package.Entries.size());
    }
    if (batch.size() > 0) {
        result.Growth = batch.Growth();
        result.Fits = batch.Fits();
    } else if (!flags.empty()) {
        // A flag alone makes the chunk grow only when it is first rebuilt (a chunk not stored in the rebuilt
        // form); with any replacement that growth is in the batch's already.
        const uint64_t rebuilt = RebuiltAnimLength(state);
        result.Growth = static_cast<int64_t>(rebuilt) - static_cast<int64_t>(state.Chunks[static_cast<size_t>(chunk)].Length);
        result.Fits = rebuilt <= UINT32_MAX && (result.Growth <= 0 || result.Growth <= result.Room);
    }
    if (result.Refused() || options.DryRun) return result;
    if (batch.size() == 0 && flags.empty()) return result;
    batch.Commit();
    for (const auto& [row, value] : flags)
        if (const TOutcome outcome = SetDataFlag(state, row, value); outcome != TOutcome::Done)
            throw TFailure("A flag of the mod could not be set after its check: " + OutcomeText(outcome));
    result.Changed = true;
    return result;
}

} // namespace tessaro
