#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/buffers.hpp"

namespace tessaro {
namespace {

std::string Reason() { return std::strerror(errno); }

// Closes a descriptor on every path out of a function.
struct TFd {
    int Fd = -1;
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

} // namespace

namespace {

// What a file is, for the message that refuses it.
const char* FileTypeText(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

} // namespace

TInputFile::TInputFile(const std::string& path) : Path_(path) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; O_NOCTTY: a terminal stays no one's.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.Fd < 0) {
        // A socket cannot be opened at all; say what it is rather than the system's "No such device".
        const std::string reason = Reason();
        const bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        throw TFileError("Cannot open file \"" + path + "\": " + (special ? FileTypeText(st.st_mode) : reason));
    }
    if (::fstat(fd.Fd, &st) != 0) Fail("Cannot read file");
    if (!S_ISREG(st.st_mode)) throw TFileError("Cannot open file \"" + path + "\": " + FileTypeText(st.st_mode));
    // A regular file is read as usual from here on.
    const int flags = ::fcntl(fd.Fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd.Fd, F_SETFL, flags & ~O_NONBLOCK) != 0) Fail("Cannot read file");
    Size_ = static_cast<uint64_t>(st.st_size);
    Fd_ = fd.Fd;
    fd.Fd = -1;
}

TInputFile::~TInputFile() {
    if (Fd_ >= 0) ::close(Fd_);
}

void TInputFile::Fail(const std::string& what) const {
    throw TFileError(what + " \"" + Path_ + "\": " + Reason());
}

void TInputFile::CheckSize() const {
    if (Size_ > MaxInputFileBytes)
        throw TFileError("Cannot read file \"" + Path_ + "\": it is too large (" + std::to_string(Size_) +
                         " bytes; no flash file, resource or .bin file is over " + std::to_string(MaxInputFileBytes) +
                         ")");
}

TBytes TInputFile::ReadHead(size_t count) {
    TBytes bytes(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(Fd_, bytes.data() + done, count - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read file");
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

TBytes TInputFile::ReadAll(const std::function<void(TByteView)>& piece) {
    CheckSize();
    if (::lseek(Fd_, 0, SEEK_SET) < 0) Fail("Cannot read file");
    // Read straight into the buffer, a piece at a time, so that each piece is zeroed, filled and handed on
    // while it is still in the cache. The room is reserved once, one byte over the size to see the end; it
    // grows only if the file grew meanwhile, and never past the bound.
    constexpr size_t PieceBytes = size_t{512} << 10;
    TBytes bytes;
    ReserveBytes(bytes, static_cast<size_t>(Size_) + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > MaxInputFileBytes) {
                Size_ = done;
                CheckSize();
            }
            bytes.resize(done == bytes.capacity() ? done + PieceBytes : std::min(done + PieceBytes, bytes.capacity()));
        }
        const ssize_t got = ::read(Fd_, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read file");
        }
        if (got == 0) break;
        if (piece) piece(TByteView(bytes.data() + done, static_cast<size_t>(got)));
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

TBytes ReadWholeFile(const std::string& path, const std::function<void(TByteView)>& piece) {
    return TInputFile(path).ReadAll(piece);
}

uint64_t FileSizeOf(const std::string& path) {
    const TInputFile input(path);
    input.CheckSize();
    return input.Size();
}

namespace {

// A temporary file beside the file it stands in for, open for writing.
struct TTemp {
    std::string Path;
    int Fd = -1;
};

TTemp CreateTemp(const std::string& path) {
    const std::string folder = FolderOf(path);
    std::random_device random;
    TTemp temp;
    for (int attempt = 0; attempt < 16 && temp.Fd < 0; ++attempt) {
        temp.Path = folder + "/." + FileNameOf(path) + ".tessaro-" + std::to_string(random()) + ".tmp";
        temp.Fd = ::open(temp.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.Fd < 0 && errno != EEXIST) break;
    }
    if (temp.Fd < 0) throw TFileError("Cannot create file \"" + path + "\": " + Reason());
    return temp;
}

// Closes (when open) and removes the temporary file; keeps errno for the message being made.
void Discard(TTemp& temp) {
    const int saved = errno;
    if (temp.Fd >= 0) ::close(temp.Fd);
    temp.Fd = -1;
    ::unlink(temp.Path.c_str());
    errno = saved;
}

[[noreturn]] void Fail(TTemp& temp, const std::string& what, const std::string& path) {
    const std::string reason = Reason();
    Discard(temp);
    throw TFileError(what + " \"" + path + "\": " + reason);
}

// Writes the bytes and gives the file the permissions of the one it replaces.
void FillTemp(TTemp& temp, const std::string& path, TByteView bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(temp.Fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            Fail(temp, "Cannot write file", path);
        }
        done += static_cast<size_t>(wrote);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(temp.Fd, st.st_mode & 07777);
}

void CloseTemp(TTemp& temp, const std::string& path) {
    const int fd = temp.Fd;
    temp.Fd = -1;
    if (::close(fd) != 0) Fail(temp, "Cannot write file", path);
}

void PlaceTemp(TTemp& temp, const std::string& path) {
    if (::rename(temp.Path.c_str(), path.c_str()) != 0) Fail(temp, "Cannot create file", path);
}

} // namespace

void WriteFileAtomic(const std::string& path, TByteView bytes) {
    TTemp temp = CreateTemp(path);
    FillTemp(temp, path, bytes);
    if (::fsync(temp.Fd) != 0) Fail(temp, "Cannot write file", path);
    CloseTemp(temp, path);
    PlaceTemp(temp, path);
}

struct TFileBatch::TPending {
    std::string Path;
    TTemp Temp;
};

TFileBatch::TFileBatch(size_t groupFiles, uint64_t groupBytes) : GroupFiles_(groupFiles), GroupBytes_(groupBytes) {}

TFileBatch::~TFileBatch() { Drop(0); }

void TFileBatch::Drop(size_t from) {
    for (size_t i = from; i < Pending_.size(); ++i) Discard(Pending_[i].Temp);
    Pending_.clear();
    for (const auto& [device, fd] : Devices_) ::close(fd);
    Devices_.clear();
    PendingBytes_ = 0;
}

void TFileBatch::Add(const std::string& path, TByteView bytes) {
    TTemp temp = CreateTemp(path);
    FillTemp(temp, path, bytes);
    // One descriptor per file system stays open for the flush; the others close now.
    struct stat st {};
    if (::fstat(temp.Fd, &st) != 0) Fail(temp, "Cannot write file", path);
    const bool first = std::none_of(Devices_.begin(), Devices_.end(),
                                    [&](const auto& d) { return d.first == static_cast<uint64_t>(st.st_dev); });
    if (first) {
        const int fd = ::dup(temp.Fd);
        if (fd < 0) Fail(temp, "Cannot write file", path);
        Devices_.emplace_back(static_cast<uint64_t>(st.st_dev), fd);
    }
    CloseTemp(temp, path);
    Pending_.push_back({path, std::move(temp)});
    PendingBytes_ += bytes.size();
    if (Pending_.size() >= GroupFiles_ || PendingBytes_ >= GroupBytes_) Commit();
}

void TFileBatch::Commit() {
    if (Pending_.empty()) return;
    // Everything written must be on disk before any file takes its name.
    for (const auto& [device, fd] : Devices_) {
#ifdef __linux__
        const bool flushed = ::syncfs(fd) == 0;
#else
        const bool flushed = true;
#endif
        if (!flushed) {
            const std::string reason = Reason();
            const std::string path = Pending_.front().Path;
            Drop(0);
            throw TFileError("Cannot write file \"" + path + "\": " + reason);
        }
    }
#ifndef __linux__
    for (TPending& p : Pending_) {
        const int fd = ::open(p.Temp.Path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const std::string reason = Reason();
            if (fd >= 0) ::close(fd);
            const std::string path = p.Path;
            Drop(0);
            throw TFileError("Cannot write file \"" + path + "\": " + reason);
        }
        ::close(fd);
    }
#endif
    for (size_t i = 0; i < Pending_.size(); ++i) {
        if (::rename(Pending_[i].Temp.Path.c_str(), Pending_[i].Path.c_str()) != 0) {
            const std::string reason = Reason();
            const std::string path = Pending_[i].Path;
            Drop(i);
            throw TFileError("Cannot create file \"" + path + "\": " + reason);
        }
    }
    Pending_.clear();
    Drop(0);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace tessaro
