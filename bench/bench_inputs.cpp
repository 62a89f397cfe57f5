#include "bench_inputs.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <stdexcept>

namespace tessaro::bench {
namespace {

test::TChunkShape TextChunk() {
    return {.Name = "TEXT", .Type = "TEXTDATA",
            .Body = {test::SubSection("LANG", test::Text("hello world")), test::SubSection("STRS", test::Text("abc"))}};
}

test::TChunkShape FontChunk() {
    return {.Name = "FONT", .Type = "FONTDATA", .Body = {test::SubSection("GLYF", TBytes(40, 7))}};
}

// The image around an ANIM chunk, as the test builders' sample image has it.
TBytes ImageAround(TBytes anim) {
    test::TImageShape shape;
    shape.Chunks.push_back(test::Chunk(TextChunk()));
    shape.Chunks.push_back(std::move(anim));
    shape.Chunks.push_back(test::Chunk(FontChunk()));
    shape.Chunks.push_back(test::DummyChunk());
    return test::Image(shape);
}

// A fast deterministic filler; the bytes only need to look unlike any picture.
void FillRandom(TBytes& bytes, uint64_t& seed) {
    for (auto& b : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        b = static_cast<uint8_t>(seed >> 32);
    }
    if (!bytes.empty()) bytes[0] = 0x00; // never a picture signature
}

// The flash file around `entries`, stored in `order`, with one MiB of free room after the image.
TBytes FlashFileAround(std::vector<test::TAnimEntry> entries, TTableOrder order) {
    std::vector<size_t> stored(entries.size());
    std::iota(stored.begin(), stored.end(), 0);
    if (order == TTableOrder::Reverse) std::reverse(stored.begin(), stored.end());
    if (order == TTableOrder::Equal)
        for (auto& e : entries) e.Offset = 0;
    TBytes image = ImageAround(test::AnimChunk(entries, stored));
    entries.clear();
    test::TFlashShape file;
    // Room to grow: one MiB past the image.
    file.FlashEnd = file.FlashStart + static_cast<uint32_t>(image.size()) + (1u << 20);
    return test::FlashFile(image, file);
}

} // namespace

std::vector<TNamedPicture> TestPictures() {
    std::vector<TNamedPicture> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(TESSARO_TEST_DATA)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".gif" && ext != ".png" && ext != ".jpg") continue;
        pictures.push_back({entry.path().filename().string(), test::ReadFile(entry.path().string())});
    }
    std::sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    if (pictures.empty()) throw std::runtime_error("no test pictures in " TESSARO_TEST_DATA);
    return pictures;
}

std::vector<test::TAnimEntry> ScaleEntries(uint64_t dataBytes, uint32_t count) {
    const std::vector<TNamedPicture> pictures = TestPictures();
    std::vector<test::TAnimEntry> entries(count);
    uint64_t pictureBytes = 0;
    for (uint32_t i = 0; i < count; i += 2) {
        entries[i].Bytes = pictures[(i / 2) % pictures.size()].Bytes;
        pictureBytes += entries[i].Bytes.size();
    }
    const uint64_t blobs = count / 2;
    const uint64_t rest = dataBytes > pictureBytes ? dataBytes - pictureBytes : 0;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].Ident = i;
        entries[i].DataFlag = i % 3 == 0 ? 1 : 0;
        if (i % 2 == 0) continue;
        const uint64_t k = i / 2;
        const uint64_t size = std::max<uint64_t>(1, rest / blobs + (k < rest % blobs ? 1 : 0));
        entries[i].Bytes.resize(size);
        FillRandom(entries[i].Bytes, seed);
    }
    return entries;
}

TBytes ScaleFlashFile(const TScaleShape& shape) {
    const test::TFlashShape flash;
    // Every record of 16384 data bytes costs 19 header bytes; the rest of the image besides the ANIM data is
    // what an image with an empty table holds.
    const uint64_t imageBytes = (shape.FileBytes - flash.HeaderSize) * 16384 / (16384 + 19);
    const uint64_t frame = ImageAround(test::AnimChunk({})).size() + 12ull * shape.Resources + 3;
    const uint64_t dataBytes = imageBytes > frame ? imageBytes - frame : 0;

    return FlashFileAround(ScaleEntries(dataBytes, shape.Resources), shape.Order);
}

TBytes TableFlashFile(uint32_t count, uint64_t dataBytes, TTableOrder order) {
    std::vector<test::TAnimEntry> entries(count);
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].Ident = i;
        entries[i].Bytes.resize(dataBytes / count + (i < dataBytes % count ? 1 : 0));
        FillRandom(entries[i].Bytes, seed);
    }
    return FlashFileAround(std::move(entries), order);
}

} // namespace tessaro::bench
