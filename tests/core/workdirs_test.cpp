// Where the work folders go.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/workdirs.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

TEST(WorkDirs, ProgramFolderThenUserFolder) {
    test::TTempDir dir;
    const std::string user = dir.File("user/data");

    const TWorkDirs beside = MakeWorkDirs(dir.Path(), user);
    EXPECT_EQ(beside.Anim, dir.Path() + "/Extract/Resource/Anim");
    EXPECT_TRUE(std::filesystem::is_directory(beside.Anim));
    EXPECT_TRUE(std::filesystem::is_directory(beside.Sections));

    // A program folder where nothing can be made (here: a file stands in its way).
    const std::string blocked = dir.Write("blocked", test::Text("x"));
    const TWorkDirs fallback = MakeWorkDirs(blocked, user);
    EXPECT_EQ(fallback.Base, user);
    EXPECT_TRUE(std::filesystem::is_directory(user + "/Extract/Resource/Anim"));

    // An installed program never writes beside itself, even as root.
    const bool existed = std::filesystem::exists("/usr/bin/Extract");
    const TWorkDirs installed = MakeWorkDirs("/usr/bin", user);
    EXPECT_EQ(installed.Base, user);
    EXPECT_EQ(std::filesystem::exists("/usr/bin/Extract"), existed);
}

} // namespace
} // namespace tessaro
