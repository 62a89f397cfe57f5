#pragma once
// Inputs of the benchmarks and the scale run: the real test pictures and large flash files built with the
// test builders, so that what is measured is what the tests check.
#include <cstdint>
#include <string>
#include <vector>

#include "support/builder.hpp"

namespace tessaro::bench {

struct TNamedPicture {
    std::string Name;
    TBytes Bytes;
};
// The GIF, PNG and JPEG files of tests/data, by name.
std::vector<TNamedPicture> TestPictures();

// How the ANIM table stores its entries.
enum class TTableOrder {
    Plain,   // in Offset order, as the data follow each other
    Reverse, // in reverse Offset order, so the parse has to sort them all
    Equal,   // every entry at Offset 0: all resources but the last are empty, the last holds all the data
};

struct TScaleShape {
    uint64_t FileBytes = 64ull << 20; // the flash file's size, give or take a few bytes
    uint32_t Resources = 16000;
    TTableOrder Order = TTableOrder::Reverse;
};
// The resources of a scale file: even rows cycle through the test pictures, odd rows are pseudo-random blobs
// sized so that all of them add up to dataBytes (at least one byte each).
std::vector<test::TAnimEntry> ScaleEntries(uint64_t dataBytes, uint32_t count);
// A flash file of shape.FileBytes with a TEXT chunk, an ANIM chunk of shape.Resources resources, a FONT chunk and
// the dummy chunk, and free room after the image.
TBytes ScaleFlashFile(const TScaleShape& shape);
// A flash file of the same frame whose ANIM table holds `count` pseudo-random blobs of dataBytes in all, spread
// evenly (so that a blob may be empty when there are fewer bytes than blobs): the huge tables of tiny resources.
TBytes TableFlashFile(uint32_t count, uint64_t dataBytes, TTableOrder order);

} // namespace tessaro::bench
