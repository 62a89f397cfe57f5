/*
 * Works out, for the integrity checks, hex text, a match test and two checksums over a TByteRun.
 * Each one reads the parts that ForEach hands over in order. HexBytes over a run copies bytes only
 * when View must join a span that crosses pieces.
 */
#include "core/inspect/byte_run.hpp"

#include "core/edit/edit.hpp"
#include "core/format/flash.hpp"
#include "core/format/model.hpp"

namespace tessaro {

std::string HexBytes(TByteView bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += HexText(b, 2);
    }
    return text;
}

// Past the run's end the answer is false before any byte is read, so ForEach is only asked for
// ranges inside the run.
bool BytesAt(const TByteRun& data, uint64_t pos, TByteView what) {
    if (!InBounds(data.size(), pos, what.size())) return false;
    bool same = true;
    data.ForEach(pos, what.size(), [&](TByteView part) {
        // Each part is compared with the front of what is still unmatched, and that front is then
        // dropped, so the parts line up with `what` in order.
        same = same && std::equal(part.begin(), part.end(), what.begin());
        what = what.subspan(part.size());
    });
    return same;
}

std::string HexBytes(const TByteRun& data, uint64_t pos, uint64_t count) {
    TBytes scratch;
    return HexBytes(data.View(pos, count, scratch));
}

uint16_t XorSum16(const TByteRun& data, uint64_t pos, uint64_t count) {
    uint16_t sum = 0;
    uint64_t done = 0;
    data.ForEach(pos, count, [&](TByteView part) {
        const uint16_t partSum = tessaro::XorSum16(part);
        // A part that begins at an odd place in the run has its bytes in the other halves of the
        // 16-bit words. Its sum is therefore byte-swapped: a 3-byte part after a 1-byte part
        // starts at place 1 and is swapped.
        sum ^= done % 2 == 0 ? partSum : static_cast<uint16_t>(partSum << 8 | partSum >> 8);
        done += part.size();
    });
    return sum;
}

uint32_t WordSum32(const TByteRun& data, uint64_t pos, uint64_t count) {
    uint32_t sum = 0;
    std::array<uint8_t, 4> word{};
    size_t held = 0;
    data.ForEach(pos, count, [&](TByteView part) {
        // Bytes held over from earlier parts are first filled up to a whole little-endian word;
        // when this part is too short to finish it, they wait for the next part.
        if (held > 0) {
            const size_t take = std::min(word.size() - held, part.size());
            std::copy_n(part.begin(), take, word.begin() + held);
            held += take;
            part = part.subspan(take);
            if (held < word.size()) return;
            sum += ReadLE32(word, 0);
            held = 0;
        }
        // Whole words are summed at once and the last 0 to 3 bytes are held over. Parts of 6 and 5
        // bytes give one word, then a joined one, then 3 held bytes that are never added.
        const size_t whole = part.size() & ~size_t{3};
        sum += tessaro::WordSum32(part.first(whole));
        held = part.size() - whole;
        std::copy(part.begin() + whole, part.end(), word.begin());
    });
    return sum;
}

} // namespace tessaro
