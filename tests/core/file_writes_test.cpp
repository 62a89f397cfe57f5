// What a write does to its target: refusals before anything is written, the file's mode, temporary files that
// never outlive the write (signals included), and the all-or-nothing batch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "core/edit/document.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The three ways a file is written.
const std::vector<std::pair<std::string, std::function<void(const std::string&, TByteView)>>> Writers{
    {"WriteFileAtomic", [](const std::string& path, TByteView bytes) { WriteFileAtomic(path, bytes); }},
    // The file it replaces may hold some of the bytes: they are copied from it.
    {"WriteFileAtomic like the target",
     [](const std::string& path, TByteView bytes) { WriteFileAtomic(path, TBytePieces(&bytes, 1), path); }},
    {"TAtomicFileWriter",
     [](const std::string& path, TByteView bytes) {
         // A placeholder first, completed at the end, as a header is.
         TAtomicFileWriter writer(path);
         const TBytes placeholder(bytes.size() / 2, 0);
         const TByteView parts[] = {placeholder, bytes.subspan(bytes.size() / 2)};
         writer.Append(TBytePieces(parts).first(1));
         writer.Append(TBytePieces(parts).subspan(1));
         writer.WriteAt(0, bytes.first(bytes.size() / 2));
         writer.Commit();
     }},
    {"batch in groups",
     [](const std::string& path, TByteView bytes) {
         TFileBatch batch;
         batch.Add(path, bytes);
         batch.Commit();
     }},
    {"batch all or nothing",
     [](const std::string& path, TByteView bytes) {
         TFileBatch batch(TBatchMode::AllOrNothing);
         batch.Add(path, bytes);
         batch.Commit();
     }},
};

// Runs `work` in a child process, as the unprivileged user "nobody" when asked and the tests run as root
// (root may write any file, so a refusal for lack of permission shows only for someone else). The child's
// result: 0 written, 1 refused with the expected text, 2 anything else.
int InChild(bool unprivileged, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        int result = 2;
        try {
            result = work();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileWrites, TargetsThatAreRefusedOrWritten) {
    struct TCase {
        std::string Name;
        std::function<std::string(test::TTempDir&)> Make; // makes what stands in the way; returns the target
        std::string Refusal;                              // start of the message after the path; "" written
        bool Unprivileged = false;
    };
    const std::string longName = std::string(236, 'n') + ".ppm"; // 240 bytes: a valid name must save
    const std::vector<TCase> cases{
        {"read-only file", [](test::TTempDir& d) {
             const std::string p = d.Write("ro.ppm", test::Text("old"));
             fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return p;
         }, "Permission denied", true},
        // As cp does, root may replace a file whatever its mode.
        {"read-only file, as root if the tests are", [](test::TTempDir& d) {
             const std::string p = d.Write("ro.ppm", test::Text("old"));
             fs::permissions(p, fs::perms::owner_read);
             return p;
         }, ::geteuid() == 0 ? "" : "Permission denied"},
        {"folder", [](test::TTempDir& d) { fs::create_directory(d.File("dir.ppm")); return d.File("dir.ppm"); },
         "it is a folder"},
        {"named pipe", [](test::TTempDir& d) { ::mkfifo(d.File("pipe.ppm").c_str(), 0666); return d.File("pipe.ppm"); },
         "it is a named pipe"},
        {"link to a missing file", [](test::TTempDir& d) {
             fs::create_symlink("gone.ppm", d.File("link.ppm"));
             return d.File("link.ppm");
         }, "it is a link to a missing file"},
        {"missing folder", [](test::TTempDir& d) { return d.File("missing/x.ppm"); }, "No such file or directory"},
        {"240-byte name", [&](test::TTempDir& d) { return d.File(longName); }, ""},
        {"existing file", [](test::TTempDir& d) { return d.Write("old.ppm", test::Text("old")); }, ""},
    };
    const TBytes bytes = test::Text("new bytes");
    for (const auto& [writer, writeFile] : Writers) {
        const auto& write = writeFile; // a plain reference: lambdas cannot capture a binding in C++20
        for (const TCase& c : cases) {
            SCOPED_TRACE(writer + ": " + c.Name);
            test::TTempDir dir;
            fs::permissions(dir.Path(), fs::perms::all); // the unprivileged child must be able to write here
            const std::string target = c.Make(dir);
            const std::vector<std::string> before = Entries(dir.Path());
            const bool wasFile = fs::is_regular_file(target);
            const TBytes old = wasFile ? test::ReadFile(target) : TBytes{};
            const int result = InChild(c.Unprivileged, [&] {
                try {
                    write(target, bytes);
                    return 0;
                } catch (const TFileError& e) {
                    const std::string expected = "Cannot create file \"" + target + "\": " + c.Refusal;
                    return std::string(e.what()).rfind(expected, 0) == 0 ? 1 : 2;
                }
            });
            if (c.Refusal.empty()) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(test::ReadFile(target), bytes);
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Entries(dir.Path()), before); // nothing added, no temporary file left
                if (wasFile) {
                    EXPECT_EQ(test::ReadFile(target), old);
                }
            }
            if (c.Refusal.empty()) {
                std::vector<std::string> after = Entries(dir.Path());
                EXPECT_LE(after.size(), before.size() + 1); // the target, and nothing hidden
                for (const std::string& name : after) EXPECT_NE(name[0], '.') << name;
            }
        }
    }
}

TEST(FileWrites, BytesCopiedFromALikeFileAreOnlyThoseThatMatch) {
    test::TTempDir dir;
    TBytes bytes(size_t{5} << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    // Pieces of odd sizes, so that windows and pieces never line up.
    const std::vector<TByteView> pieces{TByteView(bytes).first(19), TByteView(bytes).subspan(19, 1500000),
                                        TByteView(bytes).subspan(1500019)};
    const auto changed = [&](std::vector<size_t> at) {
        TBytes other = bytes;
        for (const size_t p : at) other.at(p) ^= 1;
        return other;
    };
    TBytes everyWindow = bytes;
    for (size_t p = 100; p < everyWindow.size(); p += size_t{1} << 20) everyWindow[p] ^= 1;
    const std::vector<std::pair<std::string, std::optional<TBytes>>> likes{
        {"the same bytes", bytes},
        {"one byte changed in the middle window", changed({size_t{5} << 19})},
        {"the first and last bytes changed", changed({0, bytes.size() - 1})},
        {"every window changed", everyWindow},
        {"shorter", TBytes(bytes.begin(), bytes.begin() + 3000000)},
        {"longer", [&] {
             TBytes longer = bytes;
             longer.resize(bytes.size() + 100, 9);
             return longer;
         }()},
        {"empty", TBytes{}},
        {"missing", std::nullopt},
    };
    for (const auto& [what, like] : likes) {
        SCOPED_TRACE(what);
        const std::string likePath = dir.File("like.bin");
        fs::remove(likePath);
        if (like) dir.Write("like.bin", *like);
        const std::string out = dir.File("out.bin");
        WriteFileAtomic(out, pieces, likePath);
        EXPECT_TRUE(test::ReadFile(out) == bytes);
        if (like) {
            EXPECT_TRUE(test::ReadFile(likePath) == *like);
        }
    }
    // A folder or a FIFO where the like file was is not read.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const std::string& like : {dir.Path(), dir.File("fifo")}) {
        WriteFileAtomic(dir.File("out.bin"), pieces, like);
        EXPECT_TRUE(test::ReadFile(dir.File("out.bin")) == bytes);
    }
}

TEST(FileWrites, ModesOfNewAndReplacedFilesAndLinksWrittenThrough) {
    for (const auto& [writer, write] : Writers) {
        SCOPED_TRACE(writer);
        test::TTempDir dir;
        const mode_t saved = ::umask(027);
        write(dir.File("new"), test::Text("n"));
        ::umask(saved);
        EXPECT_EQ(ModeOf(dir.File("new")), 0640u); // as a plain create: 0666 less the umask

        const std::string old = dir.Write("old", test::Text("o"));
        fs::permissions(old, static_cast<fs::perms>(0604));
        write(old, test::Text("replaced"));
        EXPECT_EQ(ModeOf(old), 0604u);

        // A link stays a link; the file it points to takes the bytes.
        fs::create_symlink("old", dir.File("link"));
        write(dir.File("link"), test::Text("through"));
        EXPECT_TRUE(fs::is_symlink(dir.File("link")));
        EXPECT_EQ(test::ReadFile(old), test::Text("through"));
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"link", "new", "old"}));
    }
}

// Waits until the process has a file open in folder (a write under way), up to a few seconds.
bool WritingInto(pid_t pid, const std::string& folder) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = fs::read_symlink(fd.path(), error).string();
            if (!error && target.rfind(folder + "/", 0) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool UnnamedFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

TEST(FileWrites, ASignalDuringAWriteLeavesNoTemporaryFile) {
    // Killed in the middle of writing a large file, over and over; whatever the moment, the folder holds at
    // most a complete file. SIGKILL cannot be handled: only an unnamed temporary file leaves nothing then.
    // The same for the writes that trail their reading on a thread of their own (resave, the streamed import).
    test::TTempDir inputs;
    const TBytes big(TBytes::size_type{16} << 20, 0x5A);
    const auto largeImage = [](size_t bytes, uint8_t fill) {
        return test::SampleImage({{.Ident = 1, .Bytes = test::Text("first")}, {.Ident = 2, .Bytes = TBytes(bytes, fill)}});
    };
    const std::string flash = inputs.Write("in.ppm", test::FlashFile(largeImage(size_t{16} << 20, 0x11)));
    const std::string bin = inputs.Write("in.bin", test::AnimChunk({{.Ident = 3, .Bytes = TBytes(size_t{15} << 20, 0x22)}}));
    const std::string imported = inputs.File("imported.ppm");
    ASSERT_EQ(ResaveImporting(flash, bin, imported).Outcome, TOutcome::Done);
    struct TWriter {
        std::string What;
        std::function<void(const std::string&)> Write;
        uint64_t Size;
    };
    const std::vector<TWriter> writers{
        {"a file written whole", [&](const std::string& target) { WriteFileAtomic(target, big); }, big.size()},
        {"resave", [&](const std::string& target) { (void)Resave(flash, target); }, fs::file_size(flash)},
        {"the streamed import", [&](const std::string& target) { (void)ResaveImporting(flash, bin, target); },
         fs::file_size(imported)},
    };
    for (const TWriter& writer : writers) {
        for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
            SCOPED_TRACE(writer.What + ", " + strsignal(signal));
            test::TTempDir dir;
            const std::string target = dir.File("big.ppm");
            const pid_t child = ::fork();
            if (child == 0) {
                InstallTempCleanup();
                for (;;) {
                    writer.Write(target);
                    ::unlink(target.c_str());
                }
            }
            const bool writing = WritingInto(child, dir.Path());
            ::kill(child, writing ? signal : SIGKILL);
            if (!writing) ::waitpid(child, nullptr, 0);
            ASSERT_TRUE(writing);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
            const std::vector<std::string> left = Entries(dir.Path());
            if (signal != SIGKILL || UnnamedFilesIn(dir.Path())) {
                for (const std::string& name : left) EXPECT_EQ(name, "big.ppm");
            }
            if (fs::exists(target)) {
                EXPECT_EQ(fs::file_size(target), writer.Size);
            }
        }
    }
}

TEST(FileWrites, APendingBatchShowsNothingAndASignalLeavesNothing) {
    // A batch holds its files unnamed until it commits, so that nothing is visible before then, even after
    // SIGKILL; where the file system has no unnamed files they wait under hidden names that a signal removes.
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        test::TTempDir dir;
        const bool unnamed = UnnamedFilesIn(dir.Path());
        if (signal == SIGKILL && !unnamed) continue;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            InstallTempCleanup();
            TFileBatch batch(TBatchMode::AllOrNothing);
            for (int i = 0; i < 3; ++i) batch.Add(dir.File(std::to_string(i)), TBytes(1 << 20, 1));
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_EQ(Entries(dir.Path()).size(), unnamed ? 0u : 3u);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{});
    }
}

TEST(FileWrites, AnAllOrNothingBatchThatFailsChangesNothing) {
    test::TTempDir dir;
    const std::string kept = dir.Write("b", test::Text("old b"));
    {
        // The failure is found at Commit: a folder took a name after its file was added.
        TFileBatch batch(TBatchMode::AllOrNothing, 1);
        batch.Add(dir.File("a"), test::Text("a"));
        batch.Add(kept, test::Text("new b"));
        batch.Add(dir.File("c"), test::Text("c"));
        fs::create_directory(dir.File("c"));
        EXPECT_THROW(batch.Commit(), TFileError);
        EXPECT_TRUE(batch.Placed().empty());
    }
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(test::ReadFile(kept), test::Text("old b"));

    // In groups the files before the failure are placed, and said to be.
    TFileBatch groups(TBatchMode::Groups, 1);
    groups.Add(dir.File("a"), test::Text("a"));
    EXPECT_THROW(groups.Add(dir.File("c"), test::Text("c")), TFileError);
    groups.Commit();
    EXPECT_EQ(groups.Placed(), std::vector<std::string>{dir.File("a")});
}

TEST(FileWrites, FoldersAreMadeOrTheReasonGiven) {
    test::TTempDir dir;
    const std::string file = dir.Write("file", test::Text("x"));
    const auto message = [](const std::string& folder) {
        try {
            MakeFolders(folder);
        } catch (const TFileError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(file + "/sub"), "Cannot create folder \"" + file + "/sub\": Not a directory");
    EXPECT_EQ(message(file), "Cannot create folder \"" + file + "\": Not a directory");
    EXPECT_EQ(MakeFolders(dir.File("a/b/")), (std::vector<std::string>{dir.File("a"), dir.File("a/b")}));
    EXPECT_TRUE(MakeFolders(dir.File("a/b")).empty());
    RemoveEmptyFolders({dir.File("a"), dir.File("a/b")});
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"file"});
}

} // namespace
} // namespace tessaro
