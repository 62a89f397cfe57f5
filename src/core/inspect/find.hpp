#pragma once
// Searching the image for bytes: every match, with the places it lies in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format/model.hpp"
#include "core/format/nodes.hpp"

namespace tessaro {

// "DE AD BE EF", "deadbeef", "DE,AD": pairs of hex digits, blanks and commas between pairs ignored. Nothing for
// an odd digit count, another character, or no digit at all.
std::optional<TBytes> ParseHexPattern(std::string_view text);

// Where the data records put the image's bytes in the file: the flash header, then records of a 19-byte header
// and their data. Lengths are the records' data lengths in order; empty means records of 16384 bytes, as Save
// writes them.
struct TRecordLayout {
    uint64_t HeaderSize = 0;
    std::vector<uint32_t> Lengths;
};
// The layout Save gives the state's image.
TRecordLayout SavedRecordLayout(const TState& state);
// The layout of the flash file at path, from its record headers alone (the data is not read). Throws
// TFileError when it cannot be read; a layout cut short where the records stop making sense.
TRecordLayout RecordLayoutOfFile(const std::string& path, uint64_t headerSize);
// The file offset of image offset `offset` under the layout; nothing past the last record.
std::optional<uint64_t> FileOffsetOf(const TRecordLayout& layout, uint64_t offset);

struct TFindHit {
    uint64_t ImageOffset = 0;
    std::optional<uint64_t> FileOffset;
    std::optional<TNodeAddress> Node; // the innermost node that holds the first byte; none in the prefix
    std::optional<size_t> Row;        // inside the first ANIM chunk's resources: the list's row ...
    uint32_t Ident = 0;               // ... and its ident word
    bool InTable = false;             // the match starts in the resource table's entry of that row
};

// Calls found(hit) for every match of pattern in the image as FindInImage sees it, in image order, until it
// returns false; nothing is gathered, so a pattern that matches everywhere costs no memory.
void ForEachHit(const TState& state, TByteView pattern, const TRecordLayout& layout,
                const std::function<bool(const TFindHit&)>& found);
// Every match of pattern in the image as it now stands (prefix, chunks' bytes, trailing bytes; pending table
// edits not included), overlapping ones too, in image order; at most `limit` (0: no limit). An empty pattern
// matches nothing.
std::vector<TFindHit> FindInImage(const TState& state, TByteView pattern, const TRecordLayout& layout,
                                  size_t limit = 0);
// The first match at or after `from` (forward) or before `from` (backward), wrapping round; nothing when none.
std::optional<TFindHit> FindNext(const TState& state, TByteView pattern, uint64_t from, bool forward,
                                 const TRecordLayout& layout);

// A hit as one line of text: "image offset N, file offset M, chunk K NAME, sub-section S NAME, row R (N/P X)".
std::string HitWhereText(const TState& state, const TFindHit& hit);

} // namespace tessaro
