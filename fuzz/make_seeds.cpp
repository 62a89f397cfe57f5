// Writes the seed corpora of the fuzz targets, made with the test builders and the test pictures:
//   make_seeds <output folder>
// gives <output folder>/{open,anim,picture,import,structure,stateful}/. The seeds are made at `make fuzz` time, not kept.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/builder.hpp"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using test::TAnimEntry;

// TESSARO_TEST_DATA is the test picture folder; the name is read from it.
TBytes Picture(const std::string& name) { return test::ReadFile(std::string(TESSARO_TEST_DATA) + "/" + name); }

void Put(const fs::path& folder, const std::string& name, const TBytes& bytes) {
    // Each call makes its folder, so callers never make folders themselves; a failed open or a
    // short write exits with status 1 rather than leaving a seed silently short.
    fs::create_directories(folder);
    const fs::path path = folder / name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::cerr << "make_seeds: cannot write " << path << "\n";
        std::exit(1);
    }
    std::fclose(out);
}

// Resource tables: small real pictures, the M3G identifier, plain bytes, and the table shapes that matter.
std::map<std::string, std::vector<TAnimEntry>> Tables() {
    const TBytes m3g{0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::map<std::string, std::vector<TAnimEntry>> tables;
    // The second entry sets DataFlag 1, and the third has an Ident above 16 bits.
    tables["pictures"] = {{.Ident = 1, .Bytes = Picture("png_grey_2bit_20x20.png")},
                          {.Ident = 2, .Bytes = Picture("gif89a_transparent_40x30.gif"), .DataFlag = 1},
                          {.Ident = 0x01000003, .Bytes = Picture("jpeg_grey_40x40.jpg")},
                          {.Ident = 4, .Bytes = m3g},
                          {.Ident = 5, .Bytes = test::Text("odd-sized blob")}};
    tables["png"] = {{.Ident = 7, .Bytes = Picture("png_rgba_48x48.png")}, {.Ident = 8, .Bytes = test::Text("abc")}};
    tables["gif"] = {{.Ident = 9, .Bytes = Picture("gif87a_32x24.gif")}};
    tables["jpeg"] = {{.Ident = 10, .Bytes = Picture("jpeg_cmyk_32x32.jpg")}, {.Ident = 11, .Bytes = test::Text("x")}};
    // An empty table, one entry at an explicit offset of 77, and rows that include an empty one
    // and uneven lengths cover the table shapes.
    tables["empty"] = {};
    tables["one"] = {{.Ident = 1, .Bytes = test::Text("only one"), .Offset = 77}};
    tables["equal"] = {{.Ident = 1, .Bytes = test::Text("aaaa")},
                       {.Ident = 2, .Bytes = {}},
                       {.Ident = 3, .Bytes = test::Text("cccc")},
                       {.Ident = 4, .Bytes = test::Text("dd")}};
    tables["plain"] = {{.Ident = 1, .Bytes = test::Text("first")},
                       {.Ident = 2, .Bytes = test::Text("second!")},
                       {.Ident = 3, .Bytes = test::Text("third..")}};
    return tables;
}

TBytes Shuffled() {
    // Three entries built with the order {2, 0, 1}; the same bytes seed both the anim and the
    // import folders.
    return test::AnimChunk({{.Ident = 1, .Bytes = test::Text("one")},
                            {.Ident = 2, .Bytes = test::Text("two2")},
                            {.Ident = 3, .Bytes = test::Text("three")}},
                           {2, 0, 1});
}

TBytes TextChunk() {
    // A TEXT chunk with two subsections, used in every image below and as an import seed that is
    // no ANIM table.
    return test::Chunk({.Name = "TEXT", .Type = "TEXTDATA",
                        .Body = {test::SubSection("LANG", test::Text("hello")), test::SubSection("STRS", test::Text("abc"))}});
}

// Images beside the sample's shape: the walk's endings, the TEXT search, several and missing ANIM chunks.
std::map<std::string, TBytes> Images() {
    const TBytes anim = test::AnimChunk(Tables()["plain"]);
    // The images share the plain table's ANIM chunk, and several also carry a FONT chunk with one
    // 13-byte subsection.
    const TBytes font = test::Chunk({.Name = "FONT", .Type = "FONTDATA", .Body = {test::SubSection("GLYF", TBytes(13, 7))}});
    std::map<std::string, TBytes> images;
    images["no-name"] = test::Image({.Name = "", .Chunks = {TextChunk(), anim, test::DummyChunk()}});
    images["dummy-middle"] = test::Image({.Chunks = {TextChunk(), test::DummyChunk(), anim, font}});
    {
        // The last chunk's name is four zero bytes, and five bytes are appended past the image.
        TBytes blank = test::Image({.Chunks = {TextChunk(), anim, test::Chunk({.Name = std::string(4, '\0')})}});
        blank.insert(blank.end(), {1, 2, 3, 4, 5});
        images["blank-end-trailer"] = blank;
    }
    // Two ANIM chunks with different tables, for the case of more than one.
    images["two-anim"] = test::Image({.Chunks = {TextChunk(), anim, test::AnimChunk(Tables()["png"]), test::DummyChunk()}});
    images["no-anim"] = test::Image({.Chunks = {TextChunk(), font, test::DummyChunk()}});
    {
        TBytes noComm = anim;
        noComm[28] = 'c';
        images["no-comm"] = test::Image({.Chunks = {TextChunk(), noComm, test::DummyChunk()}});
    }
    images["shuffled"] = test::Image({.Chunks = {TextChunk(), Shuffled(), test::DummyChunk()}});
    {
        // Found by the second pass: the tag in reading order.
        TBytes forward = test::Image({.Chunks = {TextChunk(), anim, test::DummyChunk()}});
        const TBytes tag = test::Text("TEXT");
        // The four tag bytes overwrite the image at 64 + 8 = 72.
        std::copy(tag.begin(), tag.end(), forward.begin() + 64 + 8);
        images["text-forward"] = forward;
    }
    // TextOffset 480 puts a 480-byte prefix before the chunks.
    images["late-text"] = test::Image({.TextOffset = 480, .Chunks = {TextChunk(), anim, test::DummyChunk()}});
    return images;
}

int Run(const fs::path& out) {
    const auto tables = Tables();
    // Every .gif, .png and .jpg in the test folder is copied unchanged into the picture corpus;
    // the extension match is case-sensitive, and other files are skipped.
    for (const auto& entry : fs::directory_iterator(TESSARO_TEST_DATA)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".gif" || ext == ".png" || ext == ".jpg")
            Put(out / "picture", entry.path().filename().string(), test::ReadFile(entry.path().string()));
    }

    // Each table becomes a bare ANIM chunk for the anim and import targets and a full flash file
    // for open and structure, named after its key.
    for (const auto& [name, entries] : tables) {
        const TBytes chunk = test::AnimChunk(entries);
        Put(out / "anim", name + ".bin", chunk);
        Put(out / "import", name + ".bin", chunk);
        const TBytes file = test::SampleFlashFile(entries);
        Put(out / "open", name + ".ppm", file);
        Put(out / "structure", name + ".ppm", file);
    }
    Put(out / "anim", "shuffled.bin", Shuffled());
    Put(out / "import", "shuffled.bin", Shuffled());
    Put(out / "import", "text-chunk.bin", TextChunk());
    // Seven bytes, a length that is not a multiple of four, so import has to pad.
    Put(out / "import", "odd.bin", test::Text("seven b"));

    for (const auto& [name, image] : Images()) {
        const TBytes file = test::FlashFile(image);
        Put(out / "open", name + ".ppm", file);
        Put(out / "structure", name + ".ppm", file);
    }
    // The container's own shapes: small and empty records, a remainder, no F4 in the header, a long header.
    const TBytes image = test::SampleImage(tables.at("pictures"));
    const auto size = static_cast<uint32_t>(image.size());
    // The cuts add up to the image size, 100 + 0 + 1 + (size − 108) + 7 = size, with a zero-length
    // and a one-byte record among them.
    const std::map<std::string, TBytes> files{
        {"records-small", test::FlashFile(image, {.Cuts = {100, 0, 1, size - 108, 7}})},
        {"records-remainder", test::FlashFile(image, {.Trailing = TBytes(19, 0xEE)})},
        {"header-long", test::FlashFile(image, {.HeaderSize = 200, .F4Place = 150})},
        {"header-f4-late", test::FlashFile(image, {.HeaderSize = 40, .F4Place = 33})},
    };
    for (const auto& [name, file] : files) {
        Put(out / "open", name + ".ppm", file);
        Put(out / "structure", name + ".ppm", file);
    }
    TBytes noF4 = test::FlashFile(image);
    noF4[20] = 0x12; // the default header's one F4
    Put(out / "open", "header-no-f4.ppm", noF4);
    Put(out / "structure", "header-no-f4.ppm", noF4);

    // Stateful: a file description, then commands (0 list, 1-2 replace, 3 flag, 4 export and import, 5 export,
    // 6 save and reopen), each followed by its row and arguments.
    const std::map<std::string, TBytes> runs{
        {"list-replace-save", {3, 0, 5, 1, 0, 9, 1, 0, 40, 2, 4, 0x10, 0, 0, 0, 1, 0, 3, 7, 6, 0, 0, 0}},
        {"shrink-relist-save", {4, 0, 0, 0, 0, 200, 2, 0, 0, 0, 3, 1, 0, 0, 0, 0, 1, 2, 1, 3, 0, 0, 6, 0, 0}},
        {"flag-full-room", {2, 0, 1, 60, 1, 1, 2, 30, 1, 3, 0, 0, 3, 1, 1, 6, 0, 1, 0, 2, 3, 0xFF, 0xFF, 6, 0}},
        {"no-terminator-flag", {2, 0, 1, 60, 1, 1, 2, 30, 1, 8, 0, 0, 0, 0, 3, 1, 1, 6, 0, 3, 0, 0, 6, 0}},
        {"tail-and-extra", {2, 0, 1, 8, 0, 0, 1, 16, 2, 7, 3, 5, 9, 0, 0, 2, 1, 2, 0x40, 0x0B, 4, 0, 0, 0, 6, 0}},
        {"import-then-edit", {3, 0, 0, 0, 0, 9, 3, 1, 1, 0, 0, 6, 1, 0, 0, 4, 0, 0, 0, 1, 2, 3, 7, 3, 1, 0, 6, 2}},
    };
    // Each run's bytes are written unchanged as <name>.bin.
    for (const auto& [name, run] : runs) Put(out / "stateful", name + ".bin", run);
    return 0;
}

} // namespace
} // namespace tessaro

int main(int argc, char** argv) {
    // Exactly one argument is accepted; any other count prints the usage and exits with 2. The
    // target folders are made by Put as needed.
    if (argc != 2) {
        std::cerr << "usage: make_seeds <output folder>\n";
        return 2;
    }
    return tessaro::Run(argv[1]);
}
