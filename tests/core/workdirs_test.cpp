// Where the work folders go.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/io/workdirs.hpp"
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

    // An installed program never writes beside itself, even as root (who could): shown on a scratch copy of
    // the system folders, so that a fault can only ever make folders inside the temporary one.
    for (const char* installedIn : {"/usr/bin", "/usr/local/bin", "/bin", "/sbin"}) {
        const std::string program = dir.Path() + "/root" + installedIn;
        std::filesystem::create_directories(program);
        const TWorkDirs installed = MakeWorkDirs(program, user, dir.Path() + "/root");
        EXPECT_EQ(installed.Base, user) << installedIn;
        EXPECT_FALSE(std::filesystem::exists(program + "/Extract")) << installedIn;
    }
    // The same folders under another root are ordinary folders.
    const std::string elsewhere = dir.Path() + "/root/opt/bin";
    std::filesystem::create_directories(elsewhere);
    EXPECT_EQ(MakeWorkDirs(elsewhere, user, dir.Path() + "/root").Base, elsewhere);
}

} // namespace
} // namespace tessaro
