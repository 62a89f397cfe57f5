#include "core/edit/document.hpp"

#include <deque>

#include "core/format/crc32.hpp"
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

// The signature is tested on the first bytes alone, so that a file that is no flash file is refused before the
// rest of it is read, whatever its size. A file too short to hold one is a read failure.
bool StartsAsFlashFile(TInputFile& input) {
    const TBytes head = input.ReadHead(FlashSignature.size());
    if (head.size() < FlashSignature.size()) throw TStreamReadError();
    return HasFlashSignature(head);
}

// Only a file larger than the format can address may hold an image it cannot: its records are walked from their
// headers first, so that such a file is refused before gigabytes are read for nothing.
void RefuseUnaddressable(TInputFile& input) {
    if (input.Size() <= MaxImageBytes) return;
    input.CheckSize();
    TPPM header;
    ReadFlashHeader(input.ReadHead(MaxFlashHeaderBytes), header);
    RecordedImageSize(input.Size(), static_cast<uint64_t>(header.HeaderSize), [&](uint64_t at) {
        const TBytes word = input.ReadAt(at + 10, 4);
        if (word.size() < 4) throw TStreamReadError();
        return ReadBE32(word, 0);
    });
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
        if (!StartsAsFlashFile(input)) return failed(TOutcome::UnknownFlashHeader);
        RefuseUnaddressable(input);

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
        ppm.Payload = TakeDataBlocks(std::move(file), ppm, callbacks.Progress);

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

TOutcome Survey(TState& state, const std::string& path, const TOpenCallbacks& callbacks) {
    TState next;
    TPPM& ppm = next.LoadedPPM;
    auto failed = [&](TOutcome outcome) { return Forget(state, ppm, outcome); };
    try {
        TInputFile input(path);
        ppm.FileName = path;
        ppm.FileSize = static_cast<int64_t>(input.Size());
        if (!StartsAsFlashFile(input)) return failed(TOutcome::UnknownFlashHeader);
        RefuseUnaddressable(input);

        uint32_t crc = 0xFFFFFFFFu;
        TRecordMap map;
        const uint64_t size = input.Size();
        const uint64_t read = input.Stream([&](TByteView piece) {
            if (callbacks.Checksum) crc = UpdateCRC32(crc, piece);
            map.Feed(piece);
            if (callbacks.Reading) callbacks.Reading(map.Fed(), size);
            if (callbacks.Progress) callbacks.Progress(map.Fed(), size);
        });
        ppm.FileSize = static_cast<int64_t>(read);
        ppm.CRC = callbacks.Checksum ? HexText(~crc, 8) : std::string();
        if (!HasFlashSignature(map.Head())) return failed(TOutcome::UnknownFlashHeader);

        // The head holds the longest header there can be, so it reads as the whole file would.
        ReadFlashHeader(map.Head(), ppm);
        if (callbacks.HeaderRead) callbacks.HeaderRead(ppm);
        if (!map.Finish(read)) {
            // Records too irregular to map: the file is read whole after all.
            return Open(state, path, callbacks);
        }
        TFileImage image(input, map);
        switch (ParsePPM(next, image)) {
        case TParseOutcome::BadPPM: return failed(TOutcome::BadPPM);
        case TParseOutcome::TextNotFound: return failed(TOutcome::TextNotFound);
        case TParseOutcome::Parsed: break;
        }
        ParseSections(next, image);
    } catch (...) {
        failed(TOutcome::Done);
        throw;
    }
    TakeImage(state, std::move(next));
    return TOutcome::Done;
}

TSaveResult Resave(const std::string& from, const std::string& chosen, const TProgress& progress) {
    TSaveResult result;
    TInputFile input(from);
    if (!StartsAsFlashFile(input)) return {TOutcome::UnknownFlashHeader, {}};
    RefuseUnaddressable(input);
    TState state;
    TPPM& ppm = state.LoadedPPM;
    // The header comes first so that the records can be written as they are read; a file too short for it, or
    // with a header Open refuses, is refused here before anything is written, as Open would refuse it.
    ReadFlashHeader(input.ReadHead(MaxFlashHeaderBytes), ppm);
    // (A header Open takes is never this short: its flash bounds and record count need 15 bytes.)
    if (ppm.Header.size() < 6) return {TOutcome::HeaderTooShort, {}};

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
        headers.push_back(built);
        pieces.emplace_back(headers.back());
        pieces.push_back(data);
    };
    const auto image = [&](TByteView data) {
        emitted += data.size();
        while (!data.empty()) {
            if (split.empty() && data.size() >= RecordDataSize) {
                record(data.first(RecordDataSize), true);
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
    if (!split.empty()) {
        record(split, false);
        flush();
    }
    if (!map.Finish(read)) {
        // Records too irregular to map: read whole and saved the classic way.
        behind.reset();
        TState whole;
        TOpenCallbacks quiet;
        quiet.Checksum = false;
        const TOutcome opened = Open(whole, from, quiet);
        if (opened != TOutcome::Done) return {opened, {}};
        return Save(whole, chosen);
    }
    // Every byte of the image was written, and nothing else.
    if (emitted != map.ImageSize()) throw TStreamReadError();

    // The file must open: the same checks Open and Save make, over the bytes just written from.
    TFileImage source(input, map);
    switch (ParsePPM(state, source)) {
    case TParseOutcome::BadPPM: return {TOutcome::BadPPM, {}};
    case TParseOutcome::TextNotFound: return {TOutcome::TextNotFound, {}};
    case TParseOutcome::Parsed: break;
    }
    ParseSections(state, source);
    if (FindChunk(state, "ANIM") < 0) return {TOutcome::AnimNotFound, {}};
    // Every copy is made before the input is looked at again: a change during a copy is seen.
    behind->Finish();
    behind.reset();
    if (input.Changed())
        throw TFileError("Cannot read file \"" + from + "\": it changed while it was read; nothing was written");

    WriteBE32(header, header.size() - 6, static_cast<uint32_t>(records));
    out.WriteAt(0, header);
    out.Commit();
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
