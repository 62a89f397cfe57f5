#include "core/format/crc32.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TESSARO_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace tessaro {
namespace {

using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Slicing-by-8: table k folds a byte that lies k positions ahead, so eight bytes go in per step.
constexpr TCrcTables MakeTables() {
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

#ifdef TESSARO_CRC32_CLMUL
// Folding constants of the bit-reflected polynomial (x^n mod P, reflected and shifted left by one):
// n = 4*128+32 and 4*128-32 fold four lanes 64 bytes ahead, 128+32 and 128-32 fold one lane 16 bytes ahead,
// 64 takes 96 bits to 64; then P itself and the Barrett constant floor(x^64 / P).
alignas(16) constexpr uint64_t Fold4[2] = {0x154442BD4, 0x1C6E41596};
alignas(16) constexpr uint64_t Fold1[2] = {0x1751997D0, 0x0CCAA009E};
alignas(16) constexpr uint64_t Fold64[2] = {0x163CD6124, 0};
alignas(16) constexpr uint64_t Barrett[2] = {0x1DB710641, 0x1F7011641};

#define TESSARO_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

TESSARO_CLMUL_TARGET inline __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Lane x carried 16 or 64 bytes ahead (by the constants k) and added to the data found there.
TESSARO_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

// The CRC of a whole number of 16-byte blocks, at least four of them.
TESSARO_CLMUL_TARGET uint32_t ClmulBlocks(uint32_t crc, const uint8_t* p, size_t n) {
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    n -= 64;

    // Four independent lanes keep the multipliers busy.
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(Fold4));
    while (n >= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
        p += 64;
        n -= 64;
    }

    // The four lanes into one, then the remaining 16-byte blocks.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(Fold1));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (n >= 16) {
        x1 = Fold(x1, k, Load(p));
        p += 16;
        n -= 16;
    }

    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Fold64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(Barrett));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool DetectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
#endif

// Below this the fixed cost of folding outweighs the tables.
constexpr size_t ClmulMinimum = 64;

} // namespace

const std::array<uint32_t, 256> CRCTable = Tables[0];

uint32_t UpdateCRC32Tables(uint32_t crc, TByteView bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n >= 8) {
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = Tables[7][lo & 0xFF] ^ Tables[6][(lo >> 8) & 0xFF] ^ Tables[5][(lo >> 16) & 0xFF] ^ Tables[4][lo >> 24] ^
              Tables[3][p[4]] ^ Tables[2][p[5]] ^ Tables[1][p[6]] ^ Tables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ Tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

bool CRC32ClmulAvailable() {
#ifdef TESSARO_CRC32_CLMUL
    static const bool available = DetectClmul();
    return available;
#else
    return false;
#endif
}

uint32_t UpdateCRC32Clmul(uint32_t crc, TByteView bytes) {
#ifdef TESSARO_CRC32_CLMUL
    if (bytes.size() >= ClmulMinimum) {
        const size_t blocks = bytes.size() & ~size_t{15};
        crc = ClmulBlocks(crc, bytes.data(), blocks);
        bytes = bytes.subspan(blocks);
    }
#endif
    return UpdateCRC32Tables(crc, bytes);
}

uint32_t UpdateCRC32(uint32_t crc, TByteView bytes) {
    if (bytes.size() >= ClmulMinimum && CRC32ClmulAvailable()) return UpdateCRC32Clmul(crc, bytes);
    return UpdateCRC32Tables(crc, bytes);
}

uint32_t CRC32(TByteView bytes) { return ~UpdateCRC32(0xFFFFFFFFu, bytes); }

uint32_t FileCRC32(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw TFileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
    std::vector<uint8_t> piece(65536);
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        const size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
        if (got == 0) break;
        crc = UpdateCRC32(crc, TByteView(piece.data(), got));
    }
    if (std::ferror(file.get())) throw TFileError("Cannot read file \"" + path + "\"");
    return ~crc;
}

} // namespace tessaro
