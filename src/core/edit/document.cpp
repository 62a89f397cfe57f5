#include "core/edit/document.hpp"

#include "core/format/crc32.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"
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

TOutcome Open(TState& state, const std::string& path, const TOpenCallbacks& callbacks) {
    // Built aside and moved in only on success, so that a failed open never leaves a mixture of two files.
    TState next;
    TPPM& ppm = next.LoadedPPM;
    auto failed = [&](TOutcome outcome) {
        state.CloseImage();
        state.LoadedPPM.FileName = ppm.FileName;
        state.LoadedPPM.FileSize = ppm.FileSize;
        state.LoadedPPM.CRC = ppm.CRC;
        return outcome;
    };
    try {
        TInputFile input(path);
        ppm.FileName = path;
        ppm.FileSize = static_cast<int64_t>(input.Size());
        // The signature is tested on the first bytes alone, so that a file that is no flash file is refused
        // before the rest of it is read, whatever its size. A file too short to hold one is a read failure.
        const TBytes head = input.ReadHead(FlashSignature.size());
        if (head.size() < FlashSignature.size()) throw TStreamReadError();
        if (!HasFlashSignature(head)) return failed(TOutcome::UnknownFlashHeader);

        // Only a file larger than the format can address may hold an image it cannot: its records are walked
        // from their headers first, so that such a file is refused before gigabytes are read for nothing.
        if (input.Size() > MaxImageBytes) {
            input.CheckSize();
            TPPM header;
            ReadFlashHeader(input.ReadHead(MaxFlashHeaderBytes), header);
            RecordedImageSize(input.Size(), static_cast<uint64_t>(header.HeaderSize), [&](uint64_t at) {
                const TBytes word = input.ReadAt(at + 10, 4);
                if (word.size() < 4) throw TStreamReadError();
                return ReadBE32(word, 0);
            });
        }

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
    return TOutcome::Done;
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
