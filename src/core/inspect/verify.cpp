#include "core/inspect/verify.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/edit/saved_file.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "core/edit/kind_check.hpp"
#include "core/format/nodes.hpp"
#include "core/format/picture.hpp"
#include "core/inspect/byte_run.hpp"

namespace tessaro {
namespace {

// The checks below read the format on their own, tolerantly, instead of through the parsers: those stop at the
// first fault, and a report must go on past it.

constexpr uint64_t ChunkHeaderSize = 20;
constexpr uint64_t SubHeaderSize = 12;
constexpr int32_t TextSearchEnd = 510;
constexpr std::array<uint8_t, 7> RecordLead{0x54, 0x01, 0x17, 0x0E, 0x00, 0x00, 0x00};
constexpr uint8_t RecordKindByte = 0x01; // record header byte 9
constexpr std::array<uint8_t, 4> TextTagForward{0x54, 0x45, 0x58, 0x54};
constexpr std::array<uint8_t, 4> CommName{0x43, 0x4F, 0x4D, 0x4D};

std::string Dec(uint64_t value) {
    return std::to_string(value);
}
std::string Bytes(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

uint64_t RoundUp4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

class TCollector {
public:
    explicit TCollector(TVerifyReport& report, const std::atomic<bool>* stop = nullptr)
        : Report_(report), Stop_(stop) {}
    // Ends the check when whoever asked for it no longer waits for it.
    void StopPoint() const {
        if (Stop_ != nullptr && Stop_->load(std::memory_order_relaxed)) throw TCancelled();
    }
    void Error(TProblemPlace where, std::string what, std::string expected, std::string found) {
        Add(TSeverity::Error, std::move(where), std::move(what), std::move(expected), std::move(found));
    }
    void Warning(TProblemPlace where, std::string what, std::string expected, std::string found) {
        Add(TSeverity::Warning, std::move(where), std::move(what), std::move(expected), std::move(found));
    }

private:
    void Add(TSeverity severity, TProblemPlace where, std::string what, std::string expected, std::string found) {
        Report_.Problems.push_back(
            {severity, std::move(where), std::move(what), std::move(expected), std::move(found)});
    }
    TVerifyReport& Report_;
    const std::atomic<bool>* Stop_;
};

using TArea = TProblemPlace::TArea;

// What the container tells the image checks.
struct TFlashFacts {
    std::optional<uint32_t> FlashStart;
    std::optional<uint32_t> FlashEnd;
};

// ---- Flash container ------------------------------------------------------------------------------------------

// Checks the flash header and the data records; returns the image the records hold (as much as is there).
// Where each record's data lies in the file (offset, length), in order: the image, without a copy of it.
using TRanges = std::vector<std::pair<uint64_t, uint64_t>>;

TRanges CheckContainer(const TByteRun& file, TFlashFacts& facts, TCollector& out) {
    const TProblemPlace start{.Area = TArea::FlashHeader, .Offset = 0};
    if (!BytesAt(file, 0, FlashSignature))
        out.Error(start, "flash signature", HexBytes(FlashSignature),
                  file.empty() ? "an empty file" : HexBytes(file, 0, std::min<uint64_t>(4, file.size())));
    if (file.size() < 5) {
        out.Error(start, "the file is too short to hold a flash header", "at least 5 bytes", Bytes(file.size()));
        return {};
    }
    const uint64_t headerSize = file.BE16(3) + 5u;
    if (headerSize > file.size()) {
        out.Error(start, "the flash header runs past the end of the file", Bytes(headerSize),
                  Bytes(file.size()) + " in the file");
        return {};
    }
    TBytes headerScratch;
    const TByteView header = file.View(0, headerSize, headerScratch);

    // The bounds stand in the eight bytes before the first F4, clear of the record count that Save rewrites.
    const auto f4 = std::find(header.begin(), header.end(), uint8_t{0xF4});
    const uint64_t p = f4 == header.end() ? headerSize - 1 : static_cast<uint64_t>(f4 - header.begin());
    if (f4 == header.end()) {
        out.Error({.Area = TArea::FlashHeader}, "no F4 byte after the flash bounds",
                  "an F4 byte before the record count", "none");
    } else if (p + 6 >= headerSize) {
        out.Error({.Area = TArea::FlashHeader, .Offset = p},
                  "the flash bounds overlap the record count that Save rewrites",
                  "the first F4 byte before file offset " + Dec(headerSize >= 6 ? headerSize - 6 : 0),
                  "file offset " + Dec(p));
    } else if (p < 8) {
        out.Error({.Area = TArea::FlashHeader, .Offset = p},
                  "the first F4 byte stands where no flash bounds fit before it", "file offset 8 or later",
                  "file offset " + Dec(p));
    } else {
        facts.FlashStart = ReadBE32(header, p - 8);
        facts.FlashEnd = ReadBE32(header, p - 4);
        if (*facts.FlashEnd < *facts.FlashStart)
            out.Error({.Area = TArea::FlashHeader, .Offset = p - 4}, "the flash area ends before it begins",
                      "an end of at least " + HexText(*facts.FlashStart, 8), HexText(*facts.FlashEnd, 8));
    }

    std::optional<uint32_t> countField;
    if (headerSize < 6)
        out.Error({.Area = TArea::FlashHeader}, "the flash header has no room for the record count", "at least 6 bytes",
                  Bytes(headerSize));
    else
        countField = ReadBE32(header, headerSize - 6);

    TRanges image;
    uint64_t imageSize = 0;
    uint64_t pos = headerSize;
    uint64_t records = 0;
    bool cut = false;
    TBytes recordScratch;
    while (pos + BlockHeaderSize < file.size()) {
        const TProblemPlace where{.Area = TArea::Record, .Index = records, .Offset = pos};
        const TByteView h = file.View(pos, BlockHeaderSize, recordScratch);
        const uint32_t length = ReadBE32(h, 10);
        const uint64_t available = file.size() - pos - BlockHeaderSize;
        const uint64_t dataSize = std::min<uint64_t>(length, available);

        if (!std::equal(RecordLead.begin(), RecordLead.end(), h.begin()) || h[9] != RecordKindByte)
            out.Error(where, "record type bytes (0-6 and 9)", HexBytes(RecordLead) + " / " + HexText(RecordKindByte, 2),
                      HexBytes(h.first(7)) + " / " + HexText(h[9], 2));
        if (length > available) {
            out.Error(where, "the record runs past the end of the file", "at most " + Bytes(available), Bytes(length));
            cut = true;
        } else {
            const uint16_t sum = XorSum16(file, pos + BlockHeaderSize, dataSize);
            const auto stored = static_cast<uint16_t>(h[7] | h[8] << 8);
            if (sum != stored) out.Error(where, "data checksum (bytes 7-8)", HexText(sum, 4), HexText(stored, 4));
        }
        const uint8_t headerSum = ByteSumComplement(h.subspan(1, 17));
        if (headerSum != h[18]) out.Error(where, "header checksum (byte 18)", HexText(headerSum, 2), HexText(h[18], 2));
        if (facts.FlashStart) {
            const auto expected = static_cast<uint32_t>(*facts.FlashStart + imageSize);
            const uint32_t address = ReadBE32(h, 14);
            if (address != expected) out.Error(where, "flash address", HexText(expected, 8), HexText(address, 8));
        }
        image.emplace_back(pos + BlockHeaderSize, dataSize);
        imageSize += dataSize;
        pos += BlockHeaderSize + dataSize;
        ++records;
        if (cut) break;
    }
    if (!cut && pos < file.size())
        out.Warning({.Area = TArea::File, .Offset = pos},
                    "bytes after the last record are too few for a record and are ignored", "none",
                    Bytes(file.size() - pos));
    if (countField && *countField != records)
        out.Error({.Area = TArea::FlashHeader, .Offset = headerSize - 6}, "record count", Dec(records),
                  Dec(*countField));
    return image;
}

// ---- PPM image ------------------------------------------------------------------------------------------------

struct TChunkFacts {
    size_t Index = 0;
    std::string Name;
    uint64_t Pos = 0;    // image offset
    uint64_t Held = 0;   // the bytes the image holds for it from Pos (fewer than its length when cut short)
    uint32_t Stored = 0; // the length word as stored
    bool Dummy = false;
    size_t SubCount = 0; // sub-sections before the terminator
};

TProblemPlace ChunkWhere(const TChunkFacts& c) {
    return {.Area = TArea::Chunk, .Index = c.Index, .ChunkName = c.Name, .Offset = c.Pos};
}

char Printable(uint8_t b) {
    return b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : ' ';
}

// The count field holds 65535 sub-sections of all chunks together, the terminators included.
void CountSubSection(uint64_t& totalSubs, const TProblemPlace& where, TCollector& out) {
    if (++totalSubs == MaxSubSections + 1)
        out.Error(where, "too many sub-sections in the image", "at most " + Dec(MaxSubSections), "more");
}

// Whether the chunk's bytes hold `what` at chunk offset pos.
bool ChunkBytesAt(const TByteRun& image, const TChunkFacts& c, uint64_t pos, TByteView what) {
    return InBounds(c.Held, pos, what.size()) && BytesAt(image, c.Pos + pos, what);
}

// Walks the sub-sections of one chunk within its stored length; reports a walk that cannot go on and a missing
// terminator. Returns the number of sub-sections before the terminator.
size_t CheckSubSections(const TByteRun& image, TChunkFacts& c, uint64_t& totalSubs, TCollector& out) {
    const TProblemPlace where = ChunkWhere(c);
    const uint64_t length = c.Stored;
    const uint64_t held = c.Held;
    uint64_t used = ChunkHeaderSize;
    size_t count = 0;
    bool closed = false;
    bool broken = false;
    while (used < length) {
        TProblemPlace subWhere = where;
        subWhere.Sub = count;
        subWhere.SubOffset = c.Pos + used;
        if (used + 16 == length && ChunkBytesAt(image, c, used, SectionTerminator)) {
            closed = true;
            CountSubSection(totalSubs, subWhere, out);
            break;
        }
        if (!InBounds(std::min(length, held), used, SubHeaderSize)) {
            if (held >= length)
                out.Error(subWhere, "the sub-section header runs past the end of its chunk", Bytes(SubHeaderSize),
                          Bytes(length - used));
            broken = true;
            break;
        }
        const uint32_t subLength = image.LE32(c.Pos + used + 4);
        if (subLength < SubHeaderSize) {
            out.Error(subWhere, "sub-section length shorter than its header", "at least 12", Dec(subLength));
            broken = true;
            break;
        }
        const uint64_t occupied = RoundUp4(subLength);
        if (occupied > length - used) {
            out.Error(subWhere, "the sub-section runs past the end of its chunk", "at most " + Bytes(length - used),
                      Bytes(occupied) + " with fill");
            broken = true;
            break;
        }
        used += occupied;
        ++count;
        CountSubSection(totalSubs, subWhere, out);
    }
    if (!closed && !broken) {
        const std::string found = length >= ChunkHeaderSize + 16 && InBounds(held, length - 16, 16)
                                      ? HexBytes(image, c.Pos + length - 16, 16)
                                      : "no room for it";
        out.Error(where, "the sub-sections are not closed by the terminator", HexBytes(SectionTerminator), found);
    }
    return count;
}

// The image signature, the TEXT chunk and the chunk walk. Returns the chunks found.
std::vector<TChunkFacts> CheckImage(const TByteRun& image, const TFlashFacts& facts, TCollector& out) {
    if (!BytesAt(image, 0, PPMMagic))
        out.Error({.Area = TArea::Image, .Offset = 0}, "image signature", HexBytes(PPMMagic),
                  image.empty() ? "an empty image" : HexBytes(image, 0, std::min<uint64_t>(4, image.size())));

    int32_t textOffset = 0;
    for (int32_t p = 4; p <= TextSearchEnd && textOffset == 0; ++p)
        if (BytesAt(image, p, TextTag)) textOffset = p - 8;
    if (textOffset == 0)
        for (int32_t p = 4; p <= TextSearchEnd; ++p)
            if (BytesAt(image, p, TextTagForward)) textOffset = p - 8;
    if (textOffset == 0) {
        out.Error({.Area = TArea::Image}, "no TEXT chunk", "the tag TXET (or TEXT) at image offset 12 to 510", "none");
        return {};
    }
    if (textOffset < 4) {
        out.Error({.Area = TArea::Image, .Offset = static_cast<uint64_t>(textOffset + 8)},
                  "the TEXT chunk would begin inside the image signature", "image offset 4 or later",
                  "image offset " + Dec(textOffset));
        return {};
    }

    std::vector<TChunkFacts> chunks;
    uint64_t pos = static_cast<uint64_t>(textOffset);
    uint64_t used = pos; // what the image fills of the flash area
    uint64_t totalSubs = 0;
    while (pos < image.size()) {
        if (chunks.size() >= MaxChunks) {
            out.Error({.Area = TArea::Image, .Offset = pos}, "too many chunks", "at most " + Dec(MaxChunks), "more");
            break;
        }
        TChunkFacts c;
        c.Index = chunks.size();
        c.Pos = pos;
        c.Name = "????";
        const uint64_t rest = image.size() - pos;
        if (rest < ChunkHeaderSize) {
            out.Error(ChunkWhere(c), "the chunk header runs past the end of the image", Bytes(ChunkHeaderSize),
                      Bytes(rest));
            used += rest;
            break;
        }
        for (int i = 0; i < 4; ++i)
            c.Name[i] = Printable(image[pos + 11 - i]);
        std::string type(8, ' ');
        for (int i = 0; i < 8; ++i)
            type[i] = Printable(image[pos + 12 + i]);
        const uint32_t checksum = image.LE32(pos);
        c.Stored = image.LE32(pos + 4);
        c.Dummy = type == "DUMFILE ";
        const bool blank = c.Name == "    ";
        if (c.Dummy) c.Name = "DUMM";

        // The dummy chunk stands for the rest of the image; every other chunk is its stored length.
        const uint64_t length = c.Dummy ? rest : c.Stored;
        bool whole = true;
        if (!c.Dummy && c.Stored < ChunkHeaderSize) {
            out.Error(ChunkWhere(c), "chunk length shorter than its header", "at least 20", Dec(c.Stored));
            whole = false;
        } else if (length > rest || (c.Dummy && c.Stored > rest)) {
            out.Error(ChunkWhere(c), "the chunk runs past the end of the image", "at most " + Bytes(rest),
                      Bytes(c.Stored));
            whole = false;
        }
        c.Held = std::min(length, rest);
        if (whole && !c.Dummy) {
            const uint32_t sum = WordSum32(image, pos + 4, c.Held - 4);
            if (sum != checksum) out.Error(ChunkWhere(c), "chunk checksum word", HexText(sum, 8), HexText(checksum, 8));
        }
        if (c.Stored >= ChunkHeaderSize) c.SubCount = CheckSubSections(image, c, totalSubs, out);
        used += c.Held;
        pos += c.Held;
        chunks.push_back(c);
        if (!whole || c.Dummy) break;
        if (blank) {
            // Save writes them back, so they take room in the flash area.
            if (pos < image.size())
                out.Warning({.Area = TArea::Image, .Offset = pos},
                            "bytes after a chunk with a blank name belong to no chunk", "none",
                            Bytes(image.size() - pos));
            used += image.size() - pos;
            break;
        }
    }

    if (facts.FlashStart && facts.FlashEnd && *facts.FlashEnd >= *facts.FlashStart) {
        const uint64_t room = uint64_t{*facts.FlashEnd} - *facts.FlashStart;
        if (used > room)
            out.Error({.Area = TArea::Image}, "the image does not fit the flash area", "at most " + Bytes(room),
                      Bytes(used));
    }
    return chunks;
}

// ---- ANIM chunk -----------------------------------------------------------------------------------------------

struct TEntry {
    uint32_t Ident = 0;
    uint32_t Offset = 0;
    size_t Stored = 0; // position in the stored table
};

// Bytes that look like a picture the kind test does not take for one, most often a camera's JPEG without the
// JFIF marker: listed as "nif", and most likely not shown by the phone either. Legal, so a warning.
void CheckKindOfBytes(const TProblemPlace& where, TByteView resource, TCollector& out) {
    if (const auto note = DescribeKindMismatch(DetectResourceKind(resource), resource))
        out.Warning(where, note->What, note->Expected, note->Found);
}

void CheckAnim(const TByteRun& image, const std::vector<TChunkFacts>& chunks, TCollector& out) {
    const auto found =
        std::find_if(chunks.begin(), chunks.end(), [](const TChunkFacts& c) { return c.Name == "ANIM"; });
    if (found == chunks.end()) {
        out.Warning({.Area = TArea::Image}, "no chunk named ANIM: the resource commands and Save refuse the image",
                    "a chunk named ANIM", "none");
        return;
    }
    const TChunkFacts& c = *found;
    const TProblemPlace where = ChunkWhere(c);
    // Never more than the chunk's own bytes, as the table parse reads it: [base, base + size) of the image.
    const uint64_t base = c.Pos;
    const uint64_t size = std::min<uint64_t>(c.Stored, c.Held);

    if (!InBounds(size, 28, CommName.size()) || !BytesAt(image, base + 28, CommName)) {
        out.Error(where, "COMM sub-section not found at chunk offset 28", "COMM",
                  size >= 32 ? HexBytes(image, base + 28, 4) : "a chunk of " + Bytes(size));
        return;
    }
    if (size < 40) {
        out.Error(where, "the resource count runs past the end of the chunk", "at least 40 bytes", Bytes(size));
        return;
    }
    const auto count = static_cast<int32_t>(image.LE32(base + 36));
    if (count < 0) {
        out.Error(where, "resource count", "0 or more", std::to_string(count));
        return;
    }
    const uint64_t n = static_cast<uint64_t>(count);
    const uint64_t tableEnd = AnimTableStart + 12 * n;
    if (tableEnd > size) {
        out.Error(where, "the resource table runs past the end of the chunk",
                  "at most " + Dec((size - AnimTableStart) / 12) + " entries", Dec(n) + " entries");
        return;
    }
    // The data area ends where the COMM sub-section ends, never past the chunk's bytes.
    const uint32_t commLength = image.LE32(base + 24);
    uint64_t areaEnd = std::min<uint64_t>(ChunkHeaderSize + commLength, size);
    if (ChunkHeaderSize + commLength < tableEnd) {
        out.Error(where, "the COMM sub-section is shorter than its resource table",
                  "a length of at least " + Dec(tableEnd - ChunkHeaderSize), Dec(commLength));
        areaEnd = tableEnd;
    }
    const uint64_t area = base + tableEnd; // the data area's image offset

    std::vector<TEntry> entries(n);
    for (uint64_t i = 0; i < n; ++i) {
        entries[i].Ident = image.LE32(base + AnimTableStart + 12 * i);
        entries[i].Offset = image.LE32(base + AnimTableStart + 12 * i + 4);
        entries[i].Stored = i;
    }
    // Rows are the table sorted by offset, as the list reads it: a table stored in any order is sound, and the
    // row that sorts first begins the data area whatever its own offset says.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Offset < b.Offset; });
    const uint64_t l = areaEnd - tableEnd;
    auto rowWhere = [&](size_t r) {
        TProblemPlace place = where;
        place.Row = r;
        place.Ident = entries[r].Ident;
        return place;
    };
    if (n > 0 && entries[0].Offset != 0) {
        TProblemPlace entry = rowWhere(0);
        entry.TableEntry = entries[0].Stored;
        out.Warning(entry, "the first resource's offset is ignored: its bytes begin the data area", HexText(0, 8),
                    HexText(entries[0].Offset, 8));
    }
    for (size_t r = 1; r < n; ++r)
        if (entries[r].Offset > l)
            out.Error(rowWhere(r), "the resource's offset lies past the data area",
                      "at most " + HexText(static_cast<uint32_t>(l), 8), HexText(entries[r].Offset, 8));

    // Only a resource that spans pieces of the image is put together, one at a time.
    TBytes scratch;
    for (size_t r = 0; r < n; ++r) {
        out.StopPoint(); // the picture decodes are most of a verify's time
        const uint64_t start = r == 0 ? 0 : std::min<uint64_t>(entries[r].Offset, l);
        const uint64_t end = r + 1 < n ? std::min<uint64_t>(entries[r + 1].Offset, l) : l;
        const TByteView resource = image.View(area + start, end - start, scratch);
        CheckKindOfBytes(rowWhere(r), resource, out);
        const int32_t kind = DetectResourceKind(resource);
        const auto format = PictureFormatOfKind(kind);
        if (!format) continue;
        const std::string ext(ResourceExtensions[static_cast<size_t>(kind)]);
        try {
            CheckPicture(*format, resource);
        } catch (const std::bad_alloc&) {
            out.Error(rowWhere(r), "the " + ext + " picture does not decode", "a whole " + ext + " picture",
                      "out of memory");
        } catch (const std::exception& e) {
            out.Error(rowWhere(r), "the " + ext + " picture does not decode", "a whole " + ext + " picture", e.what());
        }
    }
}

} // namespace

const char* SeverityText(TSeverity severity) {
    return severity == TSeverity::Error ? "error" : "warning";
}

size_t TVerifyReport::ErrorCount() const {
    return static_cast<size_t>(std::count_if(Problems.begin(), Problems.end(),
                                             [](const TDiagnostic& d) { return d.Severity == TSeverity::Error; }));
}

size_t TVerifyReport::WarningCount() const {
    return Problems.size() - ErrorCount();
}

namespace {

// Whether the records' data at `ranges` of the file hold exactly the bytes of `image`.
bool RecordsHold(const TByteRun& file, const TRanges& ranges, const TByteRun& image) {
    uint64_t total = 0;
    for (const auto& [at, length] : ranges) total += length;
    if (total != image.size()) return false;
    bool same = true;
    uint64_t done = 0;
    for (const auto& [at, length] : ranges) {
        file.ForEach(at, length, [&](TByteView part) {
            const uint64_t from = done;
            done += part.size();
            image.ForEach(from, part.size(), [&](TByteView theirs) {
                same = same && std::equal(theirs.begin(), theirs.end(), part.begin());
                part = part.subspan(theirs.size());
            });
        });
        if (!same) return false;
    }
    return same;
}

// The checks of a file given as pieces. The image its records hold is read where it already lies: in the records'
// data themselves; in `held`, when given and the records hold exactly its bytes (the image as a state keeps it,
// each chunk in one piece, so that no picture spans pieces); or, with `inPlace` (the one buffer that `file`
// views), put together inside it, each record's data moved down over the headers before it.
TVerifyReport VerifyImageOf(const TByteRun& file, const TByteRun* held, TBytes* inPlace, const std::atomic<bool>* stop) {
    TVerifyReport report;
    TCollector out(report, stop);
    TFlashFacts facts;
    out.StopPoint();
    const TRanges ranges = CheckContainer(file, facts, out);
    out.StopPoint();
    TByteRun records;
    const bool useHeld = inPlace == nullptr && held != nullptr && RecordsHold(file, ranges, *held);
    if (inPlace != nullptr) {
        uint64_t done = 0;
        for (const auto& [at, length] : ranges) {
            std::memmove(inPlace->data() + done, inPlace->data() + at, length);
            done += length;
        }
        inPlace->resize(done);
        records.Append(*inPlace);
    } else if (!useHeld) {
        for (const auto& [at, length] : ranges) file.ForEach(at, length, [&](TByteView part) { records.Append(part); });
    }
    const TByteRun& image = useHeld ? *held : records;
    if (image.empty()) {
        out.Error({.Area = TArea::Image}, "the data records hold no image", "an image", "none");
        return report;
    }
    const std::vector<TChunkFacts> chunks = CheckImage(image, facts, out);
    out.StopPoint();
    if (!chunks.empty()) CheckAnim(image, chunks, out);
    return report;
}

} // namespace

TVerifyReport VerifyFlashBytes(TByteView file, const std::atomic<bool>* stop) {
    return VerifyImageOf(TByteRun(TBytePieces(&file, 1)), nullptr, nullptr, stop);
}

TVerifyReport VerifyFlashPieces(TBytePieces file, const std::atomic<bool>* stop, TBytePieces image) {
    const TByteRun held(image);
    return VerifyImageOf(TByteRun(file), image.empty() ? nullptr : &held, nullptr, stop);
}

TVerifyReport VerifySaveOf(const TState& state, const std::atomic<bool>* stop) {
    TVerifyReport report;
    WithSavedFilePieces(state, [&](TBytePieces file, TBytePieces image) { report = VerifyFlashPieces(file, stop, image); });
    return report;
}

TVerifyReport VerifyRebuiltSaveOf(const TState& state, const std::atomic<bool>* stop) {
    TVerifyReport report;
    WithRebuiltFilePieces(state,
                          [&](TBytePieces file, TBytePieces image) { report = VerifyFlashPieces(file, stop, image); });
    return report;
}

TVerifyReport VerifyFile(const std::string& path, const TProgress& progress) {
    TVerifyReport report;
    {
        TBytes file = ReadWholeFile(path);
        const TByteView view = file;
        report = VerifyImageOf(TByteRun(TBytePieces(&view, 1)), nullptr, &file, nullptr);
    } // the bytes are gone before the file is opened again below
    TCollector out(report);
    // What the shared commands make of the file, in the words the user would meet.
    TState state;
    try {
        const TOutcome opened = Open(state, path, {.Progress = progress});
        if (opened != TOutcome::Done) {
            out.Error({}, "the file does not open", "it opens", OutcomeText(opened));
            return report;
        }
        const TListResult list = BuildResourceList(state);
        if (list.Outcome != TOutcome::Done && list.Outcome != TOutcome::AnimNotFound)
            out.Error({.Area = TArea::Chunk, .Index = static_cast<size_t>(list.Chunk), .ChunkName = "ANIM"},
                      "the resource list cannot be built", "a list", OutcomeText(list.Outcome, list.Detail));
    } catch (const TFileError&) {
        throw;
    } catch (const std::bad_alloc&) {
        out.Error({}, "the file does not open or list", "it opens", "out of memory");
    } catch (const std::exception& e) {
        out.Error({}, state.IsOpen() ? "the resource list cannot be built" : "the file does not open",
                  state.IsOpen() ? "a list" : "it opens", e.what());
    }
    return report;
}

} // namespace tessaro
