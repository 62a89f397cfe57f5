// Target 6: a valid file from the builder and a sequence of commands, both decoded from the input: list, list
// again, replace (blobs and pictures, shorter and longer), data flag, export, import, save and reopen. After
// every step the state must keep the invariants of tests/support/invariants (written from the format); every
// accepted edit must reach the saved file, which must fit the flash area, verify clean and reopen with exactly
// the table the inputs make.
#include "fuzz_support.hpp"

#include <algorithm>

#include "core/inspect/verify.hpp"
#include "support/builder.hpp"
#include "support/invariants.hpp"

using namespace tessaro;

namespace {

// Reads the input a byte at a time; zeros once it runs out.
struct TReader {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    bool More() const { return At < Size; }
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
};

TBytes Blob(TReader& in, size_t length) {
    TBytes bytes(length);
    const uint8_t seed = in.Byte();
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 31 * i);
    if (!bytes.empty() && bytes[0] == 0x47) bytes[0] = 0x46; // not a GIF signature: a blob stays a blob
    return bytes;
}

// The picture or blob a replacement brings, with the extension that names its kind.
std::pair<std::string, TBytes> Replacement(TReader& in) {
    switch (in.Byte() % 4) {
    case 0: return {"r.gif", fuzz::TinyGif};
    case 1: return {"r.nif", Blob(in, in.Byte() % 8)};
    case 2: return {"r.m3g", Blob(in, in.Word() % 3000)};
    default: return {"r.nif", Blob(in, 1 + in.Byte())};
    }
}

struct TModel {
    std::vector<TBytes> Bytes;
    std::vector<uint32_t> Flags;
    std::vector<uint32_t> Idents;
};

TBytes Padded(TBytes bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

int64_t Room(const TState& state) {
    return int64_t{state.LoadedPPM.FlashEnd} - int64_t{state.LoadedPPM.FlashStart} -
           static_cast<int64_t>(test::ExpectedImageSize(state));
}

void CheckInvariants(const TState& state) {
    const std::string broken = test::BrokenInvariant(state);
    if (!broken.empty()) std::fprintf(stderr, "invariant: %s\n", broken.c_str());
    FUZZ_CHECK(broken.empty());
}

void CheckTable(const TState& state, const TModel& model) {
    FUZZ_CHECK(state.Resources.size() == model.Bytes.size());
    for (size_t r = 0; r < model.Bytes.size(); ++r) {
        FUZZ_CHECK(state.Resources[r].Bytes == model.Bytes[r]);
        FUZZ_CHECK(state.Resources[r].DataFlag == model.Flags[r]);
        FUZZ_CHECK(state.Resources[r].Ident == model.Idents[r]);
    }
}

// The growth an edit brings, measured on a copy of the table as the edit would leave it.
int64_t Growth(const TState& state, size_t row, const TBytes* newBytes) {
    TState after;
    after.LoadedPPM.Prefix = state.LoadedPPM.Prefix;
    after.LoadedPPM.Trailer = state.LoadedPPM.Trailer;
    after.Chunks = state.Chunks;
    after.Resources = state.Resources;
    after.AnimChunk = state.AnimChunk;
    if (newBytes != nullptr) {
        TResource replaced = after.Resources[row];
        replaced.Bytes = Padded(*newBytes);
        replaced.Size = static_cast<uint32_t>(replaced.Bytes.size());
        after.Resources.Set(row, replaced);
    }
    after.Chunks[static_cast<size_t>(after.AnimChunk)].Modified = true;
    return static_cast<int64_t>(test::ExpectedImageSize(after)) - static_cast<int64_t>(test::ExpectedImageSize(state));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReader in{data, size};

    // The file: up to 8 resources, an ANIM chunk with or without a sub-section after COMM and its terminator,
    // maybe kept bytes
    // after a blank-named chunk, and a flash area with 0 to 64 KiB of room.
    std::vector<test::TAnimEntry> entries(1 + in.Byte() % 8);
    TModel model;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].Ident = 0x100 + static_cast<uint32_t>(i) + (static_cast<uint32_t>(in.Byte()) << 24);
        entries[i].Bytes = in.Byte() % 3 == 0 ? fuzz::TinyGif : Blob(in, in.Byte() % 64);
        entries[i].DataFlag = in.Byte() % 3;
        model.Bytes.push_back(entries[i].Bytes);
        model.Flags.push_back(entries[i].DataFlag);
        model.Idents.push_back(entries[i].Ident);
    }
    const uint8_t layout = in.Byte();
    std::vector<TBytes> after;
    if (layout & 1) after.push_back(test::SubSection("XTRA", Blob(in, in.Byte() % 40)));
    test::TImageShape shape;
    shape.Chunks.push_back(test::Chunk({.Name = "TEXT", .Type = "TEXTDATA", .Body = {test::SubSection("LANG", test::Text("hi"))}}));
    shape.Chunks.push_back(test::AnimChunk(entries, {}, after, (layout & 8) == 0)); // stored without terminator
    TBytes tail;
    if (layout & 2) {
        shape.Chunks.push_back(test::Chunk({.Name = "", .Type = "BLANKNAM"}));
        tail = Blob(in, 1 + in.Byte() % 32);
    } else {
        shape.Chunks.push_back(test::DummyChunk());
    }
    TBytes image = test::Image(shape);
    image.insert(image.end(), tail.begin(), tail.end());
    test::TFlashShape flash;
    flash.FlashEnd = static_cast<uint32_t>(flash.FlashStart + image.size() + in.Word() % (layout & 4 ? 65536 : 64));
    // An F4 byte inside the bounds would be taken for the one that ends them.
    for (int b = 0; b < 4; ++b)
        if ((flash.FlashEnd >> (8 * b) & 0xFF) == 0xF4) flash.FlashEnd += 1u << (8 * b);

    TState state;
    FUZZ_CHECK(Open(state, fuzz::WriteInput("in.ppm", test::FlashFile(image, flash))) == TOutcome::Done);
    CheckInvariants(state);
    bool listed = false;
    int saves = 0;
    for (int step = 0; step < 24 && in.More(); ++step) {
        const uint8_t op = in.Byte() % 7;
        const size_t row = model.Bytes.empty() ? 0 : in.Byte() % model.Bytes.size();
        switch (op) {
        case 0: // list (again)
            FUZZ_CHECK(BuildResourceList(state).Outcome == TOutcome::Done);
            CheckTable(state, model);
            listed = true;
            break;
        case 1:
        case 2: { // replace
            const auto [name, bytes] = Replacement(in);
            const std::string path = fuzz::WriteInput(name, bytes);
            if (!listed) {
                FUZZ_CHECK(ReplaceResource(state, row, path).Outcome == TOutcome::RowOutOfRange);
                break;
            }
            const int64_t growth = Growth(state, row, &bytes);
            const bool fits = growth <= 0 || growth <= Room(state);
            const TOutcome outcome = ReplaceResource(state, row, path).Outcome;
            FUZZ_CHECK(outcome == (fits ? TOutcome::Done : TOutcome::NoFreeSpace));
            if (outcome == TOutcome::Done) model.Bytes[row] = Padded(bytes);
            break;
        }
        case 3: { // data flag
            const uint32_t value = in.Byte() & 1;
            if (!listed) {
                FUZZ_CHECK(SetDataFlag(state, row, value) == TOutcome::RowOutOfRange);
                break;
            }
            const int64_t growth = Growth(state, row, nullptr);
            const bool fits = growth <= 0 || growth <= Room(state);
            const TOutcome outcome = SetDataFlag(state, row, value);
            FUZZ_CHECK(outcome == (fits ? TOutcome::Done : TOutcome::NoFreeSpace));
            if (outcome == TOutcome::Done) model.Flags[row] = value;
            break;
        }
        case 4: { // export, then import of the very file: the table is read again from what Save would write
            const auto anim = static_cast<size_t>(FindChunk(state, "ANIM"));
            const std::string bin = fuzz::WorkDir() + "/ANIM.bin";
            FUZZ_CHECK(ExportChunk(state, anim, bin) == TOutcome::Done);
            const uint64_t expected = test::ExpectedImageSize(state);
            FUZZ_CHECK(ImportChunk(state, anim, bin) == TOutcome::Done);
            FUZZ_CHECK(test::ExpectedImageSize(state) == expected);
            listed = false;
            break;
        }
        case 5: { // export alone changes nothing
            const uint64_t expected = test::ExpectedImageSize(state);
            FUZZ_CHECK(ExportChunk(state, static_cast<size_t>(FindChunk(state, "ANIM")),
                                   fuzz::WorkDir() + "/other.bin") == TOutcome::Done);
            FUZZ_CHECK(test::ExpectedImageSize(state) == expected);
            break;
        }
        default: { // save and go on with the file reopened
            const std::string path = fuzz::WorkDir() + "/saved" + std::to_string(saves++ % 2) + ".ppm";
            const int64_t area = int64_t{state.LoadedPPM.FlashEnd} - int64_t{state.LoadedPPM.FlashStart};
            FUZZ_CHECK(Save(state, path).Outcome == TOutcome::Done);
            const TBytes file = fuzz::ReadBack(path);
            // A file stored without its terminator keeps that fault until an edit rebuilds the chunk.
            FUZZ_CHECK((layout & 8) != 0 || VerifyFlashBytes(file).Ok());
            TState reopened;
            FUZZ_CHECK(Open(reopened, path) == TOutcome::Done);
            FUZZ_CHECK(static_cast<int64_t>(reopened.LoadedPPM.Payload.size()) <= area);
            FUZZ_CHECK(std::equal(tail.rbegin(), tail.rend(), reopened.LoadedPPM.Payload.View().rbegin()));
            if (!after.empty()) {
                const TByteView payload = reopened.LoadedPPM.Payload;
                FUZZ_CHECK(std::search(payload.begin(), payload.end(), after[0].begin(), after[0].end()) !=
                           payload.end());
            }
            state = std::move(reopened);
            FUZZ_CHECK(BuildResourceList(state).Outcome == TOutcome::Done);
            CheckTable(state, model);
            listed = true;
            break;
        }
        }
        CheckInvariants(state);
    }
    return 0;
}
