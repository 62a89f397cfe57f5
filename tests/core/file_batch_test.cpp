// Files written in groups: each whole or not at all, in place only once committed.
#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
} // namespace tessaro
