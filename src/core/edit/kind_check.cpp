/*
 * Finds JPEG bytes that lack the JFIF marker the kind test looks for, and adds a JFIF APP0 segment
 * when that leaves the decoded colours as they were. It also words the warnings and mismatch notes
 * shown for such bytes. JfifMissing is the common test behind WithJfifHeader, JfifStateOf and
 * JfifStateOfFile, and JfifStateOf runs the colour-space comparison only when the fix was asked
 * for. KindMismatch weighs three kinds: the listed kind, the one DetectResourceKind reads, and the
 * looser one ApparentPictureKind takes from the leading bytes. DescribeKindMismatch works out the
 * last two again to choose which expected and found texts it gives.
 */
#include "core/edit/kind_check.hpp"

#include <algorithm>
#include <array>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/io/files.hpp"
#include "core/format/model.hpp"
#include "core/format/picture_codec.hpp"
#include "core/format/resource_table.hpp"

namespace tessaro {
namespace {

// Kind numbers as DetectResourceKind returns them; ApparentPictureKind gives the same values, so
// the two compare directly.
constexpr int32_t GifKind = 1;
constexpr int32_t PngKind = 2;
constexpr int32_t JpegKind = 3;

// APP0 with its length (16), "JFIF" and its zero, version 1.01, units 0 (aspect ratio only), density 1 x 1,
// thumbnail 0 x 0.
constexpr std::array<uint8_t, 18> JfifSegment{0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                                              0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
// Where DescribeKindMismatch takes the found bytes for a JPEG, matching the bytes 6 to 10 its
// expected text names.
constexpr size_t JfifMarkerAt = 6;
constexpr size_t JfifMarkerLength = 5;

// A view shorter than lead never matches, so std::equal never reads past the end of bytes.
bool Begins(TByteView bytes, std::initializer_list<uint8_t> lead) {
    return bytes.size() >= lead.size() && std::equal(lead.begin(), lead.end(), bytes.begin());
}

// Each byte as two hex digits, with single spaces between them and none before the first.
std::string HexPairs(TByteView bytes) {
    std::string text;
    for (uint8_t b : bytes) text += (text.empty() ? "" : " ") + HexText(b, 2);
    return text;
}

// The bytes at [at, at + count), as far as there are any, as hex pairs; "nothing" when there are none.
std::string FoundAt(TByteView bytes, size_t at, size_t count) {
    // Covers an empty view too, since at 0 is not below size 0. Otherwise the count is cut to the
    // bytes there are: 8 asked for at 0 of 5 bytes gives 5 pairs.
    if (bytes.size() <= at) return "nothing (" + std::to_string(bytes.size()) + " bytes in all)";
    return HexPairs(bytes.subspan(at, std::min(count, bytes.size() - at)));
}

// The kind's extension in double quotes, as the notes and warnings show it.
std::string Quoted(int32_t kind) {
    return "\"" + std::string(KindExtension(kind)) + "\"";
}

} // namespace

// Only bytes that begin with the start marker qualify, so bytes of any other kind never count as
// missing the marker, even when the kind test gives 0 for them.
bool JfifMissing(TByteView bytes) {
    return Begins(bytes, {0xFF, 0xD8}) && DetectResourceKind(bytes) != JpegKind;
}

// The segment goes between the first two bytes and the rest, so the result is 18 bytes longer than
// the input. Bytes that are not JfifMissing are copied unchanged.
TBytes WithJfifHeader(TByteView jpeg) {
    if (!JfifMissing(jpeg)) return TBytes(jpeg.begin(), jpeg.end());
    TBytes fixed;
    fixed.reserve(jpeg.size() + JfifSegment.size());
    // JfifMissing has checked that the first two bytes exist, so begin() + 2 stays within the
    // view.
    fixed.insert(fixed.end(), jpeg.begin(), jpeg.begin() + 2);
    fixed.insert(fixed.end(), JfifSegment.begin(), JfifSegment.end());
    fixed.insert(fixed.end(), jpeg.begin() + 2, jpeg.end());
    return fixed;
}

bool JfifHeaderIsLossless(TByteView jpeg) {
    // Nothing else the decoder reads changes: the same colour space gives the same pixels.
    return picture_codec::ReadJpegColourSpace(jpeg) == picture_codec::ReadJpegColourSpace(WithJfifHeader(jpeg));
}

// The cheap tests come first, so the colour-space read, which can throw, runs only for jpg bytes
// without the marker whose fix was asked for.
TJfifState JfifStateOf(int32_t kind, TByteView bytes, bool addJfif) {
    if (kind != JpegKind || !JfifMissing(bytes)) return TJfifState::Present;
    if (!addJfif) return TJfifState::Missing;
    return JfifHeaderIsLossless(bytes) ? TJfifState::Added : TJfifState::NotAddable;
}

// The extension decides first, so a file of another kind is never read.
TJfifState JfifStateOfFile(const std::string& path) {
    if (ReplacementKind(path) != JpegKind) return TJfifState::Present;
    // Read outside the try: a TFileError goes to the caller instead of becoming Present.
    const TBytes bytes = ReadWholeFile(path);
    try {
        const TJfifState state = JfifStateOf(JpegKind, bytes, true);
        // Added here only means the fix would be lossless. The window gets Missing, the state in
        // which it offers the fix.
        if (state == TJfifState::Added) return TJfifState::Missing;
        // A file its decoder rejects is refused by the replacement: there is nothing to warn of.
        if (state == TJfifState::NotAddable) CheckPicture(TPictureFormat::Jpeg, bytes);
        return state;
    } catch (const TDecodeError&) {
        // Catches a throw from the colour-space reads as well as from CheckPicture; either way
        // there is no warning.
        return TJfifState::Present;
    }
}

// One file gets its name inside the sentence. Several are listed one per indented line between a
// shared heading and a shared closing text.
std::string JfifMissingWarning(const std::vector<std::string>& fileNames) {
    if (fileNames.empty()) return {};
    const bool one = fileNames.size() == 1;
    std::string text;
    if (one) {
        text = fileNames[0] + " has no JFIF marker at bytes 6 to 10. It replaces the resource as it is, but once "
                              "the list is built again (after Save and reopening) the resource shows as \"nif\", "
                              "0 x 0, without a preview, and the phone, which tells pictures apart the same way, "
                              "will most likely not show it.";
    } else {
        text = "These JPEG files have no JFIF marker at bytes 6 to 10:";
        for (const std::string& name : fileNames) text += "\n    " + name;
        text += "\nThey replace their resources as they are, but once the list is built again (after Save and "
                "reopening) those resources show as \"nif\", 0 x 0, without a preview, and the phone, which tells "
                "pictures apart the same way, will most likely not show them.";
    }
    return text;
}

std::string JfifNotAddableText(const std::string& fileName) {
    return fileName + ": the JFIF header was not added: JFIF stands for YCbCr colours, and this JPEG holds RGB "
                      "colours, which would change.";
}

// Reads only the first three or four bytes, in the order jpg, gif, png; bytes shorter than a
// signature give 0.
int32_t ApparentPictureKind(TByteView bytes) {
    if (Begins(bytes, {0xFF, 0xD8, 0xFF})) return JpegKind;
    if (Begins(bytes, {0x47, 0x49, 0x46})) return GifKind;
    if (Begins(bytes, {0x89, 0x50, 0x4E, 0x47})) return PngKind;
    return 0;
}

// A mismatch either way: the kind test disagrees with the listing, or the leading bytes suggest a
// picture the kind test did not find. For example, listed 0, detected 0 and apparent 3 is a
// mismatch by the second test alone.
bool KindMismatch(int32_t kind, TByteView bytes) {
    const int32_t detected = DetectResourceKind(bytes);
    const int32_t apparent = ApparentPictureKind(bytes);
    return detected != kind || (apparent != 0 && apparent != detected);
}

std::optional<TKindMismatchNote> DescribeKindMismatch(int32_t kind, TByteView bytes) {
    if (!KindMismatch(kind, bytes)) return std::nullopt;
    const int32_t detected = DetectResourceKind(bytes);
    const int32_t apparent = ApparentPictureKind(bytes);
    // Only when the listing and the kind test disagree: the listed kind holds until Save, and the
    // detected one holds after it.
    const std::string afterSave = detected != kind ? " until Save, as " + Quoted(detected) + " after it" : "";
    TKindMismatchNote note;
    note.What = apparent != 0 ? "the bytes look like a " + std::string(KindExtension(apparent)) +
                                    " picture but are listed as " + Quoted(kind) + afterSave
                              : "the bytes are listed as " + Quoted(kind) + afterSave;
    if (detected == 0 && apparent != 0) note.What += "; the phone will most likely not show them as a picture";
    // When the leading bytes suggest nothing, or agree with the kind test, the note compares
    // kinds. Otherwise it names the signature bytes the kind test missed.
    if (apparent == 0 || apparent == detected) {
        note.Expected = "bytes of kind " + Quoted(kind);
        note.Found = "bytes of kind " + Quoted(detected);
        return note;
    }
    switch (apparent) {
    case JpegKind:
        note.Expected = "the JFIF marker 4A 46 49 46 00 at bytes 6 to 10";
        note.Found = FoundAt(bytes, JfifMarkerAt, JfifMarkerLength);
        break;
    case GifKind:
        note.Expected = "the GIF signature 47 49 46 38 at bytes 0 to 3";
        note.Found = FoundAt(bytes, 0, 4);
        break;
    // apparent is nonzero here and ApparentPictureKind has only three nonzero values, so what is
    // left is png.
    default:
        note.Expected = "the PNG signature 89 50 4E 47 0D 0A 1A 0A at bytes 0 to 7";
        note.Found = FoundAt(bytes, 0, 8);
        break;
    }
    return note;
}

// The same test as KindMismatch on at most the first 16 bytes, so marking a row never scans all of
// its bytes.
bool RowKindMismatch(const TResourceTable& table, size_t row) {
    const TByteView bytes = table.BytesOf(row);
    // The kind test reads at most 11 bytes, the looser look fewer.
    return KindMismatch(table.Kind(row), bytes.first(std::min<size_t>(bytes.size(), 16)));
}

} // namespace tessaro
