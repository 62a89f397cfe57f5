/*
 * Builds files on disk that test code hands to a program in place of ordinary input files.
 * MakeSparseFile writes a few head bytes and then stretches the file with ftruncate, so the tail
 * reads as zeros but takes no blocks. MakeEmptyRecordsFile builds on it: it lays down an empty
 * flash header, sets a size just over 4 GiB, and writes one large record header into the hole.
 * HostileInputs creates a FIFO, a folder, a socket when its path fits, and an oversized sparse
 * file in a test folder, adds /dev/zero, and pairs each path with text its refusal is expected to
 * contain.
 */
#include "support/special_files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/format/flash.hpp"
#include "core/io/files.hpp"

namespace tessaro::test {

void MakeSparseFile(const std::string& path, uint64_t size, TByteView head) {
    // O_TRUNC drops any earlier content, so a file made again is sparse anew. If `size` is below
    // `head.size()`, the ftruncate cuts the head short.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // The && skips ftruncate after a short write. The descriptor is closed before any throw, so a
    // failure does not leave it open.
    const bool done = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                      ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!done) throw std::runtime_error("cannot make the sparse file " + path);
}

uint64_t MakeEmptyRecordsFile(const std::string& path, uint64_t dense, uint64_t extra) {
    const TBytes header = FlashFile({}, {});
    // For extra = 100 the file is 4294967396 bytes, 100 past 4 GiB. The record below ends 4096
    // bytes short of 4 GiB, so everything after it stays zeros up to `size`.
    const uint64_t size = (uint64_t{4} << 30) + extra;
    // Whole empty records before the big one; it ends where 4 GiB - 4096 does, so that the rest is empty records too.
    const uint64_t at = header.size() + dense / BlockHeaderSize * BlockHeaderSize;
    // The record header plus its data ends exactly at 4 GiB - 4096. For example, if
    // BlockHeaderSize were 19 and dense were 50, then `at` would be the header size + 38, and
    // length would be 4294963200 - at - 19. The result is below 4 GiB, so the uint32_t cast below
    // keeps it whole.
    const uint64_t length = (uint64_t{4} << 30) - 4096 - at - BlockHeaderSize;
    // The sparse file must exist first. The record is then written inside its hole, which leaves
    // the file's size as set.
    MakeSparseFile(path, size, header);
    const auto record = BuildBlockHeader(0, static_cast<uint32_t>(length), {});
    // The file is reopened without O_TRUNC so that the size just set is kept.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool done = fd >= 0 && ::pwrite(fd, record.data(), record.size(), static_cast<off_t>(at)) ==
                                     static_cast<ssize_t>(record.size());
    if (fd >= 0) ::close(fd);
    if (!done) throw std::runtime_error("cannot write the record of " + path);
    // Callers get the big record's offset so they can check where a reader reached it.
    return at;
}

std::vector<THostileInput> HostileInputs(const TTempDir& dir, const std::string& extension) {
    std::vector<THostileInput> inputs;
    // Every name ends in `extension`, so the program sees a name it would otherwise accept. mkfifo
    // fails on a name that already exists, so each `dir` serves for one call.
    const std::string fifo = dir.File("fifo" + extension);
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + fifo);
    inputs.push_back({"a FIFO with no writer", fifo, "it is a FIFO"});
    // /dev/zero is not created here. It is a character device that never reaches an end.
    inputs.push_back({"/dev/zero", "/dev/zero", "it is a device"});
    const std::string folder = dir.File("folder" + extension);
    std::filesystem::create_directory(folder);
    inputs.push_back({"a folder", folder, "it is a folder"});

    const std::string socketPath = dir.File("socket" + extension);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero. A longer temporary path skips the
    // socket entry instead of failing, so the list has four or five entries.
    if (socketPath.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd); // the socket file stays
        if (bound) inputs.push_back({"a socket", socketPath, "it is a socket"});
    }

    const std::string huge = dir.File("huge" + extension);
    // One byte over MaxInputFileBytes makes the file exceed the bound while using almost no disk.
    MakeSparseFile(huge, MaxInputFileBytes + 1, TBytes{0xB2, 0x00, 0x00, 0x00});
    inputs.push_back({"a sparse flash file one byte over the bound", huge, "it is too large"});
    return inputs;
}

} // namespace tessaro::test
