#include "core/format/image.hpp"

#include <algorithm>

#include "core/io/buffers.hpp"

namespace tessaro {
namespace {

constexpr int32_t TextSearchEnd = 510;
constexpr std::array<uint8_t, 4> TextTagForward{0x54, 0x45, 0x58, 0x54}; // "TEXT", the tag in reading order
constexpr uint32_t ChunkHeaderSize = 20;
constexpr uint32_t SubHeaderSize = 12;

bool BytesAt(TByteView image, uint64_t pos, TByteView what) {
    return InBounds(image.size(), pos, what.size()) && std::equal(what.begin(), what.end(), image.begin() + pos);
}

// A byte outside 0x20..0x7F reads as a space in chunk names and type texts.
char Printable(uint8_t b) { return b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : ' '; }

std::string ChunkName(TByteView image, uint64_t pos) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[i] = Printable(ReadU8(image, pos + 11 - i));
    return name;
}

std::string ChunkType(TByteView image, uint64_t pos) {
    std::string type(8, ' ');
    for (int i = 0; i < 8; ++i) type[i] = Printable(ReadU8(image, pos + 12 + i));
    return type;
}

std::string Describe(size_t index, const std::string& name, uint64_t pos) {
    return "chunk " + std::to_string(index) + " (" + name + ") at image offset " + std::to_string(pos);
}

} // namespace

TParseOutcome ParsePPM(TState& state) {
    TPPM& ppm = state.LoadedPPM;
    const TSharedBytes& payload = ppm.Payload;
    const TByteView image = payload;
    if (!BytesAt(image, 0, PPMMagic)) return TParseOutcome::BadPPM;

    // First the stored tag "TXET" (first match wins), then "TEXT" (last match wins).
    int32_t textOffset = 0;
    for (int32_t p = 4; p <= TextSearchEnd; ++p)
        if (BytesAt(image, p, TextTag)) {
            textOffset = p - 8;
            break;
        }
    if (textOffset == 0)
        for (int32_t p = 4; p <= TextSearchEnd; ++p)
            if (BytesAt(image, p, TextTagForward)) textOffset = p - 8;
    if (textOffset == 0) {
        ppm.TextOffset = 0;
        return TParseOutcome::TextNotFound;
    }
    if (textOffset < 4)
        throw TFormatError("Bad PPM File: its TEXT chunk would begin at offset " + std::to_string(textOffset) +
                           ", inside the image signature");

    ppm.TextOffset = textOffset;
    const TByteView region = Slice(image, textOffset - 4, 5);
    ppm.Region.assign(region.begin(), region.end());

    ppm.NameEnd = 0;
    const TByteView marker(reinterpret_cast<const uint8_t*>(MakerMarker.data()), MakerMarker.size());
    for (int32_t q = 4; q < textOffset - 4; ++q)
        if (BytesAt(image, q, marker)) {
            ppm.NameEnd = q + static_cast<int32_t>(MakerMarker.size());
            break;
        }
    ppm.Name = ppm.NameEnd >= 5 ? std::string(image.begin() + 4, image.begin() + ppm.NameEnd) : std::string();
    ppm.Prefix.assign(image.begin(), image.begin() + textOffset);
    ppm.Trailer = {};

    std::vector<TChnk> chunks;
    uint64_t pos = static_cast<uint64_t>(textOffset);
    while (pos < image.size()) {
        if (chunks.size() >= MaxChunks)
            throw TFormatError("Bad PPM File: more than " + std::to_string(MaxChunks) + " chunks");
        TChnk chunk;
        chunk.Index = static_cast<uint16_t>(chunks.size());
        chunk.Checksum = ReadLE32(image, pos);
        chunk.Length = ReadLE32(image, pos + 4);
        chunk.Name = ChunkName(image, pos);
        chunk.TypeText = ChunkType(image, pos);

        if (chunk.TypeText == "DUMFILE ") {
            // The dummy chunk stands for all the rest of the image.
            chunk.Name = "DUMM";
            chunk.Length = static_cast<uint32_t>(image.size() - pos);
            chunk.Data = payload.Sub(pos, image.size() - pos);
            chunks.push_back(std::move(chunk));
            break;
        }
        if (chunk.Name == "    ") {
            // A blank name ends the walk; the chunk itself is kept, and whatever follows it too.
            const TByteView data = Slice(image, pos, chunk.Length);
            chunk.Data = payload.Sub(pos, data.size());
            chunks.push_back(std::move(chunk));
            pos += data.size();
            ppm.Trailer = payload.Sub(pos, image.size() - pos);
            break;
        }
        if (chunk.Length < ChunkHeaderSize)
            throw TFormatError("Bad PPM File: " + Describe(chunks.size(), chunk.Name, pos) + " has length " +
                               std::to_string(chunk.Length) + ", shorter than its own header");
        const TByteView data = Slice(image, pos, chunk.Length);
        chunk.Data = payload.Sub(pos, data.size());
        chunks.push_back(std::move(chunk));
        pos += data.size();
    }

    state.Chunks = std::move(chunks);
    ppm.ChunkCount = static_cast<uint8_t>(state.Chunks.size());
    ppm.FreeBytes = FreeBytes(state);
    return TParseOutcome::Parsed;
}

void ParseSections(TState& state) {
    TPPM& ppm = state.LoadedPPM;
    const TByteView image = ppm.Payload;
    std::vector<TSectionEntry> table;
    std::vector<TSubSections> subs;

    uint64_t chunkPos = static_cast<uint64_t>(ppm.TextOffset); // where each chunk's stored header lies
    uint64_t pos = chunkPos;                                     // where the sub-section walk stands
    for (size_t k = 0; k < state.Chunks.size(); ++k) {
        TSectionEntry entry;
        entry.Checksum = ReadLE32(image, chunkPos);
        entry.Length = ReadLE32(image, chunkPos + 4);
        const TByteView name = Slice(image, chunkPos + 8, 4);
        const TByteView type = Slice(image, chunkPos + 12, 8);
        std::copy(name.begin(), name.end(), entry.Name.begin());
        std::copy(type.begin(), type.end(), entry.TypeText.begin());
        chunkPos += state.Chunks[k].Data.size();

        // The walk goes on from where the previous chunk's walk stopped, as a well-formed image needs.
        pos += ChunkHeaderSize;
        uint64_t used = ChunkHeaderSize;
        while (used < entry.Length) {
            if (subs.size() >= MaxSubSections)
                throw TFormatError("Bad PPM File: more than " + std::to_string(MaxSubSections) + " sub-sections");
            TSubSections sub;
            sub.Section = static_cast<int32_t>(k);
            sub.Head = ReadLE32(image, pos);
            const uint32_t length = ReadLE32(image, pos + 4);
            const TByteView subName = Slice(image, pos + 8, 4);
            std::copy(subName.begin(), subName.end(), sub.Name.begin());
            if (length < SubHeaderSize)
                throw TFormatError("Bad PPM File: a sub-section of " + Describe(k, state.Chunks[k].Name, chunkPos -
                                   state.Chunks[k].Data.size()) + " has length " + std::to_string(length) +
                                   ", shorter than its own header");
            sub.Length = length - SubHeaderSize;
            sub.DataOffset = pos + SubHeaderSize;
            RequireBytes(image, sub.DataOffset, sub.Length);
            const uint64_t occupied = (uint64_t{length} + 3) & ~uint64_t{3};
            pos += occupied;
            used += occupied;
            subs.push_back(sub);
            ++entry.SubCount;

            // The closing terminator counts as one more sub-section when it stands exactly at the end.
            if (entry.Length >= 16 && used == entry.Length - 16 && InBounds(image.size(), pos, 16) &&
                SameBytes(image.subspan(pos, 16), SectionTerminator, 16)) {
                if (subs.size() >= MaxSubSections)
                    throw TFormatError("Bad PPM File: more than " + std::to_string(MaxSubSections) +
                                       " sub-sections");
                TSubSections terminator;
                terminator.Section = static_cast<int32_t>(k);
                terminator.Head = 0;
                terminator.Length = 4;
                terminator.DataOffset = pos + SubHeaderSize;
                subs.push_back(terminator);
                ++entry.SubCount;
                pos += 16;
                used += 16;
            }
        }
        table.push_back(entry);
    }
    state.SectionTable = std::move(table);
    state.SubSections = std::move(subs);
    ppm.SubSectionCount = static_cast<uint16_t>(state.SubSections.size());
}

int64_t RoomLeft(const TState& state) {
    const TPPM& ppm = state.LoadedPPM;
    // Every byte Save writes after the prefix: the chunks and the bytes kept after a blank-named chunk.
    uint64_t used = static_cast<uint64_t>(std::max(ppm.TextOffset, 0)) + ppm.Trailer.size();
    for (const TChnk& chunk : state.Chunks) used += chunk.Length;
    return static_cast<int64_t>(uint64_t{ppm.FlashEnd}) - static_cast<int64_t>(uint64_t{ppm.FlashStart}) -
           static_cast<int64_t>(used);
}

uint32_t FreeBytes(const TState& state) { return static_cast<uint32_t>(RoomLeft(state)); }

} // namespace tessaro
