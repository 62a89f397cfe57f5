// The catalogue of malformed inputs met by the commands on an open image: a damaged ANIM chunk listed, and
// replacements, flags, saves, exports and imports that must be refused. A refused command changes nothing in
// the state and writes no file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/format/anim.hpp"
#include "core/edit/document.hpp"
#include "core/edit/edit.hpp"
#include "core/io/files.hpp"
#include "core/format/image.hpp"
#include "malformed.hpp"
#include "support/builder.hpp"
#include "support/invariants.hpp"

namespace tessaro {
namespace {

using namespace malformed;
using test::DataFile;
using test::TAnimEntry;
using ::testing::HasSubstr;

// ---- The resource list: a damaged ANIM chunk ---------------------------------------------------------------

struct TListRow {
    std::string What;
    TBytes Anim;                              // the ANIM chunk's bytes
    TOutcome Outcome = TOutcome::Done;        // when Text is empty
    std::string Text;                         // a failure's text
    std::function<void(const TState&)> Then;  // further checks of a listed table
};

// An ANIM chunk of the given entries, with a change made to it.
TBytes Anim(const std::vector<TAnimEntry>& entries, const std::function<void(TBytes&)>& change = {}) {
    TBytes chunk = test::AnimChunk(entries);
    if (change) change(chunk);
    return chunk;
}

TEST(Malformed, ResourceListCatalogue) {
    TBytes cutGif = DataFile("gif87a_32x24.gif");
    cutGif.resize(11);
    TBytes cutPng = DataFile("png_rgb_64x64.png");
    cutPng.resize(20);
    TBytes badJpeg = DataFile("jpeg_grey_40x40.jpg");
    badJpeg.resize(12);
    TBytes hugeGif = DataFile("gif87a_32x24.gif");
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF; // a 65535 x 65535 screen
    const std::vector<TAnimEntry> one{{.Ident = 1, .Bytes = test::Text("lost")}};
    const auto commLength = [](uint32_t value) { return [value](TBytes& c) { WriteLE32(c, 24, value); }; };
    const std::vector<TListRow> rows{
        {"COMM name in lower case", Anim(Entries(), [](TBytes& c) { c[28] = 'c'; }), TOutcome::CommNotFound, "",
         [](const TState& state) { EXPECT_TRUE(state.Resources.empty()); }},
        {"negative resource count", Anim(Entries(), [](TBytes& c) { WriteLE32(c, 36, 0xFFFFFFFF); }), TOutcome::Done,
         "Invalid resource count -1", {}},
        {"count past the chunk", Anim(Entries(), [](TBytes& c) { WriteLE32(c, 36, 1000); }), TOutcome::Done,
         StreamRead, {}},
        {"last offset past the data area", Anim(Entries(), [](TBytes& c) { WriteLE32(c, 40 + 12 * 3 + 4, 0x100000); }),
         TOutcome::Done, StreamRead, {}},
        {"COMM length below the table: no data area for four entries", Anim(Entries(), commLength(4)),
         TOutcome::Done, StreamRead, {}},
        {"COMM length below the table, one entry: it gets no bytes", Anim(one, commLength(4)), TOutcome::Done, "",
         [](const TState& state) {
             ASSERT_EQ(state.Resources.size(), 1u);
             EXPECT_TRUE(state.Resources[0].Bytes.empty());
         }},
        {"COMM length past the chunk: the data area ends with the chunk's bytes", Anim(one, commLength(0xFFFFFFF0)),
         TOutcome::Done, "",
         [](const TState& state) {
             ASSERT_EQ(state.Resources.size(), 1u);
             EXPECT_EQ(state.Resources[0].Size, state.Chunks[1].Length - 40 - 12);
         }},
        {"cut GIF screen descriptor", Anim({{.Ident = 1, .Bytes = cutGif}}), TOutcome::Done,
         "Failed to read from given file", {}},
        {"cut PNG header", Anim({{.Ident = 1, .Bytes = cutPng}}), TOutcome::Done, "Read Error", {}},
        {"JPEG without its frame header", Anim({{.Ident = 1, .Bytes = badJpeg}}), TOutcome::Done,
         "Premature end of JPEG file", {}},
        // D13: the list reads the header alone; the full decode refuses the picture (D16).
        {"GIF of 65535 x 65535 pixels", Anim({{.Ident = 1, .Bytes = hugeGif}}), TOutcome::Done, "",
         [](const TState& state) {
             ASSERT_EQ(state.Resources.size(), 1u);
             EXPECT_EQ(state.Resources[0].X, 65535);
             try {
                 const TPicture picture = DecodePicture(TPictureFormat::Gif, state.Resources[0].Bytes);
                 ADD_FAILURE() << "decoded at " << picture.Width << " x " << picture.Height;
             } catch (const TDecodeError& failure) {
                 EXPECT_THAT(failure.what(), HasSubstr("Picture too large"));
             }
         }},
    };
    test::TTempDir dir;
    for (const TListRow& row : rows) {
        Bounded(row.What, [&] {
            // The damaged chunk arrives by import, which takes any table, and the list is then built from it. A
            // chunk whose sub-sections do not fit it, which no import takes and no open reads, is put in place
            // as an import would: the list must stand it all the same.
            TState state;
            ASSERT_EQ(Open(state, dir.Write("phone.ppm", SampleFile())), TOutcome::Done);
            ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            if (ChunkWalkProblem(row.Anim).empty()) {
                ASSERT_EQ(ImportChunk(state, 1, dir.Write("row.bin", row.Anim)), TOutcome::Done);
            } else {
                ASSERT_EQ(ImportChunk(state, 1, dir.Write("row.bin", row.Anim)), TOutcome::BrokenBin);
                TChnk& chunk = state.Chunks[1];
                chunk.Data = row.Anim;
                chunk.Length = static_cast<uint32_t>(row.Anim.size());
                state.Resources.clear();
                state.AnimChunk = -1;
            }
            if (!row.Text.empty()) {
                try {
                    const TListResult listed = BuildResourceList(state);
                    ADD_FAILURE() << "listed: " << OutcomeText(listed.Outcome) << ", " << state.Resources.size() << " rows";
                } catch (const TFailure& failure) {
                    EXPECT_THAT(failure.what(), HasSubstr(row.Text));
                }
                EXPECT_TRUE(state.Resources.empty()); // the table as it was
                EXPECT_EQ(state.AnimChunk, -1);
                return;
            }
            EXPECT_EQ(BuildResourceList(state).Outcome, row.Outcome);
            EXPECT_EQ(state.AnimChunk, 1);
            uint64_t total = 0;
            for (const TResource& r : state.Resources) total += r.Bytes.size();
            EXPECT_LE(total, state.Chunks[1].Data.size());
            if (row.Then) row.Then(state);
        });
    }
}

// ---- Commands on an open image: refusals change nothing and write nothing ------------------------------------

// Equal in everything a command may change.
void ExpectUnchanged(const TState& before, const TState& after) {
    EXPECT_EQ(after.LoadedPPM.FreeBytes, before.LoadedPPM.FreeBytes);
    EXPECT_EQ(after.LoadedPPM.Payload, before.LoadedPPM.Payload);
    ASSERT_EQ(after.Chunks.size(), before.Chunks.size());
    for (size_t k = 0; k < before.Chunks.size(); ++k) {
        EXPECT_EQ(after.Chunks[k].Data, before.Chunks[k].Data) << k;
        EXPECT_EQ(after.Chunks[k].Length, before.Chunks[k].Length) << k;
        EXPECT_EQ(after.Chunks[k].Modified, before.Chunks[k].Modified) << k;
    }
    EXPECT_EQ(after.AnimChunk, before.AnimChunk);
    ASSERT_EQ(after.Resources.size(), before.Resources.size());
    for (size_t i = 0; i < before.Resources.size(); ++i) {
        const TResource& a = after.Resources[i];
        const TResource& b = before.Resources[i];
        EXPECT_TRUE(a.Ident == b.Ident && a.Offset == b.Offset && a.DataFlag == b.DataFlag && a.Bytes == b.Bytes &&
                    a.Size == b.Size && a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.Changed == b.Changed)
            << "resource " << i;
    }
}

// Every path under folder but those of the inputs folder "in", which the rows write their inputs into.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().string().rfind(folder + "/in", 0) != 0) names.insert(entry.path().string());
    return names;
}

// Writes a row's input file into the inputs folder.
std::string In(const test::TTempDir& dir, const std::string& name, const TBytes& bytes) {
    std::filesystem::create_directories(dir.File("in"));
    return dir.Write("in/" + name, bytes);
}

// A file of `size` bytes that takes no room on disk (and would take `size` bytes of memory to read).
std::string Sparse(const test::TTempDir& dir, const std::string& name, uint64_t size) {
    const std::string path = In(dir, name, {});
    std::filesystem::resize_file(path, size);
    return path;
}

// The free room of an image 100 bytes larger than its flash area, as FreeBytes holds it (modulo 2^32).
constexpr uint32_t OverFull = static_cast<uint32_t>(-100);

struct TCommandRow {
    std::string What;
    std::function<TOutcome(TState&, const test::TTempDir&)> Run;
    TOutcome Outcome = TOutcome::Done; // when Text is empty
    std::string Text;                  // a failure's text
    std::optional<uint32_t> Room;      // the flash area's free room to give the image first
};

void RunCommandRows(const std::vector<TCommandRow>& rows, bool listed) {
    for (const TCommandRow& row : rows) {
        Bounded(row.What, [&] {
            test::TTempDir dir;
            std::filesystem::create_directory(dir.File("folder.gif"));
            TState state;
            ASSERT_EQ(Open(state, dir.Write("phone.ppm", SampleFile())), TOutcome::Done);
            if (listed) {
                ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
            }
            if (row.Room) test::SetRoom(state, *row.Room);
            const TState before = state;
            const auto files = Listing(dir.Path());
            if (row.Text.empty()) {
                EXPECT_EQ(row.Run(state, dir), row.Outcome);
            } else {
                try {
                    const TOutcome outcome = row.Run(state, dir);
                    ADD_FAILURE() << "no failure; outcome " << OutcomeText(outcome);
                } catch (const TFailure& failure) {
                    EXPECT_THAT(failure.what(), HasSubstr(row.Text));
                }
            }
            ExpectUnchanged(before, state);
            EXPECT_EQ(Listing(dir.Path()), files);
        });
    }
}

// Replaces row by a file of the given name and bytes; no name stands for a missing file.
TOutcome Replace(TState& state, const test::TTempDir& dir, size_t row, const std::string& name, const TBytes& bytes) {
    const std::string path = name.empty() ? dir.File("missing.gif") : name == "folder.gif" ? dir.File(name)
                                                                                           : In(dir, name, bytes);
    return ReplaceResource(state, row, path).Outcome;
}

TEST(Malformed, ReplaceAndFlagCatalogue) {
    const TBytes gif = DataFile("gif87a_32x24.gif");
    TBytes hugeGif = gif;
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
    TBytes brokenPng = DataFile("png_rgb_64x64.png");
    brokenPng.resize(40);
    auto replace = [](size_t row, std::string name, TBytes bytes) {
        return [=](TState& state, const test::TTempDir& dir) { return Replace(state, dir, row, name, bytes); };
    };
    std::vector<TCommandRow> rows{
        {"extension .jpeg", replace(1, "photo.jpeg", gif), TOutcome::BadFile, ""},
        {"extension .ttf", replace(1, "font.ttf", gif), TOutcome::BadFile, ""},
        {"no extension", replace(1, "picture", gif), TOutcome::BadFile, ""},
        {"only the last extension counts", replace(1, "pic.gif.bak", gif), TOutcome::BadFile, ""},
        {"an extension that names no kind (D5)", replace(1, "pic.gif2", gif), TOutcome::BadFile, ""},
        {"row past the table", replace(4, "pic.gif", gif), TOutcome::RowOutOfRange, ""},
        {"missing file", replace(1, "", {}), TOutcome::Done, "Cannot open file"},
        {"a folder", replace(1, "folder.gif", {}), TOutcome::Done, "it is a folder"},
        {"undecodable PNG (D5)", replace(1, "broken.png", brokenPng), TOutcome::Done, "Read Error"},
        {"empty GIF (D5)", replace(1, "empty.gif", {}), TOutcome::Done, "Failed to read from given file"},
        {"GIF of 65535 x 65535 pixels (D16)", replace(1, "huge.gif", hugeGif), TOutcome::Done, "Picture too large"},
        {"no room for the growth (D4)", replace(1, "big.nif", TBytes(4096, 1)), TOutcome::NoFreeSpace, "", 0},
        // An image already larger than its flash area (opened so) has less than no room: any growth is refused.
        {"growth of an over-full image", replace(1, "big.nif", TBytes(4096, 1)), TOutcome::NoFreeSpace, "",
         OverFull},
        {"a sparse 1 GiB file, refused for room before it is read",
         [](TState& state, const test::TTempDir& dir) {
             return ReplaceResource(state, 1, Sparse(dir, "huge.nif", uint64_t{1} << 30)).Outcome;
         },
         TOutcome::NoFreeSpace, ""},
        {"data flag of a row past the table", [](TState& state, const test::TTempDir&) { return SetDataFlag(state, 9, 1); },
         TOutcome::RowOutOfRange, ""},
    };
    RunCommandRows(rows, true);

    // Before the list is built there is no table to edit.
    RunCommandRows({{"replace before the list", replace(0, "pic.gif", gif), TOutcome::RowOutOfRange, ""},
                    {"data flag before the list",
                     [](TState& state, const test::TTempDir&) { return SetDataFlag(state, 0, 1); },
                     TOutcome::RowOutOfRange, ""}},
                   false);
}

TEST(Malformed, AFlagThatGrowsTheChunkNeedsRoom) {
    // An ANIM chunk stored without its terminator grows by the terminator when a flag change first rebuilds it.
    const TBytes image = test::Image({.Chunks = {test::Chunk({.Name = "TEXT"}), test::AnimChunk(Entries(), {}, {}, false),
                                                 test::DummyChunk()}});
    const struct {
        const char* What;
        int64_t Room;
        TOutcome Outcome;
    } rows[] = {{"room for the terminator", 16, TOutcome::Done},
                {"one byte short", 15, TOutcome::NoFreeSpace},
                {"an over-full image", -100, TOutcome::NoFreeSpace}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        test::TTempDir dir;
        test::TFlashShape shape;
        shape.FlashEnd = static_cast<uint32_t>(shape.FlashStart + static_cast<int64_t>(image.size()) + row.Room);
        TState state;
        ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::FlashFile(image, shape))), TOutcome::Done);
        ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
        const TState before = state;
        EXPECT_EQ(SetDataFlag(state, 0, 1), row.Outcome);
        if (row.Outcome != TOutcome::Done) ExpectUnchanged(before, state);
    }
}

TEST(Malformed, SaveExportImportCatalogue) {
    const auto anim = [](const TState& state) { return static_cast<size_t>(FindChunk(state, "ANIM")); };
    std::vector<TCommandRow> rows{
        {"save into a missing folder",
         [](TState& state, const test::TTempDir& dir) { return Save(state, dir.File("no/such/folder/out.ppm")).Outcome; },
         TOutcome::Done, "Cannot create file"},
        {"save over a folder",
         [](TState& state, const test::TTempDir& dir) { return Save(state, dir.File("folder.gif")).Outcome; },
         TOutcome::Done, "Cannot create file"},
        {"export into a missing folder",
         [&](TState& state, const test::TTempDir& dir) {
             return ExportChunk(state, anim(state), dir.File("no/such/folder/ANIM.bin"));
         },
         TOutcome::Done, "Cannot create file"},
        {"export of a chunk that is not there",
         [](TState& state, const test::TTempDir& dir) { return ExportChunk(state, 4, dir.File("x.bin")); },
         TOutcome::RowOutOfRange, ""},
        {"import of an empty file (D8)",
         [&](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, anim(state), In(dir, "empty.bin", {}));
         },
         TOutcome::EmptyBin, ""},
        {"import without room",
         [&](TState& state, const test::TTempDir& dir) {
             const uint32_t room = state.LoadedPPM.FreeBytes;
             return ImportChunk(state, anim(state), In(dir, "big.bin", TBytes(state.Chunks[anim(state)].Length + room + 1, 7)));
         },
         TOutcome::NoFreeSpace, ""},
        {"import that grows an over-full image",
         [&](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, anim(state), In(dir, "grown.bin", TBytes(state.Chunks[anim(state)].Length + 4, 7)));
         },
         TOutcome::NoFreeSpace, "", OverFull},
        {"import of a sparse 1 GiB file, refused for room before it is read",
         [&](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, anim(state), Sparse(dir, "huge.bin", uint64_t{1} << 30));
         },
         TOutcome::NoFreeSpace, ""},
        {"import of a missing file",
         [&](TState& state, const test::TTempDir& dir) { return ImportChunk(state, anim(state), dir.File("gone.bin")); },
         TOutcome::Done, "Cannot open file"},
        {"import of a folder",
         [&](TState& state, const test::TTempDir& dir) { return ImportChunk(state, anim(state), dir.File("folder.gif")); },
         TOutcome::Done, "it is a folder"},
        // Any bytes are taken, but none that the next open could not read back: a saved file must open.
        {"import of a chunk whose COMM sub-section runs past its end",
         [&](TState& state, const test::TTempDir& dir) {
             TBytes chunk = state.Chunks[anim(state)].Data.Copy();
             WriteLE32(chunk, 24, 0xFFFFFFF0);
             return ImportChunk(state, anim(state), In(dir, "comm.bin", chunk));
         },
         TOutcome::BrokenBin, ""},
        {"import of a chunk whose length word is not its size",
         [&](TState& state, const test::TTempDir& dir) {
             TBytes chunk = state.Chunks[anim(state)].Data.Copy();
             chunk.resize(chunk.size() + 4, 0);
             return ImportChunk(state, anim(state), In(dir, "longer.bin", chunk));
         },
         TOutcome::BrokenBin, ""},
        {"import of 4 bytes",
         [&](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, anim(state), In(dir, "four.bin", TBytes(4, 1)));
         },
         TOutcome::BrokenBin, ""},
        {"import into a chunk that is not there",
         [](TState& state, const test::TTempDir& dir) {
             return ImportChunk(state, 4, In(dir, "x.bin", TBytes(8, 1)));
         },
         TOutcome::RowOutOfRange, ""},
    };
    RunCommandRows(rows, true);

    // An image without an ANIM chunk cannot be saved at all.
    Bounded("save without an ANIM chunk", [] {
        test::TTempDir dir;
        TState state;
        const TBytes image = test::Image({.Chunks = {TextChunk(), test::DummyChunk()}});
        ASSERT_EQ(Open(state, dir.Write("phone.ppm", test::FlashFile(image))), TOutcome::Done);
        const auto files = Listing(dir.Path());
        EXPECT_EQ(Save(state, dir.File("out.ppm")).Outcome, TOutcome::AnimNotFound);
        EXPECT_EQ(Listing(dir.Path()), files);
    });
}

// ---- Found by the fuzz targets -------------------------------------------------------------------------------

// Opens, lists, edits, saves and opens the result again: the listed table must come back as it was edited.
void ExpectEditSurvivesSave(const TBytes& file, const std::function<void(TState&, const test::TTempDir&)>& edit) {
    test::TTempDir dir;
    TState state;
    ASSERT_EQ(Open(state, dir.Write("phone.ppm", file)), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    edit(state, dir);
    const std::vector<TResource> edited = state.Resources;
    const TSaveResult saved = Save(state, dir.File("saved.ppm"));
    ASSERT_EQ(saved.Outcome, TOutcome::Done);
    TState again;
    ASSERT_EQ(Open(again, saved.Path), TOutcome::Done);
    ASSERT_EQ(BuildResourceList(again).Outcome, TOutcome::Done);
    ASSERT_EQ(again.Resources.size(), edited.size());
    for (size_t i = 0; i < edited.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.Resources[i].Ident, edited[i].Ident);
        EXPECT_EQ(again.Resources[i].Offset, edited[i].Offset);
        EXPECT_EQ(again.Resources[i].Bytes, edited[i].Bytes);
    }
}

TEST(Malformed, FuzzFindings) {
    // Resource 0 begins at the data area's start whatever its own offset says. Replaced by a shorter file, the
    // next offset fell below that stale offset, the saved table sorted the other way round and the next open
    // split the bytes wrongly.
    Bounded("first resource with its own offset, replaced by a shorter file", [] {
        const TBytes file = test::SampleFlashFile({{.Ident = 7, .Bytes = TBytes(132, 0x41), .Offset = 13},
                                                   {.Ident = 8, .Bytes = test::Text("the second resource")}});
        ExpectEditSurvivesSave(file, [](TState& state, const test::TTempDir& dir) {
            ASSERT_EQ(ReplaceResource(state, 0, dir.Write("small.nif", test::Text("NIFDATA"))).Outcome,
                      TOutcome::Done);
        });
    });
}

} // namespace
} // namespace tessaro
