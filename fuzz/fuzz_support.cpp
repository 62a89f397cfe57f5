/*
 * Gives the fuzz targets a work folder of their own for the commands that take paths, and a check
 * that aborts with the failed condition so that libFuzzer records a crash. It also has walks that
 * open an image or build its resource list and then assert each count, length and round trip the
 * core promises. OpenAndWalk and OpenBytes fill a TState, and CheckOpenState and ListAndWalk
 * inspect it. ListAndWalk ends in CheckRebuildRoundTrip, which rebuilds the ANIM chunk on a copy
 * so the caller's state is left as it was. The work folder is made on the first call to WorkDir
 * and removed by a static destructor at normal exit.
 */
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/format/anim.hpp"
#include "core/edit/edit.hpp"
#include "core/io/files.hpp"
#include "core/format/image.hpp"
#include "support/invariants.hpp"

namespace tessaro::fuzz {
namespace {

// Owns the process's work folder: the name carries the process id and a suffix chosen by mkdtemp,
// so two processes get distinct folders.
struct TWorkDir {
    std::string Path;
    TWorkDir() {
        const char* tmp = std::getenv("TMPDIR");
        // /dev/shm is taken whenever it is writable; otherwise TMPDIR is used, and /tmp when
        // TMPDIR is unset.
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp != nullptr ? tmp : "/tmp");
        std::string pattern = base + "/tessaro-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
        // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a mutable
        // string and then becomes the path itself; a failure aborts, since no input could be
        // written afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("tessaro fuzz: cannot make a work folder");
            std::abort();
        }
        Path = pattern;
    }
    ~TWorkDir() {
        // Errors are ignored, so a failed removal at exit does not turn a finished run into a
        // crash.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

} // namespace

const std::vector<uint8_t> TinyGif{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                   0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                   0x44, 0x01, 0x00, 0x3B};

// A function-local static: the folder is made on the first call only and destroyed at normal exit;
// an abort from a failed check skips static destructors and leaves the folder behind.
const std::string& WorkDir() {
    static const TWorkDir dir;
    return dir.Path;
}

std::string WriteInput(const std::string& name, TByteView bytes) {
    const std::string path = WorkDir() + "/" + name;
    // O_TRUNC makes a name reused for every input, such as import.bin, hold only the current
    // bytes; an empty view leaves an empty file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes from `done` until every byte is
    // out; a zero or negative return is fatal rather than retried.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(wrote > 0);
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    return path;
}

TBytes ReadBack(const std::string& path) { return ReadWholeFile(path); }

void Broken(const char* what, const char* file, int line) {
    // The condition's source text is printed with its place before the abort, so the crash report
    // says which promise broke.
    std::fprintf(stderr, "\n==== tessaro fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

void CheckOpenState(const TState& state) {
    const TPPM& ppm = state.LoadedPPM;
    FUZZ_CHECK(state.IsOpen());
    // Counts must stay within their limits and match those stored in LoadedPPM, and the SubCount
    // of all section entries must sum to the subsection count: entries with SubCount 2, 0 and 3
    // need exactly 5 subsections.
    FUZZ_CHECK(state.Chunks.size() <= MaxChunks && ppm.ChunkCount == state.Chunks.size());
    FUZZ_CHECK(state.SectionTable.size() == state.Chunks.size());
    FUZZ_CHECK(state.SubSections.size() <= MaxSubSections && ppm.SubSectionCount == state.SubSections.size());
    size_t subs = 0;
    for (const TSectionEntry& entry : state.SectionTable) subs += static_cast<size_t>(entry.SubCount);
    FUZZ_CHECK(subs == state.SubSections.size());
    for (const TChnk& chunk : state.Chunks) FUZZ_CHECK(chunk.Data.size() == chunk.Length);
    FUZZ_CHECK(test::BrokenInvariant(state, true).empty());
    // The prefix kept before the chunks must end exactly at TextOffset.
    FUZZ_CHECK(ppm.Prefix.size() == static_cast<size_t>(ppm.TextOffset));
    // The walk loses nothing: prefix, chunks and trailer give back the image byte for byte.
    FUZZ_CHECK(AssembleImage(state) == ppm.Payload);
    // Each subsection must name an existing chunk; reading its data serves as the bounds check,
    // and the result is discarded.
    for (const TSubSections& sub : state.SubSections) {
        FUZZ_CHECK(sub.Section >= 0 && static_cast<size_t>(sub.Section) < state.Chunks.size());
        (void)SubSectionData(state, sub); // throws if it lies outside the image
    }
}

bool OpenAndWalk(TState& state, const std::string& path) {
    TOutcome outcome = TOutcome::Done;
    // A thrown TFailure and a refused outcome are both accepted, but only if no image is left open
    // and the reason has text.
    try {
        outcome = Open(state, path);
    } catch (const TFailure& failure) {
        FUZZ_CHECK(!state.IsOpen());
        FUZZ_CHECK(failure.what()[0] != '\0');
        return false;
    }
    if (outcome != TOutcome::Done) {
        FUZZ_CHECK(!state.IsOpen());
        FUZZ_CHECK(!OutcomeText(outcome).empty());
        return false;
    }
    CheckOpenState(state);
    const auto texts = StatusTexts(state);
    FUZZ_CHECK(texts[4].rfind("Free: ", 0) == 0);
    // Every chunk and subsection node must yield a text of at least four characters.
    for (size_t k = 0; k < state.Chunks.size(); ++k) FUZZ_CHECK(ChunkNodeText(state, k).size() >= 4);
    for (size_t s = 0; s < state.SubSections.size(); ++s) FUZZ_CHECK(SubSectionNodeText(state, s).size() >= 4);
    return true;
}

bool OpenBytes(TState& state, TByteView file) {
    // The signature is checked first, so the header is read only from bytes that carry one;
    // ParseSections runs only after ParsePPM returns Parsed.
    if (!HasFlashSignature(file)) return false;
    ReadFlashHeader(file, state.LoadedPPM);
    state.LoadedPPM.Payload = ReadDataBlocks(file, state.LoadedPPM);
    if (ParsePPM(state) != TParseOutcome::Parsed) return false;
    ParseSections(state);
    return true;
}

bool SameResources(const std::vector<TResource>& a, const std::vector<TResource>& b) {
    if (a.size() != b.size()) return false;
    // Rows are compared by position, so the same resources in another order do not count as the
    // same.
    for (size_t i = 0; i < a.size(); ++i) {
        const TResource& x = a[i];
        const TResource& y = b[i];
        if (x.Ident != y.Ident || x.Offset != y.Offset || x.DataFlag != y.DataFlag || x.Bytes != y.Bytes ||
            x.Size != y.Size || x.Kind != y.Kind || x.X != y.X || x.Y != y.Y)
            return false;
    }
    return true;
}

void CheckRebuildRoundTrip(const TState& state, int chunk) {
    // Only the fields that the rebuild and parse use are copied into a fresh TState, so the
    // caller's chunks are never rewritten.
    TState copy;
    copy.LoadedPPM.ChunkCount = state.LoadedPPM.ChunkCount;
    copy.Chunks = state.Chunks;
    copy.Resources = state.Resources;
    copy.AnimTableOffset = state.AnimTableOffset;
    copy.AnimChunk = chunk;
    RebuildAnimChunk(copy, chunk);
    FUZZ_CHECK(copy.Chunks[static_cast<size_t>(chunk)].Length == RebuiltAnimLength(state));
    FUZZ_CHECK(ParseAnimChunk(copy, chunk).Outcome == TAnimParseOutcome::Parsed);
    FUZZ_CHECK(SameResources(copy.Resources, state.Resources));
}

std::optional<TOutcome> ListAndWalk(TState& state) {
    // The count and the chunk index are recorded first, so that after a throw both can be checked
    // as unchanged.
    const size_t before = state.Resources.size();
    const int beforeChunk = state.AnimChunk;
    TListResult result;
    try {
        result = BuildResourceList(state);
    } catch (const TFailure& failure) {
        FUZZ_CHECK(state.Resources.size() == before && state.AnimChunk == beforeChunk);
        FUZZ_CHECK(failure.what()[0] != '\0');
        return std::nullopt;
    }
    // AnimNotFound is accepted only when no chunk is named ANIM, and it returns before
    // result.Chunk is used.
    if (result.Outcome == TOutcome::AnimNotFound) {
        FUZZ_CHECK(FindChunk(state, "ANIM") < 0);
        return result.Outcome;
    }
    FUZZ_CHECK(state.AnimChunk == result.Chunk);
    FUZZ_CHECK(state.Resources.size() == static_cast<size_t>(state.ResourceCount));
    // Rows must be ordered by offset with equal offsets allowed, X and Y nonnegative, and their
    // bytes together no more than the chunk holds: rows of 10 and 20 bytes need at least 30. The
    // sum is 64-bit.
    uint64_t total = 0;
    for (size_t row = 0; row < state.Resources.size(); ++row) {
        const TResource& r = state.Resources[row];
        FUZZ_CHECK(r.Size == r.Bytes.size());
        FUZZ_CHECK(r.X >= 0 && r.Y >= 0);
        if (row > 0) FUZZ_CHECK(state.Resources[row - 1].Offset <= r.Offset);
        total += r.Bytes.size();
        (void)ResourceRowTexts(state, row);
        (void)ResourceFileName(r, true);
    }
    FUZZ_CHECK(total <= state.Chunks[static_cast<size_t>(result.Chunk)].Data.size());
    // The round trip runs only on a Done list; other outcomes return after the row checks alone.
    if (result.Outcome == TOutcome::Done) CheckRebuildRoundTrip(state, result.Chunk);
    return result.Outcome;
}

} // namespace tessaro::fuzz
