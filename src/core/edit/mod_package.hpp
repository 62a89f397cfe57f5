#pragma once
// A mod package (.tmod): what a modder changed in one firmware, carried to others. A ZIP archive of mod.json
// (docs/mod.schema.json) and the replacing files, each named after the resource it replaces. The archive is
// read in memory only: its names are checked against the ones mod.json lists and never used as paths, and
// every file is unpacked within the limits below, counted while it is unpacked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/bytes.hpp"

namespace tessaro {

inline constexpr std::string_view ModJsonName = "mod.json";
inline constexpr std::string_view ModExtension = ".tmod";
// Limits of what a package may unpack to: any one replacing file, mod.json, and everything together.
inline constexpr uint64_t MaxModFileBytes = uint64_t{64} << 20;
inline constexpr uint64_t MaxModJsonBytes = uint64_t{64} << 20;
inline constexpr uint64_t MaxModTotalBytes = uint64_t{512} << 20;

enum class TModChange { Replace, Flag };

// The firmware the mod was made from.
struct TModBase {
    std::string File;   // its file name (no folder), one byte per character
    uint32_t CRC = 0;   // CRC-32 of the flash file
    std::string Name;   // the image's name and region texts, one byte per character
    std::string Region;
    uint64_t ResourceCount = 0;
};

struct TModEntry {
    uint32_t Number = 0;     // the low 24 bits of the ident
    uint32_t Occurrence = 0; // the k-th resource of that number in the base, from 0
    uint32_t Ident = 0;      // the base resource's whole ident word
    TModChange Change = TModChange::Replace;
    // Replace: the file in the package and what it holds; the CRC-32 of the base resource's bytes.
    std::string File;
    std::string Ext;
    uint32_t Size = 0;
    uint32_t CRC = 0;
    uint32_t BaseCRC = 0;
    // Flag: the base resource's data flag and the mod's.
    uint32_t BaseFlag = 0;
    uint32_t Flag = 0;
};

struct TModPackage {
    std::string Title, Author, Description; // UTF-8; empty when not given
    TModBase Base;
    std::vector<TModEntry> Entries;
    std::vector<TBytes> Files; // per entry: a replacement's bytes, empty for a flag
    std::vector<std::string> Notes; // what reading passed over, for the user (UTF-8)
};

// The name a replacement's file has in the package: the number + 1 as "save all" names resources (0018.png for
// number 17), with "_k" after it for the k-th resource of that number from the second on.
std::string ModFileName(uint32_t number, uint32_t occurrence, std::string_view ext);

// mod.json's text for the package (one line per entry).
std::string ModJsonText(const TModPackage& package);
// Reads mod.json's text as docs/mod.schema.json describes it, with the checks a schema cannot make (each file
// named as ModFileName names it, no entry twice, no key twice). Read as a stream, never as a tree: every value
// is checked as it comes, and any other shape is refused at its first value. Files stays empty. Throws
// TFormatError naming the problem.
TModPackage ParseModJson(std::string_view text);

// The package as the bytes of a ZIP archive: mod.json first, then the files in entry order.
TBytes ModArchiveBytes(const TModPackage& package);
// Writes ModArchiveBytes atomically.
void WriteModPackage(const std::string& path, const TModPackage& package);

// Reads a package from the bytes of an archive, whoever wrote it: every check above, every file's size and
// CRC-32 against mod.json and the archive's own. What macOS adds beside the files (__MACOSX/, "._" files) is
// passed over with a note. Throws TFormatError ("Refused mod package: ...") for anything hostile or broken.
TModPackage ReadModArchive(TByteView archive);
// Reads the file at path (a regular file, no larger than MaxModTotalBytes plus room for the archive's
// records) and then as ReadModArchive. Throws TFileError when it cannot be read.
TModPackage ReadModPackage(const std::string& path);

} // namespace tessaro
