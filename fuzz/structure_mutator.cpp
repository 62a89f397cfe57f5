/*
 * Rewrites a flash file structurally in place. ReadLayout splits the file into its header and
 * length-prefixed records, joins the record data into one image, and walks that image's chunk
 * chain from the TEXT tag, noting each chunk's sub-sections. MutateStructure makes one random
 * change to the image, the header or the record split, then WriteFlash re-cuts the image into
 * records. A second change can then be made to the written bytes. A return of 0 means no mutation
 * was made, and data is left untouched.
 */
#include "structure_mutator.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/format/flash.hpp"
#include "core/format/model.hpp"

namespace tessaro::fuzz {
namespace {

// A chunk header is 20 bytes: the walk reads the length word at +4, the four-byte name at +8 and
// the eight-byte type at +12.
constexpr size_t ChunkHeader = 20;
constexpr size_t MaxWalk = 300;    // chunks, more than the format allows
constexpr size_t MaxSubWalk = 200; // sub-sections looked at per chunk
// Caps the records read, so a file made of many tiny records still gives a bounded layout.
constexpr size_t MaxRecords = 4096;

// Gives 0 when the word would run past the end, so a missing word reads as zero instead of out of
// bounds.
uint32_t Le32(TByteView b, size_t pos) {
    return InBounds(b.size(), pos, 4) ? ReadLE32(b, pos) : 0;
}
// A write past the end is skipped silently, so callers may aim at words that a shorter image no
// longer holds.
void SetLe32(TBytes& b, size_t pos, uint32_t value) {
    if (InBounds(b.size(), pos, 4)) WriteLE32(b, pos, value);
}
bool At(TByteView b, size_t pos, const char* text, size_t n) {
    return InBounds(b.size(), pos, n) && std::memcmp(b.data() + pos, text, n) == 0;
}
// 0x7F itself is not blank, but every byte above it is.
bool Blank(uint8_t c) { return c == ' ' || c < 0x20 || c > 0x7F; }

// Values that sit on the edges of the checks: header sizes, neighbours of the true value, the wrap-around.
uint32_t Interesting(std::mt19937& random, uint32_t actual, uint32_t toEnd) {
    // The arithmetic is unsigned and wraps: with actual at 0, actual - 1 gives 0xFFFFFFFF and
    // actual / 2 gives 0.
    const uint32_t choices[] = {0,          1,          4,          11,         12,         13,
                                16,         19,         20,         21,         36,         40,
                                actual - 1, actual + 1, actual - 4, actual + 4, actual * 2, actual / 2,
                                toEnd,      toEnd + 1,  toEnd - 1,  toEnd + 4,  0x7FFFFFFF, 0x80000000,
                                0xFFFFFFFF, 0xFFFFFFFC, 0x10000,    static_cast<uint32_t>(random())};
    return choices[random() % std::size(choices)];
}

// Returns 0 for an empty range instead of dividing by zero; callers still check emptiness before
// they index with the result.
size_t Pick(std::mt19937& random, size_t n) { return n == 0 ? 0 : random() % n; }

// The TEXT search of the parser: "TXET" first match from 4 to 510, else "TEXT" last match.
size_t FindText(TByteView image) {
    // The tag sits 8 bytes into its chunk, so the chunk start is p - 8: a tag at 12 gives offset
    // 4. A tag before 8, or no tag at all, gives 0, which ReadLayout takes as no TEXT chunk.
    for (size_t p = 4; p <= 510; ++p)
        if (At(image, p, "TXET", 4)) return p >= 8 ? p - 8 : 0;
    size_t found = 0;
    for (size_t p = 4; p <= 510; ++p)
        if (At(image, p, "TEXT", 4)) found = p >= 8 ? p - 8 : 0;
    return found;
}

} // namespace

bool ReadLayout(TByteView file, TLayout& layout) {
    // The header length is a big-endian 16-bit word at 3, counted after the first five bytes, so
    // at least five bytes must be present.
    if (file.size() < 5 || !HasFlashSignature(file)) return false;
    layout = TLayout{};
    layout.HeaderSize = size_t{ReadBE16(file, 3)} + 5;
    if (layout.HeaderSize > file.size()) return false;
    // A record's length is a big-endian word at +10 of its header. Data beyond the file end is
    // clamped, so a truncated last record still adds what it has. A header with no byte after it
    // is not read.
    for (size_t pos = layout.HeaderSize; pos + BlockHeaderSize < file.size() && layout.Records.size() < MaxRecords;) {
        TLayout::TRecord record;
        record.Pos = pos;
        record.Length = ReadBE32(file, pos + 10);
        record.DataPos = layout.Image.size();
        record.DataLength = std::min<size_t>(record.Length, file.size() - pos - BlockHeaderSize);
        const auto data = file.subspan(pos + BlockHeaderSize, record.DataLength);
        layout.Image.insert(layout.Image.end(), data.begin(), data.end());
        layout.Records.push_back(record);
        // Advances by the clamped length, so the next record is taken from where this one's bytes
        // really end.
        pos += BlockHeaderSize + record.DataLength;
    }
    const TByteView image = layout.Image;
    layout.TextOffset = FindText(image);
    // With no TEXT tag the layout keeps its records but no chunks, and every mutation that needs a
    // chunk then returns 0.
    if (layout.TextOffset < 4) return true;
    for (size_t pos = layout.TextOffset; pos + ChunkHeader <= image.size() && layout.Chunks.size() < MaxWalk;) {
        TLayout::TChunkPlace chunk;
        chunk.Pos = pos;
        chunk.Length = Le32(image, pos + 4);
        chunk.Anim = At(image, pos + 8, "MINA", 4);
        // Inside means the length covers at least the header and stays within the image. The
        // subtraction cannot wrap, because the loop guarantees pos + 20 fits.
        const bool inside = chunk.Length >= ChunkHeader && chunk.Length <= image.size() - pos;
        if (inside) {
            // Each sub-section needs 12 bytes and advances by its length rounded up to a word, so
            // length 13 advances 16. A length under 12 stops the walk, because 0 would never
            // advance.
            for (size_t p = pos + ChunkHeader; p + 12 <= pos + chunk.Length && chunk.SubSections.size() < MaxSubWalk;) {
                chunk.SubSections.push_back(p);
                const uint32_t length = Le32(image, p + 4);
                if (length < 12) break;
                p += (size_t{length} + 3) & ~size_t{3};
            }
        }
        layout.Chunks.push_back(chunk);
        // The chain ends at a DUMFILE type or a name of four blank bytes, and that ending chunk is
        // still recorded. An outside length also stops the walk, since the next chunk's place is
        // unknown.
        const bool ends = At(image, pos + 12, "DUMFILE", 7) ||
                          (Blank(image[pos + 8]) && Blank(image[pos + 9]) && Blank(image[pos + 10]) && Blank(image[pos + 11]));
        if (ends || !inside) break;
        pos += chunk.Length;
    }
    return true;
}

// Cuts give record lengths in order, and the last cut repeats for the rest. With no cuts, every
// record is RecordDataSize, so cuts {5,0,7} give records of 5, 0, 7, 7 and so on.
TBytes WriteFlash(TByteView header, TByteView image, const std::vector<uint32_t>& cuts) {
    TBytes out(header.begin(), header.end());
    size_t zeroRecords = 0;
    std::vector<uint32_t> lengths;
    for (size_t pos = 0, i = 0; pos < image.size(); ++i) {
        uint32_t n = cuts.empty() ? RecordDataSize : cuts[std::min(i, cuts.size() - 1)];
        // Only zero lengths count. After four of them, a zero cut becomes a full record so the
        // loop keeps advancing.
        if (n == 0 && ++zeroRecords > 4) n = RecordDataSize; // a few empty records, never an endless run
        // Clamped to what is left, so the last record is short rather than reading past the image.
        n = static_cast<uint32_t>(std::min<size_t>(n, image.size() - pos));
        lengths.push_back(n);
        pos += n;
    }
    // The record count is a big-endian word six bytes before the header's end. The first record
    // address is read at 6 only when the header has 14 bytes; otherwise addresses start at 0.
    if (out.size() >= 6) WriteBE32(out, out.size() - 6, static_cast<uint32_t>(lengths.size()));
    const uint32_t start = out.size() >= 14 ? ReadBE32(out, 6) : 0;
    size_t pos = 0;
    uint32_t address = start;
    for (uint32_t n : lengths) {
        const TByteView data = image.subspan(pos, n);
        const auto h = BuildBlockHeader(address, n, data);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
        pos += n;
        // Steps by the full RecordDataSize even after a short or empty record, so addresses follow
        // a fixed grid rather than the bytes written.
        address += RecordDataSize;
    }
    return out;
}

size_t MutateStructure(uint8_t* data, size_t size, size_t maxSize, std::mt19937& random) {
    TLayout layout;
    if (!ReadLayout(TByteView(data, size), layout)) return 0;
    TBytes header(data, data + layout.HeaderSize);
    TBytes& image = layout.Image;
    std::vector<uint32_t> cuts;
    // Starts from the current record split, so without a recut the image is written back in the
    // records it came in.
    for (const auto& record : layout.Records) cuts.push_back(static_cast<uint32_t>(record.DataLength));

    // Changes of the written file itself (record lengths, header bytes, the end of the file).
    enum { FileRecordLength, FileHeaderLength, FileF4, FileCut, FileAppend, FileKinds };
    // -1 means the written file is left as WriteFlash gives it.
    int fileChange = -1;

    const auto& chunks = layout.Chunks;
    // With no chunks the chosen position and length are 0; each case that edits a chunk checks for
    // emptiness first.
    const size_t c = Pick(random, chunks.size());
    const size_t chunkPos = chunks.empty() ? 0 : chunks[c].Pos;
    const uint32_t chunkLength = chunks.empty() ? 0 : chunks[c].Length;
    // Bytes from the chosen chunk to the image end, never below 0.
    const size_t toEnd = image.size() - std::min(image.size(), chunkPos);
    // The first ANIM chunk with room for its count word, if any.
    const auto anim = std::find_if(chunks.begin(), chunks.end(),
                                   [&](const auto& k) { return k.Anim && k.Pos + 40 <= image.size(); });
    const size_t animPos = anim == chunks.end() ? 0 : anim->Pos;
    // The resource count is the word at +36 of the ANIM chunk. The 12-byte entries start at +40,
    // and each entry's offset word sits at its +4.
    const uint32_t animCount = anim == chunks.end() ? 0 : Le32(image, animPos + 36);
    const size_t animEnd = anim == chunks.end() ? 0 : std::min<size_t>(image.size(), animPos + anim->Length);
    // Entries are the lesser of the count and what fits before the chunk end. For example, length
    // 100 leaves room for (100 - 40) / 12 = 5 entries, so a count of 9 edits only 5.
    const size_t tableRoom = animEnd > animPos + 40 ? (animEnd - animPos - 40) / 12 : 0;
    const size_t entries = std::min<size_t>(animCount, tableRoom);
    const size_t areaStart = animPos + 40 + 12 * entries;
    // The COMM length at +24 less 20 and the table. A COMM length of 200 with 5 entries gives 200
    // - 80 = 120; a smaller length wraps.
    const uint32_t areaLength = anim == chunks.end() ? 0 : Le32(image, animPos + 24) - static_cast<uint32_t>(20 + 12 * entries);

    // Cases 0 to 20 are listed; every other draw takes the default.
    switch (random() % 22) {
    case 0: // recut the records
        cuts.clear();
        switch (random() % 4) {
        case 0: cuts.push_back(static_cast<uint32_t>(1 + random() % 64)); break;
        case 1: cuts.push_back(RecordDataSize); break;
        case 2:
            for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i)
                cuts.push_back(static_cast<uint32_t>(random() % (image.size() + 1)));
            break;
        // The zero in the middle makes an empty record followed by longer ones.
        default: cuts = {static_cast<uint32_t>(random() % 100), 0, static_cast<uint32_t>(random() % 2000)}; break;
        }
        break;
    // Only chooses a change; it is applied to the bytes WriteFlash gives.
    case 1: fileChange = static_cast<int>(random() % FileKinds); break;
    case 2: // the record count field
        if (header.size() >= 6) WriteBE32(header, header.size() - 6, static_cast<uint32_t>(random()));
        break;
    case 3:
    case 4: // a chunk length word
        if (chunks.empty()) return 0;
        SetLe32(image, chunkPos + 4, Interesting(random, chunkLength, static_cast<uint32_t>(toEnd)));
        break;
    case 5: { // a chunk name
        if (chunks.empty()) return 0;
        static const char* names[] = {"MINA", "TXET", "TNOF", "    ", "\0\0\0\0", "mina", "ANIM", "\x1f\x7f\x80 "};
        const char* name = names[Pick(random, std::size(names))];
        // Writes only name bytes inside the image, so a chunk near the end gets part of a name.
        for (size_t i = 0; i < 4 && chunkPos + 8 + i < image.size(); ++i) image[chunkPos + 8 + i] = static_cast<uint8_t>(name[i]);
        break;
    }
    case 6: { // a chunk type
        if (chunks.empty()) return 0;
        static const char* types[] = {"DUMFILE ", "DUMFILE\0", "DUMFILEx", "ANIMDATA"};
        const char* type = types[Pick(random, std::size(types))];
        for (size_t i = 0; i < 8 && chunkPos + 12 + i < image.size(); ++i) image[chunkPos + 12 + i] = static_cast<uint8_t>(type[i]);
        break;
    }
    case 7:
    case 8: { // a sub-section length word
        if (chunks.empty() || chunks[c].SubSections.empty()) return 0;
        const size_t at = chunks[c].SubSections[Pick(random, chunks[c].SubSections.size())];
        const size_t chunkEnd = chunkPos + chunkLength;
        SetLe32(image, at + 4, Interesting(random, Le32(image, at + 4), static_cast<uint32_t>(chunkEnd - at)));
        break;
    }
    case 9: { // remove, duplicate or swap whole chunks
        if (chunks.size() < 2) return 0;
        // b is always the chunk after a, and the pair is used only when a's bytes end exactly
        // where b starts.
        const size_t a = Pick(random, chunks.size() - 1), b = a + 1;
        const size_t aEnd = std::min(image.size(), chunks[a].Pos + chunks[a].Length);
        const size_t bEnd = std::min(image.size(), chunks[b].Pos + chunks[b].Length);
        if (aEnd != chunks[b].Pos) return 0;
        TBytes first(image.begin() + chunks[a].Pos, image.begin() + aEnd);
        TBytes second(image.begin() + chunks[b].Pos, image.begin() + bEnd);
        TBytes middle;
        switch (random() % 3) {
        case 0: middle = second; break; // the first removed
        case 1: // the first twice
            middle = first;
            middle.insert(middle.end(), first.begin(), first.end());
            middle.insert(middle.end(), second.begin(), second.end());
            break;
        default: // swapped
            middle = second;
            middle.insert(middle.end(), first.begin(), first.end());
            break;
        }
        image.erase(image.begin() + chunks[a].Pos, image.begin() + bEnd);
        image.insert(image.begin() + chunks[a].Pos, middle.begin(), middle.end());
        break;
    }
    case 10: { // cut bytes out of a chunk, or put some in, lengths left as they are
        if (chunks.empty() || toEnd < 2) return 0;
        // The position runs from the chunk's second byte to at most one past its stated end,
        // capped by the image. When toEnd is below 2 there is no such byte, so the case returns 0.
        const size_t at = chunkPos + 1 + Pick(random, std::min<size_t>(toEnd, size_t{chunkLength} + 1) - 1);
        const size_t n = 1 + random() % 16;
        if (random() % 2)
            image.erase(image.begin() + at, image.begin() + std::min(image.size(), at + n));
        else
            image.insert(image.begin() + at, n, static_cast<uint8_t>(random()));
        break;
    }
    case 11: { // a sub-section grown by whole words, with every enclosing length brought along
        if (chunks.empty() || chunks[c].SubSections.empty() || chunkPos + chunkLength > image.size()) return 0;
        const size_t s = Pick(random, chunks[c].SubSections.size());
        const size_t at = chunks[c].SubSections[s];
        const uint32_t length = Le32(image, at + 4);
        // The end is rounded to a word. Length 13 at 100 ends at 116, and growing by 8 makes the
        // length 21 and the chunk length 8 more.
        const size_t end = at + ((size_t{length} + 3) & ~size_t{3});
        if (length < 12 || end > chunkPos + chunkLength) return 0;
        const uint32_t grow = 4 * (1 + random() % 8);
        image.insert(image.begin() + end, grow, static_cast<uint8_t>(random()));
        SetLe32(image, at + 4, length + grow);
        SetLe32(image, chunkPos + 4, chunkLength + grow);
        break;
    }
    case 12:
    case 13: // the resource count
        if (anim == chunks.end()) return 0;
        // Edge values are taken around both the stored count and the number of entries that really
        // fit.
        SetLe32(image, animPos + 36, Interesting(random, animCount, static_cast<uint32_t>(tableRoom)));
        break;
    case 14:
    case 15: { // a resource offset
        if (entries == 0) return 0;
        const size_t at = animPos + 40 + 12 * Pick(random, entries) + 4;
        SetLe32(image, at, Interesting(random, Le32(image, at), areaLength));
        break;
    }
    case 16: { // two entries swapped, or one offset made equal to its neighbour's
        if (entries < 2) return 0;
        const size_t i = Pick(random, entries - 1);
        const size_t a = animPos + 40 + 12 * i, b = a + 12;
        // Either all 12 bytes of two neighbouring entries change places, or the second entry takes
        // the first one's offset.
        if (random() % 2)
            std::swap_ranges(image.begin() + a, image.begin() + a + 12, image.begin() + b);
        else
            SetLe32(image, b + 4, Le32(image, a + 4));
        break;
    }
    case 17: // the COMM length word or name
        if (anim == chunks.end()) return 0;
        // A lowercase first letter spoils the COMM name; otherwise its length goes to an edge
        // value around the chunk's room after its header.
        if (random() % 4 == 0)
            image[animPos + 28] = 'c';
        else
            SetLe32(image, animPos + 24, Interesting(random, Le32(image, animPos + 24), anim->Length - 20));
        break;
    case 18: { // a picture signature at the start of a resource, so that the decoders run inside the open
        if (entries == 0) return 0;
        // Either the very start of the data area or a chosen entry's offset into it, which may
        // point anywhere.
        const size_t at = areaStart + (random() % 2 ? 0 : Le32(image, animPos + 40 + 12 * Pick(random, entries) + 4));
        static const char* signatures[] = {"GIF89a", "GIF87a", "\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF\xE0\0\x10JFIF"};
        const char* sig = signatures[Pick(random, std::size(signatures))];
        // strlen would stop at the zero inside the last signature, so its length is fixed at 11.
        const size_t n = sig[0] == '\xFF' ? 11 : std::strlen(sig);
        if (!InBounds(image.size(), at, n)) return 0;
        std::memcpy(image.data() + at, sig, n);
        break;
    }
    case 19: { // the TEXT tag turned round, or the prefix made longer or shorter
        if (layout.TextOffset < 4) return 0;
        const size_t tag = layout.TextOffset + 8;
        switch (random() % 3) {
        case 0:
            // FindText prefers TXET, so turning the tag round can move the parser to another match
            // or to none.
            if (At(image, tag, "TXET", 4)) std::memcpy(image.data() + tag, "TEXT", 4);
            break;
        // Spaces inserted at 4 push the TEXT chunk later. The erase removes no more than
        // TextOffset - 4 bytes, so the first four bytes always stay.
        case 1: image.insert(image.begin() + 4, 1 + random() % 8, 0x20); break;
        default:
            image.erase(image.begin() + 4, image.begin() + 4 + std::min<size_t>(layout.TextOffset - 4, 1 + random() % 8));
            break;
        }
        break;
    }
    case 20: // the flash bounds
        // One of the two words at 6 and 10; the one at 6 is also where WriteFlash takes the first
        // record's address.
        if (header.size() >= 14) WriteBE32(header, 6 + 4 * (random() % 2), static_cast<uint32_t>(random()));
        break;
    default: { // a resource's data grown inside the data area, lengths and later offsets brought along
        // entries above 0 means an ANIM chunk was found, so anim can be followed here.
        if (entries == 0 || anim->Pos + anim->Length > image.size()) return 0;
        const uint32_t grow = 4 * (1 + random() % 4);
        const size_t i = Pick(random, entries);
        // The first entry's data is taken to start at offset 0, whatever its word says. Other
        // entries with an offset beyond the insertion move by the growth; equal offsets stay.
        const uint32_t offset = i == 0 ? 0 : Le32(image, animPos + 40 + 12 * i + 4);
        if (offset > areaLength || areaStart + offset > image.size()) return 0;
        image.insert(image.begin() + areaStart + offset, grow, static_cast<uint8_t>(random()));
        for (size_t j = 0; j < entries; ++j) {
            const size_t at = animPos + 40 + 12 * j + 4;
            if (j != i && Le32(image, at) > offset) SetLe32(image, at, Le32(image, at) + grow);
        }
        SetLe32(image, animPos + 24, Le32(image, animPos + 24) + grow);
        // Both lengths are raised by the same growth, the chunk's from its length before this
        // change.
        SetLe32(image, animPos + 4, anim->Length + grow);
        break;
    }
    }

    TBytes out = WriteFlash(header, image, cuts);
    switch (fileChange) {
    case FileRecordLength: {
        TLayout written;
        // The written file is read again because the recut changed where records sit; one record's
        // length word goes to an edge value around the bytes that follow.
        if (!ReadLayout(out, written) || written.Records.empty()) return 0;
        const auto& record = written.Records[Pick(random, written.Records.size())];
        WriteBE32(out, record.Pos + 10,
                  Interesting(random, record.Length, static_cast<uint32_t>(out.size() - record.Pos - BlockHeaderSize)));
        break;
    }
    case FileHeaderLength:
        // Byte 4 is the low byte of the header length, moved by -8 to +8 with byte wrap-around.
        out[4] = static_cast<uint8_t>(out[4] + static_cast<int>(random() % 17) - 8);
        break;
    case FileF4: {
        if (layout.HeaderSize <= 5) return 0;
        // An F4 already in the header may be cleared; otherwise one is placed at a random header
        // byte after the first five.
        const auto f4 = std::find(out.begin(), out.begin() + static_cast<ptrdiff_t>(layout.HeaderSize), uint8_t{0xF4});
        if (f4 != out.begin() + static_cast<ptrdiff_t>(layout.HeaderSize) && random() % 2)
            *f4 = 0;
        else
            out[5 + Pick(random, layout.HeaderSize - 5)] = 0xF4;
        break;
    }
    // Keeps the whole header and anywhere from none to all of the record bytes.
    case FileCut: out.resize(layout.HeaderSize + Pick(random, out.size() - layout.HeaderSize + 1)); break;
    case FileAppend:
        for (size_t i = 0, n = 1 + random() % 40; i < n; ++i) out.push_back(static_cast<uint8_t>(random()));
        break;
    default: break;
    }
    // A result over maxSize is refused with 0, leaving data as it was.
    if (out.size() > maxSize || out.empty()) return 0;
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

} // namespace tessaro::fuzz
