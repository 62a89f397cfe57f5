// The session's history limit against its saved point, jobs that the session let go (their results are never
// taken), and the file's part of the state changing hands while the work paths stay the front end's.
#include <gtest/gtest.h>

#include <functional>

#include "core/edit/session.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

std::vector<test::TAnimEntry> Entries() {
    return {{.Ident = 6, .Bytes = test::DataFile("png_rgb_64x64.png")},
            {.Ident = 7, .Bytes = test::DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 8, .Bytes = test::Text("a blob of eleven")}};
}

class SessionJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Path = Dir.Write("phone.ppm", test::SampleFlashFile(Entries()));
        ASSERT_EQ(Session.Open(Path), TOutcome::Done);
        ASSERT_EQ(Session.List().Outcome, TOutcome::Done);
        Session.Observe([this](const TStateChange&) { ++Told; });
    }
    TBytes SaveNow(const std::string& name) {
        const TSaveResult saved = Session.Save(Dir.File(name));
        EXPECT_EQ(saved.Outcome, TOutcome::Done);
        return test::ReadFile(saved.Path);
    }

    test::TTempDir Dir;
    std::string Path;
    TSession Session;
    int Told = 0;
};

TEST_F(SessionJobsTest, TheSavedPointFollowsTheHistoryWhenItsOldestStepIsDropped) {
    ASSERT_EQ(Session.SetFlag(1, 5), TOutcome::Done);
    const TBytes saved = SaveNow("saved.ppm"); // saved at step 1
    // Enough edits to drop the oldest step: the history then begins at the saved state.
    for (size_t i = 0; i < TSession::HistoryLimit; ++i)
        ASSERT_EQ(Session.SetFlag(0, static_cast<uint32_t>(i % 2 == 0 ? 3 : 4)), TOutcome::Done);
    ASSERT_EQ(Session.HistorySize(), TSession::HistoryLimit);
    EXPECT_TRUE(Session.Modified());
    while (Session.CanUndo()) ASSERT_TRUE(Session.Undo().Done);
    EXPECT_FALSE(Session.Modified());
    EXPECT_EQ(SaveNow("again.ppm"), saved);
    ASSERT_TRUE(Session.Redo().Done);
    EXPECT_TRUE(Session.Modified());

    // One step further the saved state is out of the history's reach: modified wherever it stands.
    while (Session.CanRedo()) ASSERT_TRUE(Session.Redo().Done);
    ASSERT_EQ(Session.SetFlag(2, 1), TOutcome::Done);
    while (Session.CanUndo()) ASSERT_TRUE(Session.Undo().Done);
    EXPECT_TRUE(Session.Modified());
}

TEST_F(SessionJobsTest, AJobLetGoIsNeverTaken) {
    TState other;
    ASSERT_EQ(Open(other, Dir.Write("other.ppm", test::SampleFlashFile({{.Ident = 1, .Bytes = test::Text("x")}}))),
              TOutcome::Done);
    const std::vector<std::pair<std::string, std::function<void(const TSessionJob&)>>> ways{
        {"Release", [this](const TSessionJob& job) { Session.Release(job); }},
        {"Close", [this](const TSessionJob&) { Session.Close(); }},
        {"Adopt", [this, &other](const TSessionJob&) { Session.Adopt(other); }},
    };
    const std::string bin = Dir.Write("sub.bin", test::Text("new text bytes"));
    for (const auto& [name, letGo] : ways) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Session.Open(Path), TOutcome::Done);
        ASSERT_EQ(Session.List().Outcome, TOutcome::Done);
        ASSERT_EQ(Session.SetFlag(1, 9), TOutcome::Done);
        const auto job = Session.BeginImportNode({0, 0}, bin);
        job->Run(); // on its copy of the state, as a worker does
        ASSERT_EQ(job->Result.Outcome, TTransferOutcome::Done);
        letGo(*job);
        const TBytes before = Session.State().IsOpen() ? SaveNow("before.ppm") : TBytes{};
        const uint64_t generation = Session.Generation();
        const bool modified = Session.Modified();
        const size_t history = Session.HistorySize();
        const int told = Told;
        const auto unchanged = [&] {
            EXPECT_EQ(Told, told);
            EXPECT_EQ(Session.Generation(), generation);
            EXPECT_EQ(Session.Modified(), modified);
            EXPECT_EQ(Session.HistorySize(), history);
        };
        // Nothing holds the session: the free session is no sign that the job is still the one it waits for.
        EXPECT_FALSE(Session.Finish(*job));
        EXPECT_FALSE(Session.Busy());
        unchanged();
        // A later job holds the session now; the old one must not end it either.
        const auto later = Session.BeginList();
        EXPECT_FALSE(Session.Finish(*job));
        EXPECT_TRUE(Session.Busy());
        unchanged();
        Session.Release(*later);
        if (Session.State().IsOpen()) {
            EXPECT_EQ(SaveNow("after.ppm"), before);
        }
    }
}

TEST_F(SessionJobsTest, TheWorkPathsStayTheFrontEndsWhileTheFileChangesHands) {
    const auto expectPaths = [this](const std::string& resourceFile) {
        EXPECT_EQ(Session.State().ExtractDir, "extract/");
        EXPECT_EQ(Session.State().LastReplaceDir, "replace/");
        EXPECT_EQ(Session.State().CurrentResourceFile, resourceFile);
    };
    Session.SetExtractDir("old/");
    Session.SetCurrentResourceFile("old.png");
    // Set while a job works on its copy: the job's state brings the file back, not the paths it copied.
    const auto job = Session.BeginImportNode({0, 0}, Dir.Write("sub.bin", test::Text("new text bytes")));
    job->Run();
    Session.SetExtractDir("extract/");
    Session.SetLastReplaceDir("replace/");
    Session.SetCurrentResourceFile("a.png");
    ASSERT_TRUE(Session.Finish(*job));
    ASSERT_EQ(job->Result.Outcome, TTransferOutcome::Done);
    expectPaths("a.png");
    EXPECT_EQ(Session.State().Resources.size(), 3u);
    EXPECT_EQ(Session.State().AnimChunk, 1);

    // Another file; then a save that makes the image anew, as a job and at once, names the file it wrote.
    ASSERT_EQ(Session.Open(Path), TOutcome::Done);
    ASSERT_EQ(Session.List().Outcome, TOutcome::Done);
    expectPaths("a.png");
    ASSERT_EQ(Session.SetFlag(1, 9), TOutcome::Done);
    const TBytesIdentity image = Session.State().LoadedPPM.Payload.Identity();
    const auto save = Session.BeginSave(Dir.File("saved.ppm"));
    save->Run();
    ASSERT_TRUE(Session.Finish(*save));
    ASSERT_EQ(save->Result.Outcome, TOutcome::Done);
    EXPECT_FALSE(image.Names(Session.State().LoadedPPM.Payload)) << "the image was not made anew";
    expectPaths(save->Result.Path);
    ASSERT_EQ(Session.SetFlag(2, 1), TOutcome::Done);
    const TSaveResult again = Session.Save(Dir.File("again.ppm"));
    ASSERT_EQ(again.Outcome, TOutcome::Done);
    expectPaths(again.Path);

    // A file opened elsewhere, and none.
    Session.Adopt(TState{});
    expectPaths(again.Path);
    Session.Close();
    expectPaths(again.Path);
}

} // namespace
} // namespace tessaro
