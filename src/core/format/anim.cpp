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

    // The entries in stored order; Start holds the stored index until the sort is done.
    using TRow = TResourceTable::TRow;
    std::vector<TRow> table(n);
    bool sorted = true;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = AnimTableStart + 12 * i;
        table[i] = {ReadLE32(bytes, at), ReadLE32(bytes, at + 4), ReadLE32(bytes, at + 8), static_cast<uint32_t>(i), 0};
        sorted = sorted && (i == 0 || table[i - 1].Offset <= table[i].Offset);
    }

    // The data area ends where the COMM sub-section ends, so the terminator is no resource's byte.
    const uint64_t areaStart = AnimTableStart + 12 * n;
    const uint64_t areaEnd = std::min<uint64_t>(20 + uint64_t{ReadLE32(bytes, 24)}, bytes.size());
    const uint64_t areaLength = areaEnd > areaStart ? areaEnd - areaStart : 0;

    // Equal offsets keep their stored order: sorted on (Offset, stored index) in place, which is the stable
    // order without a stable sort's buffer. A table in order, the usual case, is not sorted at all.
    if (!sorted)
        std::sort(table.begin(), table.end(), [](const TRow& a, const TRow& b) {
            return a.Offset != b.Offset ? a.Offset < b.Offset : a.Start < b.Start;
        });
    if (n >= 2 && table[n - 1].Offset > areaLength) throw TStreamReadError();

    TAnimParseResult result;
    size_t unsizedFrom = SIZE_MAX;
    for (uint64_t i = 0; i < n; ++i) {
        TRow& r = table[i];
        const uint64_t start = i == 0 ? 0 : r.Offset;
        const uint64_t end = i + 1 < n ? table[i + 1].Offset : areaLength;
        // A middle resource of 2 GiB or more has a negative size as the table's readers count it: it is reported
        // by row, and it and the rest stay without bytes.
        if (i > 0 && i + 1 < n && end - start > static_cast<uint64_t>(INT32_MAX)) {
            for (uint64_t j = i; j < n; ++j) table[j].Start = 0, table[j].Size = 0;
            result = {TAnimParseOutcome::SomethingWrong, static_cast<int64_t>(i)};
            unsizedFrom = i;
            break;
        }
        // A view into the chunk's bytes: listing copies nothing, whatever the resources' sizes.
        r.Start = static_cast<uint32_t>(start);
        r.Size = static_cast<uint32_t>(end - start);
    }
    const TSharedBytes area = source.Data.Sub(areaStart, areaLength);
    if (result.Outcome == TAnimParseOutcome::Parsed) {
        // Every picture's header is read now, so that a damaged one refuses the list here; the table reads the
        // sizes again from the same bytes when a row is asked for.
        for (uint64_t i = 0; i < n; ++i) {
            GetPictureSize(area.View().subspan(table[i].Start, table[i].Size));
            // Once per percent: a window's progress bar costs far more per report than a tiny resource does.
            if (progress && ((i + 1) * 100 / n != i * 100 / n || i + 1 == n)) progress(i + 1, n);
        }
    }

    state.Resources = TResourceTable::FromArea(area, std::move(table), unsizedFrom);
    state.ResourceCount = count;
    state.AnimTableOffset = AnimTableStart;
    // The data area lives on only in the resources' views; a copy would double the memory.
    state.AnimDataArea.clear();
    state.AnimChunk = chunk;
    return result;
}

} // namespace tessaro
