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

TBytes ReadWholeFile(const std::string& path, const std::function<void(TByteView)>& piece) {
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Fd < 0) throw TFileError("Cannot open file \"" + path + "\": " + Reason());
    struct stat st {};
    if (::fstat(fd.Fd, &st) != 0) throw TFileError("Cannot read file \"" + path + "\": " + Reason());
    if (S_ISDIR(st.st_mode)) throw TFileError("Cannot open file \"" + path + "\": it is a folder");
    // Read straight into the buffer, a piece at a time, so that each piece is zeroed, filled and handed on
    // while it is still in the cache. The room is reserved once, one byte over the size to see the end; it
    // grows only if the file grew meanwhile.
    constexpr size_t PieceBytes = size_t{512} << 10;
    TBytes bytes;
    ReserveBytes(bytes, static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(done == bytes.capacity() ? done + PieceBytes : std::min(done + PieceBytes, bytes.capacity()));
        const ssize_t got = ::read(fd.Fd, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw TFileError("Cannot read file \"" + path + "\": " + Reason());
        }
        if (got == 0) break;
        if (piece) piece(TByteView(bytes.data() + done, static_cast<size_t>(got)));
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

uint64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw TFileError("Cannot open file \"" + path + "\": " + Reason());
    return static_cast<uint64_t>(st.st_size);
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
