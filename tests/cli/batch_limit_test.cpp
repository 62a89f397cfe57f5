// A set of files cut short by the file-size limit: the command fails with the system's reason and leaves the
// folder as it found it, no hidden temporary file and no cut file included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_support.hpp"

namespace tessaro::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BatchLimits, ExtractAllUnderAFileSizeLimitLeavesNothing) {
    TTempDir dir;
    std::vector<TAnimEntry> entries = PictureEntries();
    TBytes big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
    entries.push_back({.Ident = 0x40, .Bytes = big}); // last: the files before it are written first
    const std::string sample = dir.Write("sample.ppm", SampleFlashFile(entries));
    fs::create_directory(dir.File("kept"));
    dir.Write("kept/0008.png", Text("an older file")); // in the folder written into, and not replaced
    const std::vector<std::string> before = Names(dir.Path());

    for (const std::string folder : {"fresh", "kept"}) {
        SCOPED_TRACE(folder);
        // 64 blocks of 512 bytes: room for the pictures, not for the last resource. The shell's limit is
        // inherited by tessaro-cli, and the signal it would raise is the command's to handle.
        const TCliRun run = RunProgram("sh", {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", TESSARO_CLI, "extract",
                                              sample, "--all", "--dir", dir.File(folder)});
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "Cannot write file \"" + dir.File(folder) + "/0065.nif\": File too large\n");
        EXPECT_EQ(Names(dir.Path()), before);
    }
}

} // namespace
} // namespace tessaro::test
