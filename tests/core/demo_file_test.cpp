// examples/demo.ppm is what a new user opens first: it must open, list every kind of resource, check clean,
// and leave room for the edits the README walks through.
#include <gtest/gtest.h>

#include "core/edit/document.hpp"
#include "core/edit/kind_check.hpp"
#include "core/inspect/verify.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

const std::string DemoPath = std::string(TESSARO_TEST_DATA) + "/../../examples/demo.ppm";

TEST(DemoFile, OpensListsAndChecksClean) {
    TState state;
    ASSERT_EQ(Open(state, DemoPath), TOutcome::Done);
    const auto texts = StatusTexts(state);
    EXPECT_EQ(texts[2], "PPM: Demo Phone (c) Nokia");
    EXPECT_EQ(texts[3].substr(0, texts[3].find('\0')), "Reg: EURO");
    EXPECT_EQ(texts[4], "Free: 65536 byte");

    std::vector<std::string> chunks;
    for (size_t i = 0; i < state.Chunks.size(); ++i)
        chunks.push_back(ChunkNodeText(state, i));
    EXPECT_EQ(chunks, (std::vector<std::string>{"TEXT", "ANIM", "FONT", "TONE", "Dummy"}));

    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    std::string extensions;
    for (size_t row = 0; row < state.Resources.size(); ++row)
        extensions += ResourceRowTexts(state, row)[2] + " ";
    EXPECT_EQ(extensions, "png gif jpg png gif jpg png gif jpg png gif jpg m3g nif nif ");

    // Clean, with one warning: row 13 is a camera's JPEG without the JFIF marker, listed as "nif".
    const TVerifyReport report = VerifyFile(DemoPath);
    EXPECT_TRUE(report.Ok());
    ASSERT_EQ(report.Problems.size(), 1u);
    EXPECT_NE(report.Problems[0].Where().find("row 13 (N/P 0083)"), std::string::npos) << report.Problems[0].Where();
    EXPECT_TRUE(RowKindMismatch(state.Resources, 13));
}

TEST(DemoFile, TakesTheLargestPictureInPlaceOfTheSmallest) {
    TState state;
    ASSERT_EQ(Open(state, DemoPath), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    const TReplaceResult replaced =
        ReplaceResource(state, 0, std::string(TESSARO_TEST_DATA) + "/demo_12_landscape_240x320.jpg");
    ASSERT_EQ(replaced.Outcome, TOutcome::Done);

    test::TTempDir dir;
    const TSaveResult saved = Save(state, dir.File("edited"));
    ASSERT_EQ(saved.Outcome, TOutcome::Done);
    EXPECT_TRUE(VerifyFile(saved.Path).Ok());
    TState reopened;
    ASSERT_EQ(Open(reopened, saved.Path), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(reopened).Outcome, TOutcome::Done);
    EXPECT_EQ(ResourceRowTexts(reopened, 0)[2], "jpg");
    EXPECT_EQ(reopened.Resources[0].X, 240);
}

} // namespace
} // namespace tessaro
