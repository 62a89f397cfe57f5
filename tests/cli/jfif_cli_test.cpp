// tessaro-cli with pictures as cameras and editors write them: a jpg without the JFIF marker is put in place with a
// warning, or with a JFIF header under --add-jfif; a GIF of a 0 x 0 screen is taken at its first frame's size.
// Each outcome is held against what list and verify make of the saved file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "core/format/picture.hpp"

namespace tessaro::test {
namespace {

using nlohmann::json;

class CliJfif : public ::testing::Test {
protected:
    TTempDir Dir;
    std::vector<TAnimEntry> Entries = PictureEntries(); // 0008.png, 0017.gif, 0032.jpg, 0033.nif
    std::string Sample = Dir.Write("sample.ppm", SampleFlashFile(Entries));
    std::string Out = Dir.File("out.ppm");

    // Row `row` of the saved file as list --json gives it.
    json ListedRow(size_t row) const {
        const TCliRun run = RunCli({"list", Out, "--json"});
        EXPECT_EQ(run.Status, 0) << run.Err;
        return json::parse(run.Out)["resources"].at(row);
    }
    // The last line of verify's report on the saved file, which must find no error.
    std::string VerifySummary() const {
        const TCliRun run = RunCli({"verify", Out});
        EXPECT_EQ(run.Status, 0) << run.Out;
        return run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
    }
};

TEST_F(CliJfif, ReplaceWarnsOrAddsTheHeaderAndTheSavedFileShowsIt) {
    struct TCase {
        const char* File;
        TBytes Bytes;
        bool AddJfif;
        const char* Ext; // as listed after Save
        int Width, Height;
        std::vector<std::string> ErrHas; // in this order on stderr; none: stderr stays empty
    };
    const TBytes camera = DataFile("jpeg_exif_64x48.jpg");
    const TBytes bare = EncodeColourJpeg(33, 17, TJpegHead::None);
    const TBytes rgb = EncodeColourJpeg(24, 16, TJpegHead::Rgb);
    const std::string hint = "With --add-jfif the JFIF header is put in front of it";
    const std::vector<TCase> cases = {
        {"camera.jpg", camera, false, "nif", 0, 0,
         {"Warning: camera.jpg has no JFIF marker at bytes 6 to 10.", "\"nif\", 0 x 0", hint}},
        {"camera.jpg", camera, true, "jpg", 64, 48, {"Added the JFIF header to camera.jpg\n"}},
        {"bare.jpg", bare, false, "nif", 0, 0, {"Warning: bare.jpg has no JFIF marker", hint}},
        {"bare.jpg", bare, true, "jpg", 33, 17, {"Added the JFIF header to bare.jpg\n"}},
        {"rgb.jpg", rgb, true, "nif", 0, 0,
         {"Warning: rgb.jpg: the JFIF header was not added", "Warning: rgb.jpg has no JFIF marker"}},
        {"blank.gif", ZeroScreenGif(9, 4, 2, 2), false, "gif", 9, 4, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.AddJfif ? " with --add-jfif" : ""));
        const std::string path = Dir.Write(c.File, c.Bytes);
        std::vector<std::string> args = {"replace", Sample, "--row", "3", "--with", path, "-o", Out};
        if (c.AddJfif) args.push_back("--add-jfif");
        const TCliRun run = RunCli(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, Out + "\n");
        size_t at = 0;
        for (const std::string& part : c.ErrHas) {
            at = run.Err.find(part, at);
            ASSERT_NE(at, std::string::npos) << "'" << part << "' not in: " << run.Err;
        }
        if (c.ErrHas.empty()) {
            EXPECT_EQ(run.Err, "");
        }
        if (c.AddJfif) {
            EXPECT_EQ(run.Err.find("With --add-jfif"), std::string::npos) << run.Err;
        }

        const json row = ListedRow(3);
        EXPECT_EQ(row["ext"], c.Ext);
        EXPECT_EQ(row["x"], c.Width);
        EXPECT_EQ(row["y"], c.Height);
        const bool picture = std::string(c.Ext) != "nif";
        EXPECT_EQ(VerifySummary(), picture ? "0 errors, 0 warnings\n" : "0 errors, 1 warnings\n");
        if (c.AddJfif && picture) {
            // The header changes no pixel: the resource decodes as the file given did.
            const std::string extracted = Dir.File("back.jpg");
            ASSERT_EQ(RunCli({"extract", Out, "--row", "3", "-o", extracted}).Status, 0);
            EXPECT_EQ(DecodePicture(TPictureFormat::Jpeg, ReadFile(extracted)).Rgba,
                      DecodePicture(TPictureFormat::Jpeg, c.Bytes).Rgba);
        }
    }
}

TEST_F(CliJfif, FolderReplacementNamesEveryFileInOneWarningOrAddsTheHeaders) {
    const std::string work = Dir.File("work");
    ASSERT_EQ(RunCli({"extract", Sample, "--all", "--dir", work}).Status, 0);
    Dir.Write("work/0032.jpg", DataFile("jpeg_exif_64x48.jpg"));                 // row 2, a jpg already
    Dir.Write("work/0033.jpg", EncodeColourJpeg(20, 10, TJpegHead::Exif));        // row 3, a nif until now

    const TCliRun plain = RunCli({"replace", Sample, "--from-dir", work, "-o", Out});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_NE(plain.Err.find("Warning: These JPEG files have no JFIF marker at bytes 6 to 10:\n    0032.jpg\n    "
                             "0033.jpg\n"),
              std::string::npos)
        << plain.Err;
    EXPECT_NE(plain.Err.find("With --add-jfif the JFIF header is put in front of them"), std::string::npos);
    EXPECT_EQ(ListedRow(2)["ext"], "nif");
    EXPECT_EQ(ListedRow(3)["ext"], "nif");
    EXPECT_EQ(VerifySummary(), "0 errors, 2 warnings\n");

    const TCliRun fixed = RunCli({"replace", Sample, "--from-dir", work, "--add-jfif", "-o", Out});
    ASSERT_EQ(fixed.Status, 0) << fixed.Err;
    EXPECT_EQ(fixed.Err, "Added the JFIF header to 0032.jpg\nAdded the JFIF header to 0033.jpg\n");
    const json row2 = ListedRow(2), row3 = ListedRow(3);
    EXPECT_EQ(row2["ext"], "jpg");
    EXPECT_EQ(row2["x"], 64);
    EXPECT_EQ(row3["ext"], "jpg");
    EXPECT_EQ(row3["y"], 10);
    EXPECT_EQ(VerifySummary(), "0 errors, 0 warnings\n");
}

TEST_F(CliJfif, AddJfifBelongsToReplace) {
    EXPECT_EQ(RunCli({"set-flag", Sample, "--row", "0", "--value", "1", "--add-jfif", "-o", Out}).Status, 2);
    const TCliRun help = RunCli({"replace", "--help"});
    EXPECT_NE(help.Out.find("--add-jfif"), std::string::npos);
}

} // namespace
} // namespace tessaro::test
