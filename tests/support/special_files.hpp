#pragma once
// Inputs that are not plain small files: the kinds an attacker (or a slip of the mouse) hands a program in
// place of a flash file, a picture or a .bin file.
#include <cstdint>
#include <string>
#include <vector>

#include "core/io/bytes.hpp"
#include "support/builder.hpp"

namespace tessaro::test {

// A sparse file of `size` bytes that begins with `head`: the rest takes no room on disk and reads as zeros.
void MakeSparseFile(const std::string& path, uint64_t size, TByteView head);

// A sparse flash file of 4 GiB + `extra` bytes whose records are almost all empty (19 zero bytes read as a record
// header of length 0): `dense` bytes of zeros after its flash header, then one record of nearly 4 GiB whose data is
// a hole, then zeros to the end. Its image is that record, which the format can address, so all its headers are
// walked before it is read; the walk reads its two ends, not the hole. Returns the big record's file offset.
uint64_t MakeEmptyRecordsFile(const std::string& path, uint64_t dense, uint64_t extra);

struct THostileInput {
    std::string What;
    std::string Path;
    std::string Refusal; // part of the TFileError's text
};
// Made in `dir`, their names ending in `extension`: a FIFO with no writer (a blocking open would wait for ever), a
// folder, a socket, and a sparse file one byte over MaxInputFileBytes that begins with the flash signature; and
// /dev/zero (endless).
std::vector<THostileInput> HostileInputs(const TTempDir& dir, const std::string& extension = ".ppm");

} // namespace tessaro::test
