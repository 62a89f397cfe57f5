#include "core/edit/document.hpp"

#include <deque>
#include <optional>

#include "core/format/crc32.hpp"
#include "core/edit/saved_file.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "core/io/write_behind.hpp"
#include "core/format/image.hpp"

namespace tessaro {

std::string OutcomeText(TOutcome outcome, int64_t detail) {
    switch (outcome) {
    case TOutcome::Done: return {};
    case TOutcome::UnknownFlashHeader: return "Unknow Flash-header!";
    case TOutcome::BadPPM: return "Bad PPM File!";
    case TOutcome::TextNotFound: return "First Sections TEXT not found";
    case TOutcome::AnimNotFound: return "Sections ANIM not found";
    case TOutcome::CommNotFound: return "Не найдена подсекция COMM в секции ANIM!";
    case TOutcome::SomethingWrong: return "Something wrong\"s happened :-(  i:=" + std::to_string(detail);
    case TOutcome::BadFile: return "Bad file";
    case TOutcome::NoFreeSpace: return "No free space in PPM!";
    case TOutcome::EmptyBin: return "The .bin file is empty";
    case TOutcome::BrokenBin:
        return "The .bin file holds no whole chunk (its length word and its sub-sections must fit its size): a flash "
               "file saved with it could not be opened again";
    case TOutcome::HeaderTooShort: return "The flash header is too short to hold the record count";
    case TOutcome::RowOutOfRange: return "No such resource row";
    }
    return {};
}

namespace {

// After a refusal or failure no image is open, but what was tried (name, size, CRC) is shown.
TOutcome Forget(TState& state, const TPPM& tried, TOutcome outcome) {
    state.CloseImage();
    state.LoadedPPM.FileName = tried.FileName;
    state.LoadedPPM.FileSize = tried.FileSize;
    state.LoadedPPM.CRC = tried.CRC;
    return outcome;
}

// Runs `read`, a reading of the file's records; a record cut short is told with the file it is in.
template <class TRead>
auto NamingFile(const std::string& path, TRead&& read) {
    try {
        return read();
    } catch (const TRecordPastEnd& cut) {
        throw cut.InFile(path);
    }
}

// Only a file larger than the format can address may hold an image it cannot: its records are walked from their
// headers first, so that such a file is refused before gigabytes are read for nothing. The headers are read a
// block at a time (a file of small records holds hundreds of millions, a read each would take minutes), with
// progress, through which the walk can be stopped.
void RefuseUnaddressable(TInputFile& input, const TProgress& progress) {
    if (input.Size() <= MaxImageBytes) return;
    input.CheckSize();
    TPPM header;
    ReadFlashHeader(input.ReadHead(MaxFlashHeaderBytes), header);
    constexpr size_t WalkBlockBytes = size_t{128} << 10; // as much as the system reads ahead for one word
    TBytes block(WalkBlockBytes);
    NamingFile(input.Path(), [&] {
        return RecordedImageSize(input.Size(), static_cast<uint64_t>(header.HeaderSize), [&](uint64_t at) {
            if (progress) progress(at, input.Size());
            return TByteView(block.data(), input.ReadAt(at, block));
        });
    });
}

// What every reading of a flash file tests before its records: the signature, on the first bytes alone, so that a
// file that is no flash file is refused before the rest of it is read, whatever its size (a file too short to
// hold one is a read failure); then whether the format can address what it holds (`progress` sees the walk of a
// file over the limit). False for no signature.
bool StartsAsFlashFile(TInputFile& input, const TProgress& progress) {
    const TBytes head = input.ReadHead(FlashSignature.size());
    if (head.size() < FlashSignature.size()) throw TStreamReadError();
    if (!HasFlashSignature(head)) return false;
    RefuseUnaddressable(input, progress);
    return true;
}

// A file's image read back from the file through its record map, a window at a time.
class TFileImage final : public TImageSource {
public:
    TFileImage(TInputFile& input, const TRecordMap& map) : Input_(input), Map_(map) {}
    uint64_t Size() const override { return Map_.ImageSize(); }
    TByteView Read(uint64_t pos, size_t count) override {
        if (pos >= Start_ && pos - Start_ + count <= Window_.size()) return {Window_.data() + (pos - Start_), count};
        const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(count, WindowBytes), Size() - pos);
        Window_.clear();
        Start_ = pos;
        while (Window_.size() < want) {
            const auto [at, left] = Map_.Locate(pos + Window_.size());
            const TBytes part = Input_.ReadAt(at, static_cast<size_t>(std::min<uint64_t>(left, want - Window_.size())));
            // The file has shrunk since it was read.
            if (part.empty()) throw TStreamReadError();
            Window_.insert(Window_.end(), part.begin(), part.end());
        }
        return {Window_.data(), count};
    }

private:
    static constexpr uint64_t WindowBytes = 64 << 10;
    TInputFile& Input_;
    const TRecordMap& Map_;
    TBytes Window_;
    uint64_t Start_ = 0;
};

// Makes `next` the open image of `state`.
void TakeImage(TState& state, TState next) {
    state.LoadedPPM = std::move(next.LoadedPPM);
    state.Chunks = std::move(next.Chunks);
    state.SectionTable = std::move(next.SectionTable);
    state.SubSections = std::move(next.SubSections);
    // The resource table belonged to the previous file; keeping it would let an edit mix two files.
    state.Resources.clear();
    state.ResourceCount = 0;
    state.AnimTableOffset = 0;
    state.AnimDataArea.clear();
    state.AnimChunk = -1;
}

} // namespace

TOutcome Open(TState& state, const std::string& path, const TOpenCallbacks& callbacks) {
    // Built aside and moved in only on success, so that a failed open never leaves a mixture of two files.
    TState next;
    TPPM& ppm = next.LoadedPPM;
    auto failed = [&](TOutcome outcome) { return Forget(state, ppm, outcome); };
    try {
        TInputFile input(path);
        ppm.FileName = path;
        ppm.FileSize = static_cast<int64_t>(input.Size());
        if (!StartsAsFlashFile(input, callbacks.Progress)) return failed(TOutcome::UnknownFlashHeader);

        // The CRC of the bytes as they are read equals that of the file on disk, without reading it twice.
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t read = 0;
        TBytes file = input.ReadAll([&](TByteView piece) {
            if (callbacks.Checksum) crc = UpdateCRC32(crc, piece);
            read += piece.size();
            if (callbacks.Reading) callbacks.Reading(read, input.Size());
        });
        ppm.FileSize = static_cast<int64_t>(file.size());
        ppm.CRC = callbacks.Checksum ? HexText(~crc, 8) : std::string();
        if (!HasFlashSignature(file)) return failed(TOutcome::UnknownFlashHeader);

        ReadFlashHeader(file, ppm);
        if (callbacks.HeaderRead) callbacks.HeaderRead(ppm);
        // The image takes the file's buffer: its copy is not needed any more.
        ppm.Payload = NamingFile(path, [&] { return TakeDataBlocks(std::move(file), ppm, callbacks.Progress); });

        switch (ParsePPM(next)) {
        case TParseOutcome::BadPPM: return failed(TOutcome::BadPPM);
        case TParseOutcome::TextNotFound: return failed(TOutcome::TextNotFound);
        case TParseOutcome::Parsed: break;
        }
        ParseSections(next);
    } catch (...) {
        failed(TOutcome::Done);
        throw;
    }

    TakeImage(state, std::move(next));
    return TOutcome::Done;
}

namespace {

// The file's records mapped as it is streamed (a piece at a time, nothing of its size held) and its image parsed
// through the map. False when the records are too irregular to map: the caller reads the file whole instead.
bool MapAndParse(TInputFile& input, TRecordMap& map, TState& next, const TOpenCallbacks& callbacks,
                 TOutcome& outcome) {
    TPPM& ppm = next.LoadedPPM;
    uint32_t crc = 0xFFFFFFFFu;
    const uint64_t size = input.Size();
    const uint64_t read = input.Stream([&](TByteView piece) {
        if (callbacks.Checksum) crc = UpdateCRC32(crc, piece);
        map.Feed(piece);
        if (callbacks.Reading) callbacks.Reading(map.Fed(), size);
        if (callbacks.Progress) callbacks.Progress(map.Fed(), size);
    });
    ppm.FileSize = static_cast<int64_t>(read);
    ppm.CRC = callbacks.Checksum ? HexText(~crc, 8) : std::string();
    outcome = TOutcome::UnknownFlashHeader;
    if (!HasFlashSignature(map.Head())) return true;

    // The head holds the longest header there can be, so it reads as the whole file would.
    ReadFlashHeader(map.Head(), ppm);
    if (callbacks.HeaderRead) callbacks.HeaderRead(ppm);
    if (!NamingFile(input.Path(), [&] { return map.Finish(read); })) return false;
    TFileImage image(input, map);
    switch (ParsePPM(next, image)) {
    case TParseOutcome::BadPPM: outcome = TOutcome::BadPPM; return true;
    case TParseOutcome::TextNotFound: outcome = TOutcome::TextNotFound; return true;
    case TParseOutcome::Parsed: break;
    }
    ParseSections(next, image);
    outcome = TOutcome::Done;
    return true;
}

// A range of an image given other bytes on the way from one file to another: the ANIM chunk an import replaces.
struct TSplice {
    uint64_t At = 0;     // where the range begins in the image read
    uint64_t Length = 0; // how many of its bytes it holds
    TByteView With;      // what stands there instead
};

// An image read back with a splice made: each part from where it lies, a read across a seam put together.
class TSplicedImage final : public TImageSource {
public:
    TSplicedImage(TImageSource& base, const TSplice& splice) : Base_(base), Splice_(splice) {}
    uint64_t Size() const override { return Base_.Size() - Splice_.Length + Splice_.With.size(); }
    TByteView Read(uint64_t pos, size_t count) override {
        const uint64_t withEnd = Splice_.At + Splice_.With.size();
        if (pos + count <= Splice_.At) return Base_.Read(pos, count);
        if (pos >= Splice_.At && pos + count <= withEnd) return Splice_.With.subspan(pos - Splice_.At, count);
        if (pos >= withEnd) return Base_.Read(pos - withEnd + Splice_.At + Splice_.Length, count);
        Joined_.clear();
        for (uint64_t p = pos, end = pos + count; p < end;) {
            TByteView part;
            if (p < Splice_.At) part = Base_.Read(p, static_cast<size_t>(std::min(end, Splice_.At) - p));
            else if (p < withEnd) part = Splice_.With.subspan(p - Splice_.At, std::min(end, withEnd) - p);
            else part = Base_.Read(p - withEnd + Splice_.At + Splice_.Length, static_cast<size_t>(end - p));
            Joined_.insert(Joined_.end(), part.begin(), part.end());
            p += part.size();
        }
        return Joined_;
    }

private:
    TImageSource& Base_;
    const TSplice& Splice_;
    TBytes Joined_;
};

// What WriteStreamed found besides its result.
enum class TStreamed { Written, Refused, Irregular };

// Writes to SavePath(chosen) the flash file of the image of `input` (with `splice` made, when given) as Save
// would write it, each record as the input is read; `state` holds the input's flash header and gets the parse of
// the image written. Irregular, and nothing written, for records too irregular to map.
TStreamed WriteStreamed(TInputFile& input, const std::string& from, const std::string& chosen, TState& state,
                        const TSplice* splice, const TProgress& progress, TSaveResult& result) {
    TPPM& ppm = state.LoadedPPM;
    result.Path = SavePath(chosen);
    TAtomicFileWriter out(result.Path);
    TBytes header = ppm.Header;
    const TByteView headerPiece[] = {header};
    out.Append(headerPiece);

    // The image's bytes as they arrive, cut again into records of RecordDataSize. A record that lies whole in the
    // piece read is written from it; one split between pieces is put together first (the pieces are read record
    // by record after the header, so that in a file saved before none is). Where a written record is
    // byte for byte the input's record (header included), as in a file saved before, a run of them is copied
    // from the input file by the system instead, which writes far faster than bytes handed over from memory.
    constexpr size_t PieceBytes = 64 * (BlockHeaderSize + RecordDataSize);
    std::deque<std::array<uint8_t, BlockHeaderSize>> headers; // stays where it is while pieces point into it
    // The splice's records are handed on as views, its bytes and these headers kept until the end, so that the
    // queue never holds a copy of them.
    std::deque<std::array<uint8_t, BlockHeaderSize>> keptHeaders;
    bool keeping = false;
    std::vector<TByteView> pieces;
    TBytes split;
    split.reserve(RecordDataSize);
    uint64_t records = 0, emitted = 0;
    uint32_t address = ppm.FlashStart;
    TByteView piece;          // the piece being read, and where it lies in the input
    uint64_t pieceAt = 0;
    uint64_t copyFrom = 0;    // the run of input bytes to copy, within the piece
    TByteView copyBytes;
    // The writes trail the reading on a thread of their own: the next records are read and checked while the
    // kernel copies and the disk takes the ones before.
    auto behind = std::make_unique<TWriteBehind>(out, input);
    const auto flushCopy = [&] {
        behind->CopyFrom(copyFrom, copyBytes.size());
        copyBytes = {};
    };
    const auto flush = [&] {
        flushCopy();
        behind->Append(pieces);
        pieces.clear();
        headers.clear();
    };
    const auto record = [&](TByteView data, bool inPiece) {
        const auto built = BuildBlockHeader(address, static_cast<uint32_t>(data.size()), data);
        address += RecordDataSize;
        ++records;
        if (inPiece) {
            const uint64_t at = static_cast<uint64_t>(data.data() - piece.data());
            if (at >= BlockHeaderSize && std::equal(built.begin(), built.end(), piece.begin() + (at - BlockHeaderSize))) {
                const uint64_t from = pieceAt + at - BlockHeaderSize;
                if (!copyBytes.empty() && copyFrom + copyBytes.size() == from) {
                    copyBytes = {copyBytes.data(), copyBytes.size() + BlockHeaderSize + data.size()};
                } else {
                    flush();
                    copyFrom = from;
                    copyBytes = {data.data() - BlockHeaderSize, BlockHeaderSize + data.size()};
                }
                return;
            }
        }
        flushCopy();
        auto& store = keeping ? keptHeaders : headers;
        store.push_back(built);
        pieces.emplace_back(store.back());
        pieces.push_back(data);
    };
    // `inPiece`: the bytes lie in the piece read (else they stay where they are until the next flush).
    const auto emit = [&](TByteView data, bool inPiece) {
        emitted += data.size();
        while (!data.empty()) {
            if (split.empty() && data.size() >= RecordDataSize) {
                record(data.first(RecordDataSize), inPiece);
                data = data.subspan(RecordDataSize);
                continue;
            }
            const size_t take = std::min<size_t>(RecordDataSize - split.size(), data.size());
            split.insert(split.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
            data = data.subspan(take);
            if (split.size() == RecordDataSize) {
                // Written at once: the bytes are reused for the next split record.
                record(split, false);
                flush();
                split.clear();
            }
        }
    };
    // The splice: the input's bytes before it, then its own bytes (handed on 64 records at a time, as the input's
    // are), then the input's bytes after the range it replaces.
    uint64_t at = 0;
    bool spliced = splice == nullptr;
    const auto spliceIn = [&] {
        // What waits points into the piece read, which the next read overwrites: copied first.
        flush();
        keeping = true;
        for (TByteView with = splice->With; !with.empty();) {
            // Whole records at a time (the first completes the one the input's bytes began), so that none but
            // that one and the last is put together.
            const size_t first = split.empty() ? 0 : RecordDataSize - split.size();
            const size_t n = std::min<size_t>(with.size(), first + 64 * size_t{RecordDataSize});
            emit(with.first(n), false);
            with = with.subspan(n);
            // (A record put together from both sides went out at once, copied: its bytes are reused.)
            flushCopy();
            behind->AppendKept(pieces);
            pieces.clear();
        }
        keeping = false;
        spliced = true;
    };
    const auto image = [&](TByteView data) {
        if (!splice) return emit(data, true);
        while (!data.empty()) {
            uint64_t n = data.size();
            if (at < splice->At) {
                n = std::min<uint64_t>(n, splice->At - at);
                emit(data.first(n), true);
            } else {
                if (!spliced) spliceIn();
                if (at < splice->At + splice->Length) n = std::min<uint64_t>(n, splice->At + splice->Length - at);
                else emit(data, true);
            }
            data = data.subspan(n);
            at += n;
        }
    };
    TRecordMap map;
    const uint64_t size = input.Size();
    const uint64_t read = input.Stream(
        [&](TByteView bytes) {
            piece = bytes;
            pieceAt = map.Fed();
            map.Feed(bytes, image);
            flush();
            if (progress) progress(map.Fed(), size);
        },
        PieceBytes, header.size());
    piece = {};
    if (!spliced) spliceIn();
    if (!split.empty()) {
        record(split, false);
        flush();
    }
    if (!NamingFile(from, [&] { return map.Finish(read); })) return TStreamed::Irregular;
    // Every byte of the image was written, and nothing else.
    const uint64_t imageSize = splice ? map.ImageSize() - splice->Length + splice->With.size() : map.ImageSize();
    if ((splice && splice->At + splice->Length > map.ImageSize()) || emitted != imageSize) throw TStreamReadError();

    // The file must open: the same checks Open and Save make, over the bytes just written from.
    TFileImage file(input, map);
    std::optional<TSplicedImage> splicedImage;
    if (splice) splicedImage.emplace(file, *splice);
    TImageSource& source = splice ? static_cast<TImageSource&>(*splicedImage) : file;
    switch (ParsePPM(state, source)) {
    case TParseOutcome::BadPPM: result = {TOutcome::BadPPM, {}}; return TStreamed::Refused;
    case TParseOutcome::TextNotFound: result = {TOutcome::TextNotFound, {}}; return TStreamed::Refused;
    case TParseOutcome::Parsed: break;
    }
    ParseSections(state, source);
    // An import may name the chunk otherwise: the file it writes is the file Save writes all the same.
    if (!splice && FindChunk(state, "ANIM") < 0) {
        result = {TOutcome::AnimNotFound, {}};
        return TStreamed::Refused;
    }
    // Every copy is made before the input is looked at again: a change during a copy is seen.
    behind->Finish();
    behind.reset();
    if (input.Changed())
        throw TFileError("Cannot read file \"" + from + "\": it changed while it was read; nothing was written");

    WriteBE32(header, header.size() - 6, static_cast<uint32_t>(records));
    out.WriteAt(0, header);
    out.Commit();
    return TStreamed::Written;
}

// The input's flash header, read before any record; HeaderTooShort for one that cannot hold the record count.
TOutcome ReadHeaderFirst(TInputFile& input, TPPM& ppm, const TProgress& progress) {
    if (!StartsAsFlashFile(input, progress)) return TOutcome::UnknownFlashHeader;
    ReadFlashHeader(input.ReadHead(MaxFlashHeaderBytes), ppm);
    // (A header Open takes is never this short: its flash bounds and record count need 15 bytes.)
    return ppm.Header.size() < 6 ? TOutcome::HeaderTooShort : TOutcome::Done;
}

} // namespace

TOutcome Survey(TState& state, const std::string& path, const TOpenCallbacks& callbacks) {
    TState next;
    TPPM& ppm = next.LoadedPPM;
    auto failed = [&](TOutcome outcome) { return Forget(state, ppm, outcome); };
    TOutcome outcome = TOutcome::Done;
    try {
        TInputFile input(path);
        ppm.FileName = path;
        ppm.FileSize = static_cast<int64_t>(input.Size());
        if (!StartsAsFlashFile(input, callbacks.Progress)) return failed(TOutcome::UnknownFlashHeader);
        TRecordMap map;
        // Records too irregular to map: the file is read whole after all.
        if (!MapAndParse(input, map, next, callbacks, outcome)) return Open(state, path, callbacks);
        if (outcome != TOutcome::Done) return failed(outcome);
    } catch (...) {
        failed(TOutcome::Done);
        throw;
    }
    TakeImage(state, std::move(next));
    return TOutcome::Done;
}

TSaveResult Resave(const std::string& from, const std::string& chosen, const TProgress& progress) {
    TInputFile input(from);
    TState state;
    // The header comes first so that the records can be written as they are read; a file too short for it, or
    // with a header Open refuses, is refused here before anything is written, as Open would refuse it.
    if (const TOutcome outcome = ReadHeaderFirst(input, state.LoadedPPM, progress); outcome != TOutcome::Done)
        return {outcome, {}};
    TSaveResult result;
    if (WriteStreamed(input, from, chosen, state, nullptr, progress, result) != TStreamed::Irregular) return result;
    // Records too irregular to map: read whole and saved the classic way.
    TState whole;
    TOpenCallbacks quiet;
    quiet.Checksum = false;
    const TOutcome opened = Open(whole, from, quiet);
    if (opened != TOutcome::Done) return {opened, {}};
    return Save(whole, chosen);
}

TSaveResult ResaveImporting(const std::string& from, const std::string& bin, const std::string& chosen,
                            const TProgress& progress) {
    TOpenCallbacks quiet;
    quiet.Checksum = false;
    // The classic way: the file read whole, the chunk imported, the image saved from memory.
    const auto inMemory = [&]() -> TSaveResult {
        TState whole;
        if (const TOutcome opened = Open(whole, from, quiet); opened != TOutcome::Done) return {opened, {}};
        const int chunk = FindChunk(whole, "ANIM");
        if (chunk < 0) return {TOutcome::AnimNotFound, {}};
        if (const TOutcome imported = ImportChunk(whole, static_cast<size_t>(chunk), bin); imported != TOutcome::Done)
            return {imported, {}};
        return Save(whole, chosen, TSaveMode::WriteOnly);
    };
    TInputFile input(from);
    TState state;
    TPPM& ppm = state.LoadedPPM;
    ppm.FileName = from;
    if (!StartsAsFlashFile(input, progress)) return {TOutcome::UnknownFlashHeader, {}};
    // First where the chunk lies, from a map of the records and a parse through it (half the progress).
    TRecordMap map;
    TOutcome outcome = TOutcome::Done;
    const uint64_t size = input.Size();
    TOpenCallbacks first = quiet;
    if (progress) first.Progress = [&](uint64_t done, uint64_t) { progress(done / 2, size); };
    if (!MapAndParse(input, map, state, first, outcome)) return inMemory();
    if (outcome != TOutcome::Done) return {outcome, {}};
    const int chunk = FindChunk(state, "ANIM");
    if (chunk < 0) return {TOutcome::AnimNotFound, {}};

    TBytes bytes;
    if (const TOutcome checked =
            ImportedChunkBytes(state, static_cast<size_t>(chunk), bin, RoomLeftOfImage(ppm, map.ImageSize()), bytes);
        checked != TOutcome::Done)
        return {checked, {}};
    if (ppm.Header.size() < 6) return {TOutcome::HeaderTooShort, {}};
    // Where the chunk begins: the chunks' lengths, as the walk found them, from the TEXT chunk on.
    uint64_t chunkAt = static_cast<uint64_t>(std::max(ppm.TextOffset, 0));
    for (int k = 0; k < chunk; ++k) chunkAt += state.Chunks[static_cast<size_t>(k)].Length;
    const TSplice splice{.At = chunkAt, .Length = state.Chunks[static_cast<size_t>(chunk)].Length, .With = bytes};
    RequireAddressableImage(map.ImageSize() - splice.Length + splice.With.size());

    // Then the file written as it is read again.
    TState written;
    written.LoadedPPM = ppm;
    TSaveResult result;
    const TProgress second = progress ? TProgress([&](uint64_t done, uint64_t) { progress(size / 2 + done / 2, size); })
                                      : TProgress();
    const TStreamed streamed = WriteStreamed(input, from, chosen, written, &splice, second, result);
    // The records mapped a moment ago: the file changed in between.
    if (streamed == TStreamed::Irregular)
        throw TFileError("Cannot read file \"" + from + "\": it changed while it was read; nothing was written");
    return result;
}

std::string FreeText(uint32_t freeBytes) { return "Free: " + std::to_string(freeBytes) + " byte"; }

std::array<std::string, 5> StatusTexts(const TState& state) {
    const TPPM& ppm = state.LoadedPPM;
    std::array<std::string, 5> texts{FileNameOf(ppm.FileName), "CRC: " + ppm.CRC, " ", " ", FreeText(ppm.FreeBytes)};
    if (!ppm.Name.empty()) {
        texts[2] = "PPM: " + ppm.Name;
        texts[3] = "Reg: " + ppm.Region;
    }
    return texts;
}

} // namespace tessaro
