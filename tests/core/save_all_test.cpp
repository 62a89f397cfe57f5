// "Save all" writes a set all or nothing: stopped at any point or failing, the folder is as it was (the old set
// with its manifest, or nothing, not even the folders made for it); otherwise it holds the new set whole. The
// old files a set replaces are let go afterwards, and nothing of them stays held.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "core/edit/document.hpp"
#include "core/edit/workbench.hpp"
#include "core/io/release.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

// Two firmware versions: the same resource numbers, other bytes; more resources than a batch's group of files, so
// that a set written a group at a time would show.
std::vector<test::TAnimEntry> Version(const std::string& mark, uint32_t count = TFileBatch::GroupFiles + 100) {
    std::vector<test::TAnimEntry> entries{{.Ident = 6, .Bytes = test::DataFile("png_rgb_64x64.png")}};
    for (uint32_t i = 0; i < count; ++i)
        entries.push_back({.Ident = 10 + i, .Bytes = test::Text("blob " + std::to_string(i) + " of " + mark)});
    return entries;
}

TState Opened(const test::TTempDir& dir, const std::string& mark, uint32_t count = TFileBatch::GroupFiles + 100) {
    TState state;
    EXPECT_EQ(Open(state, dir.Write(mark + ".ppm", test::SampleFlashFile(Version(mark, count)))), TOutcome::Done);
    EXPECT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    return state;
}

// Every entry under a folder (hidden ones included): its bytes, and the inode that says whether it was replaced.
using TFolderView = std::map<std::string, std::pair<TBytes, ino_t>>;
TFolderView Look(const std::string& folder) {
    TFolderView view;
    if (!std::filesystem::exists(folder)) return view;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
        view[entry.path().string()] = {entry.is_regular_file() ? test::ReadFile(entry.path().string()) : TBytes{},
                                       st.st_ino};
    }
    return view;
}

// Stops the command at its `at`-th report of progress (the last one, n + 1, comes after the flush).
TProgress StopAt(size_t at) {
    return [at, calls = size_t{0}](uint64_t, uint64_t) mutable {
        if (++calls == at) throw TCancelled();
    };
}

TEST(SaveAll, AStopAnywhereLeavesTheFolderAsItWas) {
    test::TTempDir dir;
    const TState a = Opened(dir, "A"), b = Opened(dir, "B");
    const size_t n = a.Resources.size();
    const std::string work = dir.File("work"), fresh = dir.File("new");
    ASSERT_EQ(SaveAllResources(a, work), TOutcome::Done);
    const TFolderView aSet = Look(work);
    ASSERT_EQ(aSet.size(), n + 1);

    // Over A's set, past the first group of files and after the flush: A's set and manifest stay, file for file,
    // and A's round trip finds nothing changed.
    for (const size_t at : {TFileBatch::GroupFiles + 50, n + 1}) {
        SCOPED_TRACE(at);
        EXPECT_THROW(SaveAllResources(b, work, StopAt(at)), TCancelled);
        EXPECT_EQ(Look(work), aSet);
        EXPECT_TRUE(PlanFolderReplace(a, work).Replacements().empty());
    }
    // Into a folder not there yet, at once or after the flush: nothing is left, not even the folders made for it.
    for (const size_t at : {size_t{1}, n + 1}) {
        SCOPED_TRACE(at);
        EXPECT_THROW(SaveAllResources(b, fresh + "/deeper/set", StopAt(at)), TCancelled);
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }

    // A failure ends it the same way: a name taken by a folder, the last of the set.
    std::filesystem::create_directories(fresh + "/" + ResourceFileName(b.Resources[n - 1], true));
    EXPECT_THROW(SaveAllResources(b, fresh), TFileError);
    EXPECT_EQ(Look(fresh).size(), 1u);

    // Run to its end, B's set replaces A's whole: every file B's, its manifest B's.
    std::vector<uint64_t> reports;
    ASSERT_EQ(SaveAllResources(b, work, [&](uint64_t done, uint64_t) { reports.push_back(done); }), TOutcome::Done);
    EXPECT_EQ(reports.size(), n + 1);
    EXPECT_EQ(reports[n - 1], n);
    EXPECT_EQ(reports[n], n);
    const TFolderView bSet = Look(work);
    ASSERT_EQ(bSet.size(), n + 1);
    for (size_t r = 0; r < n; ++r) {
        const std::string path = work + "/" + ResourceFileName(b.Resources[r], true);
        ASSERT_TRUE(bSet.contains(path)) << path;
        EXPECT_EQ(bSet.at(path).first, TBytes(b.Resources.BytesOf(r).begin(), b.Resources.BytesOf(r).end())) << path;
    }
    EXPECT_EQ(PlanFolderReplace(b, work).Manifest.SourceCRC, b.LoadedPPM.CRC);
    EXPECT_TRUE(PlanFolderReplace(b, work).Replacements().empty());
}

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(SaveAll, TheReplacedFilesAreLetGoAndNothingOfThemStaysHeld) {
    test::TTempDir dir;
    const TState a = Opened(dir, "A", 50), b = Opened(dir, "B", 50);
    const std::string work = dir.File("work");
    ASSERT_EQ(SaveAllResources(a, work), TOutcome::Done);
    WaitForReleases();
    const size_t before = OpenDescriptors();
    // A save that replaces every file of the one before, and one stopped after the flush.
    ASSERT_EQ(SaveAllResources(b, work), TOutcome::Done);
    EXPECT_THROW(SaveAllResources(a, work, StopAt(a.Resources.size() + 1)), TCancelled);
    WaitForReleases();
    EXPECT_EQ(ReleasesPending(), 0u);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(test::ReadFile(work + "/" + ResourceFileName(b.Resources[2], true)),
              TBytes(b.Resources.BytesOf(2).begin(), b.Resources.BytesOf(2).end()));
}

// A batch given up holds the files it wrote for the release thread only within the descriptors it may spend: with
// none to spare (a low limit puts every file under a hidden name), it holds nothing, and the process can still
// open files. Run in a child whose limit is lowered; the release thread of the parent does not live there, so
// nothing handed to it is closed and whatever the batch held would show.
TEST(SaveAll, ABatchGivenUpHoldsNoMoreDescriptorsThanItMaySpend) {
    test::TTempDir dir;
    const std::string work = dir.File("work");
    std::filesystem::create_directory(work);
    (void)ReleasesPending(); // the release thread starts here, in the parent
    const auto child = [&work] {
        struct rlimit low {};
        low.rlim_cur = low.rlim_max = 256;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::_Exit(2);
        const size_t before = OpenDescriptors();
        {
            TFileBatch batch;
            const TBytes bytes = test::Text("a resource");
            for (int i = 0; i < 600; ++i) batch.Add(work + "/" + std::to_string(i) + ".bin", bytes);
        }
        const bool empty = std::filesystem::is_empty(work);
        std::_Exit(empty && OpenDescriptors() <= before ? 0 : 1);
    };
    EXPECT_EXIT(child(),
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tessaro
