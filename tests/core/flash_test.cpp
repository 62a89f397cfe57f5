// The flash container, checksums and CRC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

#include "core/format/crc32.hpp"
#include "core/format/flash.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

TEST(Crc32, EqualsZlibOnRandomBuffers) {
    std::mt19937 random(1234);
    std::vector<size_t> lengths{0, 1, 7, 8, 9, 15, 16, 17, 63, 4096, 65535, 65536, 65537, 1 << 20};
    for (int i = 0; i < 20; ++i) lengths.push_back(random() % (1 << 20));
    for (size_t length : lengths) {
        TBytes data(length);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        // Unaligned starts too: the fast path must not depend on alignment.
        for (size_t skew : {size_t{0}, size_t{3}}) {
            if (skew > length) continue;
            const TByteView view = TByteView(data).subspan(skew);
            const auto expected = static_cast<uint32_t>(crc32(0, view.data(), static_cast<uInt>(view.size())));
            ASSERT_EQ(CRC32(view), expected) << "length " << length << " skew " << skew;
        }
    }
    EXPECT_EQ(CRCTable[1], 0x77073096u);
    EXPECT_EQ(UpdateCRC32(0x12345678u, {}), 0x12345678u);
}

// Both paths on every length around the folding steps (16-byte blocks, 64-byte lanes, the 64-byte minimum), at
// every start alignment, and fed in uneven pieces so that a running CRC crosses from one path to the other.
TEST(Crc32, TablesAndFoldingEqualZlibAtEveryLengthAndSplit) {
    std::mt19937 random(99);
    TBytes data(1200);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    const bool clmul = CRC32ClmulAvailable();
    for (size_t skew = 0; skew < 16; ++skew) {
        for (size_t length = 0; length + skew <= 700; ++length) {
            const TByteView view = TByteView(data).subspan(skew, length);
            const auto expected = static_cast<uint32_t>(crc32(0, view.data(), static_cast<uInt>(view.size())));
            ASSERT_EQ(~UpdateCRC32Tables(0xFFFFFFFFu, view), expected) << "length " << length << " skew " << skew;
            if (clmul) {
                ASSERT_EQ(~UpdateCRC32Clmul(0xFFFFFFFFu, view), expected) << "length " << length << " skew " << skew;
            }
        }
    }
    // All ones and all zeros stress the reduction's carries.
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        const TBytes same(4096 + 48, fill);
        EXPECT_EQ(CRC32(same), static_cast<uint32_t>(crc32(0, same.data(), static_cast<uInt>(same.size()))));
    }
    const auto whole = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    for (int round = 0; round < 200; ++round) {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size();) {
            const size_t piece = std::min<size_t>(random() % 150, data.size() - at);
            crc = UpdateCRC32(crc, TByteView(data).subspan(at, piece));
            at += piece;
        }
        ASSERT_EQ(~crc, whole) << "round " << round;
    }
}

TEST(Crc32, FileCrcEqualsBufferCrcAndFailsForMissingFile) {
    test::TTempDir dir;
    TBytes data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string path = dir.Write("f.bin", data);
    EXPECT_EQ(FileCRC32(path), CRC32(data));
    EXPECT_THROW(FileCRC32(dir.File("missing")), TFileError);
}

TEST(Flash, BlockHeaderMatchesKnownBytes) {
    const TBytes zeros(16384, 0);
    const auto h = BuildBlockHeader(0x1000, 0x4000, zeros);
    const std::array<uint8_t, 19> expected{0x54, 0x01, 0x17, 0x0E, 0, 0, 0, 0, 0, 0x01,
                                           0,    0,    0x40, 0,    0, 0, 0x10, 0, 0x88};
    EXPECT_EQ(h, expected);
}

TEST(Flash, ChecksumHelpers) {
    EXPECT_EQ(ByteSumComplement({}), 255);
    const TBytes a{0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(ByteSumComplement(a), 255 - 15);
    // Odd count: the missing byte counts as 0.
    EXPECT_EQ(XorSum16(a), (0x01 ^ 0x03 ^ 0x05) | (0x02 ^ 0x04) << 8);
    TBytes big(1001);
    std::mt19937 random(7);
    uint8_t even = 0, odd = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<uint8_t>(random());
        (i % 2 ? odd : even) ^= big[i];
    }
    EXPECT_EQ(XorSum16(big), odd << 8 | even);
    // Misaligned views keep byte parity relative to the view's start.
    const TByteView tail = TByteView(big).subspan(1);
    EXPECT_EQ(XorSum16(tail), (even ^ big[0]) << 8 | odd);
}

TEST(Flash, HeaderFields) {
    const TBytes image(100, 0x5A);
    struct Case {
        const char* what;
        test::TFlashShape shape;
        int32_t blockCount; // the low 16 bits of the stored record count, whatever its upper half holds
    };
    for (const Case& c :
         {Case{"plain", {}, 1}, Case{"long header", {.HeaderSize = 200, .F4Place = 150, .RecordCount = 0x12345678}, 0x5678},
          Case{"short header", {.HeaderSize = 20, .F4Place = 13, .FlashStart = 7, .FlashEnd = 9, .RecordCount = 0x0001FFFF},
               0xFFFF}}) {
        SCOPED_TRACE(c.what);
        const TBytes file = test::FlashFile(image, c.shape);
        TPPM ppm;
        ReadFlashHeader(file, ppm);
        EXPECT_EQ(ppm.HeaderSize, static_cast<int32_t>(c.shape.HeaderSize));
        EXPECT_EQ(ppm.Header, TBytes(file.begin(), file.begin() + c.shape.HeaderSize));
        EXPECT_EQ(ppm.FlashStart, c.shape.FlashStart);
        EXPECT_EQ(ppm.FlashEnd, c.shape.FlashEnd);
        EXPECT_EQ(ppm.BlockCount, c.blockCount);
        EXPECT_EQ(ReadDataBlocks(file, ppm), image);
    }
}

TEST(Flash, FirstF4Wins) {
    TBytes file = test::FlashFile(TBytes(10, 1), {.HeaderSize = 40, .F4Place = 20, .FlashStart = 0xAABBCCDD});
    file[30] = 0xF4; // a later F4 changes nothing
    TPPM ppm;
    ReadFlashHeader(file, ppm);
    EXPECT_EQ(ppm.FlashStart, 0xAABBCCDDu);
}

// Save writes the record count into header bytes H-6..H-3. Bounds read from there would change with every save,
// so a header whose bounds reach them (no F4 at all, or the first F4 at H-6 or later) is refused at open.
TEST(Flash, BoundsThatSaveWouldOverwriteAreRefused) {
    struct Case {
        uint32_t F4Place;
        bool Refused;
    };
    for (const Case c : {Case{33, false}, Case{34, true}, Case{36, true}, Case{39, true}, Case{0, true}}) {
        SCOPED_TRACE(c.F4Place);
        TBytes file = test::FlashFile(TBytes(10, 1), {.HeaderSize = 40, .F4Place = c.Refused ? 20 : c.F4Place,
                                                      .FlashStart = 0x11223344, .FlashEnd = 0x55667788});
        if (c.Refused) {
            file[20] = 0;
            if (c.F4Place != 0) file[c.F4Place] = 0xF4; // else no F4 at all
        }
        TPPM ppm;
        if (c.Refused) {
            try {
                ReadFlashHeader(file, ppm);
                ADD_FAILURE() << "accepted";
            } catch (const TFormatError& e) {
                EXPECT_THAT(e.what(), testing::StartsWith("Bad flash header: "));
            }
            continue;
        }
        ReadFlashHeader(file, ppm);
        EXPECT_EQ(ppm.FlashStart, 0x11223344u);
        EXPECT_EQ(ppm.FlashEnd, 0x55667788u);
        // The boundary case: the record count lies just after the bounds and a rewritten count leaves them be.
        ppm.Header[40 - 6] = ppm.Header[40 - 5] = ppm.Header[40 - 4] = ppm.Header[40 - 3] = 0xEE;
        TPPM again;
        ReadFlashHeader(TBytes(ppm.Header.begin(), ppm.Header.end()), again);
        EXPECT_EQ(again.FlashStart, 0x11223344u);
        EXPECT_EQ(again.FlashEnd, 0x55667788u);
    }
}

// ReadDataBlocks and TakeDataBlocks (the same image made in the file's own buffer) alike.
TEST(Flash, RecordsConcatenateInFileOrderAndSmallRemaindersAreIgnored) {
    TBytes image(1000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    struct Case {
        std::vector<uint32_t> cuts;
        TBytes trailing;
        bool fails; // a record header whose length runs past the end
    };
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "TakeDataBlocks" : "ReadDataBlocks");
        auto read = [&](const TBytes& file, const TPPM& ppm, const TProgress& progress = {}) {
            return inPlace ? TakeDataBlocks(file, ppm, progress) : ReadDataBlocks(file, ppm, progress);
        };
        for (const Case& c : {Case{{1000}, {}, false}, Case{{1, 0, 998, 1}, TBytes(19, 0xFF), false},
                              Case{{500, 500}, TBytes(18, 0xFF), false}, Case{{7, 0, 0, 993}, {}, false},
                              Case{{1000}, TBytes(20, 0xFF), true}}) {
            const TBytes file = test::FlashFile(image, {.Cuts = c.cuts, .Trailing = c.trailing});
            TPPM ppm;
            ReadFlashHeader(file, ppm);
            if (c.fails) {
                EXPECT_THROW(read(file, ppm), TStreamReadError);
            } else {
                EXPECT_EQ(read(file, ppm), image);
            }
        }
        TPPM ppm;
        // Progress reports the file position after each record.
        const TBytes two = test::FlashFile(image, {.Cuts = {600, 400}});
        ReadFlashHeader(two, ppm);
        std::vector<uint64_t> seen;
        read(two, ppm, [&](uint64_t done, uint64_t total) {
            seen.push_back(done);
            EXPECT_EQ(total, two.size());
        });
        EXPECT_EQ(seen, (std::vector<uint64_t>{32 + 19 + 600, two.size()}));
    }
}

} // namespace
} // namespace tessaro
