#pragma once
// Whole-file reads and all-or-nothing writes.
#include <functional>
#include <string>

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

// Folder part (without a closing separator; "." for a bare name) and file-name part of a path.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

} // namespace tessaro
