// A large file is written in windows whose writeback starts while the rest is written: the windows cut across
// the pieces it is made of at odd places, and the file must read back byte for byte all the same.
#include <gtest/gtest.h>

#include <vector>

#include "core/io/files.hpp"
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

} // namespace
} // namespace tessaro
