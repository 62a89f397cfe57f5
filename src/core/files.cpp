#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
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

void WriteFileAtomic(const std::string& path, TByteView bytes) {
    const std::string folder = FolderOf(path);
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder + "/." + FileNameOf(path) + ".tessaro-" + std::to_string(random()) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw TFileError("Cannot create file \"" + path + "\": " + Reason());

    auto fail = [&](const std::string& what) {
        const std::string reason = Reason();
        ::close(fd);
        ::unlink(temp.c_str());
        throw TFileError(what + " \"" + path + "\": " + reason);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file");
        }
        done += static_cast<size_t>(wrote);
    }
    if (::fsync(fd) != 0) fail("Cannot write file");
    // Keep the permissions of a file that is being replaced.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    if (::close(fd) != 0) {
        const std::string reason = Reason();
        ::unlink(temp.c_str());
        throw TFileError("Cannot write file \"" + path + "\": " + reason);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string reason = Reason();
        ::unlink(temp.c_str());
        throw TFileError("Cannot create file \"" + path + "\": " + reason);
    }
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
