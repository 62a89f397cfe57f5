// A large file is written in windows whose writeback starts while the rest is written: the windows cut across
// the pieces it is made of at odd places, and the file must read back byte for byte all the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "core/io/write_behind.hpp"
#include "support/builder.hpp"

namespace tessaro {
namespace {

TEST(Writeback, AFileOfManyWindowsReadsBackExactly) {
    test::TTempDir dir;
    std::vector<TBytes> parts;
    uint32_t seed = 12345;
    for (const size_t size : {(size_t{5} << 20) + 1, (size_t{9} << 20) + 3, size_t{7} << 20, size_t{1}}) {
        TBytes part(size);
        for (uint8_t& b : part) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        parts.push_back(std::move(part));
    }
    std::vector<TByteView> pieces(parts.begin(), parts.end());
    TBytes whole;
    for (const TBytes& part : parts) whole.insert(whole.end(), part.begin(), part.end());

    // A new file, then the same name replaced by a shorter file of the same kind.
    const std::string path = dir.File("large.bin");
    WriteFileAtomic(path, TBytePieces(pieces.data(), pieces.size()));
    EXPECT_TRUE(test::ReadFile(path) == whole);
    pieces.erase(pieces.begin());
    WriteFileAtomic(path, TBytePieces(pieces.data(), pieces.size()));
    EXPECT_TRUE(test::ReadFile(path) == TBytes(whole.begin() + static_cast<ptrdiff_t>(parts[0].size()), whole.end()));
}

TBytes Noise(size_t size, uint32_t seed) {
    TBytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

// Bytes appended and ranges copied from the input, handed to the writing thread in any mixture and size (copies
// that continue each other, appends larger than the queue, a copy of the input's whole), come out in order.
TEST(Writeback, WritingBehindKeepsTheOrderOfAppendsAndCopies) {
    test::TTempDir dir;
    const TBytes source = Noise((size_t{20} << 20) + 7, 99);
    const std::string from = dir.File("in.bin");
    WriteFileAtomic(from, source);
    const TBytes big = Noise(TWriteBehind::QueuedBytes + 5, 7);
    const TBytes small = Noise(3, 1);

    TBytes expected(16, 0);
    TInputFile input(from);
    const std::string path = dir.File("out.bin");
    {
        TAtomicFileWriter out(path);
        const TBytes header(16, 0);
        const TByteView headerPiece[] = {header};
        out.Append(headerPiece);
        TWriteBehind behind(out, input);
        const auto append = [&](const TBytes& bytes) {
            const TByteView piece[] = {bytes};
            behind.Append(piece);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        };
        const auto copy = [&](uint64_t offset, uint64_t count) {
            behind.CopyFrom(offset, count);
            expected.insert(expected.end(), source.begin() + static_cast<ptrdiff_t>(offset),
                            source.begin() + static_cast<ptrdiff_t>(offset + count));
        };
        copy(100, 4096);
        copy(4196, 1);         // continues the copy before
        copy(0, 0);            // nothing
        append(small);
        append(big);           // more than the queue holds at once
        append(small);
        copy(5, source.size() - 5);
        for (uint64_t at = 0; at + 65536 <= source.size(); at += 65536) copy(at, 65536);
        append(small);
        behind.Finish();
        const TBytes done(16, 0xAB);
        out.WriteAt(0, done);
        std::fill(expected.begin(), expected.begin() + 16, uint8_t{0xAB});
        out.Commit();
    }
    EXPECT_TRUE(test::ReadFile(path) == expected);
}

// A copy the input cannot give (it is shorter than the range) fails the write: Finish throws the read error, the
// writer takes nothing more, and no file takes the name. Given up before Finish, nothing shows either.
TEST(Writeback, AFailedOrAbandonedWriteBehindLeavesNoFile) {
    test::TTempDir dir;
    const std::string from = dir.File("in.bin");
    WriteFileAtomic(from, Noise(size_t{1} << 20, 5));
    TInputFile input(from);
    const std::string path = dir.File("out.bin");
    {
        TAtomicFileWriter out(path);
        TWriteBehind behind(out, input);
        behind.CopyFrom(0, (size_t{1} << 20) + 1);
        EXPECT_THROW(behind.Finish(), TStreamReadError);
        const TBytes more(10, 1);
        const TByteView piece[] = {more};
        EXPECT_THROW(behind.Append(piece), TStreamReadError);
    }
    struct stat seen {};
    EXPECT_NE(::stat(path.c_str(), &seen), 0);
    {
        TAtomicFileWriter out(path);
        TWriteBehind behind(out, input);
        for (int i = 0; i < 64; ++i) behind.CopyFrom(0, size_t{1} << 20);
    }
    EXPECT_NE(::stat(path.c_str(), &seen), 0);
}

} // namespace
} // namespace tessaro
