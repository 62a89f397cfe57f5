/*
 * Builds test firmware from parts: subsections and chunks in little-endian words with a checksum
 * word, an ANIM chunk made of a COMM table followed by its data, and an image made of a signature,
 * name, region and chunks. FlashFile wraps an image in a header and records, each record with a
 * 19-byte header holding XOR checks, a big-endian length and address, and a header sum. The fields
 * set last, a length and then a checksum, cover the bytes written before them, so each builder
 * fixes them only once its bytes are complete. TTempDir, ReadFile and FileExists give the tests a
 * private folder and file access.
 */
#include "support/builder.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>

namespace tessaro::test {
namespace {

// Appends four bytes, the lowest first.
void PutLE(TBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes four bytes at pos, the highest first. at() throws if the range passes the end.
void SetBE(TBytes& out, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(pos + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PadTo4(TBytes& out) {
    while (out.size() % 4) out.push_back(0);
}

} // namespace

TBytes Text(const std::string& text) { return TBytes(text.begin(), text.end()); }

// Adds the little-endian 32-bit words, wrapping at 2^32. Up to three trailing bytes that do not
// fill a word are left out.
uint32_t WordSum(TByteView bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
               uint32_t(bytes[i + 3]) << 24;
    return sum;
}

void SetLE32(TBytes& bytes, size_t pos, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(pos + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The first word becomes the sum of every word after it, so the sum does not cover itself.
void FixChunkSum(TBytes& chunk) { SetLE32(chunk, 0, WordSum(TByteView(chunk).subspan(4))); }

// Adds bytes 1 to 17 of the header at record and stores the complement of that 8-bit sum in byte
// 18. Byte 0 is left out.
void FixRecordHeaderSum(TBytes& file, size_t record) {
    uint8_t sum = 0;
    for (size_t i = 1; i <= 17; ++i) sum = static_cast<uint8_t>(sum + file.at(record + i));
    file.at(record + 18) = static_cast<uint8_t>(~sum);
}

// Writes a head word, a length word that by default counts the 12 header bytes plus the data, a
// name cut or zero-filled to four bytes, the data, and zero padding to a multiple of 4. The
// padding is not counted: "hi" gives a length of 14 in 16 bytes.
TBytes SubSection(const std::string& name, TByteView data, uint32_t head, std::optional<uint32_t> lengthWord) {
    TBytes out;
    PutLE(out, head);
    PutLE(out, lengthWord.value_or(static_cast<uint32_t>(12 + data.size())));
    for (size_t i = 0; i < 4; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    out.insert(out.end(), data.begin(), data.end());
    PadTo4(out);
    return out;
}

// The 16-byte terminator that ends a chunk.
TBytes Terminator() { return TBytes{0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Eight bytes are kept for the checksum and length. The name is stored reversed, so "FONT" lies as
// "TNOF". The type is filled with spaces to eight bytes. Then come the body and the optional
// terminator.
TBytes Chunk(const TChunkShape& shape) {
    TBytes out(8, 0);
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<size_t>(i) < shape.Name.size() ? static_cast<uint8_t>(shape.Name[i]) : 0);
    for (size_t i = 0; i < 8; ++i) out.push_back(i < shape.Type.size() ? static_cast<uint8_t>(shape.Type[i]) : ' ');
    for (const TBytes& sub : shape.Body) out.insert(out.end(), sub.begin(), sub.end());
    if (shape.WithTerminator) {
        const TBytes t = Terminator();
        out.insert(out.end(), t.begin(), t.end());
    }
    // By default the length counts the whole chunk, header included. It is set before the checksum
    // so that the sum covers it.
    SetLE32(out, 4, shape.LengthWord.value_or(static_cast<uint32_t>(out.size())));
    if (shape.ChecksumWord)
        SetLE32(out, 0, *shape.ChecksumWord);
    else
        FixChunkSum(out);
    return out;
}

// Exactly 36 bytes: checksum 0, length 36, a zero name, "DUMFILE" with a NUL, and the terminator.
// The checksum is left at 0.
TBytes DummyChunk() {
    TBytes out;
    PutLE(out, 0);
    PutLE(out, 36);
    PutLE(out, 0); // name bytes: four zeros
    for (char c : std::string("DUMFILE")) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    const TBytes t = Terminator();
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// By default, offsets are the running sum of the earlier entries' sizes, measured from the start
// of the data. storedOrder changes only the order of the table's rows; the data always follows the
// order of entries.
TBytes AnimChunk(const std::vector<TAnimEntry>& entries, const std::vector<size_t>& storedOrder,
                 const std::vector<TBytes>& after, bool withTerminator) {
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const TAnimEntry& e : entries) {
        offsets.push_back(e.Offset.value_or(at));
        at += static_cast<uint32_t>(e.Bytes.size());
    }
    std::vector<size_t> order = storedOrder;
    if (order.empty()) {
        order.resize(entries.size());
        std::iota(order.begin(), order.end(), 0);
    }
    TBytes out(20, 0);
    // "ANIM" reversed, as Chunk stores names.
    const char* name = "MINA";
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(name[i]);
    const char* type = "ANIMDATA";
    for (int i = 0; i < 8; ++i) out[12 + i] = static_cast<uint8_t>(type[i]);
    PutLE(out, 0x01020304); // COMM head word, carried along
    PutLE(out, 0);          // COMM length, set below
    for (char c : std::string("COMM")) out.push_back(static_cast<uint8_t>(c));
    PutLE(out, 0x11223344); // first COMM data word, never interpreted
    PutLE(out, static_cast<uint32_t>(entries.size()));
    // Twelve bytes per entry: ident, offset and data flag.
    for (size_t i : order) {
        PutLE(out, entries[i].Ident);
        PutLE(out, offsets[i]);
        PutLE(out, entries[i].DataFlag);
    }
    for (const TAnimEntry& e : entries) out.insert(out.end(), e.Bytes.begin(), e.Bytes.end());
    // The COMM length counts from its head word at offset 20 to the end of the data, before
    // padding. With four entries it is 12 + 4 + 4 + 48 plus the data's size.
    SetLE32(out, 24, static_cast<uint32_t>(out.size() - 20));
    PadTo4(out);
    for (const TBytes& sub : after) out.insert(out.end(), sub.begin(), sub.end());
    if (withTerminator) {
        const TBytes t = Terminator();
        out.insert(out.end(), t.begin(), t.end());
    }
    // The chunk length takes in the padding, the following subsections and the terminator. The sum
    // is fixed last so that it covers that length.
    SetLE32(out, 4, static_cast<uint32_t>(out.size()));
    FixChunkSum(out);
    return out;
}

// The name follows the 4-byte signature. 0xFF bytes fill the space up to four bytes before
// TextOffset, where the region goes, so the first chunk starts exactly at TextOffset.
TBytes Image(const TImageShape& shape) {
    TBytes out{0x00, 0x4D, 0x50, 0x50};
    for (char c : shape.Name) out.push_back(static_cast<uint8_t>(c));
    if (out.size() + 4 > shape.TextOffset) throw std::logic_error("name does not fit before the TEXT chunk");
    out.resize(shape.TextOffset - 4, 0xFF);
    for (size_t i = 0; i < 4; ++i) out.push_back(i < shape.Region.size() ? static_cast<uint8_t>(shape.Region[i]) : 0);
    for (const TBytes& c : shape.Chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// An image of spaces with the signature at its start and each tag copied in at its offset.
TBytes TaggedImage(size_t size, const std::vector<std::pair<size_t, std::string>>& tags) {
    TBytes image(size, 0x20);
    const uint8_t signature[] = {0x00, 0x4D, 0x50, 0x50};
    std::copy(std::begin(signature), std::end(signature), image.begin());
    for (const auto& [at, tag] : tags) std::copy(tag.begin(), tag.end(), image.begin() + static_cast<ptrdiff_t>(at));
    return image;
}

// FlashStart and FlashEnd take the eight bytes before the 0xF4 marker, and the record count takes
// the four bytes at HeaderSize - 6. The checks keep these inside the header and the count after
// the marker. Byte 4 holds HeaderSize - 5.
TBytes FlashFile(TByteView image, const TFlashShape& shape) {
    if (shape.HeaderSize < 14 || shape.F4Place < 8 || shape.F4Place >= shape.HeaderSize - 6)
        throw std::logic_error("bad flash header shape");
    TBytes out(shape.HeaderSize, 0x11);
    out[0] = 0xB2;
    out[1] = out[2] = out[3] = 0;
    out[4] = static_cast<uint8_t>(shape.HeaderSize - 5);
    SetBE(out, shape.F4Place - 8, shape.FlashStart);
    SetBE(out, shape.F4Place - 4, shape.FlashEnd);
    out[shape.F4Place] = 0xF4;

    std::vector<uint32_t> cuts = shape.Cuts;
    // With no cuts given, the image is cut into 16384-byte records with the remainder last: 40000
    // bytes become 16384, 16384 and 7232.
    if (cuts.empty())
        for (size_t pos = 0; pos < image.size(); pos += 16384)
            cuts.push_back(static_cast<uint32_t>(std::min<size_t>(16384, image.size() - pos)));
    // RecordCount can state a count other than the number of records written.
    SetBE(out, shape.HeaderSize - 6, shape.RecordCount.value_or(static_cast<uint32_t>(cuts.size())));

    size_t pos = 0;
    uint32_t address = shape.FlashStart;
    for (uint32_t n : cuts) {
        const TByteView data = image.subspan(pos, n);
        TBytes h{0x54, 0x01, 0x17, 0x0E, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Bytes 7 and 8 of the header take the XOR of the data bytes at even and at odd indices.
        for (size_t i = 0; i < n; ++i) h[7 + i % 2] ^= data[i];
        SetBE(h, 10, n);
        SetBE(h, 14, address);
        FixRecordHeaderSum(h, 0);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
        pos += n;
        // Each record's address steps by 16384, whatever its own length.
        address += 16384;
    }
    out.insert(out.end(), shape.Trailing.begin(), shape.Trailing.end());
    return out;
}

TBytes SampleImage(const std::vector<TAnimEntry>& entries) {
    TImageShape shape;
    // TEXT with two subsections, the ANIM chunk, a FONT chunk with a 40-byte GLYF subsection, and
    // the dummy chunk.
    shape.Chunks.push_back(Chunk({.Name = "TEXT", .Type = "TEXTDATA",
                                 .Body = {SubSection("LANG", Text("hello world")), SubSection("STRS", Text("abc"))}}));
    shape.Chunks.push_back(AnimChunk(entries));
    shape.Chunks.push_back(Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {SubSection("GLYF", TBytes(40, 7))}}));
    shape.Chunks.push_back(DummyChunk());
    return Image(shape);
}

TBytes SampleFlashFile(const std::vector<TAnimEntry>& entries, const TFlashShape& shape) {
    const TBytes image = SampleImage(entries);
    return FlashFile(image, shape);
}

// Tries random names under the system temp folder until create_directory makes a new one. It
// returns false when the name already exists. The generator is shared by every TTempDir.
TTempDir::TTempDir() {
    static std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("tessaro-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            Path_ = candidate.string();
            break;
        }
    }
}

// The error code keeps a failed removal from throwing out of the destructor.
TTempDir::~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
}

// Creates or truncates the file, and throws if the stream fails after writing. Returns the full
// path.
std::string TTempDir::Write(const std::string& name, TByteView bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

// Reads the whole file as bytes, and throws when it cannot be opened.
TBytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace tessaro::test
