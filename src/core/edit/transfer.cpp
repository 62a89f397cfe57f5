#include "core/edit/transfer.hpp"

#include <algorithm>

#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/io/files.hpp"
#include "core/format/image.hpp"
#include "core/io/errors.hpp"

namespace tessaro {
namespace {

constexpr uint64_t ChunkHeaderSize = 20;
constexpr uint64_t SubHeaderSize = 12;

uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

TTransferResult Refused(TTransferOutcome outcome, std::string detail = {}) { return {outcome, std::move(detail), 0}; }

// The dummy chunk keeps the checksum word images store for it (0): no reader checks it.
bool IsDummy(TByteView chunk) {
    static constexpr std::string_view Type = "DUMFILE";
    return chunk.size() >= ChunkHeaderSize && std::equal(Type.begin(), Type.end(), chunk.begin() + 12);
}

// Growth of the chunk to newLength; fits when it shrinks or the flash area has room for it.
bool Fits(const TState& state, size_t chunk, uint64_t newLength, int64_t& growth) {
    growth = static_cast<int64_t>(newLength) - static_cast<int64_t>(state.Chunks[chunk].Length);
    return newLength <= UINT32_MAX && (growth <= 0 || growth <= RoomLeft(state));
}

// The sub-section count of the tree once chunk `chunk` holds `places`.
uint64_t TreeCountWith(const TState& state, size_t chunk, size_t places) {
    const auto old = std::count_if(state.SubSections.begin(), state.SubSections.end(),
                                   [&](const TSubSections& s) { return static_cast<size_t>(s.Section) == chunk; });
    return state.SubSections.size() - static_cast<size_t>(old) + places;
}

// What an import leaves behind, whatever was imported: the new bytes, the room, the tree, D9's dropped table.
void Commit(TState& state, size_t chunk, TBytes bytes) {
    if (!IsDummy(bytes)) WriteLE32(bytes, 0, WordSum32(TByteView(bytes).subspan(4)));
    TChnk& c = state.Chunks[chunk];
    c.Checksum = ReadLE32(bytes, 0);
    c.Length = static_cast<uint32_t>(bytes.size());
    c.Data = std::move(bytes);
    c.Modified = false;
    if (state.AnimChunk == static_cast<int>(chunk)) {
        state.Resources.clear();
        state.ResourceCount = 0;
        state.AnimChunk = -1;
    }
    state.LoadedPPM.FreeBytes = FreeBytes(state);
    RefreshSections(state, chunk);
}

TTransferResult ImportChunkBin(TState& state, size_t chunk, const std::string& path) {
    const std::string name = ChunkNameText(state, chunk);
    TTransferResult result;
    // The size first: a file far too large is refused without being read.
    const uint64_t size = FileSizeOf(path);
    if (size == 0) return Refused(TTransferOutcome::EmptyBin);
    if (!Fits(state, chunk, size, result.Growth)) return {TTransferOutcome::NoFreeSpace, {}, result.Growth};
    TBytes bytes = ReadWholeFile(path);
    if (bytes.empty()) return Refused(TTransferOutcome::EmptyBin);
    if (std::string problem = ChunkBinProblem(bytes, name); !problem.empty()) {
        if (problem.starts_with("its name")) {
            std::string found = BytesToText(TByteView(bytes).subspan(8, 4), 4, true);
            return Refused(TTransferOutcome::WrongName, found == "____" ? "Dummy" : found);
        }
        return Refused(TTransferOutcome::NotAChunk, problem);
    }
    // Tested again on what was read: the file may have changed since its size was taken.
    if (!Fits(state, chunk, bytes.size(), result.Growth)) return {TTransferOutcome::NoFreeSpace, {}, result.Growth};
    const size_t places = SubSectionPlaces(bytes).size();
    if (TreeCountWith(state, chunk, places) > MaxSubSections)
        return Refused(TTransferOutcome::NotAChunk, "the image would hold more than 65535 sub-sections");
    Commit(state, chunk, std::move(bytes));
    return result;
}

// The sub-section `sub` (with those before it) stands in `folded` as it stands in `stored`: the same head, name
// and, after COMM (whose length follows the table), the same length. Nodes are addressed by the stored bytes.
bool SamePlaces(const std::vector<TSubPlace>& stored, const std::vector<TSubPlace>& folded, size_t sub) {
    if (sub >= stored.size() || sub >= folded.size()) return false;
    for (size_t i = 0; i <= sub; ++i) {
        const TSubPlace& a = stored[i];
        const TSubPlace& b = folded[i];
        if (a.Terminator != b.Terminator || a.Head != b.Head || a.Name != b.Name) return false;
        if (i > 0 && a.StoredLength != b.StoredLength) return false;
    }
    return true;
}

TTransferResult ImportSubBin(TState& state, const TNodeAddress& node, const std::string& path) {
    // Nodes are addressed as the tree shows them: by the bytes the chunk holds.
    const std::vector<TSubPlace> stored = SubSectionPlaces(state.Chunks[node.Chunk].Data);
    if (*node.Sub >= stored.size()) return Refused(TTransferOutcome::UnknownNode);
    if (stored[*node.Sub].Terminator)
        return Refused(TTransferOutcome::UnknownNode, "the closing terminator holds no data of its own");

    // A resource table with edits not yet saved is folded into the chunk first, as Save would write it: the
    // import changes those bytes, and the table read again from them still holds the edits.
    TBytes folded;
    const bool fold = state.AnimChunk == static_cast<int>(node.Chunk) && state.Chunks[node.Chunk].Modified;
    if (fold) {
        try {
            folded = RebuiltAnimChunk(state, static_cast<int>(node.Chunk));
        } catch (const TFormatError& failure) {
            return Refused(TTransferOutcome::PendingEdits, failure.what());
        }
        // The room is counted from the length shown; a rebuild of another length would count it wrong.
        if (folded.size() != state.Chunks[node.Chunk].Length)
            return Refused(TTransferOutcome::PendingEdits, "the rebuilt chunk's length is not the one shown");
    }
    const TByteView chunk = fold ? TByteView(folded) : TByteView(state.Chunks[node.Chunk].Data);
    const std::vector<TSubPlace> places = fold ? SubSectionPlaces(chunk) : stored;
    if (!SamePlaces(stored, places, *node.Sub))
        return Refused(TTransferOutcome::PendingEdits, "the sub-section would not stay where it is");
    const TSubPlace place = places[*node.Sub];

    TTransferResult result;
    auto newLength = [&](uint64_t dataSize) {
        return chunk.size() - place.Occupied() + RoundUp4(SubHeaderSize + dataSize);
    };
    const uint64_t size = FileSizeOf(path);
    if (size > UINT32_MAX - SubHeaderSize) return Refused(TTransferOutcome::TooLong);
    if (!Fits(state, node.Chunk, newLength(size), result.Growth))
        return {TTransferOutcome::NoFreeSpace, {}, result.Growth};
    const TBytes data = ReadWholeFile(path);
    if (data.size() > UINT32_MAX - SubHeaderSize) return Refused(TTransferOutcome::TooLong);
    if (!Fits(state, node.Chunk, newLength(data.size()), result.Growth))
        return {TTransferOutcome::NoFreeSpace, {}, result.Growth};

    TBytes bytes;
    bytes.reserve(newLength(data.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(place.Offset));
    AppendLE32(bytes, place.Head);
    AppendLE32(bytes, static_cast<uint32_t>(SubHeaderSize + data.size()));
    bytes.insert(bytes.end(), place.Name.begin(), place.Name.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.resize(RoundUp4(bytes.size()), 0);
    const TByteView rest = chunk.subspan(place.Offset + place.Occupied());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    // The chunk's length word counts what it now holds; the dummy chunk's stored word stays as images keep it.
    if (!IsDummy(bytes)) WriteLE32(bytes, 4, static_cast<uint32_t>(bytes.size()));
    Commit(state, node.Chunk, std::move(bytes));
    return result;
}

} // namespace

void RefreshSections(TState& state, size_t chunk) {
    const TByteView bytes = state.Chunks[chunk].Data;
    const std::vector<TSubPlace> places = SubSectionPlaces(bytes);
    if (chunk < state.SectionTable.size()) {
        TSectionEntry& entry = state.SectionTable[chunk];
        // A chunk shorter than its header (an ANIM .bin takes any bytes) keeps the header fields it had.
        if (bytes.size() >= ChunkHeaderSize) {
            entry.Checksum = ReadLE32(bytes, 0);
            entry.Length = ReadLE32(bytes, 4);
            std::copy(bytes.begin() + 8, bytes.begin() + 12, entry.Name.begin());
            std::copy(bytes.begin() + 12, bytes.begin() + 20, entry.TypeText.begin());
        }
        entry.SubCount = static_cast<int32_t>(places.size());
    }
    const uint64_t start = ChunkImageOffset(state, chunk);
    std::vector<TSubSections> fresh;
    for (const TSubPlace& p : places) {
        TSubSections sub;
        sub.Section = static_cast<int32_t>(chunk);
        sub.Head = p.Head;
        sub.Length = static_cast<uint32_t>(p.DataLength());
        sub.Name = p.Name;
        sub.DataOffset = start + p.DataOffset(); // where the data lie in the image as it now stands
        fresh.push_back(sub);
    }
    auto& subs = state.SubSections;
    const auto first = std::find_if(subs.begin(), subs.end(),
                                    [&](const TSubSections& s) { return static_cast<size_t>(s.Section) >= chunk; });
    const auto last = std::find_if(first, subs.end(),
                                   [&](const TSubSections& s) { return static_cast<size_t>(s.Section) > chunk; });
    subs.insert(subs.erase(first, last), fresh.begin(), fresh.end());
    state.LoadedPPM.SubSectionCount = static_cast<uint16_t>(subs.size());
}

std::string TransferText(const TTransferResult& result) {
    switch (result.Outcome) {
    case TTransferOutcome::Done: return {};
    case TTransferOutcome::UnknownNode:
        return result.Detail.empty() ? "No such chunk or sub-section" : "Cannot import: " + result.Detail;
    case TTransferOutcome::EmptyBin: return OutcomeText(TOutcome::EmptyBin);
    case TTransferOutcome::NotAChunk: return "The .bin file is not a whole chunk: " + result.Detail;
    case TTransferOutcome::WrongName: return "The .bin file holds the chunk " + result.Detail + ", not this one";
    case TTransferOutcome::NoFreeSpace: return OutcomeText(TOutcome::NoFreeSpace);
    case TTransferOutcome::TooLong: return "The .bin file is too large for a sub-section";
    case TTransferOutcome::PendingEdits:
        return "The resource table's unsaved edits cannot be written into the chunk before the import (" +
               result.Detail + "); nothing was changed";
    }
    return {};
}

TBytes ExportedNodeBytes(const TState& state, const TNodeAddress& node) {
    if (node.Chunk >= ChunkCountOf(state)) return {};
    const TChnk& c = state.Chunks[node.Chunk];
    // As Save would write it: a chunk whose table holds edits is rebuilt first.
    const bool rebuilt = c.Modified && state.AnimChunk == static_cast<int>(node.Chunk);
    TBytes whole = rebuilt ? RebuiltAnimChunk(state, static_cast<int>(node.Chunk)) : TBytes();
    const TByteView chunk = rebuilt ? TByteView(whole) : TByteView(c.Data);
    if (!node.Sub) return rebuilt ? whole : TBytes(chunk.begin(), chunk.end());
    const std::vector<TSubPlace> places = SubSectionPlaces(chunk);
    if (*node.Sub >= places.size()) return {};
    const TByteView data = chunk.subspan(places[*node.Sub].DataOffset(), places[*node.Sub].DataLength());
    return TBytes(data.begin(), data.end());
}

TTransferResult ExportNode(const TState& state, const TNodeAddress& node, const std::string& path) {
    if (!NodeBytes(state, node).Found) return Refused(TTransferOutcome::UnknownNode);
    RequireNotAnInput(path, {state.LoadedPPM.FileName});
    WriteFileAtomic(path, ExportedNodeBytes(state, node));
    return {};
}

std::string ChunkBinProblem(TByteView bin, std::string_view name) {
    if (bin.size() < ChunkHeaderSize) return "it is shorter than a chunk header (20 bytes)";
    std::string found = BytesToText(bin.subspan(8, 4), 4, true);
    if (found == "____") found = "Dummy";
    if (found != name) return "its name is " + found + ", not " + std::string(name);
    const uint32_t length = ReadLE32(bin, 4);
    // The dummy chunk stands for the rest of the image: its bytes may run on past its length word.
    const bool dummy = IsDummy(bin);
    if (dummy ? length > bin.size() : length != bin.size())
        return "its length word is " + std::to_string(length) + " but it holds " + std::to_string(bin.size()) +
               " bytes";
    if (length % 4 != 0) return "its length " + std::to_string(length) + " is not a multiple of 4";
    const std::vector<TSubPlace> places = SubSectionPlaces(bin);
    uint64_t end = ChunkHeaderSize;
    for (const TSubPlace& p : places) end = p.Offset + p.Occupied();
    if (places.empty() || !places.back().Terminator) {
        if (end < length)
            return "the sub-section at chunk offset " + std::to_string(end) + " does not fit the chunk";
        return "its sub-sections are not closed by the terminator";
    }
    return {};
}

bool ImportReplacesPendingEdits(const TState& state, const TNodeAddress& node) {
    return !node.Sub && HasPendingTableEdits(state) && state.AnimChunk == static_cast<int>(node.Chunk);
}

TTransferResult ImportNode(TState& state, const TNodeAddress& node, const std::string& path) {
    if (node.Chunk >= ChunkCountOf(state)) return Refused(TTransferOutcome::UnknownNode);
    if (node.Sub) return ImportSubBin(state, node, path);
    return ImportChunkBin(state, node.Chunk, path);
}

} // namespace tessaro
