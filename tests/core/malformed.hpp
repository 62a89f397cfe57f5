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

#include "core/edit/document.hpp"
#include "core/format/image.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"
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

// Everything an opened state shows of its file (info's and tree's fields), one line each.
inline std::string Shown(const TState& state) {
    const TPPM& ppm = state.LoadedPPM;
    std::string text = ppm.FileName + " " + std::to_string(ppm.FileSize) + " " + ppm.CRC + " " +
                       std::to_string(ppm.HeaderSize) + " " + std::to_string(ppm.FlashStart) + " " +
                       std::to_string(ppm.FlashEnd) + " " + std::to_string(ppm.BlockCount) + " " +
                       std::to_string(ppm.TextOffset) + " " + std::to_string(ppm.NameEnd) + " [" + ppm.Name + "] [" +
                       ppm.Region + "] " + std::to_string(ppm.FreeBytes) + " " + std::to_string(ppm.ChunkCount) + " " +
                       std::to_string(ppm.SubSectionCount) + " prefix " + std::to_string(ppm.Prefix.size()) + " " +
                       std::string(ppm.Header.begin(), ppm.Header.end()) + std::string(ppm.Prefix.begin(), ppm.Prefix.end()) +
                       "\n";
    for (const TChnk& c : state.Chunks)
        text += "chunk " + std::to_string(c.Index) + " " + c.Name + " " + c.TypeText + " " + std::to_string(c.Length) +
                " " + std::to_string(c.Checksum) + "\n";
    for (const TSectionEntry& e : state.SectionTable)
        text += "entry " + std::to_string(e.Checksum) + " " + std::to_string(e.Length) + " " +
                std::string(e.Name.begin(), e.Name.end()) + std::string(e.TypeText.begin(), e.TypeText.end()) + " " +
                std::to_string(e.SubCount) + "\n";
    for (const TSubSections& s : state.SubSections)
        text += "sub " + std::to_string(s.Section) + " " + std::to_string(s.Head) + " " + std::to_string(s.Length) + " " +
                std::string(s.Name.begin(), s.Name.end()) + " " + std::to_string(s.DataOffset) + "\n";
    return text;
}

// What a command made of a file: its outcome, or the failure's text.
struct TResult {
    TOutcome Outcome = TOutcome::Done;
    std::string Failure;
    bool operator==(const TResult&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TResult& r) {
    return out << OutcomeText(r.Outcome) << " / " << r.Failure;
}
template <class F>
TResult ResultOf(F&& f) {
    TResult result;
    try {
        result.Outcome = f();
    } catch (const TFailure& failure) {
        result.Failure = failure.what();
    }
    return result;
}

// Survey and Resave read a file as a stream, never holding it: they take, refuse and fail exactly where Open (and
// Open then Save) do, Survey shows what Open shows, and Resave writes Save's bytes or nothing at all.
inline void ExpectStreamedAsOpen(const std::string& path, const std::string& folder) {
    TState opened, surveyed;
    const TResult open = ResultOf([&] { return Open(opened, path); });
    const TResult survey = ResultOf([&] { return Survey(surveyed, path); });
    EXPECT_EQ(survey, open);
    if (open == TResult{}) {
        EXPECT_EQ(Shown(surveyed), Shown(opened));
    }

    const std::string saved = folder + "/saved.ppm", resaved = folder + "/resaved.ppm";
    std::remove(saved.c_str());
    std::remove(resaved.c_str());
    const TResult save = open == TResult{} ? ResultOf([&] { return Save(opened, saved).Outcome; }) : open;
    const TResult resave = ResultOf([&] { return Resave(path, resaved).Outcome; });
    EXPECT_EQ(resave, save);
    if (save == TResult{}) {
        EXPECT_TRUE(test::ReadFile(resaved) == test::ReadFile(saved));
    } else {
        EXPECT_FALSE(test::FileExists(resaved));
    }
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
