#include "core/format/anim.hpp"

#include <algorithm>
#include <cstring>
#include <climits>

#include "core/io/bytes.hpp"

namespace tessaro {
namespace {

constexpr std::array<uint8_t, 4> GifSignature{0x47, 0x49, 0x46, 0x38};
constexpr std::array<uint8_t, 8> PngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<uint8_t, 8> M3gSignature{0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB};
constexpr std::array<uint8_t, 5> JfifMarker{0x4A, 0x46, 0x49, 0x46, 0x00};
constexpr std::array<uint8_t, 4> CommName{0x43, 0x4F, 0x4D, 0x4D};

template <size_t N>
bool StartsWith(TByteView bytes, size_t at, const std::array<uint8_t, N>& what) {
    return InBounds(bytes.size(), at, N) && std::memcmp(bytes.data() + at, what.data(), N) == 0;
}

} // namespace

int32_t DetectResourceKind(TByteView bytes) {
    if (bytes.empty()) return 0;
    switch (bytes[0]) {
    case 0x47: return StartsWith(bytes, 0, GifSignature) ? 1 : 0;
    case 0x89: return StartsWith(bytes, 0, PngSignature) ? 2 : 0;
    case 0xAB: return StartsWith(bytes, 0, M3gSignature) ? 5 : 0;
    case 0xFF:
        // Bytes 3 to 5 (the APP0 marker and its length) are not compared.
        return bytes.size() >= 11 && bytes[1] == 0xD8 && bytes[2] == 0xFF && StartsWith(bytes, 6, JfifMarker) ? 3 : 0;
    default: return 0;
    }
}

std::optional<TPictureFormat> PictureFormatOfKind(int32_t kind) {
    switch (kind) {
    case 1: return TPictureFormat::Gif;
    case 2: return TPictureFormat::Png;
    case 3: return TPictureFormat::Jpeg;
    default: return std::nullopt;
    }
}

TPictureInfo GetPictureSize(TByteView bytes) {
    TPictureInfo info;
    info.Kind = DetectResourceKind(bytes);
    if (const auto format = PictureFormatOfKind(info.Kind)) {
        const TPictureSize size = ReadPictureSize(*format, bytes);
        info.Width = size.Width;
        info.Height = size.Height;
    }
    return info;
}

TAnimParseResult ParseAnimChunk(TState& state, int chunk, const TProgress& progress) {
    const TChnk& source = state.Chunks.at(static_cast<size_t>(chunk));
    // The bytes the chunk holds as stored. Its Length may already announce a pending rebuild, shorter or longer:
    // a table read through it would be cut.
    const TByteView bytes = source.Data;

    if (!StartsWith(bytes, 28, CommName)) {
        state.Resources.clear();
        state.ResourceCount = 0;
        state.AnimTableOffset = AnimTableStart;
        state.AnimDataArea.clear();
        state.AnimChunk = chunk;
        return {TAnimParseOutcome::CommNotFound, 0};
    }
    const auto count = static_cast<int32_t>(ReadLE32(bytes, 36));
    if (count < 0) throw TFormatError("Invalid resource count " + std::to_string(count) + " in the ANIM chunk");
    const auto n = static_cast<uint64_t>(count);
    RequireBytes(bytes, AnimTableStart, 12 * n);

    // The table is read where it stands: a row keeps only its stored index, and only when the table is not
    // stored in the order of its offsets.
    const TSharedBytes entries = source.Data.Sub(AnimTableStart, 12 * n);
    const TByteView stored = entries.View();
    auto storedOffset = [&](uint64_t i) { return ReadLE32(stored, 12 * i + 4); };
    bool sorted = true;
    for (uint64_t i = 1; i < n && sorted; ++i) sorted = storedOffset(i - 1) <= storedOffset(i);

    // The data area ends where the COMM sub-section ends, so the terminator is no resource's byte.
    const uint64_t areaStart = AnimTableStart + 12 * n;
    const uint64_t areaEnd = std::min<uint64_t>(20 + uint64_t{ReadLE32(bytes, 24)}, bytes.size());
    const uint64_t areaLength = areaEnd > areaStart ? areaEnd - areaStart : 0;

    // Equal offsets keep their stored order: sorted on (Offset, stored index), which is the stable order. The
    // two words go in one key, so the sort moves plain numbers and never reads the table again.
    std::vector<uint32_t> order;
    if (!sorted) {
        std::vector<uint64_t> keys(n);
        for (uint64_t i = 0; i < n; ++i) keys[i] = uint64_t{storedOffset(i)} << 32 | i;
        std::sort(keys.begin(), keys.end());
        order.resize(n);
        for (uint64_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(keys[i]);
    }
    auto offset = [&](uint64_t row) { return TResourceTable::StoredWord(stored, order, row, 4); };
    if (n >= 2 && offset(n - 1) > areaLength) throw TStreamReadError();

    TAnimParseResult result;
    size_t unsizedFrom = SIZE_MAX;
    // A middle resource of 2 GiB or more has a negative size as the table's readers count it: it is reported
    // by row, and it and the rest stay without bytes.
    for (uint64_t i = 1; i + 1 < n; ++i) {
        if (offset(i + 1) - uint64_t{offset(i)} > static_cast<uint64_t>(INT32_MAX)) {
            result = {TAnimParseOutcome::SomethingWrong, static_cast<int64_t>(i)};
            unsizedFrom = i;
            break;
        }
    }
    const TSharedBytes area = source.Data.Sub(areaStart, areaLength);
    TResourceTable table = TResourceTable::FromArea(entries, area, std::move(order), unsizedFrom);
    if (result.Outcome == TAnimParseOutcome::Parsed) {
        // Every picture's header is read now, so that a damaged one refuses the list here; the table reads the
        // sizes again from the same bytes when a row is asked for.
        for (uint64_t i = 0; i < n; ++i) {
            GetPictureSize(table.BytesOf(i));
            // Once per percent: a window's progress bar costs far more per report than a tiny resource does.
            if (progress && ((i + 1) * 100 / n != i * 100 / n || i + 1 == n)) progress(i + 1, n);
        }
    }

    state.Resources = std::move(table);
    state.ResourceCount = count;
    state.AnimTableOffset = AnimTableStart;
    // The data area lives on only in the resources' views; a copy would double the memory.
    state.AnimDataArea.clear();
    state.AnimChunk = chunk;
    return result;
}

} // namespace tessaro
