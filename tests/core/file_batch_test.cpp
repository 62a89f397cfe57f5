// Files written in groups: each whole or not at all, in place only once committed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/io/files.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

size_t EntriesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(FileBatch, PlacesEveryFileAcrossGroupsAndLeavesNoTemporaryFile) {
    test::TTempDir dir;
    const size_t count = 11; // two full groups committed by Add, the rest by Commit
    {
        TFileBatch batch(TBatchMode::Groups, 4);
        for (size_t i = 0; i < count; ++i) batch.Add(dir.File(std::to_string(i)), test::Text(std::to_string(i * 7)));
        // A name given twice: the later bytes win, as with two plain writes.
        batch.Add(dir.File("0"), test::Text("again"));
        batch.Commit();
    }
    EXPECT_EQ(EntriesIn(dir.Path()), count);
    EXPECT_EQ(test::ReadFile(dir.File("0")), test::Text("again"));
    EXPECT_EQ(test::ReadFile(dir.File("5")), test::Text("35"));
    EXPECT_EQ(test::ReadFile(dir.File(std::to_string(count - 1))), test::Text(std::to_string((count - 1) * 7)));
}

TEST(FileBatch, UncommittedFilesAreRemovedAndAFailureKeepsTheFilesBeforeIt) {
    test::TTempDir dir;
    {
        TFileBatch batch;
        batch.Add(dir.File("a"), test::Text("a"));
    }
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);

    TFileBatch batch;
    batch.Add(dir.File("b"), test::Text("b"));
    EXPECT_THROW(batch.Add(dir.File("missing/c"), test::Text("c")), TFileError);
    batch.Commit();
    EXPECT_EQ(test::ReadFile(dir.File("b")), test::Text("b"));
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// Inode and modification time: what a file left untouched keeps.
std::pair<ino_t, int64_t> Identity(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

void WriteSet(TBatchMode mode, const std::map<std::string, TBytes>& files) {
    TFileBatch batch(mode, 2);
    for (const auto& [path, bytes] : files) batch.Add(path, bytes);
    batch.Commit();
    std::vector<std::string> paths;
    for (const auto& entry : files) paths.push_back(entry.first);
    EXPECT_EQ(batch.Placed(), paths);
}

TEST(FileBatch, ASetWrittenAgainLeavesTheFilesThatHoldItsBytesUntouched) {
    for (const TBatchMode mode : {TBatchMode::Groups, TBatchMode::AllOrNothing}) {
        SCOPED_TRACE(mode == TBatchMode::Groups ? "groups" : "all or nothing");
        test::TTempDir dir;
        std::map<std::string, TBytes> set{{dir.File("a"), test::Text("alpha")},
                                          {dir.File("b"), test::Text("beta")},
                                          {dir.File("c"), TBytes{}},
                                          {dir.File("d"), TBytes(300000, 7)}};
        WriteSet(mode, set);
        std::map<std::string, std::pair<ino_t, int64_t>> before;
        for (const auto& [path, bytes] : set) before[path] = Identity(path);
        // Same size, other bytes (at the end of a file longer than one piece of the comparison), another size.
        set[dir.File("b")] = test::Text("BETA");
        set[dir.File("d")].back() = 8;
        set[dir.File("a")] = test::Text("alphabet");
        WriteSet(mode, set);
        for (const auto& [path, bytes] : set) {
            EXPECT_EQ(test::ReadFile(path), bytes) << path;
            EXPECT_EQ(Identity(path) == before[path], path == dir.File("c")) << path;
        }
        EXPECT_EQ(EntriesIn(dir.Path()), set.size());
    }
}

TEST(FileBatch, ANameGivenTwiceTakesTheLaterBytesAlsoWhenTheFileHoldsThem) {
    test::TTempDir dir;
    const std::string path = dir.Write("a", test::Text("on disk"));
    TFileBatch batch(TBatchMode::AllOrNothing);
    batch.Add(path, test::Text("first"));
    batch.Add(path, test::Text("on disk"));
    batch.Commit();
    EXPECT_EQ(test::ReadFile(path), test::Text("on disk"));
}

TEST(FileBatch, AFileLeftAsItWasThatChangesBeforeCommitFailsTheWholeSet) {
    test::TTempDir dir;
    const std::string same = dir.Write("same", test::Text("same bytes"));
    const std::string other = dir.Write("other", test::Text("old"));
    TFileBatch batch(TBatchMode::AllOrNothing);
    batch.Add(other, test::Text("new"));
    batch.Add(same, test::Text("same bytes"));
    batch.Add(dir.File("fresh"), test::Text("fresh"));
    // Someone else writes the file meanwhile: its bytes are no longer the set's.
    const std::string elsewhere = dir.Write("elsewhere", test::Text("changed!!!"));
    std::filesystem::rename(elsewhere, same);
    try {
        batch.Commit();
        ADD_FAILURE() << "committed";
    } catch (const TFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + same + "\": it was changed while the files were written");
    }
    EXPECT_EQ(test::ReadFile(other), test::Text("old"));
    EXPECT_EQ(test::ReadFile(same), test::Text("changed!!!"));
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

// Where files can be made without a name, a new file of a batch shows only under its own name: watched by
// inotify, the folder sees each new target created once, and nothing else but the hidden name a replaced
// file takes for its rename. A file that holds its bytes already is not touched at all.
TEST(FileBatch, ANewFileNeverShowsUnderAnotherName) {
    test::TTempDir dir;
    {
        const int probe = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0) GTEST_SKIP() << "no unnamed files on this file system";
        ::close(probe);
    }
    const std::string replaced = dir.Write("replaced", test::Text("old"));
    const std::string kept = dir.Write("kept", test::Text("kept"));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(),
                                  IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_DELETE |
                                      IN_CLOSE_WRITE),
              0);
    for (const TBatchMode mode : {TBatchMode::Groups, TBatchMode::AllOrNothing}) {
        TFileBatch batch(mode);
        batch.Add(dir.File(mode == TBatchMode::Groups ? "new1" : "new2"), test::Text("new"));
        batch.Add(kept, test::Text("kept"));
        batch.Add(replaced, test::Text(mode == TBatchMode::Groups ? "replaced once" : "replaced twice"));
        batch.Commit();
    }
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len ? event->name : "";
            if ((event->mask & IN_ISDIR) == 0) {
                const bool hidden = name.rfind(".tessaro-", 0) == 0;
                events.push_back(hidden ? "hidden" : name);
                if (event->mask & IN_CREATE) {
                    EXPECT_TRUE(hidden || name == "new1" || name == "new2") << name;
                }
                if (event->mask & IN_MOVED_TO) {
                    EXPECT_EQ(name, "replaced");
                }
                if (event->mask & IN_MOVED_FROM) {
                    EXPECT_TRUE(hidden) << name;
                }
            }
            EXPECT_NE(name, "kept") << std::hex << event->mask;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    // Each new file created once under its name; the replaced file's bytes reach it by rename, twice.
    EXPECT_EQ(std::count(events.begin(), events.end(), "new1"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "new2"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "replaced"), 2);
    EXPECT_EQ(test::ReadFile(replaced), test::Text("replaced twice"));
}

} // namespace
} // namespace tessaro
