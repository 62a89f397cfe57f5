#pragma once
// What both halves of the malformed-input catalogue share: the sample file the byte-level rows damage and the
// time bound every row runs under, so that a hang fails at once and names its row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro::malformed {

inline constexpr auto RowBound = std::chrono::seconds(30);
inline const std::string StreamRead = "Stream read error";

// Runs one row on a thread of its own; a row still running after RowBound ends the whole run, naming it.
inline void Bounded(const std::string& row, const std::function<void()>& body) {
    auto done = std::async(std::launch::async, [&] {
        SCOPED_TRACE(row);
        body();
    });
    if (done.wait_for(RowBound) != std::future_status::ready) {
        std::fprintf(stderr, "\nmalformed-input row does not finish: %s\n", row.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    done.get();
}

inline std::vector<test::TAnimEntry> Entries() {
    return {{.Ident = 1, .Bytes = test::DataFile("png_grey_2bit_20x20.png")},
            {.Ident = 2, .Bytes = test::DataFile("gif89a_transparent_40x30.gif"), .DataFlag = 1},
            {.Ident = 3, .Bytes = test::DataFile("jpeg_grey_40x40.jpg")},
            {.Ident = 5, .Bytes = test::Text("odd-sized blob")}};
}

// The real builder file the byte-level rows damage: two data records, TEXT, ANIM, FONT and the dummy chunk.
inline const TBytes& SampleImage() {
    static const TBytes image = test::SampleImage(Entries());
    return image;
}
inline TBytes FileOf(const TBytes& image) {
    return test::FlashFile(image, {.Cuts = {100, static_cast<uint32_t>(image.size() - 100)}});
}
inline const TBytes& SampleFile() {
    static const TBytes file = FileOf(SampleImage());
    return file;
}

inline TBytes TextChunk(std::optional<uint32_t> length = std::nullopt) {
    return test::Chunk({.Name = "TEXT", .Body = {test::SubSection("ABCD", test::Text("data"))}, .LengthWord = length});
}

} // namespace tessaro::malformed
