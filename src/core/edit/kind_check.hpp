#pragma once
// Pictures whose bytes the kind test reads otherwise than their name says. A JPEG from a camera or an editor
// often begins with an Exif segment, or with no APP segment at all, instead of the JFIF segment the kind test
// looks for: the replacement takes it as "jpg", but the next parse of the saved file, and the phone, which
// tells pictures apart the same way, take it for no picture. Here: the test for that, the lossless fix (a
// JFIF segment put in front), the warning texts, and the mark for such rows in the list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/io/bytes.hpp"

namespace tessaro {

class TResourceTable;

// ---- The JFIF marker ------------------------------------------------------------------------------------------

// JPEG bytes (FF D8 at the start) without the JFIF marker at bytes 6 to 10, where the kind test looks for it:
// kind 0 ("nif", 0 x 0, no preview) once the list is built from them.
bool JfifMissing(TByteView bytes);

// The bytes with a standard JFIF APP0 segment ("JFIF", version 1.01, no units, density 1 x 1, no thumbnail)
// right after the start marker; every other segment (an Exif one included) and the image data unchanged, so
// that the kind test takes them for a JPEG picture. Bytes that are not JfifMissing come back as they are.
TBytes WithJfifHeader(TByteView jpeg);

// Whether the JFIF segment leaves the picture as the decoder shows it. JFIF stands for YCbCr colours, so a
// JPEG whose three components the decoder otherwise takes for RGB (by their ids or an Adobe segment) would
// change its colours. Throws TDecodeError when the JPEG's header does not read.
bool JfifHeaderIsLossless(TByteView jpeg);

enum class TJfifState {
    Present,    // not a jpg replacement, or one whose bytes carry the marker
    Missing,    // a jpg replacement without the marker, put in place as it is
    Added,      // a jpg replacement without the marker, put in place with the JFIF segment added on request
    NotAddable, // the segment was asked for, but it would change the colours: put in place as it is
};

// What a replacement giving `kind` (from the file's extension) to these bytes does about the marker, with or
// without the fix asked for. Throws TDecodeError as JfifHeaderIsLossless does.
TJfifState JfifStateOf(int32_t kind, TByteView bytes, bool addJfif);

// What the window asks before a replacement by the file at path: Missing when the fix can be offered,
// NotAddable when it cannot, Present when there is nothing to say (a file that is no jpg replacement, or that
// the replacement will refuse, is Present). Reads the file; throws TFileError when it cannot.
TJfifState JfifStateOfFile(const std::string& path);

// The warning after replacements by jpg files put in place without the marker (file names, no folders): what
// the list and the phone will make of them. Empty for no files.
std::string JfifMissingWarning(const std::vector<std::string>& fileNames);
// Why the JFIF segment was not added to a file.
std::string JfifNotAddableText(const std::string& fileName);

// ---- Bytes that are not what their kind says --------------------------------------------------------------------

// The picture kind that the leading bytes suggest, looser than the kind test: 3 (jpg) for FF D8 FF whatever
// follows, 1 (gif) for "GIF", 2 (png) for 89 "PNG"; 0 for anything else.
int32_t ApparentPictureKind(TByteView bytes);

// Whether bytes listed as `kind` are not what that kind says: the kind test reads another kind from them (a jpg
// replacement without the marker, until it is saved), or they look like a picture that the kind test does not
// take for one (such a resource after Save and reopening, listed as "nif").
bool KindMismatch(int32_t kind, TByteView bytes);

struct TKindMismatchNote {
    std::string What;
    std::string Expected;
    std::string Found;
};
// What is wrong with bytes that KindMismatch marks, for the integrity report and the list's tool tips.
std::optional<TKindMismatchNote> DescribeKindMismatch(int32_t kind, TByteView bytes);

// KindMismatch of a row as the list shows it; reads a few leading bytes of the row.
bool RowKindMismatch(const TResourceTable& table, size_t row);

} // namespace tessaro
