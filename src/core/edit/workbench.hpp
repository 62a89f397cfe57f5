#pragma once
// The modder's round trip through a folder: the manifest that "save all" writes beside the resources, the plan
// of which changed files replace which resources (matched by resource number, so that a folder extracted from
// one firmware version applies to another), applying that plan all or nothing, and finding a resource by its
// number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/document.hpp"
#include "core/format/model.hpp"

namespace tessaro {

inline constexpr std::string_view ManifestName = "tessaro-manifest.json";

// The resource number: the low 24 bits of the ident, which the list's "N/P" column shows.
inline uint32_t ResourceNumber(uint32_t ident) { return ident & 0xFFFFFF; }

// Rows whose resource has `ident`: a value up to 0xFFFFFF is a resource number (low 24 bits), a larger one the
// whole 32-bit ident word. In table order.
std::vector<size_t> RowsOfIdent(const TState& state, uint32_t ident);

// ---- Manifest -----------------------------------------------------------------------------------------------

struct TManifestEntry {
    size_t Row = 0;
    uint32_t Ident = 0;
    int32_t Kind = 0;
    uint32_t Offset = 0;
    uint32_t Size = 0;
    std::string File; // the name it was written under, in the manifest's folder
    uint32_t CRC = 0; // CRC-32 of the bytes written
};

struct TManifest {
    std::string Source; // the flash file's name (no folder), one byte per character
    std::string SourceCRC; // the CRC-32 of that file, 8 hex digits, as the status bar shows it
    std::vector<TManifestEntry> Entries; // in row order
};

// The manifest of what SaveAllResources writes for the state's resource table.
TManifest BuildManifest(const TState& state);
// The manifest as JSON text: one line per resource, so that it reads and diffs well.
std::string ManifestText(const TManifest& manifest);
// Reads a manifest's JSON text. Throws TFormatError naming what is wrong.
TManifest ParseManifest(std::string_view text);

// ---- Replacing from a folder --------------------------------------------------------------------------------

enum class TFolderFileStatus {
    Unchanged,        // its bytes are those the manifest records: nothing to do
    Replace,          // changed; replaces the one resource of its number (Row)
    NoResource,       // changed, but no resource of the open table has its number
    Ambiguous,        // changed, but several resources have its number (Rows)
    SameResource,     // changed, but another changed file names the same resource
    NotAResourceFile, // neither in the manifest nor named as "save all" names files, or not a regular file
};

struct TFolderFile {
    std::string Name; // file name in the folder
    std::string Path;
    TFolderFileStatus Status = TFolderFileStatus::Unchanged;
    uint32_t Number = 0;       // the resource number it stands for (when it has one)
    std::vector<size_t> Rows;  // Replace: the row; Ambiguous: every row of that number
};

struct TFolderPlan {
    TManifest Manifest;
    std::vector<TFolderFile> Files; // every file looked at: those that are not regular files, then the rest by name
    // The files that match no single resource (every status but Unchanged and Replace).
    std::vector<const TFolderFile*> Unmatched() const;
    std::vector<const TFolderFile*> Replacements() const;
};

// Which files of `folder` changed since it was extracted (size, then CRC-32 against its manifest) and which
// resource of the open table each replaces, by resource number. Files not in the manifest but named as "save
// all" names them (0008.gif) count as changed. Hidden files, folders and the manifest itself are passed over.
// Reads nothing but the folder. Throws TFileError when the folder or its manifest cannot be read, TFormatError
// for a manifest that is not one.
TFolderPlan PlanFolderReplace(const TState& state, const std::string& folder);
// One line on a file that matches no single resource, e.g. "0008.png: no resource has number 0007".
std::string UnmatchedText(const TFolderFile& file);

struct TFolderApplyResult {
    TOutcome Outcome = TOutcome::Done; // of the replacement that was refused (BadFile, NoFreeSpace ...)
    std::string File;                  // the file whose replacement was refused or failed
    std::vector<const TFolderFile*> Applied; // in the order done
    std::vector<TJfifState> Jfif;            // for each of Applied: what became of a jpg without the JFIF marker
    // The names of the applied files put in place without the JFIF marker (Missing or NotAddable), for
    // JfifMissingWarning.
    std::vector<std::string> JfifMissingFiles() const;
};
// Replaces every planned resource as ReplaceResource does (extension, decode, room, the JFIF option), in row order. All or
// nothing: at the first refusal (returned) or failure (thrown, its text led by the file's name) the state is
// as it was before the call. The plan's unmatched files are the caller's to refuse or skip; they are passed
// over here. Progress: files done of those planned.
TFolderApplyResult ApplyFolderPlan(TState& state, const TFolderPlan& plan, const TProgress& progress = {},
                                   TReplaceOptions options = {});

} // namespace tessaro
