#pragma once
// What the fuzz targets share: a work folder of the process's own (the commands take paths, libFuzzer gives
// bytes), checks that turn a broken promise of the core into a crash that libFuzzer reports, and the walks
// over an opened state that touch every text the front ends show.
#include <optional>
#include <string>
#include <vector>

#include "core/edit/document.hpp"

namespace tessaro::fuzz {

// A folder of this process, made on first use (on tmpfs when there is one, so that the fsync of the atomic
// writes costs nothing) and removed when the process ends normally.
const std::string& WorkDir();
// Writes bytes to WorkDir()/name and returns the path.
std::string WriteInput(const std::string& name, TByteView bytes);
TBytes ReadBack(const std::string& path);

[[noreturn]] void Broken(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::tessaro::fuzz::Broken(#condition, __FILE__, __LINE__))

// Open, then every status, tree and consistency check of an open image. True when an image is open; a
// refusal or failure must leave none open.
bool OpenAndWalk(TState& state, const std::string& path);
// The open done on bytes instead of a file (ReadFlashHeader, ReadDataBlocks, ParsePPM, ParseSections).
// Throws what those throw; returns false for a refusal.
bool OpenBytes(TState& state, TByteView file);
// The checks of an open image alone (counts, lengths, free room, the image given back by AssembleImage).
void CheckOpenState(const TState& state);

// BuildResourceList, then the row texts and the rebuild round trip. Nothing when the list failed (and then
// the table must be as it was).
std::optional<TOutcome> ListAndWalk(TState& state);
// A parsed table, rebuilt and parsed again, gives back every resource unchanged, and the rebuilt chunk has
// the length that an edit announces for it.
void CheckRebuildRoundTrip(const TState& state, int chunk);

// Equal in everything a save writes or the list shows: Ident, Offset, DataFlag, Bytes, Size, Kind, X, Y.
bool SameResources(const std::vector<TResource>& a, const std::vector<TResource>& b);

// A 1 x 1 GIF, for replacements.
extern const std::vector<uint8_t> TinyGif;

} // namespace tessaro::fuzz
