#pragma once
// Whole-file reads and all-or-nothing writes.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/io/bytes.hpp"

namespace tessaro {

// The largest file read as input. A flash file holds an image of at most 4 GiB (its flash addresses are 32-bit)
// plus a flash header of at most 260 bytes and a 19-byte header per data record; 256 MiB of record headers
// leaves room for records down to 320 bytes (Save writes them 16384 bytes long). A resource or a .bin file
// takes at most 4 GiB of the image, so this bound holds for every input.
inline constexpr uint64_t MaxInputFileBytes = (uint64_t{4} << 30) + (uint64_t{256} << 20);

// An input file open for reading. Opening never blocks (a FIFO with no writer is refused, not waited on), and
// anything but a regular file (folder, FIFO, device, socket) is refused before a byte is read, so that no
// input can hang a command or feed it endless bytes. Throws TFileError.
class TInputFile {
public:
    explicit TInputFile(const std::string& path);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // The size the file had when it was opened.
    uint64_t Size() const { return Size_; }
    // Throws TFileError when Size() is above MaxInputFileBytes.
    void CheckSize() const;
    // Up to `count` bytes from the start: fewer only when the file is shorter. The size is not checked, so a
    // signature can be tested before a file of any size is refused or read.
    TBytes ReadHead(size_t count) { return ReadAt(0, count); }
    // Up to `count` bytes from `offset` on, fewer only where the file ends; unchecked as ReadHead.
    TBytes ReadAt(uint64_t offset, size_t count);
    // The same into `into` (a buffer used again and again): how many bytes were read.
    size_t ReadAt(uint64_t offset, std::span<uint8_t> into);
    // The whole file from its start, after CheckSize. `piece`, when given, sees the bytes as they arrive, in
    // order, each once (a CRC can be worked out on the way). A file that grows past the bound while it is read
    // is refused as well.
    TBytes ReadAll(const std::function<void(TByteView)>& piece = {});
    // The whole file from its start, after CheckSize, handed to `piece` in order, each byte once, through one
    // buffer of `pieceBytes` used again and again: nothing of the file's size is held. Refuses a file that grows
    // past the bound while it is read, as ReadAll does. Returns the number of bytes read. `firstBytes`, when not 0,
    // is the size of the first piece (so that the later ones can start where records start).
    uint64_t Stream(const std::function<void(TByteView)>& piece, size_t pieceBytes = size_t{128} << 10,
                    size_t firstBytes = 0);
    // Whether the file was written to, truncated or replaced in place since it was opened (size or times differ).
    bool Changed() const;
    int Descriptor() const { return Fd_; }
    // The path as it was given, for messages.
    const std::string& Path() const { return Path_; }

private:
    [[noreturn]] void Fail(const std::string& what) const;
    std::string Path_;
    int Fd_ = -1;
    uint64_t Size_ = 0;
    int64_t Modified_ = 0, StatusChanged_ = 0; // nanoseconds, when opened
};

// The whole file: TInputFile(path).ReadAll(piece). Throws TFileError with the system's reason when it cannot be
// opened or read, and for a file that is not regular or larger than MaxInputFileBytes.
TBytes ReadWholeFile(const std::string& path, const std::function<void(TByteView)>& piece = {});

// Size of a file in bytes without reading it, after the same checks as ReadWholeFile (regular file, not above
// MaxInputFileBytes), so that a caller can test the room before it reads. Throws TFileError.
uint64_t FileSizeOf(const std::string& path);

// Writes bytes to path whole or not at all: a temporary file in the same folder (unnamed where the file system
// allows, else under a short hidden name; mode 0600 until complete), flushed, then given the target's name.
// The file gets the mode of the file it replaces, or a new file's mode (0666 less the umask). A symbolic link
// is written through. Refused (TFileError naming the path and why), before anything is written, when the
// target exists and is not a regular file the user may write (root may, as with cp). On any failure the
// target is as it was and no temporary file remains.
void WriteFileAtomic(const std::string& path, TByteView bytes);
// The same for bytes given in pieces, written one after another (a file made of views, never put together).
void WriteFileAtomic(const std::string& path, TBytePieces bytes);
// The same, where the file at `like` (the file the bytes were read from, say) may hold many of the bytes at the same
// places: those are copied from it by the system, which is far cheaper than writing them from memory. Nothing of
// it is trusted: only bytes read equal from it are copied, and when it changes while the write runs the file is
// written again from memory alone. A `like` that cannot be read, or is not a regular file, is not used.
void WriteFileAtomic(const std::string& path, TBytePieces bytes, const std::string& like);

namespace temp {
class TTempNames;
class TTempFile;
struct TTarget;
struct TStamp;
} // namespace temp

// A file written whole or not at all as WriteFileAtomic writes it, for bytes made while they are written (an
// output made as its input is read, never held whole). The target is checked on construction; nothing shows at
// the path before Commit, and a writer destroyed without it leaves nothing behind. Throws TFileError.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(const std::string& path);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // Adds bytes at the end.
    void Append(TBytePieces bytes);
    // Adds at the end `count` bytes of `input` from `offset` on, copied by the system where it can, else read.
    void CopyFrom(TInputFile& input, uint64_t offset, uint64_t count);
    // Overwrites bytes appended before (a header completed once the rest is known).
    void WriteAt(uint64_t offset, TByteView bytes);
    // Flushes the file and gives it its name.
    void Commit();

private:
    std::string Path_;
    std::unique_ptr<temp::TTarget> Target_;
    std::unique_ptr<temp::TTempNames> Names_;
    std::unique_ptr<temp::TTempFile> File_;
};

// How a batch of files behaves on a failure.
enum class TBatchMode {
    Groups,       // files are given their names a group at a time; on a failure the ones before it stay
    AllOrNothing, // no file is given its name before all are written and flushed; on a failure none is
};

// Writes many files, each whole or not at all as WriteFileAtomic does (same checks of the targets), with one
// flush to disk for a group of them instead of one for each (each flush costs milliseconds, which thousands of
// small files add up to minutes). Each file goes to a temporary file beside it; Commit flushes the file
// systems they are on, then gives each its name, in the order added.
// The temporary files are unnamed (O_TMPFILE) while the file system allows it and the process may hold their
// descriptors open, so that nothing of a batch is visible before Commit, whatever ends the process; the others
// wait under hidden names that SIGINT, SIGTERM and SIGHUP remove (InstallTempCleanup) but SIGKILL cannot.
// Groups: at most groupFiles files or groupBytes bytes wait at a time: Add commits a full group. A failure in
// Commit leaves the files before it in place.
// AllOrNothing: everything waits for Commit, which first checks every target again, so that a failure leaves
// the folders as they were; only a rename failing halfway (the disk's own fault) cannot restore the files it
// had replaced, while the new ones it had made are removed.
// A target that holds the bytes already is left untouched (its times included) and counts as placed; in
// AllOrNothing, Commit fails when it changed since Add compared it.
// The files a Commit replaces are held open through their renames and closed afterwards by the release thread
// (ReleaseLater, core/io/release.hpp), so that freeing their blocks does not slow the renames.
// Files not committed when the batch ends are removed.
class TFileBatch {
public:
    static constexpr size_t GroupFiles = 1024;
    static constexpr uint64_t GroupBytes = uint64_t{64} << 20;

    explicit TFileBatch(TBatchMode mode = TBatchMode::Groups, size_t groupFiles = GroupFiles,
                        uint64_t groupBytes = GroupBytes);
    ~TFileBatch();
    TFileBatch(const TFileBatch&) = delete;
    TFileBatch& operator=(const TFileBatch&) = delete;

    // Throws TFileError; the files added before stay waiting.
    void Add(const std::string& path, TByteView bytes);
    // Throws TFileError at the first failure; the files not placed are removed. `beforeNaming`, when given, runs
    // once everything is flushed and checked, just before the first file takes its name: what it throws gives
    // the batch up there, every pending file removed and nothing placed.
    void Commit(const std::function<void()>& beforeNaming = {});
    // The paths (as added) given their names so far, in order.
    const std::vector<std::string>& Placed() const { return Placed_; }

private:
    struct TPending;
    void Drop(size_t from);
    // After a failure to place file `failed`: all or nothing takes back the new files placed before it, groups
    // count them as placed; the rest is dropped.
    void RollBack(size_t failed);
    temp::TTempNames& NamesFor(const std::string& folder);
    // Descriptors the batch may hold open now: UnnamedRoom_ less the old files it let go that are still held.
    size_t Room() const;
    bool HasDevice(uint64_t device) const;
    // Keeps fd open for the flush of its file system, or closes it when one is kept already.
    void KeepDevice(int fd, uint64_t device);

    TBatchMode Mode_;
    std::vector<TPending> Pending_;
    size_t Unnamed_ = 0;       // pending files held open without a name
    size_t UnnamedRoom_ = 0;   // how many may be: the descriptors the process can spare
    size_t Handed_ = 0;        // replaced files let go to the release thread
    std::vector<std::pair<std::string, bool>> UnnamedIn_; // per folder: whether unnamed files work there
    std::vector<std::pair<uint64_t, int>> Devices_; // file system, an open descriptor on it
    std::vector<std::unique_ptr<temp::TTempNames>> Names_; // one per folder written into
    std::vector<std::string> Placed_;
    std::unordered_set<std::string> Waiting_; // targets of the pending files
    uint64_t PendingBytes_ = 0;
    size_t GroupFiles_;
    uint64_t GroupBytes_;
    mode_t NewMode_;
};

// Refuses, before anything is written, an output that is one of a command's inputs, for commands whose output is
// another kind of file than that input (a package, a resource, a .bin): writing it would lose the input.
// The same file is the same device and inode, so a hard or symbolic link to an input counts; an output that does
// not exist yet, or an input that cannot be found, is none. Throws TFileError naming both.
void RequireNotAnInput(const std::string& output, const std::vector<std::string>& inputs);

// Creates folder and whichever of its parents are missing. Returns the folders it made, outermost first;
// throws TFileError("Cannot create folder \"<folder>\": <reason>") when that fails or a file is in the way.
std::vector<std::string> MakeFolders(const std::string& folder);
// Removes the given folders, innermost first, where they are empty (the undo of MakeFolders).
void RemoveEmptyFolders(const std::vector<std::string>& made);

// Removes the process's temporary files when SIGINT, SIGTERM or SIGHUP ends it, then ends as the signal would.
// Each front end calls it once at start. A signal ignored at start stays ignored.
void InstallTempCleanup();

// Folder part (without a closing separator; "." for a bare name) and file-name part of a path.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

} // namespace tessaro
