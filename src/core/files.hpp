#pragma once
// Whole-file reads and all-or-nothing writes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.hpp"

namespace tessaro {

// The whole file. Throws TFileError with the system's reason when it cannot be opened or read. `piece`, when
// given, sees the bytes as they arrive, in order, each once (a CRC can be worked out on the way).
TBytes ReadWholeFile(const std::string& path, const std::function<void(TByteView)>& piece = {});

// Size of a file in bytes without reading it. Throws TFileError.
uint64_t FileSizeOf(const std::string& path);

// Writes bytes to path whole or not at all: a temporary file in the same folder, flushed, then renamed over
// the target. On any failure the target is as it was and no temporary file remains. Throws TFileError.
void WriteFileAtomic(const std::string& path, TByteView bytes);

// Writes many files, each whole or not at all as WriteFileAtomic does, with one flush to disk for a group of
// them instead of one for each (each flush costs milliseconds, which thousands of small files add up to
// minutes). Each file goes to a temporary file beside it; Commit flushes the file systems they are on, then
// gives each its name, in the order added. At most groupFiles files or groupBytes bytes wait at a time: Add
// commits a full group. Files not committed when the batch ends are removed.
class TFileBatch {
public:
    static constexpr size_t GroupFiles = 1024;
    static constexpr uint64_t GroupBytes = uint64_t{64} << 20;

    explicit TFileBatch(size_t groupFiles = GroupFiles, uint64_t groupBytes = GroupBytes);
    ~TFileBatch();
    TFileBatch(const TFileBatch&) = delete;
    TFileBatch& operator=(const TFileBatch&) = delete;

    // Throws TFileError; the files added before stay waiting.
    void Add(const std::string& path, TByteView bytes);
    // Throws TFileError at the first failure: the files before it have their names, the rest are removed.
    void Commit();

private:
    struct TPending;
    void Drop(size_t from);

    std::vector<TPending> Pending_;
    std::vector<std::pair<uint64_t, int>> Devices_; // file system, an open descriptor on it
    uint64_t PendingBytes_ = 0;
    size_t GroupFiles_;
    uint64_t GroupBytes_;
};

// Folder part (without a closing separator; "." for a bare name) and file-name part of a path.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

} // namespace tessaro
