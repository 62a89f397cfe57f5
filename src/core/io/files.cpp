#include "core/io/files.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/io/buffers.hpp"
#include "core/io/release.hpp"
#include "core/io/temp_files.hpp"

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
    Modified_ = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    StatusChanged_ = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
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

TBytes TInputFile::ReadAt(uint64_t offset, size_t count) {
    TBytes bytes(count);
    bytes.resize(ReadAt(offset, bytes));
    return bytes;
}

size_t TInputFile::ReadAt(uint64_t offset, std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(Fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read file");
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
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

bool TInputFile::Changed() const {
    struct stat st {};
    if (::fstat(Fd_, &st) != 0) return true;
    return static_cast<uint64_t>(st.st_size) != Size_ ||
           int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec != Modified_ ||
           int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec != StatusChanged_;
}

uint64_t TInputFile::Stream(const std::function<void(TByteView)>& piece, size_t pieceBytes, size_t firstBytes) {
    CheckSize();
    if (::lseek(Fd_, 0, SEEK_SET) < 0) Fail("Cannot read file");
    const auto buffer = std::make_unique<uint8_t[]>(std::max(pieceBytes, firstBytes));
    uint64_t done = 0;
    for (size_t want = firstBytes ? firstBytes : pieceBytes;; want = pieceBytes) {
        ssize_t got = 0;
        do got = ::read(Fd_, buffer.get(), want);
        while (got < 0 && errno == EINTR);
        if (got < 0) Fail("Cannot read file");
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
        if (done > MaxInputFileBytes) {
            Size_ = done;
            CheckSize();
        }
        piece(TByteView(buffer.get(), static_cast<size_t>(got)));
    }
    return done;
}

TBytes ReadWholeFile(const std::string& path, const std::function<void(TByteView)>& piece) {
    return TInputFile(path).ReadAll(piece);
}

uint64_t FileSizeOf(const std::string& path) {
    const TInputFile input(path);
    input.CheckSize();
    return input.Size();
}

void WriteFileAtomic(const std::string& path, TByteView bytes) { WriteFileAtomic(path, TBytePieces(&bytes, 1)); }

void WriteFileAtomic(const std::string& path, TBytePieces bytes) { WriteFileAtomic(path, bytes, std::string()); }

void WriteFileAtomic(const std::string& path, TBytePieces bytes, const std::string& like) {
    const temp::TTarget target = temp::CheckTarget(path, temp::NewFileMode());
    temp::TTempNames names(FolderOf(target.Path));
    temp::TTempFile file;
    TFd likeFd(like.empty() ? -1 : ::open(like.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat before {};
    if (likeFd.Fd >= 0 && (::fstat(likeFd.Fd, &before) != 0 || !S_ISREG(before.st_mode))) {
        ::close(likeFd.Fd);
        likeFd.Fd = -1;
    }
    file.Write(names, target, bytes, path, true, likeFd.Fd);
    if (likeFd.Fd >= 0) {
        // Bytes copied from a file that was written to meanwhile may not be the ones compared: written again.
        struct stat after {};
        if (::fstat(likeFd.Fd, &after) != 0 || after.st_size != before.st_size ||
            after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
            after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            file.Write(names, target, bytes, path, true);
    }
    file.Flush(path);
    // A new file takes its name straight from the unnamed one; nothing else ever shows in the folder.
    if (!target.Exists && file.LinkAs(target.Path)) {
        file.Close(path);
        return;
    }
    file.Name(names, target, bytes, path, true);
    file.Close(path);
    if (::rename(file.Path().c_str(), target.Path.c_str()) != 0) temp::Fail("Cannot create file", path);
    file.Keep();
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& path)
    : Path_(path), Target_(std::make_unique<temp::TTarget>(temp::CheckTarget(path, temp::NewFileMode()))),
      Names_(std::make_unique<temp::TTempNames>(FolderOf(Target_->Path))), File_(std::make_unique<temp::TTempFile>()) {
    // Unnamed only where it can be given a name at the end: the bytes are not kept to be written again.
    File_->Open(*Names_, path, temp::UnnamedFilesWork(Names_->Folder()));
}

TAtomicFileWriter::~TAtomicFileWriter() = default;

void TAtomicFileWriter::Append(TBytePieces bytes) { File_->Append(bytes, Path_); }

void TAtomicFileWriter::CopyFrom(TInputFile& input, uint64_t offset, uint64_t count) {
    File_->CopyRange(input.Descriptor(), offset, count, Path_);
}

void TAtomicFileWriter::WriteAt(uint64_t offset, TByteView bytes) { File_->WriteAt(offset, bytes, Path_); }

void TAtomicFileWriter::Commit() {
    File_->Complete(*Target_, Path_);
    File_->Flush(Path_);
    if (!Target_->Exists && File_->LinkAs(Target_->Path)) {
        File_->Close(Path_);
        return;
    }
    if (!File_->LinkToName(*Names_)) temp::Fail("Cannot create file", Path_);
    File_->Close(Path_);
    if (::rename(File_->Path().c_str(), Target_->Path.c_str()) != 0) temp::Fail("Cannot create file", Path_);
    File_->Keep();
}

namespace {

// A descriptor that keeps the file at path from being freed when it loses its name, or -1 (the file is then
// replaced as before). A reference, not an opening (O_PATH): whatever stands there by now, nothing of it is read
// or set off (a device, a file the user may not read), and the name is not followed.
int HoldFile(const std::string& path) {
#ifdef O_PATH
    return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    (void)path;
    return -1;
#endif
}

// Descriptors of replaced files, let go on the release thread however the commit ends.
struct TOldFiles {
    std::vector<int> Fds;
    size_t& Handed;
    explicit TOldFiles(size_t& handed) : Handed(handed) {}
    ~TOldFiles() {
        Handed += Fds.size();
        // Newest first: a file without a name waits on ext4's orphan list, newest at its head, and taking the
        // head off touches one block where taking any other touches the inode before it.
        std::reverse(Fds.begin(), Fds.end());
        ReleaseLater(std::move(Fds));
    }
    TOldFiles(const TOldFiles&) = delete;
    TOldFiles& operator=(const TOldFiles&) = delete;
};

} // namespace

struct TFileBatch::TPending {
    std::string Path; // as given, for messages
    temp::TTarget Target;
    std::string Temp;                         // the hidden name of a named temporary file
    std::unique_ptr<temp::TTempFile> Unnamed; // or the open unnamed one
    bool Same = false;                        // or none: the target holds these bytes already
    temp::TStamp Seen;                        // what the target was then
};

namespace {

// Descriptors a batch may hold open for unnamed files: the soft limit, raised to the hard one, less a margin
// for everything else the process opens.
size_t SpareDescriptors() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    constexpr rlim_t Wanted = 1 << 20;
    const rlim_t hard = limit.rlim_max == RLIM_INFINITY ? Wanted : std::min<rlim_t>(limit.rlim_max, Wanted);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < hard) {
        struct rlimit raised = limit;
        raised.rlim_cur = hard;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? Wanted : limit.rlim_cur;
    constexpr rlim_t Margin = 512;
    return soft > 2 * Margin ? static_cast<size_t>(soft - Margin) : 0;
}

} // namespace

TFileBatch::TFileBatch(TBatchMode mode, size_t groupFiles, uint64_t groupBytes)
    : Mode_(mode), GroupFiles_(groupFiles), GroupBytes_(groupBytes), NewMode_(temp::NewFileMode()) {
    // Old files an earlier batch let go may still be held: their descriptors are not this batch's to spend.
    const size_t spare = SpareDescriptors(), held = ReleasesPending();
    UnnamedRoom_ = spare > held ? spare - held : 0;
}

TFileBatch::~TFileBatch() { Drop(0); }

void TFileBatch::Drop(size_t from) {
    // Named temporary files are removed; unnamed ones vanish as their descriptors close. The closes, which free
    // their blocks, are left to the release thread, so that a batch given up (a stop the window waits for) ends
    // at once, however many files it had written.
    // A named one is held only within the descriptors the batch may spend (the unnamed ones, open already, count
    // against them): past them it is freed here, so that the rest of the process never runs out of descriptors.
    std::vector<int> written;
    const size_t room = Room();
    size_t held = Unnamed_;
    for (size_t i = from; i < Pending_.size(); ++i) {
        TPending& p = Pending_[i];
        if (p.Unnamed) {
            if (const int fd = p.Unnamed->DiscardLater(); fd >= 0) written.push_back(fd);
        } else if (!p.Temp.empty()) {
            if (held < room) {
                if (const int fd = HoldFile(p.Temp); fd >= 0) written.push_back(fd), ++held;
            }
            ::unlink(p.Temp.c_str());
        }
    }
    ReleaseLater(std::move(written));
    Pending_.clear();
    Waiting_.clear();
    Unnamed_ = 0;
    for (const auto& [device, fd] : Devices_) ::close(fd);
    Devices_.clear();
    Names_.clear();
    PendingBytes_ = 0;
}

size_t TFileBatch::Room() const {
    // What this batch let go and is not closed yet is at most both counts.
    const size_t held = std::min(ReleasesPending(), Handed_);
    return UnnamedRoom_ > held ? UnnamedRoom_ - held : 0;
}

bool TFileBatch::HasDevice(uint64_t device) const {
    return std::any_of(Devices_.begin(), Devices_.end(), [&](const auto& d) { return d.first == device; });
}

void TFileBatch::KeepDevice(int fd, uint64_t device) {
    if (HasDevice(device)) {
        ::close(fd);
        return;
    }
    Devices_.emplace_back(device, fd);
}

temp::TTempNames& TFileBatch::NamesFor(const std::string& folder) {
    for (const auto& names : Names_)
        if (names->Folder() == folder) return *names;
    Names_.push_back(std::make_unique<temp::TTempNames>(folder));
    return *Names_.back();
}

void TFileBatch::Add(const std::string& path, TByteView bytes) {
    const temp::TTarget target = temp::CheckTarget(path, NewMode_);
    // A file that holds these bytes already is left as it is. Writing a set again over itself (extracting
    // into the same folder once more) then frees no blocks of old files, which costs a file system far more
    // than writing new ones: on ext4 a rename over a file or an unlink of one takes up to milliseconds each.
    // A name already waiting in this batch is written again, so that the later bytes win.
    if (target.Exists && !Waiting_.contains(target.Path)) {
        temp::TStamp seen;
        const int fd = temp::OpenIfHolds(target.Path, bytes, seen);
        if (fd >= 0) {
            KeepDevice(fd, seen.Device);
            Waiting_.insert(target.Path);
            Pending_.push_back({path, target, {}, nullptr, true, seen});
            if (Mode_ == TBatchMode::Groups && Pending_.size() >= GroupFiles_) Commit();
            return;
        }
    }
    const std::string folder = FolderOf(target.Path);
    temp::TTempNames& names = NamesFor(folder);
    auto works = std::find_if(UnnamedIn_.begin(), UnnamedIn_.end(), [&](const auto& f) { return f.first == folder; });
    if (works == UnnamedIn_.end()) {
        UnnamedIn_.emplace_back(folder, temp::UnnamedFilesWork(folder));
        works = UnnamedIn_.end() - 1;
    }
    auto file = std::make_unique<temp::TTempFile>();
    // Unnamed while descriptors can be spared: nothing shows before Commit.
    file->Write(names, target, TBytePieces(&bytes, 1), path, works->second && Unnamed_ < Room());
    // One descriptor per file system stays open for the flush.
    struct stat st {};
    if (::fstat(file->Fd(), &st) != 0) temp::Fail("Cannot write file", path);
    if (!HasDevice(static_cast<uint64_t>(st.st_dev))) {
        const int fd = ::dup(file->Fd());
        if (fd < 0) temp::Fail("Cannot write file", path);
        KeepDevice(fd, static_cast<uint64_t>(st.st_dev));
    }
    Waiting_.insert(target.Path);
    if (file->Path().empty()) {
        Pending_.push_back({path, target, {}, std::move(file)});
        ++Unnamed_;
    } else {
        file->Close(path);
        Pending_.push_back({path, target, file->Path(), nullptr});
        file->Keep();
    }
    PendingBytes_ += bytes.size();
    if (Mode_ == TBatchMode::Groups && (Pending_.size() >= GroupFiles_ || PendingBytes_ >= GroupBytes_)) Commit();
}

void TFileBatch::Commit(const std::function<void()>& beforeNaming) {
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
        const int fd = p.Unnamed ? ::dup(p.Unnamed->Fd()) : ::open(p.Temp.c_str(), O_WRONLY | O_CLOEXEC);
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
    if (Mode_ == TBatchMode::AllOrNothing) {
        // A replaced file cannot be brought back once renamed over, so every target is looked at again
        // before the first rename: what stood in the way since Add fails the batch while nothing has changed.
        for (const TPending& p : Pending_) {
            try {
                const temp::TTarget now = temp::CheckTarget(p.Path, NewMode_);
                // A file that appeared since would be lost on a roll back: refused too.
                if (now.Exists && !p.Target.Exists) {
                    errno = EEXIST;
                    temp::Fail("Cannot create file", p.Path);
                }
                // One left as it was must still be what was compared.
                if (p.Same && !temp::Unchanged(p.Target.Path, p.Seen))
                    throw TFileError("Cannot create file \"" + p.Path + "\": it was changed while the files were written");
            } catch (const TFileError&) {
                Drop(0);
                throw;
            }
        }
    }
    // The last moment at which the batch can be given up with nothing changed.
    if (beforeNaming) {
        try {
            beforeNaming();
        } catch (...) {
            Drop(0);
            throw;
        }
    }
    // The files replaced are held open through their renames and let go afterwards on the release thread, so
    // that freeing their blocks is not paid here, file by file (see core/io/release.hpp). Held within the
    // descriptors the batch may spend: the unnamed files still open count against them.
    TOldFiles old(Handed_);
    size_t open = Unnamed_;
    const size_t room = Room();
    for (size_t i = 0; i < Pending_.size(); ++i) {
        TPending& p = Pending_[i];
        bool placed = p.Same;
        if (!placed && p.Target.Exists && open < room) {
            const int fd = HoldFile(p.Target.Path);
            if (fd >= 0) {
                old.Fds.push_back(fd);
                ++open;
            }
        }
        if (p.Unnamed) {
            // A new file takes its name straight from the unnamed one; one that replaces a file (or a name given
            // twice in the batch) gets a hidden name first, for the rename over it.
            placed = !p.Target.Exists && p.Unnamed->LinkAs(p.Target.Path);
            if (!placed && !p.Unnamed->LinkToName(NamesFor(FolderOf(p.Target.Path)))) {
                const std::string reason = Reason();
                const std::string path = p.Path;
                RollBack(i);
                throw TFileError("Cannot create file \"" + path + "\": " + reason);
            }
            if (!placed) p.Temp = p.Unnamed->Path();
            p.Unnamed->Keep();
            p.Unnamed.reset();
            --open;
        }
        if (!placed && ::rename(p.Temp.c_str(), p.Target.Path.c_str()) != 0) {
            const std::string reason = Reason();
            const std::string path = p.Path;
            RollBack(i);
            throw TFileError("Cannot create file \"" + path + "\": " + reason);
        }
    }
    for (const TPending& p : Pending_) Placed_.push_back(p.Path);
    Pending_.clear();
    Drop(0);
}

void TFileBatch::RollBack(size_t failed) {
    if (Mode_ == TBatchMode::AllOrNothing) {
        // The files this batch made are taken away again; the ones it replaced are not restorable.
        for (size_t j = 0; j < failed; ++j)
            if (!Pending_[j].Target.Exists) ::unlink(Pending_[j].Target.Path.c_str());
    } else {
        for (size_t j = 0; j < failed; ++j) Placed_.push_back(Pending_[j].Path);
    }
    Drop(failed);
}

std::vector<std::string> MakeFolders(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> made;
    std::error_code error;
    for (fs::path p = fs::path(folder).lexically_normal(); !p.empty(); p = p.parent_path()) {
        if (fs::symlink_status(p, error).type() != fs::file_type::not_found) break;
        if (p.has_filename()) made.insert(made.begin(), p.string());
        if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, error);
    if (!error && !fs::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        // A file where a folder should be reports "File exists": say what it means.
        if (error == std::errc::file_exists) error = std::make_error_code(std::errc::not_a_directory);
        RemoveEmptyFolders(made);
        throw TFileError("Cannot create folder \"" + folder + "\": " + error.message());
    }
    return made;
}

void RemoveEmptyFolders(const std::vector<std::string>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

void RequireNotAnInput(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return;
    for (const std::string& input : inputs) {
        struct stat in {};
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw TFileError("Cannot write \"" + output + "\": it is \"" + input +
                             "\", which this command reads, and would be lost; choose another output");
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
