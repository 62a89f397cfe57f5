#pragma once
// The pieces of an all-or-nothing write (used by files.cpp): what stands at a target, and temporary files
// beside it under short hidden names that a signal cleans up.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/io/bytes.hpp"

namespace tessaro::temp {

// What a write will replace.
struct TTarget {
    std::string Path;    // where the file goes: the path given, or the file a symbolic link there points to
    bool Exists = false;
    mode_t Mode = 0;     // permissions the written file gets: those of the file replaced, else a new file's
    uid_t Owner = 0;     // owner and group of the file replaced
    gid_t Group = 0;
};

// Permissions of a newly created file: 0666 less the process's umask.
mode_t NewFileMode();

// Looks at the target before anything is written. An existing target must be a regular file the user may
// write (as cp asks: root may write any); anything else throws TFileError naming the path and the reason.
TTarget CheckTarget(const std::string& path, mode_t newMode);

// Hidden names for temporary files in one folder, "<folder>/.tessaro-XXXXXX.<n>": short whatever the
// target's name. They are registered so that SIGINT, SIGTERM or SIGHUP removes the ones still there.
class TTempNames {
public:
    explicit TTempNames(const std::string& folder);
    ~TTempNames();
    TTempNames(const TTempNames&) = delete;
    TTempNames& operator=(const TTempNames&) = delete;

    const std::string& Folder() const { return Folder_; }
    // A fresh name; counted before the file exists.
    std::string Next();

private:
    std::string Folder_;
    std::string Prefix_;
    uint32_t Count_ = 0;
    int Slot_ = -1;
};

// A temporary file being written. Unnamed (O_TMPFILE) where the file system allows, so that nothing is left
// even when the process is killed; otherwise, or once named, it has a name from TTempNames. Closed and removed
// unless Keep() was called.
class TTempFile {
public:
    TTempFile() = default;
    ~TTempFile() { Discard(); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // Creates the file (mode 0600; unnamed when asked and the file system allows), writes the bytes and gives it
    // the target's owner and final mode. Throws TFileError naming `shown`.
    // `like`, when not -1, is a file open for reading that may hold many of the bytes at the same places: those
    // are copied from it (AppendLike).
    void Write(TTempNames& names, const TTarget& target, TBytePieces bytes, const std::string& shown, bool unnamed,
               int like = -1);
    // Write in steps, for bytes made while they are written: Open creates the file, Append adds bytes at its end,
    // WriteAt overwrites bytes already there, Complete gives it the target's owner and final mode.
    void Open(TTempNames& names, const std::string& shown, bool unnamed);
    void Append(TBytePieces bytes, const std::string& shown);
    void WriteAt(uint64_t offset, TByteView bytes, const std::string& shown);
    // Appends the bytes of the file `from` at `offset` that `bytes` hold too, copied in the kernel where the file
    // systems allow, else written from `bytes`.
    void CopyFrom(int from, uint64_t offset, TBytePieces bytes, const std::string& shown);
    // Appends `count` bytes of the file `from` at `offset`, copied in the kernel where the file systems allow,
    // else read and written. Throws TStreamReadError where `from` ends before them.
    void CopyRange(int from, uint64_t offset, uint64_t count, const std::string& shown);
    // Append, but where the file `like` holds the same bytes at the same place (compared, never trusted), they are
    // copied from it by the system: far cheaper than bytes handed over from memory.
    void AppendLike(TBytePieces bytes, int like, const std::string& shown);
    void Complete(const TTarget& target, const std::string& shown);
    // Links an unnamed file to a name of its own (or writes the bytes again into a named file where the link
    // cannot be made). `flush` flushes a file written anew.
    void Name(TTempNames& names, const TTarget& target, TBytePieces bytes, const std::string& shown, bool flush);
    // Gives an unnamed file the path directly; false when it cannot (the path exists, or no link is possible).
    bool LinkAs(const std::string& path);
    // Links an unnamed file to a fresh name of its own; false (errno set) when no link can be made.
    bool LinkToName(TTempNames& names);
    void Flush(const std::string& shown);
    // Closes the descriptor; a failed close is a failed write.
    void Close(const std::string& shown);
    // The file now belongs to its name: nothing is removed.
    void Keep() { Name_.clear(); }
    // Closes and removes; keeps errno.
    void Discard();
    // Removes the file as Discard does but hands back its descriptor, still open, or -1 when it had none: the
    // system frees the file's blocks at the last close, which the caller may put off (ReleaseLater).
    int DiscardLater();

    int Fd() const { return Fd_; }
    const std::string& Path() const { return Name_; }

private:
    void OpenNamed(TTempNames& names, const std::string& shown);
    void Fill(const TTarget& target, TBytePieces bytes, const std::string& shown, int like = -1);
    // Starts the writeback of what was written, window by window (see temp_files.cpp).
    void Wrote(uint64_t bytes);
    // Copies what the kernel can of `count` bytes of `from` at `offset` to the end; returns how many it copied.
    uint64_t CopyInKernel(int from, uint64_t offset, uint64_t count);

    static constexpr uint64_t WritebackWindow = uint64_t{8} << 20;
    static constexpr uint64_t WritebackQueued = uint64_t{32} << 20;
    int Fd_ = -1;
    uint64_t Written_ = 0, Started_ = 0, Waited_ = 0;
    std::string Name_; // empty while unnamed
};

// What a file was when it was looked at: a file replaced or written to since differs in one of these.
struct TStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    int64_t Modified = 0; // nanoseconds
    int64_t Changed = 0;  // nanoseconds (its status: mode, owner, links)
};

// An open descriptor (for reading) on the regular file at path when it holds exactly `bytes` and no set-id
// bit (which a write would not carry over), and `seen` tells what it was; else -1. Never blocks.
int OpenIfHolds(const std::string& path, TByteView bytes, TStamp& seen);
// Whether the file at path is still what `seen` tells.
bool Unchanged(const std::string& path, const TStamp& seen);

// Whether unnamed files can be made in the folder and linked to a name later (O_TMPFILE and /proc/self/fd).
bool UnnamedFilesWork(const std::string& folder);

// Throws TFileError("<what> \"<path>\": <strerror(errno)>").
[[noreturn]] void Fail(const std::string& what, const std::string& path);

} // namespace tessaro::temp
