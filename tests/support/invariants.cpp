/*
 * Recomputes, from the raw chunk bytes and the resource table, the lengths Save should write and
 * the flash room left. ExpectedRebuiltLength feeds ExpectedImageSize, which both SetRoom and
 * BrokenInvariant use, so the two agree on one image size.
 */
#include "support/invariants.hpp"

namespace tessaro::test {
namespace {

uint32_t Le32(TByteView b, size_t at) {
    // The top byte is widened before its shift by 24, since a promoted int could overflow for
    // bytes of 0x80 and up.
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
uint64_t Up4(uint64_t n) { return (n + 3) / 4 * 4; }

bool EndsWithTerminator(TByteView data, size_t at) {
    static const uint8_t terminator[16] = {0, 0, 0, 0, 0x10};
    if (at + 16 != data.size()) return false;
    for (size_t i = 0; i < 16; ++i)
        if (data[at + i] != terminator[i]) return false;
    return true;
}

// Bytes of the whole sub-sections after COMM, walked from the stored COMM length, before the terminator.
uint64_t SubSectionsAfterComm(TByteView data) {
    if (data.size() < 40) return 0;
    const auto count = static_cast<int32_t>(Le32(data, 36));
    // COMM ends at 20 plus its stored length rounded to 4; a length too short for the 40 + 12 x
    // count table yields to the table's end, and a negative count counts as none.
    uint64_t at = 20 + Up4(Le32(data, 24));
    const uint64_t tableEnd = Up4(40 + 12 * static_cast<uint64_t>(count < 0 ? 0 : count));
    if (at < tableEnd) at = tableEnd;
    uint64_t kept = 0;
    while (at + 12 <= data.size() && !EndsWithTerminator(data, at)) {
        const uint64_t length = Le32(data, at + 4);
        // A length under 12, or one running past the data, ends the walk and keeps what was
        // counted so far.
        if (length < 12 || Up4(length) > data.size() - at) break;
        at += Up4(length);
        kept += Up4(length);
    }
    return kept;
}

bool HasPendingEdits(const TState& state, size_t chunk) {
    // Only the ANIM chunk is rebuilt from the table; other modified chunks are written from their
    // Data.
    return state.Chunks[chunk].Modified && state.AnimChunk == static_cast<int32_t>(chunk);
}

} // namespace

uint64_t ExpectedRebuiltLength(const TState& state, size_t chunk) {
    uint64_t bytes = 0;
    for (const TResource& r : state.Resources) bytes += r.Bytes.size();
    // Resource bytes are padded once in total, not one by one: sizes 5 and 6 give 40 + 24 + 12 +
    // 16 = 92, plus the kept sub-sections.
    return 40 + 12 * uint64_t{state.Resources.size()} + Up4(bytes) + SubSectionsAfterComm(state.Chunks[chunk].Data) +
           16;
}

uint64_t ExpectedImageSize(const TState& state) {
    uint64_t size = state.LoadedPPM.Prefix.size() + state.LoadedPPM.Trailer.size();
    for (size_t k = 0; k < state.Chunks.size(); ++k)
        size += HasPendingEdits(state, k) ? ExpectedRebuiltLength(state, k) : state.Chunks[k].Data.size();
    return size;
}

void SetRoom(TState& state, uint32_t room) {
    state.LoadedPPM.FlashEnd =
        static_cast<uint32_t>(state.LoadedPPM.FlashStart + ExpectedImageSize(state) + uint64_t{room});
    state.LoadedPPM.FreeBytes = room;
}

std::string BrokenInvariant(const TState& state, bool wasOver) {
    const TPPM& ppm = state.LoadedPPM;
    for (size_t k = 0; k < state.Chunks.size(); ++k) {
        const uint64_t written = HasPendingEdits(state, k) ? ExpectedRebuiltLength(state, k) : state.Chunks[k].Data.size();
        if (state.Chunks[k].Length != written)
            return "chunk " + std::to_string(k) + " has Length " + std::to_string(state.Chunks[k].Length) +
                   " but Save writes " + std::to_string(written) + " bytes for it";
    }
    const uint64_t image = ExpectedImageSize(state);
    const auto area = static_cast<int64_t>(uint64_t{ppm.FlashEnd}) - static_cast<int64_t>(uint64_t{ppm.FlashStart});
    // The area is taken in 64 bits, so FlashEnd below FlashStart goes negative, and the narrowing
    // wraps modulo 2^32.
    const auto free = static_cast<uint32_t>(area - static_cast<int64_t>(image));
    if (ppm.FreeBytes != free)
        return "FreeBytes is " + std::to_string(ppm.FreeBytes) + ", the flash area less the image " +
               std::to_string(free);
    if (!wasOver && static_cast<int64_t>(image) > area)
        return "the image of " + std::to_string(image) + " bytes overfills the flash area of " + std::to_string(area);
    return {};
}

} // namespace tessaro::test
