// The manifest's written schema (docs/manifest.schema.json) and the reader agree: every manifest that extract
// --all and save all write conforms to it, and the reader refuses exactly the broken manifests it rejects.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_support.hpp"
#include "core/edit/document.hpp"
#include "core/io/errors.hpp"
#include "core/edit/workbench.hpp"

namespace tessaro::test {
namespace {

// Skips when SchemaVerdicts returns no verdicts, which the message ties to a missing python3
// jsonschema module.
#define SKIP_WITHOUT_CHECKER(verdicts)                                                                                 \
    if ((verdicts).empty()) GTEST_SKIP() << "python3 with its jsonschema module (python3-jsonschema) is not installed"

// The reader's verdict: "valid" or the problem after "Not a resource manifest: ".
std::string ReaderVerdict(const std::string& text) {
    // ParseManifest either returns, giving "valid", or throws TFormatError. Any other exception
    // escapes and fails the test.
    try {
        ParseManifest(text);
        return "valid";
    } catch (const TFormatError& e) {
        const std::string what = e.what();
        const std::string lead = "Not a resource manifest: ";
        // Every refusal must carry the lead. The min in substr keeps a message shorter than the
        // lead from throwing out_of_range; it gives an empty string instead.
        EXPECT_TRUE(what.starts_with(lead)) << what;
        return what.substr(std::min(what.size(), lead.size()));
    }
}

// Three manifests must pass both the schema and the reader: one from the CLI's extract --all, one
// from the core's SaveAllResources, and a hand-made one with no resources.
TEST(ManifestSchema, WrittenManifestsConform) {
    TTempDir dir;
    std::vector<TAnimEntry> entries = PictureEntries();
    // An empty resource with the ident's top byte set puts a zero size and a large ident into both
    // written manifests.
    entries.push_back({.Ident = 0xFF00002A, .Bytes = {}}); // an empty resource, top byte set
    // The name holds bytes above 0x7F, a space and double quotes, so the manifest's source text
    // needs escaping.
    const std::string sample = dir.Write("s\xC3\xA9 \"q\".ppm", SampleFlashFile(entries));

    const TCliRun extract = RunCli({"extract", sample, "--all", "--dir", dir.File("cli")});
    ASSERT_EQ(extract.Status, 0) << extract.Err;
    TState state;
    ASSERT_EQ(Open(state, sample), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    ASSERT_EQ(SaveAllResources(state, dir.File("core")), TOutcome::Done);
    TManifest empty; // a manifest of no resources at all
    empty.Source = "none.ppm";
    empty.SourceCRC = "00000000";
    dir.Write("empty.json", Text(ManifestText(empty)));

    const std::vector<std::string> paths{dir.File("cli/tessaro-manifest.json"), dir.File("core/tessaro-manifest.json"),
                                         dir.File("empty.json")};
    // One verdict per path, in the same order; the list is empty when the checker cannot run.
    const std::vector<std::string> verdicts = SchemaVerdicts("manifest.schema.json", paths);
    SKIP_WITHOUT_CHECKER(verdicts);
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(verdicts[i], "valid") << paths[i];
        const TBytes text = ReadFile(paths[i]);
        EXPECT_EQ(ReaderVerdict(std::string(text.begin(), text.end())), "valid") << paths[i];
    }
}

TEST(ManifestSchema, TheReaderRefusesWhatTheSchemaRejects) {
    // head opens the object with four top-level fields and a trailing comma, so each case appends
    // its "resources". entry has no crc32, which withEntry's extra must supply.
    const std::string head = R"({"format": "tessaro-manifest", "version": 1, "source": "a.ppm", )"
                             R"("source_crc32": "0123ABCD", )";
    const std::string entry = R"("row": 0, "ident": 6, "kind": 2, "offset": 0, "size": 4, "file": "0007.png")";
    auto withEntry = [&](const std::string& extra) {
        return head + R"("resources": [{)" + entry + ", " + extra + "}]}";
    };
    // The accepted cases show the reader takes lowercase hex in crc32, a whole number written as
    // 4.0, and the optional number and ext keys. It refuses a fraction such as 0.5, a negative
    // number, and any key it does not know.
    const struct {
        std::string Text;
        std::string Problem; // what the reader says, its start; empty for a manifest both accept
    } cases[] = {
        {head + R"("resources": []})", ""},
        {withEntry(R"("crc32": "0000abcd")"), ""},
        {withEntry(R"("crc32": "0000ABCD", "number": 6, "ext": "png")"), ""},
        {withEntry(R"("crc32": "0000ABCD", "size": 4.0)"), ""},
        {R"({"format": "tessaro-manifest", "version": 1, "source": "a.ppm", "source_crc32": "0123ABCD"})",
         "it has no \"resources\""},
        {R"({"format": "tessaro-manifest", "version": 1, "source": "a", "resources": []})", "it has no \"source_crc32\""},
        {R"({"format": "tessaro-manifest", "version": 1, "source_crc32": "0123ABCD", "resources": []})",
         "it has no \"source\""},
        {R"({"format": "tessaro-manifest", "source": "a", "source_crc32": "0123ABCD", "resources": []})",
         "it has no \"version\""},
        {R"({"version": 1, "source": "a", "source_crc32": "0123ABCD", "resources": []})", "it has no \"format\""},
        {"{}", "it has no \"format\""},
        {"[]", "a list where none belongs"},
        {"7", "a number where none belongs"},
        {head + R"("resources": {}})", "\"resources\" holds an object"},
        {head + R"("resources": "all"})", "\"resources\" holds a text"},
        {head + R"("resources": [7]})", "\"resources\" holds a number"},
        {head + R"("resources": [[]]})", "\"resources\" holds a list"},
        {head + R"("resources": null})", "\"resources\" holds null"},
        {R"({"format": "tessaro-manifest", "version": "1", "source": "a", "source_crc32": "0123ABCD", "resources": []})",
         "\"version\" holds a text"},
        {R"({"format": "tessaro-manifest", "version": 2, "source": "a", "source_crc32": "0123ABCD", "resources": []})",
         "its version 2 is not 1"},
        {R"({"format": 1, "version": 1, "source": "a", "source_crc32": "0123ABCD", "resources": []})",
         "\"format\" holds a number"},
        {R"({"format": "tessaro-manifest", "version": 1, "source": 5, "source_crc32": "0123ABCD", "resources": []})",
         "\"source\" holds a number"},
        {R"({"format": "tessaro-manifest", "version": 1, "source": "a", "source_crc32": "12", "resources": []})",
         "the source_crc32 \"12\" is not 8 hex digits"},
        {head + R"("resources": [], "comment": "x"})", "it has an unknown key \"comment\""},
        {withEntry(R"("crc32": "0000ABCD", "note": 1)"), "resource 0 has an unknown key \"note\""},
        {head + R"("resources": [{)" + entry + "}]}", "resource 0 lacks one of"},
        {withEntry(R"("crc32": 5)"), "\"crc32\" holds a number"},
        {withEntry(R"("crc32": "0000000G")"), "the crc32 \"0000000G\" is not 8 hex digits"},
        {withEntry(R"("crc32": "0000ABCD", "row": -1)"), "\"row\" holds a negative number"},
        {withEntry(R"("crc32": "0000ABCD", "row": 0.5)"), "\"row\" holds a fraction"},
        {withEntry(R"("crc32": "0000ABCD", "ident": 4294967296)"), "\"ident\" is out of range"},
        {withEntry(R"("crc32": "0000ABCD", "kind": true)"), "\"kind\" holds true or false"},
        {withEntry(R"("crc32": "0000ABCD", "number": 16777216)"), "\"number\" is out of range"},
        {withEntry(R"("crc32": "0000ABCD", "number": "6")"), "\"number\" holds a text"},
        {withEntry(R"("crc32": "0000ABCD", "ext": 2)"), "\"ext\" holds a number"},
        {withEntry(R"("crc32": "0000ABCD", "file": {})"), "\"file\" holds an object"},
    };
    TTempDir dir;
    std::vector<std::string> paths;
    // Files are named m0.json, m1.json and so on from the count before each push, so path i holds
    // cases[i].
    for (const auto& c : cases) paths.push_back(dir.Write("m" + std::to_string(paths.size()) + ".json", Text(c.Text)));
    const std::vector<std::string> verdicts = SchemaVerdicts("manifest.schema.json", paths);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Text);
        // The reader's verdict is checked on every machine, and the schema's only where the
        // checker ran.
        const std::string reader = ReaderVerdict(cases[i].Text);
        if (cases[i].Problem.empty()) {
            EXPECT_EQ(reader, "valid");
        } else {
            EXPECT_TRUE(reader.starts_with(cases[i].Problem)) << reader;
        }
        if (!verdicts.empty()) {
            // The schema's verdict starts with "valid" exactly when the reader accepts, so the two
            // must agree case by case.
            EXPECT_EQ(verdicts[i].starts_with("valid"), cases[i].Problem.empty()) << verdicts[i];
        }
    }
    // The skip comes after the loop, so the reader's cases are checked even where no checker is
    // installed.
    SKIP_WITHOUT_CHECKER(verdicts);
}

} // namespace
} // namespace tessaro::test
