#pragma once
// The commands that the window and the command-line tool share. Each is a function over the open-file state
// and plain arguments. Expected refusals come back as a TOutcome that names the message to show; failures
// that end a command (read past the end, file errors, decoder rejections, malformed structure) are thrown as
// TFailure. A refused or failed command changes nothing in the state and writes no file.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/io/files.hpp"
#include "core/format/flash.hpp"
#include "core/edit/kind_check.hpp"
#include "core/format/model.hpp"
#include "core/format/nodes.hpp"
#include "core/format/picture.hpp"

namespace tessaro {

enum class TOutcome {
    Done,
    UnknownFlashHeader, // "Unknow Flash-header!"
    BadPPM,             // "Bad PPM File!"
    TextNotFound,       // "First Sections TEXT not found"
    AnimNotFound,       // "Sections ANIM not found"
    CommNotFound,       // the missing COMM sub-section (information box)
    SomethingWrong,     // a resource whose size cannot be allocated; Detail is its row
    BadFile,            // "Bad file"
    NoFreeSpace,        // "No free space in PPM!"
    EmptyBin,           // an empty .bin file on import
    BrokenBin,          // a .bin whose chunk would make a flash file that does not open again
    HeaderTooShort,     // a flash header with no room for the record count
    RowOutOfRange,      // a row that the resource table does not have
};

// The message text of an outcome; Detail completes SomethingWrong. Empty for Done.
std::string OutcomeText(TOutcome outcome, int64_t detail = 0);

// ---- Open -------------------------------------------------------------------------------------------------

// Each callback may throw TCancelled to stop the open; Open lets it through, as it does a failure.
struct TOpenCallbacks {
    // Bytes read so far, and the file's size, while the file is read (before its header is known).
    TProgress Reading;
    // After the flash header is read (FileName, FileSize, CRC and the header fields are set).
    std::function<void(const TPPM&)> HeaderRead;
    // File position after each data record.
    TProgress Progress;
    // False when the caller never shows the file's CRC (a resave): one pass over the file less, and CRC empty.
    bool Checksum = true;
};

// Loads a flash file into the state. On success the previous image and its resource table are gone. On a
// refusal or failure no image is open (state.IsOpen() is false), but LoadedPPM's FileName, FileSize and CRC
// describe the file that was tried, so a front end can show them; CRC stays empty when the file was refused
// before it was read (no flash signature, or a file that cannot be read).
TOutcome Open(TState& state, const std::string& path, const TOpenCallbacks& callbacks = {});

// Open's status texts, chunks and sub-sections of a file, read once from its start without holding its image
// (the few bytes the walk needs are read again from the file): for commands that only show them. The state
// holds nothing of the image (Payload, the chunks' Data and the Trailer stay empty), so it is never for an edit or
// a save. Refusals, failures and callbacks as Open's (Progress: the file position as it is read).
TOutcome Survey(TState& state, const std::string& path, const TOpenCallbacks& callbacks = {});

// ---- Texts both front ends show -----------------------------------------------------------------------------

// Panels 0..4 of the status bar: file name, "CRC: ...", "PPM: ..." and "Reg: ..." (" " when the image has no
// name), "Free: N byte". Texts are raw bytes; a front end shows each up to its first zero byte.
std::array<std::string, 5> StatusTexts(const TState& state);
std::string FreeText(uint32_t freeBytes); // "Free: N byte"


// ---- Resource list ------------------------------------------------------------------------------------------

inline constexpr std::array<const char*, 10> ResourceColumnCaptions{"P",      "N/P",  "Ext", "X",   "Y",
                                                                    "B",      "Offset", "Size", "PIT", "Data"};
inline constexpr std::array<int, 10> ResourceColumnWidths{35, 40, 35, 30, 30, 20, 65, 65, 65, 65};
inline constexpr int SizeColumn = 7; // the one right-aligned column
// The ten cell texts of list row `row`.
std::array<std::string, 10> ResourceRowTexts(const TState& state, size_t row);

struct TListResult {
    TOutcome Outcome = TOutcome::Done; // Done, AnimNotFound, CommNotFound (empty table) or SomethingWrong
    int Chunk = -1;                    // the ANIM chunk's index
    int64_t Detail = 0;                // SomethingWrong: the row
};
// Parses the first chunk named "ANIM" into state.Resources. While the table holds edits not yet saved it is
// kept as it stands (red rows included) and nothing is parsed: the chunk is parsed anew only after Open, an
// import or a Save. AnimNotFound leaves the table as it was. Throws on read and decoder failures.
TListResult BuildResourceList(TState& state, const TProgress& progress = {});
// True while the resource table holds replacements or data flags that the ANIM chunk's bytes do not.
bool HasPendingTableEdits(const TState& state);

// ---- Resource edits -----------------------------------------------------------------------------------------

// The kind a replacement by the file at path gives its resource, from the file's extension: 0, 1, 2, 3 or 5;
// -1 when the replacement refuses the file as a bad file.
int32_t ReplacementKind(const std::string& path);

struct TReplaceOptions {
    // A jpg file without the JFIF marker gets the JFIF segment in front (WithJfifHeader), when that leaves its
    // colours as they are, so that the list and the phone take it for a picture.
    bool AddJfif = false;
};

struct TReplaceResult {
    TOutcome Outcome = TOutcome::Done; // Done, AnimNotFound, RowOutOfRange, BadFile or NoFreeSpace
    uint64_t S = 0;                    // file size (with the JFIF segment when it was added)
    uint64_t L = 0;                    // new resource length (S raised to a multiple of 4)
    int64_t D = 0;                     // growth of the ANIM chunk
    int32_t Kind = 0;
    std::optional<TPicture> Picture;   // the decoded picture for gif, png and jpg
    TJfifState Jfif = TJfifState::Present; // Done: what became of a jpg file without the JFIF marker
};
// Replaces the bytes of row `row` of the table by the file at path (extension test, decode, room test,
// kind, offset shift, chunk length and mark, FreeBytes). Nothing changes on a refusal or a failure.
TReplaceResult ReplaceResource(TState& state, size_t row, const std::string& path, TReplaceOptions options = {});

// When a batch of replacements tests the room the flash area has left.
enum class TRoomTest {
    EachFile, // each file against the room as the ones before it leave it: a file that does not fit is refused
    Whole,    // once, the whole batch's growth (Growth, Fits): a later file that shrinks the chunk makes room for
              // an earlier one that grows it, as the save of all of them together needs
};

// Many replacements made as ReplaceResource one after another would make them, with the table's offsets
// shifted once for all of them instead of once for each. Add reads and checks one file against the state as
// the replacements added before it would leave it, and changes nothing; Commit makes every one added.
// A batch holds the state from its creation to Commit: nothing else may change it meanwhile.
class TReplaceBatch {
public:
    explicit TReplaceBatch(TState& state, TRoomTest room = TRoomTest::EachFile);
    // ReplaceResource's checks and reads; a refusal comes back in the result (the batch stays usable, without
    // that file) and a failure is thrown, the state unchanged in both cases.
    TReplaceResult Add(size_t row, const std::string& path, TReplaceOptions options = {});
    // The same for bytes held in memory; `name` gives the extension, and so the kind, as a file's path does.
    TReplaceResult Add(size_t row, TBytes bytes, const std::string& name, TReplaceOptions options = {});
    // What the ANIM chunk grows by with every replacement added so far (negative: it shrinks), and whether the
    // flash area has room for that. Commit throws TFailure, changing nothing, when it has not.
    int64_t Growth() const { return static_cast<int64_t>(Length_) - static_cast<int64_t>(StartLength_); }
    bool Fits() const;
    void Commit();
    size_t size() const { return Pending_.size(); }

private:
    struct TPending {
        size_t Row = 0;
        TResource Target;
    };
    // The chunk's length with row's bytes at length l, and whether the flash area has room for it.
    uint64_t LengthWith(size_t row, uint64_t l) const;
    bool FitsWith(size_t row, uint64_t l) const;
    TReplaceResult AddRead(size_t row, int32_t kind, TBytes bytes, TReplaceOptions options);
    TState& State_;
    TRoomTest Room_;
    int Chunk_ = -1;
    uint64_t Base_ = 0;       // the rebuilt chunk's length less its resource bytes (rounded up to 4)
    uint64_t Sum_ = 0;        // the resource bytes as the replacements added so far leave them
    uint64_t Length_ = 0;     // the chunk's length likewise
    uint64_t StartLength_ = 0; // the chunk's length when the batch began
    int64_t RoomBase_ = 0;    // the room left when the batch began plus the chunk's length then
    uint32_t FirstOffset_ = 0, FirstShift_ = 0; // row 0's offset and the shifts of row 0's replacements
    std::vector<TPending> Pending_;
    std::unordered_map<size_t, size_t> PendingOf_; // row -> its place in Pending_
    std::vector<std::pair<size_t, uint32_t>> Shifts_; // (row, shift of the rows after it), in the order added
};

// Sets the data flag of row `row` (marks the resource changed and the ANIM chunk modified).
TOutcome SetDataFlag(TState& state, size_t row, uint32_t value);

// ---- Writing ------------------------------------------------------------------------------------------------

// What a save does before its dialog: finds the ANIM chunk and rebuilds it when it is marked modified.
TOutcome PrepareSave(TState& state);
// The path Save writes for a chosen name: one final "." dropped; ".ppm" added when the name has no extension.
std::string SavePath(const std::string& chosen);
struct TSaveResult {
    TOutcome Outcome = TOutcome::Done; // Done, AnimNotFound or HeaderTooShort
    std::string Path;                  // the path written
};
// What a save does with the ANIM chunk's pending edits.
enum class TSaveMode {
    // Puts them into the chunk's bytes first (PrepareSave): the state then holds what the file holds, for a
    // caller that goes on with it (the list is parsed anew from the saved chunk, undo keeps its steps).
    Rebuild,
    // Writes the rebuilt chunk straight from its pieces (RebuiltAnimPieces), never put together, and leaves
    // them pending in the state: the same file without holding the chunk a second time, for a caller that ends
    // after the save (the command-line tool).
    WriteOnly,
};
// The image and the flash file, written atomically to SavePath(chosen) from views of the image and the
// resources' bytes, never put together.
TSaveResult Save(TState& state, const std::string& chosen, TSaveMode mode = TSaveMode::Rebuild);
// Open(from) then Save(chosen), file to file: the same refusals, failures and bytes written, but each record is
// written as it is read, so that the image is never held and the disk writes while the file is still read. The
// file is checked whole before the written one takes its name; on a refusal or a failure nothing is written.
// Progress: the input's position as it is read.
TSaveResult Resave(const std::string& from, const std::string& chosen, const TProgress& progress = {});
// Open(from), ImportChunk of the .bin at `bin` into the ANIM chunk, then Save(chosen), file to file as Resave
// writes: the same refusals, failures and bytes written, but only the .bin is held, never an image. The file is
// read twice, once to find the chunk and once to write it; on a refusal or a failure nothing is written.
TSaveResult ResaveImporting(const std::string& from, const std::string& bin, const std::string& chosen,
                            const TProgress& progress = {});

// The bytes Save would write, without writing them (PrepareSave must have run).
TBytes AssembleImage(const TState& state);
// Throws TFormatError for a header shorter than 6 bytes.
TBytes BuildFlashFile(const TState& state, TByteView image);

// File names of a resource: PadNumber(low 24 bits of Ident [+ 1], 4) + "." + extension.
std::string ResourceFileName(const TResource& resource, bool plusOne);
// Writes the bytes of row `row` to path; refused (TFileError) when path is the file the state was opened from.
TOutcome SaveResource(const TState& state, size_t row, const std::string& path);
// Writes every resource into folder (created when missing; TFileError with the reason when it cannot be) as
// ResourceFileName(r, true), and last the manifest of the set (ManifestName, core/workbench.hpp), all or nothing:
// on a failure, or when progress throws (TCancelled) to stop it, no file of the set is left (nor a folder made
// for it) and the files there before are as they were; otherwise the whole set is in place. Progress per
// resource, and once more (n of n) just before the files take their names.
TOutcome SaveAllResources(const TState& state, const std::string& folder, const TProgress& progress = {});

// Writes chunk `chunk` to path as Save would write it (pending edits included); the state does not change.
// Refused (TFileError) when path is the file the state was opened from.
TOutcome ExportChunk(const TState& state, size_t chunk, const std::string& path);
// Replaces chunk `chunk` by the bytes of the file at path (room test on the growth, checksum word). Clears the
// chunk's Modified mark; when it is the chunk the resource table came from, the table is dropped (AnimChunk -1)
// so that nothing pending outlives the import: a front end that shows the list builds it again. The section
// tree's records of the chunk follow the new bytes. BrokenBin, and nothing changes, for bytes that a saved
// file could not be opened again with (ChunkWalkProblem).
TOutcome ImportChunk(TState& state, size_t chunk, const std::string& path);
// The bytes ImportChunk puts in place of chunk `chunk` (padded to 4, checksum word summed), read from path and
// checked as it checks them against `room`, the room the image has left; the state does not change.
TOutcome ImportedChunkBytes(const TState& state, size_t chunk, const std::string& path, int64_t room, TBytes& bytes);

} // namespace tessaro
