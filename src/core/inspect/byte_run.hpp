#pragma once
// Bytes held as pieces, read as one run without being put together: the integrity checks read a file Save would
// write, or a file's record data, where the bytes lie.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/io/bytes.hpp"

namespace tessaro {

// The parts of a file Save would write, or the data of a file's records, as one run: a report never holds a file
// or an image a second time.
class TByteRun {
public:
    TByteRun() = default;
    explicit TByteRun(TBytePieces pieces) {
        for (const TByteView piece : pieces) Append(piece);
    }

    // A piece that goes on where the last one ends in memory lengthens it: views into one buffer stay one piece.
    void Append(TByteView piece) {
        if (piece.empty()) return;
        if (!Pieces_.empty() && reinterpret_cast<uintptr_t>(Pieces_.back().data() + Pieces_.back().size()) ==
                                    reinterpret_cast<uintptr_t>(piece.data())) {
            Pieces_.back() = TByteView(Pieces_.back().data(), Pieces_.back().size() + piece.size());
        } else {
            Starts_.push_back(Size_);
            Pieces_.push_back(piece);
        }
        Size_ += piece.size();
    }

    uint64_t size() const { return Size_; }
    bool empty() const { return Size_ == 0; }

    uint8_t operator[](uint64_t pos) const {
        const size_t p = Find(pos);
        return Pieces_[p][pos - Starts_[p]];
    }

    // Calls use(part) for each part of [pos, pos + count) that lies in one piece, in order; inside the run.
    template <class F>
    void ForEach(uint64_t pos, uint64_t count, F&& use) const {
        for (size_t p = count > 0 ? Find(pos) : 0; count > 0; ++p) {
            const uint64_t in = pos - Starts_[p];
            const uint64_t n = std::min<uint64_t>(count, Pieces_[p].size() - in);
            use(Pieces_[p].subspan(in, n));
            pos += n;
            count -= n;
        }
    }

    // [pos, pos + count) as one view: a piece's own bytes where they lie in one, else put together in `scratch`.
    TByteView View(uint64_t pos, uint64_t count, TBytes& scratch) const {
        if (count == 0) return {};
        const size_t p = Find(pos);
        const uint64_t in = pos - Starts_[p];
        if (Pieces_[p].size() - in >= count) return Pieces_[p].subspan(in, count);
        scratch.clear();
        scratch.reserve(count);
        ForEach(pos, count, [&](TByteView part) { scratch.insert(scratch.end(), part.begin(), part.end()); });
        return scratch;
    }

    template <size_t N>
    std::array<uint8_t, N> Read(uint64_t pos) const {
        std::array<uint8_t, N> bytes{};
        size_t done = 0;
        ForEach(pos, N, [&](TByteView part) {
            std::copy(part.begin(), part.end(), bytes.begin() + done);
            done += part.size();
        });
        return bytes;
    }
    uint32_t LE32(uint64_t pos) const { return ReadLE32(Read<4>(pos), 0); }
    uint32_t BE32(uint64_t pos) const { return ReadBE32(Read<4>(pos), 0); }
    uint16_t BE16(uint64_t pos) const { return ReadBE16(Read<2>(pos), 0); }

private:
    // The piece that holds pos (< size()). Reads mostly go forward: the last read's piece and the one after it
    // are tried before a search.
    size_t Find(uint64_t pos) const {
        for (size_t p = Last_; p < Pieces_.size() && p <= Last_ + 1 && pos >= Starts_[p]; ++p)
            if (pos - Starts_[p] < Pieces_[p].size()) return Last_ = p;
        Last_ = static_cast<size_t>(std::upper_bound(Starts_.begin(), Starts_.end(), pos) - Starts_.begin()) - 1;
        return Last_;
    }

    std::vector<TByteView> Pieces_;
    std::vector<uint64_t> Starts_;
    uint64_t Size_ = 0;
    mutable size_t Last_ = 0;
};

// Bytes as spaced upper-case hex pairs.
std::string HexBytes(TByteView bytes);
// Whether [pos, pos + what.size()) holds `what` (false past the end).
bool BytesAt(const TByteRun& data, uint64_t pos, TByteView what);
// Spaced hex of [pos, pos + count) of a run, a few bytes.
std::string HexBytes(const TByteRun& data, uint64_t pos, uint64_t count);
// XorSum16 of [pos, pos + count): each part's sum, its bytes swapped where the part begins at an odd place.
uint16_t XorSum16(const TByteRun& data, uint64_t pos, uint64_t count);
// WordSum32 of [pos, pos + count): a word that spans two parts is put together; a trailing partial word ignored.
uint32_t WordSum32(const TByteRun& data, uint64_t pos, uint64_t count);

} // namespace tessaro
