#pragma once
// The ANIM chunk's resource table: kinds from leading bytes, picture sizes, and the parse of the table.
#include <cstdint>
#include <optional>

#include "core/format/flash.hpp"
#include "core/format/model.hpp"
#include "core/format/picture.hpp"

namespace tessaro {

inline constexpr int32_t AnimTableStart = 40; // the entry table follows the count word at 36

// Kind from the leading bytes: 1 gif, 2 png, 3 jpg (with JFIF), 5 m3g, otherwise 0.
int32_t DetectResourceKind(TByteView bytes);
// The decoder for a kind (gif, png, jpg), or none.
std::optional<TPictureFormat> PictureFormatOfKind(int32_t kind);

struct TPictureInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Kind = 0;
};
// Kind and, for pictures, width and height from the picture's header. Throws TDecodeError for a damaged one.
TPictureInfo GetPictureSize(TByteView bytes);

enum class TAnimParseOutcome { Parsed, CommNotFound, SomethingWrong };
struct TAnimParseResult {
    TAnimParseOutcome Outcome = TAnimParseOutcome::Parsed;
    int64_t Row = 0; // SomethingWrong: the position in the sorted table
};
// Parses chunk `chunk` into Resources, ResourceCount, AnimTableOffset, AnimDataArea and AnimChunk.
// The table is sorted by Offset (stable); the data area runs from 40 + 12n to 20 + the COMM length word,
// never past the bytes the chunk holds. COMM missing leaves an empty table. Throws TStreamReadError for a table or offset past the data, and
// TFailure for a negative count; a decoder rejection propagates as TDecodeError.
// On any throw the state is as it was. Progress: resources sized so far.
TAnimParseResult ParseAnimChunk(TState& state, int chunk, const TProgress& progress = {});

} // namespace tessaro
