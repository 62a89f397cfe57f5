#include "core/format/image.hpp"

#include <algorithm>

#include "core/io/buffers.hpp"
#include "core/io/errors.hpp"

namespace tessaro {
namespace {

constexpr int32_t TextSearchEnd = 510;
constexpr std::array<uint8_t, 4> TextTagForward{0x54, 0x45, 0x58, 0x54}; // "TEXT", the tag in reading order
constexpr uint32_t ChunkHeaderSize = 20;
constexpr uint32_t SubHeaderSize = 12;

// The image as the parse reads it: held in memory (chunks and sub-sections become views into it), or read back
// from the file where the parse only shows what it finds (nothing of the image is held, the views stay empty).
struct THeldImage {
    const TSharedBytes& Payload;
    uint64_t Size() const { return Payload.size(); }
    TByteView Read(uint64_t pos, uint64_t count) const { return Slice(Payload, pos, count); }
    TSharedBytes Sub(uint64_t pos, uint64_t count) const {
        RequireBytes(Payload, pos, count);
        return Payload.Sub(pos, count);
    }
};

struct TSourceImage {
    TImageSource& Source;
    uint64_t Size() const { return Source.Size(); }
    TByteView Read(uint64_t pos, uint64_t count) const {
        if (!InBounds(Source.Size(), pos, count)) throw TStreamReadError();
        return Source.Read(pos, static_cast<size_t>(count));
    }
    TSharedBytes Sub(uint64_t pos, uint64_t count) const {
        if (!InBounds(Source.Size(), pos, count)) throw TStreamReadError();
        return {};
    }
};

template <class TImage>
bool BytesAt(const TImage& image, uint64_t pos, TByteView what) {
    if (!InBounds(image.Size(), pos, what.size())) return false;
    const TByteView here = image.Read(pos, what.size());
    return std::equal(what.begin(), what.end(), here.begin());
}

// A byte outside 0x20..0x7F reads as a space in chunk names and type texts.
char Printable(uint8_t b) { return b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : ' '; }

// header: the chunk's first ChunkHeaderSize bytes.
std::string ChunkName(TByteView header) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[i] = Printable(header[static_cast<size_t>(11 - i)]);
    return name;
}

std::string ChunkType(TByteView header) {
    std::string type(8, ' ');
    for (int i = 0; i < 8; ++i) type[i] = Printable(header[static_cast<size_t>(12 + i)]);
    return type;
}

std::string Describe(size_t index, const std::string& name, uint64_t pos) {
    return "chunk " + std::to_string(index) + " (" + name + ") at image offset " + std::to_string(pos);
}

// The room left with `trailer` bytes kept after a blank-named chunk (see RoomLeft).
int64_t RoomLeftWith(const TState& state, uint64_t trailer) {
    const TPPM& ppm = state.LoadedPPM;
    // Every byte Save writes after the prefix: the chunks and the bytes kept after a blank-named chunk.
    uint64_t used = static_cast<uint64_t>(std::max(ppm.TextOffset, 0)) + trailer;
    for (const TChnk& chunk : state.Chunks) used += chunk.Length;
    return RoomLeftOfImage(ppm, used);
}

template <class TImage>
TParseOutcome ParseImage(TState& state, const TImage& image) {
    TPPM& ppm = state.LoadedPPM;
    const uint64_t size = image.Size();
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
    const TByteView region = image.Read(static_cast<uint64_t>(textOffset) - 4, 5);
    ppm.Region.assign(region.begin(), region.end());

    ppm.NameEnd = 0;
    const TByteView marker(reinterpret_cast<const uint8_t*>(MakerMarker.data()), MakerMarker.size());
    for (int32_t q = 4; q < textOffset - 4; ++q)
        if (BytesAt(image, q, marker)) {
            ppm.NameEnd = q + static_cast<int32_t>(MakerMarker.size());
            break;
        }
    // The prefix, and the name (whose marker may end a few bytes past it), lie within the TEXT search's bytes.
    const TByteView prefix = image.Read(0, static_cast<uint64_t>(std::max(textOffset, ppm.NameEnd)));
    ppm.Name = ppm.NameEnd >= 5 ? std::string(prefix.begin() + 4, prefix.begin() + ppm.NameEnd) : std::string();
    ppm.Prefix.assign(prefix.begin(), prefix.begin() + textOffset);
    ppm.Trailer = {};
    uint64_t trailer = 0;

    std::vector<TChnk> chunks;
    uint64_t pos = static_cast<uint64_t>(textOffset);
    while (pos < size) {
        if (chunks.size() >= MaxChunks)
            throw TFormatError("Bad PPM File: more than " + std::to_string(MaxChunks) + " chunks");
        const TByteView header = image.Read(pos, ChunkHeaderSize);
        TChnk chunk;
        chunk.Index = static_cast<uint16_t>(chunks.size());
        chunk.Checksum = ReadLE32(header, 0);
        chunk.Length = ReadLE32(header, 4);
        chunk.Name = ChunkName(header);
        chunk.TypeText = ChunkType(header);

        if (chunk.TypeText == "DUMFILE ") {
            // The dummy chunk stands for all the rest of the image.
            chunk.Name = "DUMM";
            chunk.Length = static_cast<uint32_t>(size - pos);
            chunk.Data = image.Sub(pos, size - pos);
            chunks.push_back(std::move(chunk));
            break;
        }
        if (chunk.Name == "    ") {
            // A blank name ends the walk; the chunk itself is kept, and whatever follows it too.
            chunk.Data = image.Sub(pos, chunk.Length);
            chunks.push_back(std::move(chunk));
            pos += chunks.back().Length;
            ppm.Trailer = image.Sub(pos, size - pos);
            trailer = size - pos;
            break;
        }
        if (chunk.Length < ChunkHeaderSize)
            throw TFormatError("Bad PPM File: " + Describe(chunks.size(), chunk.Name, pos) + " has length " +
                               std::to_string(chunk.Length) + ", shorter than its own header");
        chunk.Data = image.Sub(pos, chunk.Length);
        chunks.push_back(std::move(chunk));
        pos += chunks.back().Length;
    }

    state.Chunks = std::move(chunks);
    ppm.ChunkCount = static_cast<uint8_t>(state.Chunks.size());
    ppm.FreeBytes = static_cast<uint32_t>(RoomLeftWith(state, trailer));
    return TParseOutcome::Parsed;
}

template <class TImage>
void ParseImageSections(TState& state, const TImage& image) {
    TPPM& ppm = state.LoadedPPM;
    std::vector<TSectionEntry> table;
    std::vector<TSubSections> subs;

    uint64_t chunkPos = static_cast<uint64_t>(ppm.TextOffset); // where each chunk's stored header lies
    uint64_t pos = chunkPos;                                     // where the sub-section walk stands
    for (size_t k = 0; k < state.Chunks.size(); ++k) {
        TSectionEntry entry;
        const TByteView header = image.Read(chunkPos, ChunkHeaderSize);
        entry.Checksum = ReadLE32(header, 0);
        entry.Length = ReadLE32(header, 4);
        std::copy(header.begin() + 8, header.begin() + 12, entry.Name.begin());
        std::copy(header.begin() + 12, header.begin() + 20, entry.TypeText.begin());
        // The bytes the walk gave the chunk (its Length: the dummy chunk's is the rest of the image).
        chunkPos += state.Chunks[k].Length;

        // The walk goes on from where the previous chunk's walk stopped, as a well-formed image needs.
        pos += ChunkHeaderSize;
        uint64_t used = ChunkHeaderSize;
        while (used < entry.Length) {
            if (subs.size() >= MaxSubSections)
                throw TFormatError("Bad PPM File: more than " + std::to_string(MaxSubSections) + " sub-sections");
            TSubSections sub;
            sub.Section = static_cast<int32_t>(k);
            const TByteView subHeader = image.Read(pos, SubHeaderSize);
            sub.Head = ReadLE32(subHeader, 0);
            const uint32_t length = ReadLE32(subHeader, 4);
            std::copy(subHeader.begin() + 8, subHeader.begin() + 12, sub.Name.begin());
            if (length < SubHeaderSize)
                throw TFormatError("Bad PPM File: a sub-section of " + Describe(k, state.Chunks[k].Name, chunkPos -
                                   state.Chunks[k].Length) + " has length " + std::to_string(length) +
                                   ", shorter than its own header");
            sub.Length = length - SubHeaderSize;
            sub.DataOffset = pos + SubHeaderSize;
            if (!InBounds(image.Size(), sub.DataOffset, sub.Length)) throw TStreamReadError();
            const uint64_t occupied = (uint64_t{length} + 3) & ~uint64_t{3};
            pos += occupied;
            used += occupied;
            subs.push_back(sub);
            ++entry.SubCount;

            // The closing terminator counts as one more sub-section when it stands exactly at the end.
            if (entry.Length >= 16 && used == entry.Length - 16 && InBounds(image.Size(), pos, 16) &&
                SameBytes(image.Read(pos, 16), SectionTerminator, 16)) {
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

} // namespace

TParseOutcome ParsePPM(TState& state) { return ParseImage(state, THeldImage{state.LoadedPPM.Payload}); }

TParseOutcome ParsePPM(TState& state, TImageSource& image) { return ParseImage(state, TSourceImage{image}); }

void ParseSections(TState& state) { ParseImageSections(state, THeldImage{state.LoadedPPM.Payload}); }

void ParseSections(TState& state, TImageSource& image) { ParseImageSections(state, TSourceImage{image}); }

int64_t RoomLeft(const TState& state) { return RoomLeftWith(state, state.LoadedPPM.Trailer.size()); }

int64_t RoomLeftOfImage(const TPPM& ppm, uint64_t imageSize) {
    return static_cast<int64_t>(uint64_t{ppm.FlashEnd}) - static_cast<int64_t>(uint64_t{ppm.FlashStart}) -
           static_cast<int64_t>(imageSize);
}

uint32_t FreeBytes(const TState& state) { return static_cast<uint32_t>(RoomLeft(state)); }

} // namespace tessaro
