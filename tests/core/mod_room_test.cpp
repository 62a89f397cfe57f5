// A mod's verdict: its room tested once for the whole mod, as the save of all of it needs (an entry that grows the
// ANIM chunk may come before one that makes room), and a mod none of whose entries would change a resource (not
// found, or there already) told apart from one that applies. What mod create takes into a package: every resource whose bytes differ.
#include <gtest/gtest.h>

#include "core/edit/mod_apply.hpp"
#include "core/edit/mod_package.hpp"
#include "core/format/crc32.hpp"
#include "core/inspect/mod_create.hpp"
#include "core/inspect/verify.hpp"
#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro {
namespace {

using test::TAnimEntry;

// Two blobs (numbers 6 and 7) of the given sizes around a picture; sizes are multiples of 4, so that each
// replacement changes the chunk's length by exactly its change of size.
std::vector<TAnimEntry> Entries(size_t a, size_t b) {
    return {{.Ident = 6, .Bytes = TBytes(a, 0x11)},
            {.Ident = 0x0100000A, .Bytes = test::DataFile("gif87a_32x24.gif")},
            {.Ident = 7, .Bytes = TBytes(b, 0x22)}};
}

TState Opened(const std::string& path) {
    TState state;
    EXPECT_EQ(Open(state, path), TOutcome::Done);
    EXPECT_EQ(BuildResourceList(state).Outcome, TOutcome::Done);
    return state;
}

std::vector<TBytes> Resources(const TState& state) {
    std::vector<TBytes> bytes;
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        const TByteView b = state.Resources.BytesOf(r);
        bytes.emplace_back(b.begin(), b.end());
    }
    return bytes;
}

class ModRoom : public ::testing::Test {
protected:
    test::TTempDir Dir;

    // A base whose flash area leaves `room` bytes free, and the mod that turns it into one with blobs of sizes
    // a and b, made by mod create and read back through the archive.
    std::string Base(size_t room) {
        test::TFlashShape shape;
        shape.FlashEnd = shape.FlashStart + static_cast<uint32_t>(test::SampleImage(Entries(400, 4000)).size() + room);
        return Dir.Write("base.ppm", test::SampleFlashFile(Entries(400, 4000), shape));
    }
    TModPackage ModTo(const std::string& base, size_t a, size_t b) {
        // Made in a flash area of its own size: the modded file need not fit the base's.
        const std::string modded = Dir.Write("modded.ppm", test::SampleFlashFile(Entries(a, b)));
        TState x = Opened(base), y = Opened(modded);
        return ReadModArchive(ModArchiveBytes(BuildModPackage(x, y, {}).Package));
    }
};

TEST_F(ModRoom, TheWholeModsGrowthIsTestedOnceAgainstTheRoom) {
    const struct {
        const char* What;
        size_t Room, A, B;
        bool Fits;
    } cases[] = {
        // The first entry grows the chunk by 2000 bytes, far past the room; the second makes room for it.
        {"an entry that grows before one that shrinks more", 0, 2400, 400, true},
        {"the net growth is the room exactly", 4, 2400, 2004, true},
        {"the net growth is 4 bytes past the room", 4, 2400, 2008, false},
        {"only growth, past the room", 100, 600, 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string base = Base(c.Room);
        const TModPackage mod = ModTo(base, c.A, c.B);
        const int64_t growth = static_cast<int64_t>(c.A + c.B) - 4400;
        ASSERT_EQ(mod.Entries.size(), c.B == 4000 ? 1u : 2u);
        EXPECT_EQ(mod.Entries[0].Number, 6u); // the growing entry comes first

        for (const bool dryRun : {true, false}) {
            TState state = Opened(base);
            const std::vector<TBytes> before = Resources(state);
            const TModApplyResult result = ApplyModPackage(state, mod, {.DryRun = dryRun});
            EXPECT_EQ(result.Room, static_cast<int64_t>(c.Room));
            EXPECT_EQ(result.Growth, growth);
            EXPECT_EQ(result.Fits, c.Fits);
            EXPECT_EQ(result.Refused(), !c.Fits);
            // Each entry's own verdict: it finds its resource and its file is sound; the room is the mod's.
            EXPECT_EQ(result.Count(TModEntryStatus::Applied), mod.Entries.size());
            EXPECT_EQ(result.Changed, c.Fits && !dryRun);
            if (!result.Changed) {
                EXPECT_EQ(Resources(state), before);
                EXPECT_FALSE(HasPendingTableEdits(state));
                EXPECT_EQ(state.LoadedPPM.FreeBytes, c.Room);
                continue;
            }
            EXPECT_EQ(static_cast<int64_t>(state.LoadedPPM.FreeBytes), static_cast<int64_t>(c.Room) - growth);
            const std::string out = Dir.File("out.ppm");
            ASSERT_EQ(Save(state, out).Outcome, TOutcome::Done);
            EXPECT_EQ(Resources(Opened(out)), Resources(Opened(Dir.File("modded.ppm"))));
            EXPECT_TRUE(VerifyFile(out).Ok());
        }
    }
}

TEST_F(ModRoom, AModOfWhichNothingWouldChangeAResourceHasNothingToApply) {
    const std::string base = Base(1000);
    TModPackage mod = ModTo(base, 2400, 400);
    const std::string modded = Dir.File("modded.ppm");
    TModPackage missing = mod;
    for (TModEntry& e : missing.Entries) e.Number += 100;
    TModPackage oneFound = missing;
    oneFound.Entries[1].Number = 7;
    TModPackage empty = mod;
    empty.Entries.clear();
    empty.Files.clear();
    const struct {
        const char* What;
        const TModPackage& Mod;
        const std::string& Firmware;
        size_t NotFound, Present;
        bool Nothing;
    } cases[] = {
        {"no entry's number is here", missing, base, 2, 0, true},
        {"no entry at all", empty, base, 0, 0, true},
        {"applied to the modded file: every change is there", mod, modded, 0, 2, true},
        {"one of two found", oneFound, base, 1, 0, false},
        {"every entry found", mod, base, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TState state = Opened(c.Firmware);
        const TModApplyResult result = ApplyModPackage(state, c.Mod, {.Strict = true});
        EXPECT_FALSE(result.Refused());
        EXPECT_EQ(result.Count(TModEntryStatus::NotFound), c.NotFound);
        EXPECT_EQ(result.Count(TModEntryStatus::Present), c.Present);
        EXPECT_EQ(result.NothingToApply(), c.Nothing);
        EXPECT_EQ(result.Changed, !c.Nothing);
    }
}

TEST_F(ModRoom, CreateTakesEveryResourceWhoseBytesDifferAndShowsTheBasesTexts) {
    // The same size with other bytes is a replacement as much as another size is.
    std::vector<TAnimEntry> modded = Entries(400, 4000);
    modded[0].Bytes = TBytes(400, 0x33);
    const std::string base = Base(0);
    TState a = Opened(base), b = Opened(Dir.Write("same-size.ppm", test::SampleFlashFile(modded)));
    const TModCreateResult made = BuildModPackage(a, b, {});
    ASSERT_EQ(made.Package.Entries.size(), 1u);
    const TModEntry& e = made.Package.Entries[0];
    EXPECT_EQ(e.Number, 6u);
    EXPECT_EQ(e.Change, TModChange::Replace);
    EXPECT_EQ(e.CRC, CRC32(TBytes(400, 0x33)));
    EXPECT_EQ(e.BaseCRC, CRC32(TBytes(400, 0x11)));
    EXPECT_EQ(made.Package.Files[0], TBytes(400, 0x33));

    // The base's name and region as the status bar shows them: up to the first zero byte.
    test::TImageShape shape;
    shape.Region = std::string("EU\0O", 4);
    shape.Chunks = {test::Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {test::SubSection("LANG", test::Text("hi"))}}),
                    test::AnimChunk(Entries(400, 4000)), test::DummyChunk()};
    TState c = Opened(Dir.Write("region.ppm", test::FlashFile(test::Image(shape))));
    EXPECT_EQ(c.LoadedPPM.Region.substr(0, 4), std::string("EU\0O", 4));
    EXPECT_EQ(BuildModPackage(c, b, {}).Package.Base.Region, "EU");
}

} // namespace
} // namespace tessaro
