/*
 * Computes CRC-32 over memory or a whole file using slicing-by-8 lookup tables built at compile
 * time. MakeTables builds the byte table and seven derived tables. UpdateCRC32 folds bytes into a
 * running pre-inverted value, eight at a time and then one at a time. CRC32 and FileCRC32 start
 * from all ones and complement the result.
 */
#include "core/crc32.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tessaro {
namespace {

using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Slicing-by-8: table k folds a byte that lies k positions ahead, so eight bytes go in per step.
constexpr TCrcTables MakeTables() {
    // Table 0 holds each byte value's CRC after eight reflected shift-and-xor steps.
    TCrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr TCrcTables Tables = MakeTables();

} // namespace

const std::array<uint32_t, 256> CRCTable = Tables[0];

uint32_t UpdateCRC32(uint32_t crc, TByteView bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n >= 8) {
        // The first four bytes are XORed into the CRC as a little-endian word. The last four enter
        // only through tables 3 to 0.
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = Tables[7][lo & 0xFF] ^ Tables[6][(lo >> 8) & 0xFF] ^ Tables[5][(lo >> 16) & 0xFF] ^ Tables[4][lo >> 24] ^
              Tables[3][p[4]] ^ Tables[2][p[5]] ^ Tables[1][p[6]] ^ Tables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ Tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t CRC32(TByteView bytes) { return ~UpdateCRC32(0xFFFFFFFFu, bytes); }

uint32_t FileCRC32(const std::string& path) {
    // The unique_ptr closes the file on every path, including the throws below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw TFileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
    std::vector<uint8_t> piece(65536);
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        const size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
        // A zero-byte read means either end of file or an error. The ferror check after the loop
        // tells the two apart.
        if (got == 0) break;
        crc = UpdateCRC32(crc, TByteView(piece.data(), got));
    }
    if (std::ferror(file.get())) throw TFileError("Cannot read file \"" + path + "\"");
    return ~crc;
}

} // namespace tessaro
