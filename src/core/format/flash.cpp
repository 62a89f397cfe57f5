#include "core/format/flash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/io/buffers.hpp"
#include "core/io/errors.hpp"

namespace tessaro {

static_assert(std::endian::native == std::endian::little, "XorSum16 folds words in host order");

bool HasFlashSignature(TByteView file) {
    return file.size() >= FlashSignature.size() &&
           std::equal(FlashSignature.begin(), FlashSignature.end(), file.begin());
}

void ReadFlashHeader(TByteView file, TPPM& ppm) {
    const uint32_t headerSize = ReadBE16(file, 3) + 5u;
    const TByteView header = Slice(file, 0, headerSize);

    // Without any 0xF4 the bounds are read as if it stood at the header's last byte.
    const auto f4 = std::find(header.begin(), header.end(), uint8_t{0xF4});
    const size_t p = f4 == header.end() ? headerSize - 1 : static_cast<size_t>(f4 - header.begin());
    if (p < 8)
        throw TFormatError("Bad flash header: its first F4 byte stands at offset " + std::to_string(p) +
                           ", before the flash bounds could begin");
    // Save writes the record count into the header's bytes -6..-3: bounds read from there would change on save.
    if (f4 == header.end() || p + 6 >= headerSize)
        throw TFormatError(f4 == header.end()
                               ? "Bad flash header: it has no F4 byte after the flash bounds"
                               : "Bad flash header: its first F4 byte stands at offset " + std::to_string(p) +
                                     ", so the flash bounds overlap the record count");

    ppm.HeaderSize = static_cast<int32_t>(headerSize);
    ppm.Header.assign(header.begin(), header.end());
    ppm.FlashStart = ReadBE32(header, p - 8);
    ppm.FlashEnd = ReadBE32(header, p - 4);
    ppm.BlockCount = ReadBE16(header, headerSize - 4);
}

TRecordPastEnd::TRecordPastEnd(uint64_t at, uint32_t length, uint64_t left, const std::string& file)
    : At_(at), Length_(length), Left_(left),
      Text_("Stream read error: the data record at offset " + std::to_string(at) +
            (file.empty() ? std::string() : " of \"" + file + "\"") + " holds " + std::to_string(length) +
            " bytes, but the file ends " + std::to_string(left) + " bytes after its header") {}

uint64_t RecordedImageSize(uint64_t fileSize, uint64_t headerSize,
                           const std::function<TByteView(uint64_t)>& bytesFrom) {
    uint64_t total = 0;
    for (uint64_t at = headerSize; at + BlockHeaderSize < fileSize;) {
        const uint64_t blockAt = at + 10; // the block begins at a length word
        const TByteView block = bytesFrom(blockAt);
        // The file is shorter than it was.
        if (block.size() < 4) throw TStreamReadError();
        // Every header whose length word lies whole in the block, in a loop of its own: a file of small records
        // holds hundreds of millions of them.
        const uint64_t blockEnd = blockAt + block.size();
        const auto lengthAt = [&](uint64_t record) {
            uint32_t word;
            std::memcpy(&word, block.data() + (record + 10 - blockAt), 4);
            return __builtin_bswap32(word); // big-endian
        };
        do {
            const uint32_t length = lengthAt(at);
            if (length > fileSize - at - BlockHeaderSize)
                throw TRecordPastEnd(at, length, fileSize - at - BlockHeaderSize);
            total += length;
            if (total > MaxImageBytes)
                throw TFormatError("The image is too large: its data records hold more than " +
                                   std::to_string(MaxImageBytes) +
                                   " bytes, the most that 32-bit flash addresses reach");
            at += BlockHeaderSize + length;
            // The records that follow with the same length (a saved file is one run of them, a file of empty records
            // too) are stepped over by a fixed stride, so that no step waits for the word before it; the first that
            // differs, or fails a check, is taken by the step above.
            const uint64_t stride = BlockHeaderSize + uint64_t{length};
            while (at + BlockHeaderSize < fileSize && at + 14 <= blockEnd && lengthAt(at) == length &&
                   length <= fileSize - at - BlockHeaderSize && total + length <= MaxImageBytes) {
                total += length;
                at += stride;
            }
        } while (at + BlockHeaderSize < fileSize && at + 14 <= blockEnd);
    }
    return total;
}

namespace {

// The sum of the records' lengths; throws before anything is done (see RecordedImageSize).
uint64_t DataBlocksLength(TByteView file, const TPPM& ppm) {
    return RecordedImageSize(file.size(), static_cast<uint64_t>(ppm.HeaderSize),
                             [&](uint64_t at) { return at < file.size() ? file.subspan(at) : TByteView(); });
}

} // namespace

void TRecordMap::Feed(TByteView piece, const std::function<void(TByteView)>& data) {
    const uint64_t from = Fed_;
    Fed_ += piece.size();
    if (Head_.size() < MaxFlashHeaderBytes) {
        const size_t take = std::min(piece.size(), MaxFlashHeaderBytes - Head_.size());
        Head_.insert(Head_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
    }
    if (!HeaderKnown_) {
        if (Head_.size() < 5) return;
        HeaderKnown_ = true;
        Next_ = ReadBE16(Head_, 3) + 5u;
    }
    for (;;) {
        // The current record's data within this piece, then the next record's length word: bytes 10..13 of its
        // header, which may arrive split over pieces of any size.
        if (data && DataEnd_ > from && DataFrom_ < Fed_) {
            const uint64_t begin = std::max(DataFrom_, from), end = std::min(DataEnd_, Fed_);
            data(piece.subspan(static_cast<size_t>(begin - from), static_cast<size_t>(end - begin)));
        }
        if (Overflowed_ && !data) return;
        const uint64_t word = Next_ + 10;
        uint32_t length = 0;
        if (word >= from && word + 4 <= Fed_) {
            length = ReadBE32(piece, word - from);
        } else {
            for (uint64_t at = std::max(word, from); at < word + 4 && at < Fed_; ++at)
                Word_[at - word] = piece[at - from];
            if (word + 4 > Fed_) return;
            length = ReadBE32(Word_, 0);
        }
        Record(Next_, length);
        DataFrom_ = Next_ + BlockHeaderSize;
        Next_ += BlockHeaderSize + uint64_t{length};
        DataEnd_ = Next_;
        // With no one to hand their data to, the records of the same length that follow whole in this piece join
        // the run at once (a file of empty records holds hundreds of millions).
        if (!data && !Overflowed_) {
            const uint64_t stride = BlockHeaderSize + uint64_t{length};
            uint64_t more = 0;
            while (Next_ + 14 <= Fed_ && ReadBE32(piece, Next_ + 10 - from) == length) {
                Next_ += stride;
                ++more;
            }
            if (more > 0) {
                Runs_.back().Count += more;
                DataFrom_ = Next_ - length;
                DataEnd_ = Next_;
            }
        }
    }
}

void TRecordMap::Record(uint64_t at, uint32_t length) {
    if (!Runs_.empty()) {
        TRun& last = Runs_.back();
        if (last.Length == length && last.First + last.Count * (BlockHeaderSize + uint64_t{length}) == at) {
            ++last.Count;
            return;
        }
    }
    if (Overflowed_) return;
    if (Runs_.size() == MaxRuns) {
        Overflowed_ = true;
        Runs_.clear();
        return;
    }
    Runs_.push_back({at, length, 1, 0});
}

bool TRecordMap::Finish(uint64_t fileSize) {
    if (Overflowed_) return false;
    if (!HeaderKnown_) throw TStreamReadError();
    const auto tooLarge = [] {
        return TFormatError("The image is too large: its data records hold more than " + std::to_string(MaxImageBytes) +
                            " bytes, the most that 32-bit flash addresses reach");
    };
    uint64_t total = 0;
    if (!Runs_.empty()) {
        // Every record but the last lies whole before a header that was read; only the last can pass the end.
        for (size_t r = 0; r < Runs_.size(); ++r) {
            Runs_[r].Image = total;
            total += uint64_t{Runs_[r].Length} * (Runs_[r].Count - (r + 1 == Runs_.size() ? 1 : 0));
        }
        if (total > MaxImageBytes) throw tooLarge();
        TRun& last = Runs_.back();
        const uint64_t at = last.First + (last.Count - 1) * (BlockHeaderSize + uint64_t{last.Length});
        if (at + BlockHeaderSize >= fileSize) {
            // Too short to be a record: ignored, as the walk ignores it.
            if (--last.Count == 0) Runs_.pop_back();
        } else {
            if (last.Length > fileSize - at - BlockHeaderSize)
                throw TRecordPastEnd(at, last.Length, fileSize - at - BlockHeaderSize);
            total += last.Length;
            if (total > MaxImageBytes) throw tooLarge();
        }
    }
    ImageSize_ = total;
    return true;
}

std::pair<uint64_t, uint64_t> TRecordMap::Locate(uint64_t pos) const {
    // The last run that starts at or before pos and holds data.
    auto run = std::upper_bound(Runs_.begin(), Runs_.end(), pos, [](uint64_t p, const TRun& r) { return p < r.Image; });
    while (run != Runs_.begin()) {
        --run;
        if (run->Length == 0) continue;
        const uint64_t into = pos - run->Image;
        const uint64_t k = into / run->Length, at = into % run->Length;
        if (k >= run->Count) break;
        return {run->First + k * (BlockHeaderSize + uint64_t{run->Length}) + BlockHeaderSize + at, run->Length - at};
    }
    throw TStreamReadError();
}

TBytes ReadDataBlocks(TByteView file, const TPPM& ppm, const TProgress& progress) {
    uint64_t pos = static_cast<uint64_t>(ppm.HeaderSize);
    // A first pass sums the lengths so the image is allocated once.
    TBytes image;
    ReserveBytes(image, DataBlocksLength(file, ppm));
    while (pos + BlockHeaderSize < file.size()) {
        const uint32_t length = ReadBE32(file, pos + 10);
        const TByteView data = Slice(file, pos + BlockHeaderSize, length);
        image.insert(image.end(), data.begin(), data.end());
        pos += BlockHeaderSize + length;
        if (progress) progress(pos, file.size());
    }
    return image;
}

TBytes TakeDataBlocks(TBytes file, const TPPM& ppm, const TProgress& progress) {
    DataBlocksLength(file, ppm);
    // Each record's data moves down over the headers before it; the write position never reaches the next
    // record header, which lies 19 bytes per record further on.
    uint64_t pos = static_cast<uint64_t>(ppm.HeaderSize);
    size_t done = 0;
    const size_t size = file.size();
    while (pos + BlockHeaderSize < size) {
        const uint32_t length = ReadBE32(file, pos + 10);
        std::memmove(file.data() + done, file.data() + pos + BlockHeaderSize, length);
        done += length;
        pos += BlockHeaderSize + length;
        if (progress) progress(pos, size);
    }
    file.resize(done);
    return file;
}

uint16_t XorSum16(TByteView data) {
    uint8_t even = 0, odd = 0;
    size_t i = 0;
    // Eight bytes at a time: XOR is associative, so fold whole words and split the lanes at the end.
    uint64_t lanes = 0;
    for (; i + 8 <= data.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, data.data() + i, 8);
        lanes ^= word;
    }
    for (int k = 0; k < 8; ++k) {
        const auto b = static_cast<uint8_t>(lanes >> (8 * k)); // little-endian host: lane k is offset k mod 8
        (k % 2 == 0 ? even : odd) ^= b;
    }
    for (; i < data.size(); ++i) (i % 2 == 0 ? even : odd) ^= data[i];
    return static_cast<uint16_t>(odd << 8 | even);
}

uint8_t ByteSumComplement(TByteView data) {
    uint8_t sum = 0;
    for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(255 - sum);
}

std::array<uint8_t, BlockHeaderSize> BuildBlockHeader(uint32_t address, uint32_t length, TByteView data) {
    std::array<uint8_t, BlockHeaderSize> h{0x54, 0x01, 0x17, 0x0E, 0x00, 0x00, 0x00};
    const uint16_t xorSum = XorSum16(data.first(std::min<size_t>(length, data.size())));
    h[7] = static_cast<uint8_t>(xorSum);
    h[8] = static_cast<uint8_t>(xorSum >> 8);
    h[9] = 0x01;
    WriteBE32(h, 10, length);
    WriteBE32(h, 14, address);
    h[18] = ByteSumComplement(TByteView(h).subspan(1, 17));
    return h;
}

} // namespace tessaro
