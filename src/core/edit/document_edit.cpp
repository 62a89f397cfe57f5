// The resource list, the resource edits and everything that writes files.
#include <algorithm>
#include <array>
#include <filesystem>

#include "core/format/anim.hpp"
#include "core/io/buffers.hpp"
#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/edit/saved_file.hpp"
#include "core/io/files.hpp"
#include "core/io/texts.hpp"
#include "core/format/image.hpp"
#include "core/edit/transfer.hpp"
#include "core/edit/workbench.hpp"

namespace tessaro {
namespace {

uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The table may only be edited while it belongs to the first ANIM chunk it was parsed from.
TOutcome CheckRow(const TState& state, size_t row, int& chunk) {
    chunk = FindChunk(state, "ANIM");
    if (chunk < 0) return TOutcome::AnimNotFound;
    if (state.AnimChunk != chunk || row >= state.Resources.size()) return TOutcome::RowOutOfRange;
    return TOutcome::Done;
}

// The room test of every command that changes a chunk's length: growth must fit the room the flash area
// has left (shrinking always passes).
bool Fits(uint64_t newLength, uint64_t length, int64_t room) {
    if (newLength > UINT32_MAX) return false;
    const int64_t growth = static_cast<int64_t>(newLength) - static_cast<int64_t>(length);
    return growth <= 0 || growth <= room;
}

bool HasRoomFor(const TState& state, size_t chunk, uint64_t newLength) {
    return Fits(newLength, state.Chunks[chunk].Length, RoomLeft(state));
}

// Brings the chunk's Length to newLength (what Save will write for it) and FreeBytes to its definition.
void SetChunkLength(TState& state, size_t chunk, uint64_t newLength) {
    state.Chunks[chunk].Length = static_cast<uint32_t>(newLength);
    state.LoadedPPM.FreeBytes = FreeBytes(state);
}

// The extension from the file name's last "." on, dot included; empty without one.
std::string ExtensionOf(const std::string& path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

} // namespace

std::array<std::string, 10> ResourceRowTexts(const TState& state, size_t row) {
    const TResource& r = state.Resources.at(row);
    return {PadNumber(static_cast<uint32_t>(row + 1), 4),
            HexText(r.Ident & 0xFFFFFF, 4),
            std::string(KindExtension(r.Kind)),
            std::to_string(r.X),
            std::to_string(r.Y),
            " ",
            HexText(r.Offset, 8),
            std::to_string(r.Size),
            HexText(static_cast<uint32_t>(state.AnimTableOffset + 12 * row), 8),
            HexText(r.DataFlag, 8)};
}

bool HasPendingTableEdits(const TState& state) {
    const int chunk = FindChunk(state, "ANIM");
    return chunk >= 0 && state.AnimChunk == chunk && state.Chunks[static_cast<size_t>(chunk)].Modified;
}

TListResult BuildResourceList(TState& state, const TProgress& progress) {
    TListResult result;
    result.Chunk = FindChunk(state, "ANIM");
    if (result.Chunk < 0) {
        result.Outcome = TOutcome::AnimNotFound;
        return result;
    }
    // Edits not yet saved live only in the table: building the list again shows them instead of parsing the
    // chunk's old bytes, which would drop them (and, with a pending length, read the chunk cut).
    if (HasPendingTableEdits(state)) return result;
    const TAnimParseResult parsed = ParseAnimChunk(state, result.Chunk, progress);
    switch (parsed.Outcome) {
    case TAnimParseOutcome::Parsed: break;
    case TAnimParseOutcome::CommNotFound: result.Outcome = TOutcome::CommNotFound; break;
    case TAnimParseOutcome::SomethingWrong:
        result.Outcome = TOutcome::SomethingWrong;
        result.Detail = parsed.Row;
        break;
    }
    return result;
}

TReplaceBatch::TReplaceBatch(TState& state, TRoomTest room) : State_(state), Room_(room) {
    Chunk_ = FindChunk(state, "ANIM");
    if (Chunk_ < 0 || state.AnimChunk != Chunk_) return; // every Add is refused by its row check
    Sum_ = state.Resources.TotalBytes();
    Base_ = RebuiltAnimLength(state) - RoundUp4(Sum_);
    Length_ = StartLength_ = state.Chunks[static_cast<size_t>(Chunk_)].Length;
    // The room shrinks by exactly what the chunk grows: the room of any later step is RoomBase_ - Length_.
    RoomBase_ = RoomLeft(state) + static_cast<int64_t>(Length_);
    if (!state.Resources.empty()) FirstOffset_ = state.Resources.Offset(0);
}

int32_t ReplacementKind(const std::string& path) {
    // Accepted by extension alone; one that names no kind (".gif2") is refused too.
    const std::string extension = ExtensionOf(path);
    const std::string upper = Upper(extension);
    static constexpr std::array<const char*, 5> words{"JPG", "GIF", "PNG", "M3G", "NIF"};
    const bool accepted = std::any_of(words.begin(), words.end(),
                                      [&](const char* word) { return upper.find(word) != std::string::npos; });
    int32_t kind = -1;
    for (size_t k = 0; k < ResourceExtensions.size() && kind < 0; ++k)
        if (Lower(extension) == "." + std::string(ResourceExtensions[k])) kind = static_cast<int32_t>(k);
    return accepted ? kind : -1;
}

TReplaceResult TReplaceBatch::Add(size_t row, const std::string& path, TReplaceOptions options) {
    TReplaceResult result;
    int chunk = -1;
    if ((result.Outcome = CheckRow(State_, row, chunk)) != TOutcome::Done) return result;

    // Refused before anything changes.
    const int32_t kind = ReplacementKind(path);
    if (kind < 0) {
        result.Outcome = TOutcome::BadFile;
        return result;
    }
    // The size first: a file far too large is refused without being read.
    if (const uint64_t size = FileSizeOf(path); Room_ == TRoomTest::EachFile && !FitsWith(row, RoundUp4(size))) {
        result.S = size;
        result.L = RoundUp4(size);
        result.D = static_cast<int64_t>(LengthWith(row, result.L)) - static_cast<int64_t>(Length_);
        result.Outcome = TOutcome::NoFreeSpace;
        return result;
    }
    return AddRead(row, kind, ReadWholeFile(path), options);
}

TReplaceResult TReplaceBatch::Add(size_t row, TBytes bytes, const std::string& name, TReplaceOptions options) {
    TReplaceResult result;
    int chunk = -1;
    if ((result.Outcome = CheckRow(State_, row, chunk)) != TOutcome::Done) return result;
    const int32_t kind = ReplacementKind(name);
    if (kind < 0) {
        result.Outcome = TOutcome::BadFile;
        return result;
    }
    return AddRead(row, kind, std::move(bytes), options);
}

uint64_t TReplaceBatch::LengthWith(size_t row, uint64_t l) const {
    const auto earlier = PendingOf_.find(row);
    const uint64_t oldSize =
        earlier != PendingOf_.end() ? Pending_[earlier->second].Target.Bytes.size() : State_.Resources.BytesOf(row).size();
    return Base_ + RoundUp4(Sum_ - oldSize + l);
}

bool TReplaceBatch::FitsWith(size_t row, uint64_t l) const {
    return tessaro::Fits(LengthWith(row, l), Length_, RoomBase_ - static_cast<int64_t>(Length_));
}

TReplaceResult TReplaceBatch::AddRead(size_t row, int32_t kind, TBytes bytes, TReplaceOptions options) {
    TReplaceResult result;
    const auto earlier = PendingOf_.find(row);
    TResource target = earlier != PendingOf_.end() ? Pending_[earlier->second].Target : State_.Resources[row];
    const auto oldSize = static_cast<uint64_t>(target.Bytes.size());
    auto refuse = [&](uint64_t l) {
        result.D = static_cast<int64_t>(LengthWith(row, l)) - static_cast<int64_t>(Length_);
        result.Outcome = TOutcome::NoFreeSpace;
        result.Picture.reset();
        return result;
    };
    result.Kind = kind;
    // A picture its decoder rejects changes nothing.
    if (const auto format = PictureFormatOfKind(kind)) result.Picture = DecodePicture(*format, bytes);
    // After the decode, so that a damaged file is refused with its decoder's text; the segment changes no pixel.
    result.Jfif = JfifStateOf(kind, bytes, options.AddJfif);
    if (result.Jfif == TJfifState::Added) bytes = WithJfifHeader(bytes);
    result.S = bytes.size();
    result.L = RoundUp4(result.S);
    // Tested on what was read: a file may have changed since its size was taken.
    if (Room_ == TRoomTest::EachFile && !FitsWith(row, result.L)) return refuse(result.L);
    const uint64_t newLength = LengthWith(row, result.L);
    result.D = static_cast<int64_t>(newLength) - static_cast<int64_t>(Length_);

    bytes.resize(result.L, 0);
    const auto shift = static_cast<uint32_t>(result.L - oldSize);
    target.Bytes = std::move(bytes);
    target.Size = static_cast<uint32_t>(result.L);
    target.Kind = kind;
    target.Changed = true;
    target.X = result.Picture ? result.Picture->Width : 0;
    target.Y = result.Picture ? result.Picture->Height : 0;
    // Resource 0 starts the data area whatever its own Offset says, but that Offset still sorts it at the next
    // parse: left above a next Offset that a shorter file moved down, the saved table would be read in
    // another order and its bytes split wrongly. Only row 0's own replacements move row 1.
    if (row == 0) {
        FirstShift_ += shift;
        if (State_.Resources.size() > 1) FirstOffset_ = std::min(FirstOffset_, State_.Resources.Offset(1) + FirstShift_);
        target.Offset = FirstOffset_;
    }
    Shifts_.emplace_back(row, shift);
    Sum_ = Sum_ - oldSize + result.L;
    Length_ = newLength;
    if (earlier != PendingOf_.end()) {
        Pending_[earlier->second].Target = std::move(target);
    } else {
        PendingOf_.emplace(row, Pending_.size());
        Pending_.push_back({row, std::move(target)});
    }
    return result;
}

bool TReplaceBatch::Fits() const { return Chunk_ < 0 || tessaro::Fits(Length_, StartLength_, RoomBase_ - static_cast<int64_t>(StartLength_)); }

void TReplaceBatch::Commit() {
    if (Pending_.empty()) return;
    if (!Fits()) throw TFailure(OutcomeText(TOutcome::NoFreeSpace));
    TResourceTable& table = State_.Resources;
    // Each row keeps the Offset it had (row 0 the one worked out above); then every row after a replaced one
    // moves by its growth, one shift point each (in row order, each added at the end).
    for (const TPending& p : Pending_) table.Set(p.Row, p.Target);
    std::sort(Shifts_.begin(), Shifts_.end());
    for (const auto& [row, shift] : Shifts_) table.ShiftOffsets(row + 1, shift);
    const auto c = static_cast<size_t>(Chunk_);
    State_.Chunks[c].Modified = true;
    SetChunkLength(State_, c, Length_);
    Pending_.clear();
    PendingOf_.clear();
    Shifts_.clear();
}

TReplaceResult ReplaceResource(TState& state, size_t row, const std::string& path, TReplaceOptions options) {
    TReplaceBatch batch(state);
    TReplaceResult result = batch.Add(row, path, options);
    if (result.Outcome == TOutcome::Done) batch.Commit();
    return result;
}

TOutcome SetDataFlag(TState& state, size_t row, uint32_t value) {
    int chunk = -1;
    if (const TOutcome check = CheckRow(state, row, chunk); check != TOutcome::Done) return check;
    // A chunk not stored in the rebuilt form (no terminator, say) grows when it is first rebuilt: that growth
    // needs room as a replacement's does.
    const auto c = static_cast<size_t>(chunk);
    const uint64_t newLength = RebuiltAnimLength(state);
    if (!HasRoomFor(state, c, newLength)) return TOutcome::NoFreeSpace;
    state.Resources.SetDataFlag(row, value);
    state.Resources.SetChanged(row, true);
    state.Chunks[c].Modified = true;
    SetChunkLength(state, c, newLength);
    return TOutcome::Done;
}

TOutcome PrepareSave(TState& state) {
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0) return TOutcome::AnimNotFound;
    if (state.Chunks[static_cast<size_t>(chunk)].Modified) RebuildAnimChunk(state, chunk);
    return TOutcome::Done;
}

std::string SavePath(const std::string& chosen) {
    std::string path = chosen;
    if (FileNameOf(path).find('.') == std::string::npos) path += ".ppm";
    // A final dot is dropped, as file systems that ignore it would do.
    else if (path.size() > 1 && path.back() == '.')
        path.pop_back();
    return path;
}

namespace {

// The image as the pieces it is made of, in order: Prefix, the chunks' Data, Trailer; the chunk `anim`
// rebuilt is given as its pieces, when given.
std::vector<TByteView> ImagePieces(const TState& state, const TAnimPieces* anim = nullptr, size_t animChunk = 0) {
    const TPPM& ppm = state.LoadedPPM;
    const size_t count = std::min<size_t>(ppm.ChunkCount, state.Chunks.size());
    std::vector<TByteView> pieces{ppm.Prefix};
    for (size_t i = 0; i < count; ++i) {
        if (anim && i == animChunk) pieces.insert(pieces.end(), anim->Pieces.begin(), anim->Pieces.end());
        else pieces.emplace_back(state.Chunks[i].Data);
    }
    pieces.emplace_back(ppm.Trailer);
    return pieces;
}

// The flash file of the image that the pieces make up, as pieces itself: the header with the new record count,
// then each record's 19-byte header and its data, as views into the pieces (a record that spans several is
// several views). Only the headers are bytes of their own, so a save never holds the file a second time.
struct TFlashPieces {
    TBytes Header;
    TBytes RecordHeaders; // BlockHeaderSize per record
    std::vector<TByteView> Pieces;
    uint32_t Records = 0;
};

// The record header of data given in parts: the XOR word of the whole, from each part's own, a part that
// starts at an odd offset of the record having its lanes swapped.
std::array<uint8_t, BlockHeaderSize> RecordHeaderOfParts(uint32_t address, uint32_t length,
                                                         std::span<const TByteView> parts) {
    uint16_t sum = 0;
    size_t at = 0;
    for (const TByteView part : parts) {
        const uint16_t x = XorSum16(part);
        sum ^= at % 2 ? static_cast<uint16_t>(x << 8 | x >> 8) : x;
        at += part.size();
    }
    // The two bytes whose XOR word is the sum stand for the data.
    const std::array<uint8_t, 2> folded{static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
    return BuildBlockHeader(address, length, folded);
}

TFlashPieces FlashFileOfPieces(const TState& state, const std::vector<TByteView>& pieces) {
    const TPPM& ppm = state.LoadedPPM;
    if (ppm.Header.size() < 6) throw TFormatError(OutcomeText(TOutcome::HeaderTooShort));
    uint64_t imageSize = 0;
    for (const TByteView piece : pieces) imageSize += piece.size();
    RequireAddressableImage(imageSize);
    const uint64_t records = (imageSize + RecordDataSize - 1) / RecordDataSize;
    TFlashPieces out;
    out.Records = static_cast<uint32_t>(records);
    out.Header.assign(ppm.Header.begin(), ppm.Header.end());
    WriteBE32(out.Header, ppm.Header.size() - 6, out.Records);
    // Sized once: the pieces point into these buffers.
    out.RecordHeaders.resize(records * BlockHeaderSize);
    // Each record adds its header and its first part; each boundary between pieces at most one part more.
    out.Pieces.reserve(1 + 2 * records + pieces.size());
    out.Pieces.emplace_back(out.Header);

    uint32_t address = ppm.FlashStart;
    size_t piece = 0, inPiece = 0;
    std::vector<TByteView> parts;
    for (uint64_t r = 0, pos = 0; r < records; ++r, pos += RecordDataSize, address += RecordDataSize) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(RecordDataSize, imageSize - pos));
        parts.clear();
        for (size_t left = n; left > 0;) {
            while (inPiece == pieces[piece].size()) ++piece, inPiece = 0;
            const size_t take = std::min(left, pieces[piece].size() - inPiece);
            parts.push_back(pieces[piece].subspan(inPiece, take));
            inPiece += take;
            left -= take;
        }
        const auto header = parts.size() == 1 ? BuildBlockHeader(address, static_cast<uint32_t>(n), parts[0])
                                              : RecordHeaderOfParts(address, static_cast<uint32_t>(n), parts);
        uint8_t* at = out.RecordHeaders.data() + r * BlockHeaderSize;
        std::copy(header.begin(), header.end(), at);
        out.Pieces.emplace_back(at, BlockHeaderSize);
        out.Pieces.insert(out.Pieces.end(), parts.begin(), parts.end());
    }
    return out;
}

TBytes Joined(const std::vector<TByteView>& pieces) {
    size_t total = 0;
    for (const TByteView piece : pieces) total += piece.size();
    TBytes bytes;
    ReserveBytes(bytes, total);
    for (const TByteView piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

} // namespace

TBytes AssembleImage(const TState& state) { return Joined(ImagePieces(state)); }

TBytes BuildFlashFile(const TState& state, TByteView image) { return Joined(FlashFileOfPieces(state, {image}).Pieces); }

void WithSavedFilePieces(const TState& state, const std::function<void(TBytePieces file, TBytePieces image)>& use) {
    const std::vector<TByteView> image = ImagePieces(state);
    const TFlashPieces file = FlashFileOfPieces(state, image);
    use(file.Pieces, image);
}

void WithRebuiltFilePieces(const TState& state, const std::function<void(TBytePieces file, TBytePieces image)>& use) {
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0 || !state.Chunks[static_cast<size_t>(chunk)].Modified) return WithSavedFilePieces(state, use);
    const TAnimPieces rebuilt = RebuiltAnimPieces(state, chunk);
    const std::vector<TByteView> image = ImagePieces(state, &rebuilt, static_cast<size_t>(chunk));
    const TFlashPieces file = FlashFileOfPieces(state, image);
    use(file.Pieces, image);
}

namespace {

// The new table reads every row as the old one held it, in the same order.
bool SameRows(const TResourceTable& a, const TResourceTable& b) {
    if (a.size() != b.size()) return false;
    for (size_t r = 0; r < a.size(); ++r) {
        const TByteView x = a.BytesOf(r), y = b.BytesOf(r);
        if (a.Ident(r) != b.Ident(r) || a.Offset(r) != b.Offset(r) || a.DataFlag(r) != b.DataFlag(r) ||
            x.size() != y.size() || !std::equal(x.begin(), x.end(), y.begin()))
            return false;
    }
    return true;
}

} // namespace

void RequireAddressableImage(uint64_t imageSize) {
    if (imageSize > MaxImageBytes)
        throw TFormatError("The image is too large for a flash file: " + std::to_string(imageSize) +
                           " bytes, more than the " + std::to_string(MaxImageBytes) +
                           " that 32-bit flash addresses reach");
}

bool SettleImage(TState& state) {
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0 || !state.Chunks[static_cast<size_t>(chunk)].Modified) return false;
    try {
        TState next;
        TPPM& ppm = next.LoadedPPM;
        const TPPM& old = state.LoadedPPM;
        // What the open took from the file and its flash header; the parse finds the rest in the image.
        ppm.FileName = old.FileName;
        ppm.FileSize = old.FileSize;
        ppm.CRC = old.CRC;
        ppm.HeaderSize = old.HeaderSize;
        ppm.Header = old.Header;
        ppm.FlashStart = old.FlashStart;
        ppm.FlashEnd = old.FlashEnd;
        ppm.BlockCount = old.BlockCount;
        {
            const TAnimPieces rebuilt = RebuiltAnimPieces(state, chunk);
            ppm.Payload = Joined(ImagePieces(state, &rebuilt, static_cast<size_t>(chunk)));
        }
        if (ParsePPM(next) != TParseOutcome::Parsed) return false;
        ParseSections(next);
        if (FindChunk(next, "ANIM") != chunk) return false;
        if (state.AnimChunk == chunk) {
            if (BuildResourceList(next).Outcome != TOutcome::Done || !SameRows(next.Resources, state.Resources))
                return false;
            // The list shows its edited rows as such until it is built again, as after a rebuild of the chunk.
            for (size_t r = 0; r < state.Resources.size(); ++r)
                if (state.Resources.Changed(r)) next.Resources.SetChanged(r, true);
        }
        state.File() = std::move(next.File());
        return true;
    } catch (const TFailure&) {
        return false;
    }
}

TSaveResult Save(TState& state, const std::string& chosen, TSaveMode mode) {
    TSaveResult result;
    if (FindChunk(state, "ANIM") >= 0 && state.LoadedPPM.Header.size() < 6) {
        result.Outcome = TOutcome::HeaderTooShort;
        return result;
    }
    const int anim = FindChunk(state, "ANIM");
    if (anim < 0) {
        result.Outcome = TOutcome::AnimNotFound;
        return result;
    }
    const auto chunk = static_cast<size_t>(anim);
    // The same bytes as BuildFlashFile(state, AssembleImage(state)) after PrepareSave, written from views.
    TAnimPieces rebuilt;
    const bool pieces = mode == TSaveMode::WriteOnly && state.Chunks[chunk].Modified;
    if (pieces) rebuilt = RebuiltAnimPieces(state, anim);
    else PrepareSave(state);
    const TFlashPieces file = FlashFileOfPieces(state, ImagePieces(state, pieces ? &rebuilt : nullptr, chunk));
    result.Path = SavePath(chosen);
    // Records the edits left where they were are copied from the file opened rather than written from memory.
    WriteFileAtomic(result.Path, file.Pieces, state.LoadedPPM.FileName);
    state.LoadedPPM.BlockCount = static_cast<int32_t>(file.Records);
    // The header as written, its record count included.
    state.LoadedPPM.Header = file.Header;
    state.CurrentResourceFile = result.Path;
    return result;
}

std::string ResourceFileName(const TResource& resource, bool plusOne) {
    return PadNumber((resource.Ident & 0xFFFFFF) + (plusOne ? 1u : 0u), 4) + "." +
           std::string(KindExtension(resource.Kind));
}

TOutcome SaveResource(const TState& state, size_t row, const std::string& path) {
    if (row >= state.Resources.size()) return TOutcome::RowOutOfRange;
    RequireNotAnInput(path, {state.LoadedPPM.FileName});
    WriteFileAtomic(path, state.Resources.BytesOf(row));
    return TOutcome::Done;
}

TOutcome SaveAllResources(const TState& state, const std::string& folder, const TProgress& progress) {
    const std::vector<std::string> made = MakeFolders(folder);
    const size_t n = state.Resources.size();
    // All or nothing, whoever ends it: a failure, or the progress callback stopping it (TCancelled), leaves the
    // folder as it was. A set left half-written would put files of two sources under one manifest, which a
    // folder replacement then takes for the user's edits.
    std::optional<TFileBatch> batch(std::in_place, TBatchMode::AllOrNothing);
    try {
        for (size_t r = 0; r < n; ++r) {
            batch->Add(folder + "/" + ResourceFileName(state.Resources[r], true), state.Resources.BytesOf(r));
            if (progress) progress(r + 1, n);
        }
        // The manifest belongs to the set: a folder never holds resources without the record of their bytes.
        const std::string manifest = ManifestText(BuildManifest(state));
        batch->Add(folder + "/" + std::string(ManifestName),
                   TByteView(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
        // Asked once more after the flush, which takes a while: a stop then still changes nothing.
        batch->Commit([&] {
            if (progress) progress(n, n);
        });
    } catch (...) {
        // Nothing of the set is left, not even the folder made for it.
        batch.reset();
        RemoveEmptyFolders(made);
        throw;
    }
    return TOutcome::Done;
}

TOutcome ExportChunk(const TState& state, size_t chunk, const std::string& path) {
    if (chunk >= std::min<size_t>(state.LoadedPPM.ChunkCount, state.Chunks.size())) return TOutcome::RowOutOfRange;
    const TChnk& c = state.Chunks[chunk];
    RequireNotAnInput(path, {state.LoadedPPM.FileName});
    if (c.Modified && state.AnimChunk == static_cast<int>(chunk)) {
        const TAnimPieces rebuilt = RebuiltAnimPieces(state, static_cast<int>(chunk));
        WriteFileAtomic(path, rebuilt.Pieces);
    } else {
        WriteFileAtomic(path, TByteView(c.Data).first(std::min<size_t>(c.Length, c.Data.size())));
    }
    return TOutcome::Done;
}

TOutcome ImportedChunkBytes(const TState& state, size_t chunk, const std::string& path, int64_t room, TBytes& bytes) {
    if (chunk >= std::min<size_t>(state.LoadedPPM.ChunkCount, state.Chunks.size())) return TOutcome::RowOutOfRange;
    const auto fits = [&](uint64_t length) { return Fits(length, state.Chunks[chunk].Length, room); };
    // The size first: a file far too large is refused without being read.
    const uint64_t size = FileSizeOf(path);
    if (size == 0) return TOutcome::EmptyBin;
    if (!fits(RoundUp4(size))) return TOutcome::NoFreeSpace;
    bytes = ReadWholeFile(path);
    if (bytes.empty()) return TOutcome::EmptyBin;
    const uint64_t length = RoundUp4(bytes.size());
    if (!fits(length)) return TOutcome::NoFreeSpace;

    bytes.resize(length, 0);
    // Any bytes are taken, but none that the next open could not read back as this image.
    if (!ChunkWalkProblem(bytes).empty()) return TOutcome::BrokenBin;
    // The tree cannot count more sub-sections than its count field holds.
    const size_t others = static_cast<size_t>(std::count_if(state.SubSections.begin(), state.SubSections.end(),
                                                            [&](const TSubSections& s) { return static_cast<size_t>(s.Section) != chunk; }));
    if (others + SubSectionPlaces(bytes).size() > MaxSubSections) return TOutcome::BadFile;
    WriteLE32(bytes, 0, WordSum32(TByteView(bytes).subspan(4)));
    return TOutcome::Done;
}

TOutcome ImportChunk(TState& state, size_t chunk, const std::string& path) {
    TBytes bytes;
    if (const TOutcome outcome = ImportedChunkBytes(state, chunk, path, RoomLeft(state), bytes);
        outcome != TOutcome::Done)
        return outcome;
    const uint64_t length = bytes.size();
    TChnk& c = state.Chunks[chunk];
    c.Data = std::move(bytes);
    SetChunkLength(state, chunk, length);
    // What was imported is what the next save writes: pending table edits do not outlive the import.
    c.Modified = false;
    if (state.AnimChunk == static_cast<int>(chunk)) {
        state.Resources.clear();
        state.ResourceCount = 0;
        state.AnimChunk = -1;
    }
    // The tree shows the sub-sections the chunk now holds.
    RefreshSections(state, chunk);
    return TOutcome::Done;
}

} // namespace tessaro
