// A mod package packed again by the archivers people use, each run at test time: Info-ZIP, 7-Zip, libarchive's
// bsdtar and Python's zipfile, in their usual and their streaming forms, and imitations of macOS's Archive
// Utility and Windows' compressed folder. Every archive must apply exactly as the package it was packed from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli_support.hpp"

namespace tessaro::test {
namespace {

// Python writing to a pipe cannot seek back, so it writes data descriptors after each file, as streaming
// writers do.
const std::string PythonPipe = R"(python3 -c '
import os, sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
    for n in sorted(os.listdir(".")):
        z.write(n)
' | cat > "$1")";

// Archive Utility streams too, and adds its record of each file's attributes under __MACOSX/; macOS's tar
// puts the same "._" files beside the files.
const std::string MacOs = R"(python3 -c '
import os, sys, zipfile
names = sorted(os.listdir("."))
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
    for n in names:
        z.write(n)
    z.writestr("__MACOSX/", b"")
    for n in names:
        z.writestr("__MACOSX/._" + n, b"\x00\x05\x16\x07" + bytes(78))
    z.writestr("._mod.json", b"\x00\x05\x16\x07" + bytes(78))
' | cat > "$1")";

// The compressed folder's records: made on MS-DOS, the archive attribute, no extra fields. `prefix` is put in
// front of each name.
std::string Windows(const std::string& prefix) {
    return R"(python3 -c '
import os, sys, time, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n in sorted(os.listdir(".")):
        info = zipfile.ZipInfo(")" + prefix + R"(" + n, time.localtime(os.path.getmtime(n))[:6])
        info.create_system, info.create_version, info.external_attr = 0, 20, 0x20
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, open(n, "rb").read())
' "$1")";
}

class ModArchivers : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Base = Dir.Write("base.ppm", SampleFlashFile(PictureEntries())); // rows: png 7, gif, jpg, blob
    std::string Mod = Dir.File("blue.tmod");
    std::string Files = Dir.File("files");
    TBytes Expected;

    void SetUp() override {
        // Two files (row 0's png, row 1's gif) and a flag.
        const std::string png = Dir.Write("new.png", DataFile("png_rgba_48x48.png"));
        const std::string gif = Dir.Write("new.gif", DataFile("gif89a_transparent_40x30.gif"));
        const std::string modded = Dir.File("modded.ppm");
        ASSERT_EQ(RunCli({"replace", Base, "--row", "0", "--with", png, "--row", "1", "--with", gif, "-o",
                          Dir.File("step.ppm")}).Status, 0);
        ASSERT_EQ(RunCli({"set-flag", Dir.File("step.ppm"), "--row", "3", "--value", "1", "-o", modded}).Status, 0);
        const TCliRun made = RunCli({"mod", "create", Base, modded, "-o", Mod});
        ASSERT_EQ(made.Status, 0) << made.Err;
        const TCliRun applied = RunCli({"mod", "apply", Base, Mod, "-o", Dir.File("expected.ppm")});
        ASSERT_EQ(applied.Status, 0) << applied.Err;
        Expected = ReadFile(Dir.File("expected.ppm"));
        // The package's files as a modder has them after unpacking it.
        const TCliRun unpacked = RunProgram(
            "python3", {"-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", Mod, Files});
        ASSERT_EQ(unpacked.Status, 0) << unpacked.Err;
    }
};

TEST_F(ModArchivers, EveryArchiverPacksAPackageThatApplies) {
    const struct {
        const char* What;
        const char* Tool;
        std::string Command; // run in the files' folder, "$1" the archive to write
        std::string Refusal; // empty: the archive applies as the package did
        std::string Note;
    } cases[] = {
        {"Info-ZIP", "zip", R"(zip -q "$1" *)", "", ""},
        {"Info-ZIP, stored", "zip", R"(zip -q -0 "$1" *)", "", ""},
        {"Info-ZIP to a pipe", "zip", R"(zip -q - * | cat > "$1")", "", ""},
        {"Info-ZIP, Zip64 records", "zip", R"(zip -q -fz "$1" *)", "", ""},
        {"7-Zip", "7z", R"(7z a -tzip -bd -bso0 "$1" *)", "", ""},
        {"7-Zip, stored", "7z", R"(7z a -tzip -mx0 -bd -bso0 "$1" *)", "", ""},
        {"7-Zip, BZip2", "7z", R"(7z a -tzip -mm=BZip2 -bd -bso0 "$1" *)", "", ""},
        {"7-Zip, Deflate64", "7z", R"(7z a -tzip -mm=Deflate64 -bd -bso0 "$1" *)",
         "is compressed with Deflate64, which this program cannot unpack", ""},
        {"bsdtar", "bsdtar", R"(bsdtar -a -cf "$1" *)", "", ""},
        {"bsdtar, stored", "bsdtar", R"(bsdtar --format zip --options zip:compression=store -cf "$1" *)", "", ""},
        {"Python", "python3", R"(python3 -c 'import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
for n in sorted(os.listdir(".")): z.write(n)
z.close()' "$1")", "", ""},
        {"Python to a pipe", "python3", PythonPipe, "", ""},
        {"macOS Archive Utility", "python3", MacOs, "",
         "Note: passed over 5 entries of macOS's file attributes (\"__MACOSX/\" and others), which are not the mod's"},
        {"Windows compressed folder", "python3", Windows(""), "", ""},
        // A folder packed whole: a backslash is never taken for a folder, nor the name for one mod.json lists.
        {"Windows, a folder packed", "python3", Windows("blue\\\\"), "unsafe name \"blue\\\\", ""},
    };
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.What);
        if (RunProgram("sh", {"-c", std::string("command -v ") + c.Tool}).Status != 0) {
            // The archivers are installed where the tests run in CI; a machine without one skips its rows.
            if (ci) ADD_FAILURE() << c.Tool << " is not installed";
            else std::cerr << "skipped: " << c.Tool << " is not installed\n";
            continue;
        }
        const std::string archive = Dir.File("packed" + std::to_string(i) + ".zip");
        const TCliRun packed = RunProgram("sh", {"-c", "cd \"$0\" && " + c.Command, Files, archive});
        ASSERT_EQ(packed.Status, 0) << packed.Err;
        const std::string out = Dir.File("out" + std::to_string(i) + ".ppm");
        const TCliRun applied = RunCli({"mod", "apply", Base, archive, "-o", out});
        if (!c.Refusal.empty()) {
            EXPECT_EQ(applied.Status, 1);
            EXPECT_NE(applied.Err.find(c.Refusal), std::string::npos) << applied.Err;
            EXPECT_FALSE(FileExists(out));
            continue;
        }
        ASSERT_EQ(applied.Status, 0) << applied.Err;
        EXPECT_EQ(ReadFile(out), Expected);
        if (!c.Note.empty()) EXPECT_NE(applied.Err.find(c.Note), std::string::npos) << applied.Err;
        else EXPECT_EQ(applied.Err.find("Note: passed over"), std::string::npos) << applied.Err;
    }
}

} // namespace
} // namespace tessaro::test
