/*
 * Addresses the section tree's nodes, which are chunks and their sub-sections, and finds where
 * their bytes lie in the image. The nameable chunks are the first ChunkCountOf entries of
 * state.Chunks. SubSectionPlaces walks a chunk's sub-section headers. ChunkNameText and
 * SubNameText give the name lists that Pick reads for ResolveNode and SpecOf writes for NodeSpec,
 * so each spec NodeSpec writes resolves back to its node. Image offsets count from the
 * non-negative TextOffset prefix plus the sizes of the chunks before. The rest builds the "where"
 * texts that verify prints.
 */
#include "core/format/nodes.hpp"

#include <algorithm>
#include <charconv>


namespace tessaro {
namespace {

// The sub-section walk starts after this header; the chunk's length word is read at offset 4
// within it.
constexpr uint64_t ChunkHeaderSize = 20;
// A head word, the length word at +4 and the four name bytes at +8, matching
// TSubPlace::DataOffset.
constexpr uint64_t SubHeaderSize = 12;

// A decimal number of at most 18 digits, nothing else.
std::optional<uint64_t> Number(std::string_view text) {
    // Eighteen digits stay below 10^18, under the uint64_t maximum, so from_chars cannot overflow
    // and its result needs no check.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "NAME#N" -> NAME and N; "NAME" -> NAME and 0. Nothing when N is not a number.
std::optional<std::pair<std::string_view, uint64_t>> NameAndOccurrence(std::string_view text) {
    // rfind takes the last '#': "A#B#2" gives name "A#B", occurrence 2, while "A#x" gives nothing.
    const size_t hash = text.rfind('#');
    if (hash == std::string_view::npos) return std::make_pair(text, uint64_t{0});
    const auto n = Number(text.substr(hash + 1));
    if (!n) return std::nullopt;
    return std::make_pair(text.substr(0, hash), *n);
}

// Index `text` names among `names`: a plain number is an index, anything else a name and occurrence.
std::optional<size_t> Pick(const std::vector<std::string>& names, std::string_view text) {
    // A text of digits is always an index and never a name, which is why SpecOf writes digit-only
    // names as indexes.
    if (const auto index = Number(text)) {
        if (*index < names.size()) return static_cast<size_t>(*index);
        return std::nullopt;
    }
    const auto parsed = NameAndOccurrence(text);
    if (!parsed || parsed->first.empty()) return std::nullopt;
    uint64_t seen = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == parsed->first && seen++ == parsed->second) return i;
    return std::nullopt;
}

// One text per nameable chunk in index order, so a position in this list is the chunk index Pick
// returns.
std::vector<std::string> ChunkNames(const TState& state) {
    std::vector<std::string> names;
    for (size_t k = 0; k < ChunkCountOf(state); ++k) names.push_back(ChunkNameText(state, k));
    return names;
}

std::vector<std::string> SubNames(const std::vector<TSubPlace>& places) {
    std::vector<std::string> names;
    for (const TSubPlace& p : places) names.push_back(SubNameText(p));
    return names;
}

// The bytes the chunk holds as they stand: a pending Length of table edits never cuts them.
TByteView ChunkBytes(const TChnk& chunk) { return chunk.Data; }

std::string SpecOf(const std::vector<std::string>& names, size_t index) {
    const std::string& name = names.at(index);
    // A name that reads as a number, or holds the occurrence mark, is named by its index instead.
    if (name.empty() || Number(name) || name.find('#') != std::string::npos) return std::to_string(index);
    // Counts equal names before `index`: names {ANIM, DATA, ANIM} at index 2 give "ANIM#1".
    const auto occurrence = std::count(names.begin(), names.begin() + static_cast<ptrdiff_t>(index), name);
    return name + "#" + std::to_string(occurrence);
}

} // namespace

size_t ChunkCountOf(const TState& state) {
    // The smaller of the loaded header's count and the chunks held, so indexing Chunks below this
    // never goes out of range.
    return std::min<size_t>(state.LoadedPPM.ChunkCount, state.Chunks.size());
}

std::vector<TSubPlace> SubSectionPlaces(TByteView chunk) {
    std::vector<TSubPlace> places;
    if (chunk.size() < ChunkHeaderSize) return places;
    // Clamped to the bytes present, so a length word larger than the chunk cannot lead reads past
    // its end.
    const uint64_t length = std::min<uint64_t>(ReadLE32(chunk, 4), chunk.size());
    uint64_t used = ChunkHeaderSize;
    while (used < length && places.size() < MaxSubSections) {
        // The terminator counts only when its 16 bytes end exactly at the length. It is recorded
        // with StoredLength 16, so DataLength is 4.
        if (used + SectionTerminator.size() == length && SameBytes(chunk.subspan(used), SectionTerminator, 16)) {
            TSubPlace end;
            end.Offset = used;
            end.StoredLength = 16;
            end.Terminator = true;
            places.push_back(end);
            break;
        }
        if (!InBounds(length, used, SubHeaderSize)) break;
        TSubPlace place;
        place.Offset = used;
        place.Head = ReadLE32(chunk, used);
        place.StoredLength = ReadLE32(chunk, used + 4);
        const TByteView name = chunk.subspan(used + 8, 4);
        std::copy(name.begin(), name.end(), place.Name.begin());
        // Stops before a length shorter than its own header, whose DataLength would wrap, and
        // before data that runs past the length.
        if (place.StoredLength < SubHeaderSize || place.DataLength() > length - place.DataOffset()) break;
        places.push_back(place);
        // Advances by the length rounded up to 4: a stored length of 13 occupies 16 bytes.
        used += place.Occupied();
    }
    return places;
}

std::string ChunkWalkProblem(TByteView chunk) {
    if (chunk.size() < ChunkHeaderSize) return "it is shorter than a chunk header (20 bytes)";
    // Unlike SubSectionPlaces, the length word is not clamped here; any difference from the size
    // is reported.
    const uint64_t length = ReadLE32(chunk, 4);
    if (length != chunk.size())
        return "its length word is " + std::to_string(length) + " but the chunk holds " +
               std::to_string(chunk.size()) + " bytes";
    if (length % 4 != 0) return "its length " + std::to_string(length) + " is not a multiple of 4";
    for (uint64_t used = ChunkHeaderSize; used < length;) {
        const std::string where = "the sub-section at chunk offset " + std::to_string(used);
        if (!InBounds(length, used, SubHeaderSize)) return where + " does not fit the chunk";
        const uint64_t stored = ReadLE32(chunk, used + 4);
        if (stored < SubHeaderSize) return where + " has length " + std::to_string(stored) + ", shorter than its header";
        if (stored > length - used)
            return where + " has length " + std::to_string(stored) + ", past the end of the chunk";
        // The same rounding as TSubPlace::Occupied, so this check steps exactly as the tolerant
        // walk does.
        used += (stored + 3) & ~uint64_t{3};
    }
    return {};
}

std::vector<TSubPlace> SubSectionPlaces(const TState& state, size_t chunk) {
    if (chunk >= ChunkCountOf(state)) return {};
    return SubSectionPlaces(ChunkBytes(state.Chunks[chunk]));
}

std::string ChunkNameText(const TState& state, size_t chunk) {
    // A chunk with a section-table entry takes its name from there. Otherwise header bytes 8 to 11
    // are read, and a chunk under 12 bytes counts as blank.
    if (chunk < state.SectionTable.size()) return ChunkNodeText(state, chunk);
    const TByteView data = state.Chunks.at(chunk).Data;
    const std::string text = data.size() >= 12 ? BytesToText(data.subspan(8, 4), 4, true) : "____";
    return text == "____" ? "Dummy" : text;
}

std::string SubNameText(const TSubPlace& place) {
    const std::string text = BytesToText(place.Name, 4, false);
    // A blank name with 4 data bytes has the terminator's shape (stored length 16).
    return text == "____" && place.DataLength() == 4 ? "Dummy" : text;
}

uint64_t ChunkImageOffset(const TState& state, size_t chunk) {
    // A negative TextOffset counts as no prefix.
    uint64_t offset = static_cast<uint64_t>(std::max(state.LoadedPPM.TextOffset, 0));
    // Bounded by Chunks.size() rather than ChunkCountOf, so an index past the nameable chunks
    // still gets the end of the held bytes.
    for (size_t k = 0; k < chunk && k < state.Chunks.size(); ++k) offset += TByteView(state.Chunks[k].Data).size();
    return offset;
}

TNodeBytes NodeBytes(const TState& state, const TNodeAddress& node) {
    TNodeBytes result;
    if (node.Chunk >= ChunkCountOf(state)) return result;
    const TByteView chunk = ChunkBytes(state.Chunks[node.Chunk]);
    const uint64_t start = ChunkImageOffset(state, node.Chunk);
    // A chunk node covers its header as well as its sub-sections.
    if (!node.Sub) return {true, start, chunk};
    const std::vector<TSubPlace> places = SubSectionPlaces(chunk);
    if (*node.Sub >= places.size()) return result;
    const TSubPlace& place = places[*node.Sub];
    // Only the data: the 12 header bytes are skipped, both in the offset and in the bytes.
    return {true, start + place.DataOffset(), chunk.subspan(place.DataOffset(), place.DataLength())};
}

std::optional<TNodeAddress> ResolveNode(const TState& state, std::string_view chunkSpec, std::string_view subSpec) {
    const auto chunk = Pick(ChunkNames(state), chunkSpec);
    if (!chunk) return std::nullopt;
    // An empty sub spec addresses the chunk itself and never looks at its sub-sections.
    if (subSpec.empty()) return TNodeAddress{*chunk, std::nullopt};
    const auto sub = Pick(SubNames(SubSectionPlaces(state, *chunk)), subSpec);
    if (!sub) return std::nullopt;
    return TNodeAddress{*chunk, *sub};
}

std::string NodeSpec(const TState& state, const TNodeAddress& node) {
    std::string text = SpecOf(ChunkNames(state), node.Chunk);
    // The sub-section part follows a "/", indexed within this chunk's own walk.
    if (node.Sub) text += "/" + SpecOf(SubNames(SubSectionPlaces(state, node.Chunk)), *node.Sub);
    return text;
}

std::optional<TNodeAddress> NodeAtImageOffset(const TState& state, uint64_t offset) {
    uint64_t start = static_cast<uint64_t>(std::max(state.LoadedPPM.TextOffset, 0));
    for (size_t k = 0; k < ChunkCountOf(state); ++k) {
        const uint64_t size = TByteView(state.Chunks[k].Data).size();
        // Written as a difference so start + size cannot overflow.
        if (offset >= start && offset - start < size) {
            const uint64_t in = offset - start;
            const std::vector<TSubPlace> places = SubSectionPlaces(state, k);
            for (size_t s = 0; s < places.size(); ++s)
                if (in >= places[s].Offset && in - places[s].Offset < places[s].Occupied()) return TNodeAddress{k, s};
            return TNodeAddress{k, std::nullopt};
        }
        start += size;
    }
    // The offset lies in the prefix or past the last nameable chunk.
    return std::nullopt;
}

std::string ChunkWhereText(size_t chunk, std::string_view name) {
    return "chunk " + std::to_string(chunk) + " " + std::string(name);
}

std::string SubWhereText(size_t sub) { return "sub-section " + std::to_string(sub); }

std::string RowWhereText(size_t row, uint32_t ident) {
    // Only the low 24 bits of the ident are shown.
    return "row " + std::to_string(row) + " (N/P " + HexText(ident & 0xFFFFFF, 4) + ")";
}

std::optional<uint64_t> TProblemPlace::ImageOffset() const {
    // A sub-section's offset is always an image offset. A bare Offset is one only in the image's
    // areas; a file offset yields nothing.
    if (Sub) return SubOffset;
    return InImage() ? Offset : std::nullopt;
}

std::string WhereText(const TProblemPlace& place, std::string_view rowName) {
    std::string text;
    // Joins the parts with ", ", so the first part has no leading separator.
    const auto add = [&text](std::string_view part) { text.append(text.empty() ? "" : ", ").append(part); };
    switch (place.Area) {
    case TProblemPlace::TArea::FlashHeader:
        add("flash header");
        break;
    case TProblemPlace::TArea::Record:
        add("record " + std::to_string(place.Index));
        break;
    case TProblemPlace::TArea::Chunk:
        add(ChunkWhereText(place.Index, place.ChunkName));
        break;
    case TProblemPlace::TArea::File:
    case TProblemPlace::TArea::Image:
        break;
    }
    // A bare offset names its area itself ("file offset 9"); with neither, the area alone is the place.
    if (place.Offset)
        add((place.InImage() ? "image offset " : "file offset ") + std::to_string(*place.Offset));
    else if (text.empty())
        add(place.InImage() ? "image" : "file");
    // The sub-section's image offset comes after its index, after the chunk and its offset.
    if (place.Sub) add(SubWhereText(*place.Sub) + " at image offset " + std::to_string(place.SubOffset));
    // A given rowName replaces the whole row part, index and ident alike.
    if (place.Row) add(rowName.empty() ? RowWhereText(*place.Row, place.Ident) : std::string(rowName));
    if (place.TableEntry) add("table entry " + std::to_string(*place.TableEntry));
    return text;
}

std::string ChunkNodeText(const TState& state, size_t chunk) {
    // at() throws for a chunk without a section-table entry; ChunkNameText checks this before
    // calling here.
    const std::string text = BytesToText(state.SectionTable.at(chunk).Name, 4, true);
    return text == "____" ? "Dummy" : text;
}

std::string SubSectionNodeText(const TState& state, size_t sub) {
    const TSubSections& s = state.SubSections.at(sub);
    const std::string text = BytesToText(s.Name, 4, false);
    // The same terminator rule as SubNameText, using the table's Length in place of the walked
    // data length.
    return text == "____" && s.Length == 4 ? "Dummy" : text;
}

} // namespace tessaro
