// The format addresses its image with 32-bit numbers, so a flash file approaches 4 GiB. A real file of that size
// is far too slow here: the arithmetic is fed values near 2^32 directly, through sparse files whose record
// headers announce gigabytes that take no room on disk, and through states whose chunk lengths add up near 4 GiB
// without their bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>

#include "core/edit/document.hpp"
#include "core/edit/saved_file.hpp"
#include "core/format/flash.hpp"
#include "core/format/image.hpp"
#include "core/inspect/verify.hpp"
#include "core/io/errors.hpp"
#include "support/builder.hpp"
#include "support/special_files.hpp"

namespace tessaro {
namespace {

using ::testing::HasSubstr;

constexpr uint64_t GiB = uint64_t{1} << 30;

// A sparse flash file: a flash header, then one record header per length, each followed by a hole of that
// many bytes (zeros that take no room on disk).
std::string SparseFlashFile(const test::TTempDir& dir, const std::string& name, const std::vector<uint32_t>& lengths) {
    const TBytes header = test::FlashFile({}, {});
    uint64_t size = header.size();
    for (const uint32_t length : lengths) size += BlockHeaderSize + length;
    const std::string path = dir.File(name);
    test::MakeSparseFile(path, size, header);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    uint64_t at = header.size();
    for (const uint32_t length : lengths) {
        const auto record = BuildBlockHeader(0, length, {});
        EXPECT_EQ(::pwrite(fd, record.data(), record.size(), static_cast<off_t>(at)), ssize_t{BlockHeaderSize});
        at += BlockHeaderSize + length;
    }
    ::close(fd);
    return path;
}

TEST(Limit, RecordedImageSizeAtTheTopOfTheAddresses) {
    // Records given by their length words alone: the walk never looks at their data.
    struct TCase {
        std::string What;
        std::vector<uint32_t> Lengths;
        uint64_t Extra = 0; // bytes after the last record
        std::optional<uint64_t> Size;
        std::string Failure;
    };
    const std::vector<TCase> cases{
        {"two records of 4 GiB - 1 in all", {0x80000000u, 0x7FFFFFFFu}, 0, MaxImageBytes, ""},
        {"one record of 4 GiB - 1", {0xFFFFFFFFu}, 19, MaxImageBytes, ""},
        {"one byte more", {0x80000000u, 0x80000000u}, 0, std::nullopt, "too large"},
        {"a zero-length record after the limit is reached", {0xFFFFFFFFu, 0u}, 0, MaxImageBytes, ""},
        {"a third record past the limit", {0xFFFFFFF0u, 0xFu, 1u}, 0, std::nullopt, "too large"},
    };
    constexpr uint64_t HeaderSize = 260;
    for (const TCase& c : cases) {
        std::map<uint64_t, uint32_t> words;
        uint64_t at = HeaderSize;
        for (const uint32_t length : c.Lengths) {
            words[at] = length;
            at += BlockHeaderSize + length;
        }
        const uint64_t fileSize = at + c.Extra;
        std::array<uint8_t, 4> word{};
        auto lengthAt = [&](uint64_t where) {
            EXPECT_TRUE(words.count(where - 10)) << c.What << ": read at " << where;
            WriteBE32(word, 0, words[where - 10]);
            return TByteView(word);
        };
        if (c.Size) {
            EXPECT_EQ(RecordedImageSize(fileSize, HeaderSize, lengthAt), *c.Size) << c.What;
        } else {
            try {
                (void)RecordedImageSize(fileSize, HeaderSize, lengthAt);
                ADD_FAILURE() << c.What << ": taken";
            } catch (const TFormatError& e) {
                EXPECT_THAT(e.what(), HasSubstr(c.Failure)) << c.What;
            }
        }
    }
    // A record one byte past the end of a file near the limit.
    const std::array<uint8_t, 4> all{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_THROW((void)RecordedImageSize(HeaderSize + BlockHeaderSize + 0xFFFFFFFEu, HeaderSize,
                                         [&](uint64_t) { return TByteView(all); }),
                 TRecordPastEnd);
}

// The walk handed the file a block at a time: one block serves every header within it, a length word split between
// two blocks is read again whole, and the sum and the failures are those of the walk a word at a time.
TEST(Limit, RecordWalkTakesManyHeadersFromOneBlock) {
    std::vector<uint32_t> cuts;
    for (size_t i = 0; cuts.size() < 2000; ++i) cuts.push_back(std::vector<uint32_t>{0, 1, 0, 13, 40, 0}[i % 6]);
    cuts.push_back(40);
    const uint64_t imageSize = std::accumulate(cuts.begin(), cuts.end(), uint64_t{0});
    const TBytes file = test::FlashFile(TBytes(imageSize, 7), {.Cuts = cuts});
    TPPM ppm;
    ReadFlashHeader(file, ppm);
    TBytes cut = file;
    cut.resize(cut.size() - 1); // the last record, of 40 bytes, one short
    for (const size_t blockBytes : {size_t{4}, size_t{5}, size_t{23}, size_t{64}, size_t{4096}, file.size()}) {
        SCOPED_TRACE("blocks of " + std::to_string(blockBytes));
        size_t reads = 0;
        const auto walk = [&](const TBytes& bytes) {
            reads = 0;
            return RecordedImageSize(bytes.size(), static_cast<uint64_t>(ppm.HeaderSize), [&](uint64_t at) {
                ++reads;
                return TByteView(bytes).subspan(at, std::min<uint64_t>(blockBytes, bytes.size() - at));
            });
        };
        EXPECT_EQ(walk(file), imageSize);
        // Each block is read at a length word that did not fit the one before, at least blockBytes - 3 further on.
        EXPECT_LE(reads, file.size() / (blockBytes - 3) + 1);
        if (blockBytes == 4) {
            EXPECT_EQ(reads, cuts.size());
        }
        try {
            (void)walk(cut);
            ADD_FAILURE() << "a record cut short was taken";
        } catch (const TRecordPastEnd& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith("Stream read error: the data record at offset " +
                                                        std::to_string(file.size() - 40 - BlockHeaderSize) +
                                                        " holds 40 bytes, but the file ends 39 bytes after"));
        }
    }
}

TEST(Limit, OpenRefusesAnImageTheFormatCannotAddressBeforeReadingIt) {
    test::TTempDir dir;
    const std::string path = SparseFlashFile(dir, "over.ppm", {0x80000000u, 0x80000000u});
    TState state;
    uint64_t read = 0;
    try {
        (void)Open(state, path, {.Reading = [&](uint64_t done, uint64_t) { read = done; }});
        ADD_FAILURE() << "opened";
    } catch (const TFormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("too large"));
        EXPECT_THAT(e.what(), HasSubstr("4294967295"));
    }
    EXPECT_EQ(read, 0u) << "the file was read before it was refused";
    EXPECT_FALSE(state.IsOpen());
    EXPECT_EQ(state.LoadedPPM.FileSize, static_cast<int64_t>(4 * GiB + 32 + 2 * BlockHeaderSize));

    // An image of exactly 4 GiB - 1 in a file of more than 4 GiB passes the walk and is read: stopped at the
    // first piece, since reading 4 GiB here would take far too long.
    const std::string limit = SparseFlashFile(dir, "limit.ppm", {0x80000000u, 0x7FFFFFFFu});
    EXPECT_THROW((void)Open(state, limit, {.Reading = [](uint64_t, uint64_t) { throw TCancelled(); }}), TCancelled);
}

// A file just over 4 GiB of empty records (and one of nearly 4 GiB, so that the walk here reads only the file's ends)
// holds an image the format can address, so its record headers are walked to their end before it is read. The
// walk reports its progress over the whole file and stops at once when asked.
TEST(Limit, WalkOfAFileOfEmptyRecordsShowsProgressAndStops) {
    test::TTempDir dir;
    const std::string path = dir.File("empty-records.ppm");
    const uint64_t size = 4 * GiB + 1000;
    const uint64_t big = test::MakeEmptyRecordsFile(path, 16 << 20, 1000);

    // Stopped at its first report: nothing read, nothing open.
    TState state;
    int reports = 0;
    bool read = false;
    const auto stopAtOnce = [&](uint64_t, uint64_t) {
        ++reports;
        throw TCancelled();
    };
    EXPECT_THROW((void)Open(state, path, {.Reading = [&](uint64_t, uint64_t) { read = true; }, .Progress = stopAtOnce}),
                 TCancelled);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(read);
    EXPECT_FALSE(state.IsOpen());

    // Walked to the end, its progress rising to the file's end, then read (stopped at the first piece: 4 GiB
    // read into memory here would take too long).
    std::vector<uint64_t> walked;
    const auto watch = [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, size);
        walked.push_back(done);
    };
    const auto stopReading = [&](uint64_t, uint64_t) { throw TCancelled(); };
    EXPECT_THROW((void)Open(state, path, {.Reading = stopReading, .Progress = watch}), TCancelled);
    ASSERT_FALSE(walked.empty());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    // From the first header on, through the empty records before the big one (a report a block), to the empty
    // records in the last 5,096 bytes, after it.
    EXPECT_LT(walked.front(), 100u);
    EXPECT_GT(std::count_if(walked.begin(), walked.end(), [&](uint64_t at) { return at < big; }), 16);
    EXPECT_GE(walked.back(), size - 5096);
    EXPECT_FALSE(state.IsOpen());
}

TEST(Limit, AddressableImageEndsAt4GiBLessOne) {
    EXPECT_NO_THROW(RequireAddressableImage(4 * GiB - 1));
    try {
        RequireAddressableImage(4 * GiB);
        ADD_FAILURE() << "an image of 4 GiB was taken";
    } catch (const TFormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("4294967296 bytes, more than the 4294967295"));
    }
}

// An image of about 20,000 bytes: two records.
TBytes TwoRecordFile(uint32_t flashStart, uint32_t flashEnd) {
    test::TFlashShape shape;
    shape.FlashStart = flashStart;
    shape.FlashEnd = flashEnd;
    return test::SampleFlashFile({{.Ident = 1, .Bytes = TBytes(20000, 0x5A)}, {.Ident = 2, .Bytes = TBytes(8, 1)}},
                                 shape);
}

TEST(Limit, FlashBoundsAtTheTopOfTheAddressRange) {
    test::TTempDir dir;
    struct TCase {
        std::string What;
        uint32_t FlashStart, FlashEnd;
    };
    for (const TCase& c : std::vector<TCase>{{"the whole 32-bit range", 0, 0xFFFFFFFFu},
                                             {"the last 64 KiB", 0xFFFF0000u, 0xFFFFFFFFu},
                                             {"16 KiB below the top: over-full, addresses wrap", 0xFFFFC000u,
                                              0xFFFFFFFFu}}) {
        const std::string path = dir.Write("bounds.ppm", TwoRecordFile(c.FlashStart, c.FlashEnd));
        TState state;
        ASSERT_EQ(Open(state, path), TOutcome::Done) << c.What;
        const int64_t image = static_cast<int64_t>(state.LoadedPPM.Payload.size());
        const int64_t room = int64_t{c.FlashEnd} - int64_t{c.FlashStart} - image;
        EXPECT_EQ(RoomLeft(state), room) << c.What;
        EXPECT_EQ(state.LoadedPPM.FreeBytes, static_cast<uint32_t>(room)) << c.What;

        // Saved, each record's address is the flash start plus the bytes before it, modulo 2^32, and the file
        // reads back with the same room.
        const std::string saved = dir.File("saved.ppm");
        ASSERT_EQ(Save(state, saved).Outcome, TOutcome::Done) << c.What;
        const TBytes file = test::ReadFile(saved);
        const size_t second = state.LoadedPPM.Header.size() + BlockHeaderSize + RecordDataSize;
        EXPECT_EQ(ReadBE32(file, second + 14), static_cast<uint32_t>(c.FlashStart + RecordDataSize)) << c.What;
        for (const TDiagnostic& d : VerifyFile(saved).Problems)
            EXPECT_THAT(d.What, ::testing::Not(HasSubstr("flash address"))) << c.What << ": " << d.Where();
        TState again;
        ASSERT_EQ(Open(again, saved), TOutcome::Done) << c.What;
        EXPECT_EQ(again.LoadedPPM.FreeBytes, state.LoadedPPM.FreeBytes) << c.What;
    }
}

TEST(Limit, ImportOfAHugeBinIsRefusedOnItsSizeBeforeItIsRead) {
    test::TTempDir dir;
    TState state;
    ASSERT_EQ(Open(state, dir.Write("top.ppm", TwoRecordFile(0xFFFF0000u, 0xFFFFFFFFu))), TOutcome::Done);
    const int anim = FindChunk(state, "ANIM");
    ASSERT_GE(anim, 0);
    const uint32_t before = state.LoadedPPM.FreeBytes;
    // 3.5 GiB does not fit 64 KiB of room; 4 GiB + 1 does not fit a 32-bit chunk length at all.
    for (const uint64_t size : {7 * GiB / 2, 4 * GiB + 1}) {
        const std::string bin = dir.File("huge.bin");
        test::MakeSparseFile(bin, size, test::Text("x"));
        EXPECT_EQ(ImportChunk(state, static_cast<size_t>(anim), bin), TOutcome::NoFreeSpace) << size;
        EXPECT_EQ(state.LoadedPPM.FreeBytes, before);
    }
}

TEST(Limit, RoomOfChunksAddingUpNearAndPast4GiB) {
    // Lengths alone: the room counts them, never their bytes.
    struct TCase {
        std::string What;
        std::vector<uint32_t> Lengths;
        int64_t Room;
    };
    const std::vector<TCase> cases{
        {"just under the top", {0x7FFFFFF0u, 0x7FFFFFF0u}, 0xFFFFFFFF - 8 - 0xFFFFFFE0},
        {"exactly full", {0xFFFFFFF7u}, 0},
        {"one byte over", {0xFFFFFFF8u}, -1},
        {"past 4 GiB in all", {0x60000000u, 0x60000000u, 0x60000000u}, int64_t{0xFFFFFFFF} - 8 - 0x120000000},
    };
    for (const TCase& c : cases) {
        TState state;
        state.LoadedPPM.FlashStart = 0;
        state.LoadedPPM.FlashEnd = 0xFFFFFFFFu;
        state.LoadedPPM.TextOffset = 8;
        for (const uint32_t length : c.Lengths) state.Chunks.push_back({.Name = "DATA", .Length = length});
        EXPECT_EQ(RoomLeft(state), c.Room) << c.What;
        EXPECT_EQ(FreeBytes(state), static_cast<uint32_t>(c.Room)) << c.What;
    }
}

} // namespace
} // namespace tessaro
