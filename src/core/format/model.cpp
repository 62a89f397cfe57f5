/*
 * Implements the number and byte-text helpers and two lookups into a parsed image. SubSectionData
 * and FindChunk read what ParsePPM and ParseSections stored in the state.
 */
#include "core/format/model.hpp"

#include <algorithm>
#include <cstring>

namespace tessaro {

std::string PadNumber(uint32_t value, unsigned width) {
    std::string digits = std::to_string(value);
    // The width caps at 10, the most digits a uint32_t has, and the number is never cut: 12345 at
    // width 3 stays "12345".
    const size_t target = std::min(width, 10u);
    if (digits.size() < target) digits.insert(0, target - digits.size(), '0');
    return digits;
}

std::string BytesToText(TByteView data, int32_t count, bool reversed) {
    if (count <= 0) return {};
    // Never reads past data: a count of 8 over 5 bytes gives 5 characters.
    const size_t n = std::min<size_t>(static_cast<size_t>(count), data.size());
    std::string text(n, '_');
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = reversed ? data[n - 1 - i] : data[i];
        if (b >= 26 && b <= 127) text[i] = static_cast<char>(b);
    }
    return text;
}

bool SameBytes(TByteView a, TByteView b, int32_t count) {
    // A count below 1 is a mismatch, not an empty match.
    if (count < 1) return false;
    const auto n = static_cast<size_t>(count);
    if (a.size() < n || b.size() < n) return false;
    return std::memcmp(a.data(), b.data(), n) == 0;
}

std::string HexText(uint32_t value, unsigned width) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // The do-while makes 0 give "0"; 255 at width 4 gives "00FF".
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

TByteView SubSectionData(const TState& state, const TSubSections& sub) {
    return Slice(state.LoadedPPM.Payload, sub.DataOffset, sub.Length);
}

int FindChunk(const TState& state, std::string_view name) {
    // Looks only at chunks that are both counted in ChunkCount and present in Chunks.
    const size_t count = std::min<size_t>(state.LoadedPPM.ChunkCount, state.Chunks.size());
    for (size_t i = 0; i < count; ++i)
        if (state.Chunks[i].Name == name) return static_cast<int>(i);
    return -1;
}

} // namespace tessaro
