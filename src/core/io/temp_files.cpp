#include "core/io/temp_files.hpp"

#include <sys/uio.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "core/io/write_behind.hpp"

namespace tessaro {
namespace temp {
namespace {

std::string Reason() { return std::strerror(errno); }

// ---- The registry of live temporary names ---------------------------------------------------------------
// A signal handler may only read plain memory, so the names live in a fixed array. Each slot stands for the
// names "<prefix><n>" for n below its count. A slot is rewritten only while its sequence number is odd; the
// handler copies a slot and trusts the copy only when the number was even and unchanged around the copy (a
// slot may change on another thread while the handler runs).

constexpr size_t SlotCount = 64;
constexpr size_t PrefixRoom = 4096;

struct TSlot {
    std::atomic<uint32_t> Seq{0};
    std::atomic<uint32_t> Count{0};
    std::atomic<bool> Live{false};
    char Prefix[PrefixRoom] = {};
};

TSlot Slots[SlotCount];
std::mutex SlotsLock;
bool SlotTaken[SlotCount] = {}; // under SlotsLock

int ClaimSlot(const std::string& prefix) {
    if (prefix.size() >= PrefixRoom) return -1; // too long to open anyway
    int slot = -1;
    {
        const std::lock_guard<std::mutex> lock(SlotsLock);
        for (size_t i = 0; i < SlotCount && slot < 0; ++i)
            if (!SlotTaken[i]) {
                SlotTaken[i] = true;
                slot = static_cast<int>(i);
            }
    }
    if (slot < 0) return -1; // all in use: these names go unregistered
    TSlot& s = Slots[slot];
    s.Seq.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(s.Prefix, prefix.c_str(), prefix.size() + 1);
    s.Count.store(0, std::memory_order_relaxed);
    s.Live.store(true, std::memory_order_relaxed);
    s.Seq.fetch_add(1, std::memory_order_release);
    return slot;
}

void ReleaseSlot(int slot) {
    if (slot < 0) return;
    TSlot& s = Slots[slot];
    s.Seq.fetch_add(1, std::memory_order_acq_rel);
    s.Live.store(false, std::memory_order_relaxed);
    s.Seq.fetch_add(1, std::memory_order_release);
    const std::lock_guard<std::mutex> lock(SlotsLock);
    SlotTaken[slot] = false;
}

// Async-signal-safe: plain loads, copies and unlink.
void RemoveRegisteredTemps() {
    char name[PrefixRoom + 16];
    for (TSlot& s : Slots) {
        const uint32_t before = s.Seq.load(std::memory_order_acquire);
        if ((before & 1) != 0 || !s.Live.load(std::memory_order_relaxed)) continue;
        size_t length = 0;
        while (length < PrefixRoom - 1 && s.Prefix[length] != '\0') {
            name[length] = s.Prefix[length];
            ++length;
        }
        const uint32_t count = s.Count.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.Seq.load(std::memory_order_relaxed) != before) continue;
        for (uint32_t n = 0; n < count; ++n) {
            char digits[12];
            size_t d = 0;
            uint32_t v = n;
            do {
                digits[d++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            size_t at = length;
            while (d > 0) name[at++] = digits[--d];
            name[at] = '\0';
            ::unlink(name); // names already renamed into place are simply not found
        }
    }
}

const int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnEndingSignal(int signal) {
    const int saved = errno;
    RemoveRegisteredTemps();
    // Then end as the signal would have: the default action, delivered when the handler returns.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
    errno = saved;
}

std::string RandomTag() {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string tag;
    for (int i = 0; i < 6; ++i) tag += Letters[random() % (sizeof Letters - 1)];
    return tag;
}

// Links an open file to a name: through /proc, which needs no privilege, else by descriptor.
bool LinkFd(int fd, const std::string& name) {
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
#ifdef AT_EMPTY_PATH
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
#endif
    return false;
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

} // namespace

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw TFileError(what + " \"" + path + "\": " + Reason());
}

mode_t NewFileMode() {
    mode_t mask = 022;
    bool found = false;
    // Reading the umask by setting it would race with other threads' file creation; /proc tells it plainly.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!found && std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                found = true;
            }
        std::fclose(status);
    }
    if (!found) {
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666 & ~mask;
}

TTarget CheckTarget(const std::string& path, mode_t newMode) {
    TTarget target;
    target.Path = path;
    target.Mode = newMode;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return target;
        Fail("Cannot create file", path);
    }
    if (S_ISLNK(st.st_mode)) {
        // Written through the link, as cp does, so that the link stays a link.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            if (errno == ENOENT) throw TFileError("Cannot create file \"" + path + "\": it is a link to a missing file");
            Fail("Cannot create file", path);
        }
        target.Path = real;
        std::free(real);
        if (::stat(target.Path.c_str(), &st) != 0) Fail("Cannot create file", path);
    }
    if (!S_ISREG(st.st_mode)) throw TFileError("Cannot create file \"" + path + "\": " + KindOf(st.st_mode));
    // The rename needs only the folder's permission; a file the user protected is refused here.
    if (::faccessat(AT_FDCWD, target.Path.c_str(), W_OK, AT_EACCESS) != 0) Fail("Cannot create file", path);
    target.Exists = true;
    target.Mode = st.st_mode & 0777; // never carries set-id bits over to new contents
    target.Owner = st.st_uid;
    target.Group = st.st_gid;
    return target;
}

TTempNames::TTempNames(const std::string& folder) : Folder_(folder) {
    Prefix_ = folder + "/.tessaro-" + RandomTag() + ".";
    Slot_ = ClaimSlot(Prefix_);
}

TTempNames::~TTempNames() { ReleaseSlot(Slot_); }

std::string TTempNames::Next() {
    const uint32_t n = Count_++;
    if (Slot_ >= 0) Slots[Slot_].Count.store(Count_, std::memory_order_release);
    return Prefix_ + std::to_string(n);
}

void TTempFile::OpenNamed(TTempNames& names, const std::string& shown) {
    for (int attempt = 0; attempt < 16 && Fd_ < 0; ++attempt) {
        Name_ = names.Next();
        Fd_ = ::open(Name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Fd_ < 0) {
            const bool taken = errno == EEXIST;
            Name_.clear();
            if (!taken) break;
        }
    }
    if (Fd_ < 0) Fail("Cannot create file", shown);
}

// A large file's bytes start on their way to the disk while the rest is still written, and the writer waits for
// a window only once several later ones are under way: the disk always has work queued, and the closing flush
// waits for the last windows alone, not the whole file. Errors are left to that flush, which reports them.
void TTempFile::Wrote(uint64_t bytes) {
    Written_ += bytes;
    if (Written_ - Started_ < WritebackWindow) return;
#ifdef __linux__
    if (Started_ - Waited_ > WritebackQueued)
        ::sync_file_range(Fd_, static_cast<off_t>(Waited_), static_cast<off_t>(Started_ - WritebackQueued - Waited_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::sync_file_range(Fd_, static_cast<off_t>(Started_), static_cast<off_t>(Written_ - Started_),
                      SYNC_FILE_RANGE_WRITE);
#endif
    if (Started_ - Waited_ > WritebackQueued) Waited_ = Started_ - WritebackQueued;
    Started_ = Written_;
}

void TTempFile::Append(TBytePieces bytes, const std::string& shown) {
    // The pieces go out in groups of one system call each, so many small pieces cost few calls.
    constexpr size_t Group = 64;
    iovec vectors[Group];
    size_t piece = 0, inPiece = 0;
    while (piece < bytes.size()) {
        size_t count = 0;
        for (size_t p = piece, skip = inPiece; p < bytes.size() && count < Group; ++p, skip = 0) {
            if (bytes[p].size() == skip) continue;
            vectors[count].iov_base = const_cast<uint8_t*>(bytes[p].data() + skip);
            vectors[count].iov_len = bytes[p].size() - skip;
            ++count;
        }
        if (count == 0) break;
        ssize_t wrote = ::writev(Fd_, vectors, static_cast<int>(count));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const std::string reason = Reason();
            Discard();
            throw TFileError("Cannot write file \"" + shown + "\": " + reason);
        }
        Wrote(static_cast<uint64_t>(wrote));
        // Step over what was written: whole pieces, then part of one.
        for (; piece < bytes.size() && wrote >= 0; ++piece, inPiece = 0) {
            const auto left = static_cast<ssize_t>(bytes[piece].size() - inPiece);
            if (wrote < left) {
                inPiece += static_cast<size_t>(wrote);
                break;
            }
            wrote -= left;
        }
    }
}

uint64_t TTempFile::CopyInKernel(int from, uint64_t offset, uint64_t count) {
    uint64_t done = 0;
#ifdef __linux__
    while (done < count) {
        loff_t at = static_cast<loff_t>(offset + done);
        // A writeback window at a time, so that the disk starts on it while the next is copied.
        const uint64_t window = std::min<uint64_t>(count - done, WritebackWindow - (Written_ - Started_));
        const ssize_t copied = ::copy_file_range(from, &at, Fd_, nullptr, static_cast<size_t>(window), 0);
        if (copied < 0 && errno == EINTR) continue;
        // Not between these files (another file system, an old kernel), or the input shrank.
        if (copied <= 0) break;
        done += static_cast<uint64_t>(copied);
        Wrote(static_cast<uint64_t>(copied));
    }
#else
    (void)from;
    (void)offset;
    (void)count;
#endif
    return done;
}

void TTempFile::CopyFrom(int from, uint64_t offset, TBytePieces bytes, const std::string& shown) {
    uint64_t count = 0;
    for (const TByteView piece : bytes) count += piece.size();
    uint64_t done = CopyInKernel(from, offset, count);
    // What the kernel could not copy is written from the bytes.
    std::vector<TByteView> rest;
    for (const TByteView piece : bytes) {
        const uint64_t skip = std::min<uint64_t>(done, piece.size());
        done -= skip;
        if (skip < piece.size()) rest.push_back(piece.subspan(static_cast<size_t>(skip)));
    }
    Append(rest, shown);
}

void TTempFile::CopyRange(int from, uint64_t offset, uint64_t count, const std::string& shown) {
    uint64_t done = CopyInKernel(from, offset, count);
    if (done == count) return;
    // What the kernel could not copy is read and written.
    constexpr size_t Window = size_t{1} << 20;
    const auto buffer = std::make_unique<uint8_t[]>(Window);
    while (done < count) {
        const ssize_t got = ::pread(from, buffer.get(), static_cast<size_t>(std::min<uint64_t>(Window, count - done)),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::string reason = Reason();
            Discard();
            throw TFileError("Cannot read file for \"" + shown + "\": " + reason);
        }
        // The input is shorter than when it was read.
        if (got == 0) throw TStreamReadError();
        const TByteView bytes(buffer.get(), static_cast<size_t>(got));
        Append(TBytePieces(&bytes, 1), shown);
        done += static_cast<uint64_t>(got);
    }
}

void TTempFile::AppendLike(TBytePieces bytes, int like, const std::string& shown) {
    // A window of the output is compared with the same bytes of the like file; equal, it is copied from there.
    // After a run of windows that differ (bytes moved by an edit) the rest is written without looking. The writes
    // trail the comparing on a thread of their own, so that the next window is read and compared meanwhile.
    constexpr size_t Window = size_t{1} << 20;
    constexpr int GiveUp = 16;
    const auto seen = std::make_unique<uint8_t[]>(Window);
    std::vector<TByteView> window;
    int misses = 0;
    uint64_t at = Written_; // where the next window goes
    TWriteBehind behind([&](TBytePieces out) { Append(out, shown); },
                        [&](uint64_t offset, uint64_t, TBytePieces kept) { CopyFrom(like, offset, kept, shown); });
    size_t piece = 0, inPiece = 0;
    while (piece < bytes.size()) {
        window.clear();
        size_t n = 0;
        for (; piece < bytes.size() && n < Window; ++piece, inPiece = 0) {
            const TByteView part = bytes[piece].subspan(inPiece, std::min(bytes[piece].size() - inPiece, Window - n));
            if (!part.empty()) window.push_back(part);
            n += part.size();
            if (inPiece + part.size() < bytes[piece].size()) {
                inPiece += part.size();
                break;
            }
        }
        if (n == 0) continue;
        bool same = false;
        if (like >= 0 && misses < GiveUp) {
            size_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(like, seen.get() + got, n - got, static_cast<off_t>(at + got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += static_cast<size_t>(r);
            }
            same = got == n;
            for (size_t from = 0, k = 0; same && k < window.size(); from += window[k].size(), ++k)
                same = std::memcmp(seen.get() + from, window[k].data(), window[k].size()) == 0;
            misses = same ? 0 : misses + 1;
        }
        // The copy is made from the like file later; WriteFileAtomic writes again from memory if it changed.
        if (same)
            behind.CopyKept(at, window);
        else
            behind.AppendKept(window);
        at += n;
    }
    behind.Finish();
}

void TTempFile::WriteAt(uint64_t offset, TByteView bytes, const std::string& shown) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::pwrite(Fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const std::string reason = wrote < 0 ? Reason() : std::string("nothing was written");
            Discard();
            throw TFileError("Cannot write file \"" + shown + "\": " + reason);
        }
        done += static_cast<size_t>(wrote);
    }
}

void TTempFile::Complete(const TTarget& target, const std::string& shown) {
    // Complete: now it may have the owner and mode it will keep (a change of owner clears set-id bits, so the
    // owner first). Only root can give a file away; for others a different owner stays theirs.
    if (target.Exists && (target.Owner != ::geteuid() || target.Group != ::getegid()))
        [[maybe_unused]] const int ignored = ::fchown(Fd_, target.Owner, target.Group);
    if (::fchmod(Fd_, target.Mode) != 0) {
        const std::string reason = Reason();
        Discard();
        throw TFileError("Cannot write file \"" + shown + "\": " + reason);
    }
}

void TTempFile::Fill(const TTarget& target, TBytePieces bytes, const std::string& shown, int like) {
    if (like >= 0)
        AppendLike(bytes, like, shown);
    else
        Append(bytes, shown);
    Complete(target, shown);
}

void TTempFile::Open(TTempNames& names, const std::string& shown, bool unnamed) {
    Discard();
    Written_ = Started_ = Waited_ = 0;
#ifdef O_TMPFILE
    if (unnamed) Fd_ = ::open(names.Folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
    // Where the file system has no unnamed files: a named one, registered for the signal handler.
    if (Fd_ < 0) OpenNamed(names, shown);
}

void TTempFile::Write(TTempNames& names, const TTarget& target, TBytePieces bytes, const std::string& shown,
                      bool unnamed, int like) {
    Open(names, shown, unnamed);
    Fill(target, bytes, shown, like);
}

bool TTempFile::LinkAs(const std::string& path) { return Name_.empty() && Fd_ >= 0 && LinkFd(Fd_, path); }

bool TTempFile::LinkToName(TTempNames& names) {
    if (!Name_.empty()) return true;
    for (int attempt = 0; attempt < 16 && Fd_ >= 0; ++attempt) {
        const std::string name = names.Next();
        if (LinkFd(Fd_, name)) {
            Name_ = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    return false;
}

namespace {

TStamp StampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
            int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

bool SameStamp(const TStamp& a, const TStamp& b) {
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.Modified == b.Modified &&
           a.Changed == b.Changed;
}

} // namespace

int OpenIfHolds(const std::string& path, TByteView bytes, TStamp& seen) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07000) == 0 &&
                static_cast<uint64_t>(st.st_size) == bytes.size();
    constexpr size_t PieceBytes = size_t{256} << 10;
    std::unique_ptr<uint8_t[]> piece;
    if (same && !bytes.empty()) piece = std::make_unique<uint8_t[]>(std::min(PieceBytes, bytes.size()));
    for (size_t done = 0; same && done < bytes.size();) {
        const ssize_t got = ::pread(fd, piece.get(), std::min(PieceBytes, bytes.size() - done), static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        same = got > 0 && std::memcmp(piece.get(), bytes.data() + done, static_cast<size_t>(got)) == 0;
        if (same) done += static_cast<size_t>(got);
    }
    // Compared whole, and not changed meanwhile (a file written to while it was read has a new time).
    struct stat after {};
    if (same && (::fstat(fd, &after) != 0 || !SameStamp(StampOf(st), StampOf(after)))) same = false;
    if (!same) {
        ::close(fd);
        return -1;
    }
    seen = StampOf(st);
    return fd;
}

bool Unchanged(const std::string& path, const TStamp& seen) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && SameStamp(StampOf(st), seen);
}

bool UnnamedFilesWork(const std::string& folder) {
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", F_OK) != 0) return false;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#else
    (void)folder;
    return false;
#endif
}

void TTempFile::Name(TTempNames& names, const TTarget& target, TBytePieces bytes, const std::string& shown,
                     bool flush) {
    if (!Name_.empty()) return;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = names.Next();
        if (LinkFd(Fd_, name)) {
            Name_ = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    // No link can be made to an unnamed file here: the bytes go into a named one.
    Open(names, shown, false);
    Fill(target, bytes, shown);
    if (flush) Flush(shown);
}

void TTempFile::Flush(const std::string& shown) {
    if (::fsync(Fd_) != 0) {
        const std::string reason = Reason();
        Discard();
        throw TFileError("Cannot write file \"" + shown + "\": " + reason);
    }
}

void TTempFile::Close(const std::string& shown) {
    if (Fd_ < 0) return;
    const int fd = Fd_;
    Fd_ = -1;
    if (::close(fd) != 0) {
        const std::string reason = Reason();
        Discard();
        throw TFileError("Cannot write file \"" + shown + "\": " + reason);
    }
}

void TTempFile::Discard() {
    const int saved = errno;
    if (const int fd = DiscardLater(); fd >= 0) ::close(fd);
    errno = saved;
}

int TTempFile::DiscardLater() {
    const int saved = errno;
    if (!Name_.empty()) ::unlink(Name_.c_str());
    Name_.clear();
    const int fd = Fd_;
    Fd_ = -1;
    errno = saved;
    return fd;
}

} // namespace temp

void InstallTempCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : temp::CleanedSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0) continue;
            // A signal ignored at start (a background job's SIGINT, nohup's SIGHUP) stays ignored, and a
            // handler someone else installed is left alone.
            if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
            struct sigaction ours {};
            ours.sa_handler = temp::OnEndingSignal;
            sigemptyset(&ours.sa_mask);
            ::sigaction(signal, &ours, nullptr);
        }
        // Past the file-size limit a write then fails with EFBIG, which rolls the write back like any other
        // failure, instead of ending the process in the middle of it.
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            (current.sa_flags & SA_SIGINFO) == 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

} // namespace tessaro
