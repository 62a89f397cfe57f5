#pragma once
// The integrity report: every problem of a flash file that can be found, collected rather than thrown, so that
// a damaged file (one that Open refuses included) still gets an account of everything that could be checked.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/io/bytes.hpp"
#include "core/format/flash.hpp"
#include "core/format/model.hpp"
#include "core/format/nodes.hpp"

namespace tessaro {

enum class TSeverity {
    Error,   // the file breaks the format, or a command would refuse or fail on it
    Warning, // legal but lossy or odd: bytes that no reader uses, a value that is ignored
};

// "error" or "warning".
const char* SeverityText(TSeverity severity);

// One problem: its place, and the place as text.
struct TDiagnostic {
    TSeverity Severity = TSeverity::Error;
    TProblemPlace Place;
    std::string What;
    std::string Expected;
    std::string Found;
    std::string Where() const { return WhereText(Place); }
};

struct TVerifyReport {
    std::vector<TDiagnostic> Problems; // in file order, flash container first
    size_t ErrorCount() const;
    size_t WarningCount() const;
    // Clean: no problem of severity Error (warnings alone keep a file clean).
    bool Ok() const { return ErrorCount() == 0; }
};

// Checks the bytes of a flash file: the flash signature; each data record's constant bytes, data checksum,
// header checksum and flash address (FlashStart plus the data bytes before it); the record-count field; the
// image signature and TEXT chunk; each chunk's length, checksum word and sub-sections with their terminator;
// that the image fits the flash area; the first ANIM chunk's table (COMM, count, offsets inside the data area
// and in ascending order); and a full decode of every GIF, PNG and JPEG resource. Never throws for any
// content, never reads out of bounds, and runs in time linear in the file (plus the picture decodes).
// `stop`, when given, is looked at between the checks and before each resource: once it holds, the check ends
// by throwing TCancelled (a report nobody waits for any more, as when its window closes).
TVerifyReport VerifyFlashBytes(TByteView file, const std::atomic<bool>* stop = nullptr);

// The same checks, with the same findings, of a file given as pieces that are never joined: only a record
// header, a chunk's few bytes or a picture that spans pieces is put together, one at a time. `image`, when
// given, is what the records should hold as the image, in pieces of their own (a state's chunks): where the
// records hold exactly those bytes, the image checks read them there, each chunk in one piece.
TVerifyReport VerifyFlashPieces(TBytePieces file, const std::atomic<bool>* stop = nullptr, TBytePieces image = {});

// Checks the file Save would write of `state` as it stands (an ANIM chunk with pending edits as its bytes are,
// not rebuilt), from views of the state's bytes: beyond them it holds only the record headers and the few
// records that straddle two chunks. Throws as building that file does (TFormatError for a short header or an
// image too large for a flash file), and TCancelled as VerifyFlashBytes does.
TVerifyReport VerifySaveOf(const TState& state, const std::atomic<bool>* stop = nullptr);
// The same with the ANIM chunk's pending edits rebuilt as Save rebuilds them (WithRebuiltFilePieces), without
// changing the state or holding the rebuilt chunk whole.
TVerifyReport VerifyRebuiltSaveOf(const TState& state, const std::atomic<bool>* stop = nullptr);

// Reads the file and checks its bytes as VerifyFlashBytes does; then opens it and builds its resource list as
// the shared commands do, and reports a refusal or failure of either with the message the user would see.
// Progress reports that open. Throws TFileError only when the file cannot be read at all.
TVerifyReport VerifyFile(const std::string& path, const TProgress& progress = {});

} // namespace tessaro
