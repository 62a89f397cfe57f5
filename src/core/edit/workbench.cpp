/*
 * Builds, writes and reads the manifest that sits beside saved resources, and uses it to replace
 * resources from a folder. BuildManifest records each row of the open table with its CRC-32,
 * ManifestText writes that as JSON, and ParseManifest reads the text back through TManifestReader,
 * which builds entries from the parser's events and keeps the first problem it meets.
 * PlanFolderReplace reads the folder's manifest, lists the folder, finds changed files by size and
 * then CRC, and matches each one to a row by resource number. ApplyFolderPlan feeds the Replace
 * files, in row order, to one TReplaceBatch and commits only when every file has passed.
 */
#include "core/edit/workbench.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "core/format/crc32.hpp"
#include "core/io/files.hpp"
#include "core/io/texts.hpp"

namespace tessaro {
namespace {

// A manifest lists every resource in about 150 bytes; this is far beyond any table a chunk can hold.
constexpr uint64_t MaxManifestBytes = uint64_t{1} << 30;

// A JSON string of bytes taken one per character (as the status bar shows them), every character beyond ASCII
// escaped: any name gives valid JSON, and the manifest stays ASCII.
std::string ManifestString(std::string_view bytes) {
    // Latin1ToUtf8 turns each byte into the code point of the same value, so byte 0xE9 becomes
    // U+00E9, which QuotedJson then escapes. For the source name, Utf8ToLatin1 in the reader
    // undoes this.
    return QuotedJson(Latin1ToUtf8(bytes), TJsonChars::AsciiEscaped);
}

// Builds the manifest straight from the parser's events, so that a manifest of a million entries costs its
// entries and no document tree. It accepts exactly what docs/manifest.schema.json describes: the top object
// with its five keys, each resource with its seven (number and ext may stand beside them), each of its type.
class TManifestReader : public nlohmann::json::json_sax_t {
public:
    // Filled as the events arrive: one entry is appended each time a resource object closes.
    TManifest Manifest;
    // Empty while every event has been accepted; otherwise it holds the text of the first failure
    // only.
    std::string Problem;

    // No key in the schema takes null or a boolean, at any depth.
    bool null() override { return Unexpected("null"); }
    bool boolean(bool) override { return Unexpected("true or false"); }
    // Only negative integers are refused here. Any other value goes through number_unsigned, so
    // both integer forms are checked in one place.
    bool number_integer(number_integer_t value) override {
        if (value < 0) return Unexpected("a negative number");
        return number_unsigned(static_cast<number_unsigned_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        // Only the top object's version is a number; any value other than 1 is refused.
        if (Depth_ == 1 && Key_ == "version") {
            Seen_ |= TopVersion;
            if (value != 1) return Fail("its version " + std::to_string(value) + " is not 1");
            return true;
        }
        // A number anywhere else outside a resource is refused; for example a top-level "source":
        // 5 gives "\"source\" holds a number".
        if (!InEntry()) return Unexpected("a number");
        if (Key_ == "file" || Key_ == "crc32" || Key_ == "ext") return Unexpected("a number");
        // The number is range-checked but not stored and sets no bit, so it may be left out.
        // Planning takes the number from the ident instead.
        if (Key_ == "number") return value > 0xFFFFFF ? Fail("\"number\" is out of range") : true;
        // Row is the only key allowed past 32 bits: at 120 it is clamped to SIZE_MAX rather than
        // refused.
        if (value > UINT32_MAX && Key_ != "row") return Fail("\"" + Key_ + "\" is out of range");
        const auto word = static_cast<uint32_t>(value);
        // The EntrySeen_ bits are row 1, ident 2, kind 4, offset 8, size 16, file 32 and crc32 64,
        // so all seven together make 127. A repeated key overwrites the earlier value. Kind is
        // clamped, so 3000000000 becomes 2147483647.
        if (Key_ == "row") Entry_.Row = static_cast<size_t>(std::min<uint64_t>(value, SIZE_MAX)), EntrySeen_ |= 1;
        else if (Key_ == "ident") Entry_.Ident = word, EntrySeen_ |= 2;
        else if (Key_ == "kind") Entry_.Kind = static_cast<int32_t>(std::min<uint32_t>(word, INT32_MAX)), EntrySeen_ |= 4;
        else if (Key_ == "offset") Entry_.Offset = word, EntrySeen_ |= 8;
        else if (Key_ == "size") Entry_.Size = word, EntrySeen_ |= 16;
        return true;
    }
    // JSON counts 4.0 as the whole number 4; a fraction is no count.
    bool number_float(number_float_t value, const string_t&) override {
        // A float is accepted only when it is a non-negative whole number.
        if (value < 0) return Unexpected("a negative number");
        if (value != std::floor(value)) return Unexpected("a fraction");
        // 2^64 - 1 rounds to 2^64 as a double, so any value at or above 2^64 becomes UINT64_MAX
        // instead of an out-of-range conversion. UINT64_MAX then fails every range check except
        // row's.
        return number_unsigned(value >= 18446744073709551615.0 ? UINT64_MAX : static_cast<number_unsigned_t>(value));
    }
    bool string(string_t& value) override {
        if (Depth_ == 1) {
            if (Key_ == "format") {
                Seen_ |= TopFormat;
                if (value != "tessaro-manifest") return Fail("its format is not tessaro-manifest");
            } else if (Key_ == "source") {
                Manifest.Source = Utf8ToLatin1(value); // written one byte per character
                Seen_ |= TopSource;
            } else if (Key_ == "source_crc32") {
                uint32_t ignored = 0;
                // ParseHex8 only validates the text here; the CRC is kept as the text that was
                // written.
                if (!ParseHex8(value, ignored)) return Fail("the source_crc32 \"" + value + "\" is not 8 hex digits");
                Manifest.SourceCRC = value;
                Seen_ |= TopCRC;
            } else {
                return Unexpected("a text");
            }
            return true;
        }
        // A text value outside a resource and outside the three top keys above is refused.
        if (!InEntry()) return Unexpected("a text");
        // The file name is kept as written. The "ext" value is accepted without any check.
        if (Key_ == "file") Entry_.File = value, EntrySeen_ |= 32;
        else if (Key_ == "crc32") {
            if (!ParseHex8(value, Entry_.CRC)) return Fail("the crc32 \"" + value + "\" is not 8 hex digits");
            EntrySeen_ |= 64;
        } else if (Key_ != "ext") {
            return Unexpected("a text");
        }
        return true;
    }
    bool binary(binary_t&) override { return Unexpected("binary data"); }
    // An object may open only as the whole document (depth 0) or as an item of the resources list
    // (depth 2). Each new resource starts from an empty entry with no bits set.
    bool start_object(std::size_t) override {
        if (Depth_ == 0) {
            Depth_ = 1;
            return true;
        }
        if (Depth_ == 2) {
            Depth_ = 3;
            Entry_ = {};
            EntrySeen_ = 0;
            return true;
        }
        // For example, an object as the value of "source" or of a resource's "size" ends up here.
        return Unexpected("an object");
    }
    // The key is kept for the value event that follows it. A known key in the wrong place, such as
    // "row" at the top, passes this check and is refused by its value handler.
    bool key(string_t& value) override {
        Key_ = value;
        static constexpr std::string_view TopKeys[] = {"format", "version", "source", "source_crc32", "resources"};
        static constexpr std::string_view EntryKeys[] = {"row",    "number", "ident", "kind", "ext",
                                                          "offset", "size",   "file",  "crc32"};
        auto known = [&](const auto& keys) { return std::find(std::begin(keys), std::end(keys), value) != std::end(keys); };
        if (Depth_ == 1 && !known(TopKeys)) return Fail("it has an unknown key \"" + value + "\"");
        if (Depth_ == 3 && !known(EntryKeys))
            return Fail("resource " + std::to_string(Manifest.Entries.size()) + " has an unknown key \"" + value + "\"");
        return true;
    }
    bool end_object() override {
        // In messages a resource is named by its zero-based place in the list, which is the count
        // of entries already appended.
        if (Depth_ == 3) {
            if (EntrySeen_ != 127)
                return Fail("resource " + std::to_string(Manifest.Entries.size()) +
                            " lacks one of row, ident, kind, offset, size, file, crc32");
            Manifest.Entries.push_back(std::move(Entry_));
            Depth_ = 2;
            return true;
        }
        // The top object: every key it must have, in the order the schema lists them.
        if ((Seen_ & TopFormat) == 0) return Fail("it has no \"format\": \"tessaro-manifest\"");
        // The checks run in the schema's order, so a manifest that lacks both version and source
        // reports only the version.
        if ((Seen_ & TopVersion) == 0) return Fail("it has no \"version\"");
        if ((Seen_ & TopSource) == 0) return Fail("it has no \"source\"");
        if ((Seen_ & TopCRC) == 0) return Fail("it has no \"source_crc32\"");
        if ((Seen_ & TopResources) == 0) return Fail("it has no \"resources\"");
        // Going back to depth 0 lets start_object tell a later object from the top one.
        Depth_ = 0;
        return true;
    }
    // The resources list is the only list allowed. A list as the whole document has no key yet, so
    // it reads "a list where none belongs".
    bool start_array(std::size_t) override {
        if (Depth_ == 1 && Key_ == "resources") {
            Depth_ = 2;
            Seen_ |= TopResources;
            return true;
        }
        return Unexpected("a list");
    }
    // Since the only list that can open is resources, closing any list always returns to the top
    // object.
    bool end_array() override {
        Depth_ = 1;
        return true;
    }
    // Returning false stops the parse; the byte position is the parser's.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        return Fail("it is not JSON (at byte " + std::to_string(position) + ")");
    }

private:
    // One bit for each of the five required top keys, collected in Seen_.
    enum : unsigned { TopFormat = 1, TopVersion = 2, TopSource = 4, TopCRC = 8, TopResources = 16 };

    // Depth 1: in the top object; 2: in its resources list; 3: in one resource.
    bool InEntry() const { return Depth_ == 3; }
    // The first failure is the one reported, even when the parser calls parse_error after a
    // handler has already refused.
    bool Fail(const std::string& text) {
        if (Problem.empty()) Problem = text;
        return false;
    }
    // For example, a text under "size" gives "\"size\" holds a text".
    bool Unexpected(const std::string& what) {
        return Fail(Depth_ == 0 || Key_.empty() ? what + " where none belongs" : "\"" + Key_ + "\" holds " + what);
    }
    int Depth_ = 0;
    unsigned Seen_ = 0;
    std::string Key_;
    TManifestEntry Entry_;
    unsigned EntrySeen_ = 0;
};

// The resource number of a file named as "save all" names it: number + 1 in decimal, a dot, a kind's extension.
std::optional<uint32_t> NumberOfFileName(const std::string& name) {
    // Only the first dot counts, so "0008.tar.png" has the extension "tar.png" and is refused. A
    // dot past position 9 allows at most nine digits, which keeps stoull from overflowing.
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 9) return std::nullopt;
    const std::string digits = name.substr(0, dot);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // The extension is lowercased, so "0008.PNG" is accepted like "0008.png".
    const std::string extension = Lower(name.substr(dot + 1));
    if (std::find(ResourceExtensions.begin(), ResourceExtensions.end(), extension) == ResourceExtensions.end())
        return std::nullopt;
    const uint64_t plusOne = std::stoull(digits);
    // For example, "0008.png" gives 8 and so number 7. "0000.png" and any value above 16777216 are
    // refused.
    if (plusOne == 0 || plusOne > uint64_t{0xFFFFFF} + 1) return std::nullopt;
    return static_cast<uint32_t>(plusOne - 1);
}

// Number 7 shows as 0007, as in UnmatchedText's messages.
std::string NumberText(uint32_t number) { return HexText(number, 4); }

} // namespace

std::vector<size_t> RowsOfIdent(const TState& state, uint32_t ident) {
    std::vector<size_t> rows;
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        const uint32_t word = state.Resources[r].Ident;
        // For example, 7 matches every row whose low 24 bits are 7, while 0x01000007 matches only
        // that exact word.
        if (ident > 0xFFFFFF ? word == ident : ResourceNumber(word) == ident) rows.push_back(r);
    }
    return rows;
}

TManifest BuildManifest(const TState& state) {
    TManifest manifest;
    // Only the file name is kept, with no folder; the CRC is copied as the text the state already
    // holds.
    manifest.Source = FileNameOf(state.LoadedPPM.FileName);
    manifest.SourceCRC = state.LoadedPPM.CRC;
    manifest.Entries.reserve(state.Resources.size());
    for (size_t r = 0; r < state.Resources.size(); ++r) {
        const TResource& res = state.Resources[r];
        // Size is the byte count narrowed to 32 bits, and CRC is taken over the same bytes, which
        // are what the folder check compares against.
        manifest.Entries.push_back({.Row = r,
                                    .Ident = res.Ident,
                                    .Kind = res.Kind,
                                    .Offset = res.Offset,
                                    .Size = static_cast<uint32_t>(res.Bytes.size()),
                                    .File = ResourceFileName(res, true),
                                    .CRC = CRC32(res.Bytes)});
    }
    return manifest;
}

std::string ManifestText(const TManifest& manifest) {
    // The keys are written in the order the reader expects. Number and ext are for people reading
    // the file and are not read back, so ident 0x01000007 shows number 7.
    std::string out = "{\n  \"format\": \"tessaro-manifest\",\n  \"version\": 1,\n  \"source\": " +
                      ManifestString(manifest.Source) + ",\n  \"source_crc32\": " + ManifestString(manifest.SourceCRC) +
                      ",\n  \"resources\": [";
    out.reserve(out.size() + manifest.Entries.size() * 160);
    for (size_t i = 0; i < manifest.Entries.size(); ++i) {
        const TManifestEntry& e = manifest.Entries[i];
        // A comma comes before every entry but the first.
        out += i ? ",\n    {" : "\n    {";
        out += "\"row\": " + std::to_string(e.Row) + ", \"number\": " + std::to_string(ResourceNumber(e.Ident)) +
               ", \"ident\": " + std::to_string(e.Ident) + ", \"kind\": " + std::to_string(e.Kind) +
               ", \"ext\": \"" + std::string(KindExtension(e.Kind)) + "\", \"offset\": " + std::to_string(e.Offset) +
               ", \"size\": " + std::to_string(e.Size) + ", \"file\": " + ManifestString(e.File) +
               ", \"crc32\": \"" + HexText(e.CRC, 8) + "\"}";
    }
    // An empty list closes on its own line as "resources": [].
    out += manifest.Entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

TManifest ParseManifest(std::string_view text) {
    TManifestReader reader;
    bool parsed = false;
    try {
        // sax_parse returns false when the reader refused an event. The catch covers a parser
        // exception, keeping any problem the reader had already recorded.
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const nlohmann::json::exception&) {
        reader.Problem = reader.Problem.empty() ? std::string("it is not JSON") : reader.Problem;
    }
    if (!parsed || !reader.Problem.empty())
        throw TFormatError("Not a resource manifest: " + (reader.Problem.empty() ? "it is not JSON" : reader.Problem));
    return std::move(reader.Manifest);
}

// The pointers point into Files, so they stay valid only while the plan lives and Files is not
// changed.
std::vector<const TFolderFile*> TFolderPlan::Unmatched() const {
    std::vector<const TFolderFile*> files;
    for (const TFolderFile& f : Files)
        if (f.Status != TFolderFileStatus::Unchanged && f.Status != TFolderFileStatus::Replace) files.push_back(&f);
    return files;
}

// Returned in Files order, which is by name; ApplyFolderPlan sorts them by row.
std::vector<const TFolderFile*> TFolderPlan::Replacements() const {
    std::vector<const TFolderFile*> files;
    for (const TFolderFile& f : Files)
        if (f.Status == TFolderFileStatus::Replace) files.push_back(&f);
    return files;
}

TFolderPlan PlanFolderReplace(const TState& state, const std::string& folder) {
    namespace fs = std::filesystem;
    TFolderPlan plan;
    const std::string manifestPath = folder + "/" + std::string(ManifestName);
    std::error_code error;
    // An error while checking counts as no manifest.
    if (!fs::exists(manifestPath, error))
        throw TFileError("No " + std::string(ManifestName) + " in \"" + folder +
                         "\": it is written when all resources are saved");
    // The size is checked before anything is read, so the limit is one GiB.
    if (FileSizeOf(manifestPath) > MaxManifestBytes)
        throw TFormatError("Not a resource manifest: \"" + manifestPath + "\" is far too large");
    const TBytes text = ReadWholeFile(manifestPath);
    plan.Manifest = ParseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));

    // The manifest's file names: where two resources were written under one name, the file holds the later.
    std::map<std::string, const TManifestEntry*> byFile;
    // For names written twice, the later entry wins, because it overwrites the earlier one in the
    // map.
    for (const TManifestEntry& e : plan.Manifest.Entries) byFile[e.File] = &e;

    std::vector<std::string> names;
    std::map<std::string, uint64_t> sizes; // from the folder's listing: no file is opened to learn its size
    std::vector<std::string> odd; // neither folders nor regular files: FIFOs, devices, sockets
    fs::directory_iterator it(folder, error);
    if (error) throw TFileError("Cannot read folder \"" + folder + "\": " + error.message());
    // An error met while walking the folder is thrown after the loop, at 364.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // A leading dot skips hidden files.
        if (name.empty() || name[0] == '.' || name == ManifestName) continue;
        std::error_code typeError;
        // When the type cannot be read, the entry is neither a folder nor a regular file, so it is
        // listed as odd.
        if (it->is_directory(typeError)) continue;
        if (!it->is_regular_file(typeError)) {
            odd.push_back(name);
            continue;
        }
        names.push_back(name);
        const uintmax_t size = it->file_size(typeError);
        // A size that cannot be read becomes UINT64_MAX, which no 32-bit Size equals, so the file
        // counts as changed.
        sizes[name] = typeError ? UINT64_MAX : static_cast<uint64_t>(size);
    }
    if (error) throw TFileError("Cannot read folder \"" + folder + "\": " + error.message());
    // Only the regular files are sorted; the odd entries come first, in listing order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : odd)
        plan.Files.push_back({.Name = name, .Path = folder + "/" + name, .Status = TFolderFileStatus::NotAResourceFile});

    // The rows of each number in the open table.
    std::map<uint32_t, std::vector<size_t>> rowsOf;
    for (size_t r = 0; r < state.Resources.size(); ++r) rowsOf[ResourceNumber(state.Resources[r].Ident)].push_back(r);

    std::map<size_t, size_t> fileOfRow; // row -> index in plan.Files of the changed file that names it
    for (const std::string& name : names) {
        TFolderFile file{.Name = name, .Path = folder + "/" + name};
        const auto known = byFile.find(name);
        if (known != byFile.end()) {
            const TManifestEntry& e = *known->second;
            // For a listed file the number comes from the manifest's ident, not from the file
            // name.
            file.Number = ResourceNumber(e.Ident);
            // The size first: most edits change it, and it costs no read.
            // Read through the checked input (a regular file, opened without blocking).
            const bool same = sizes[name] == e.Size && [&] {
                // The running CRC starts at all ones and is inverted at the end, to match the
                // CRC32 that BuildManifest recorded.
                uint32_t crc = 0xFFFFFFFFu;
                ReadWholeFile(file.Path, [&](TByteView piece) { crc = UpdateCRC32(crc, piece); });
                return ~crc == e.CRC;
            }();
            // An unchanged file keeps the default status Unchanged and has no Rows.
            if (same) {
                plan.Files.push_back(std::move(file));
                continue;
            }
        } else if (const auto number = NumberOfFileName(name)) {
            file.Number = *number;
        } else {
            file.Status = TFolderFileStatus::NotAResourceFile;
            plan.Files.push_back(std::move(file));
            continue;
        }
        const auto rows = rowsOf.find(file.Number);
        // For example, 0008.png stands for number 7; with no row of number 7 it is NoResource.
        if (rows == rowsOf.end()) {
            file.Status = TFolderFileStatus::NoResource;
        } else if (rows->second.size() > 1) {
            file.Status = TFolderFileStatus::Ambiguous;
            file.Rows = rows->second;
        } else {
            file.Rows = rows->second;
            const size_t row = rows->second[0];
            // The first file stays in fileOfRow, so a third file for the same row is also marked,
            // and the first is marked again.
            if (const auto other = fileOfRow.find(row); other != fileOfRow.end()) {
                // Two changed files for one resource (0008.png edited and 0008.gif added): neither is taken.
                file.Status = TFolderFileStatus::SameResource;
                plan.Files[other->second].Status = TFolderFileStatus::SameResource;
            } else {
                file.Status = TFolderFileStatus::Replace;
                // The index is taken before the push at 416, so it is this file's own place in
                // Files.
                fileOfRow[row] = plan.Files.size();
            }
        }
        plan.Files.push_back(std::move(file));
    }
    return plan;
}

std::string UnmatchedText(const TFolderFile& file) {
    switch (file.Status) {
    case TFolderFileStatus::NoResource: return file.Name + ": no resource has number " + NumberText(file.Number);
    case TFolderFileStatus::Ambiguous: {
        std::string rows;
        for (size_t i = 0; i < file.Rows.size(); ++i) rows += (i ? ", " : "") + std::to_string(file.Rows[i]);
        return file.Name + ": number " + NumberText(file.Number) + " is ambiguous (rows " + rows + ")";
    }
    case TFolderFileStatus::SameResource:
        return file.Name + ": another changed file is for the same resource " + NumberText(file.Number);
    case TFolderFileStatus::NotAResourceFile: return file.Name + ": not a resource file of this folder";
    // Matched files have no message of their own and fall through to their bare name.
    case TFolderFileStatus::Unchanged:
    case TFolderFileStatus::Replace: break;
    }
    return file.Name;
}

std::vector<std::string> TFolderApplyResult::JfifMissingFiles() const {
    std::vector<std::string> names;
    // Applied and Jfif run in step; the loop stops at the shorter of the two.
    for (size_t i = 0; i < Applied.size() && i < Jfif.size(); ++i)
        if (Jfif[i] == TJfifState::Missing || Jfif[i] == TJfifState::NotAddable) names.push_back(Applied[i]->Name);
    return names;
}

TFolderApplyResult ApplyFolderPlan(TState& state, const TFolderPlan& plan, const TProgress& progress,
                                   TReplaceOptions options) {
    TFolderApplyResult result;
    std::vector<const TFolderFile*> planned = plan.Replacements();
    // Replace files each have one row, and no two share a row (those become SameResource), so the
    // sort puts them in row order.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const TFolderFile* a, const TFolderFile* b) { return a->Rows[0] < b->Rows[0]; });
    // An empty plan returns Done without looking for the ANIM chunk.
    if (planned.empty()) return result;
    if (FindChunk(state, "ANIM") < 0) {
        result.Outcome = TOutcome::AnimNotFound;
        return result;
    }

    // Every file is read and checked against the state as the ones before it would leave it; the state
    // changes only once all have passed, in one pass over the table.
    TReplaceBatch batch(state);
    // A refusal returns before Commit, with File still naming the refused file and nothing
    // recorded as applied.
    auto refuse = [&](TOutcome outcome) {
        result.Outcome = outcome;
        result.Applied.clear();
        result.Jfif.clear();
        return result;
    };
    try {
        for (size_t i = 0; i < planned.size(); ++i) {
            const TFolderFile& file = *planned[i];
            const size_t row = file.Rows.at(0);
            result.File = file.Name;
            // The row is checked against the current table, which may have changed since the plan
            // was made.
            if (row >= state.Resources.size()) return refuse(TOutcome::RowOutOfRange);
            const TReplaceResult replaced = batch.Add(row, file.Path, options);
            if (replaced.Outcome != TOutcome::Done) return refuse(replaced.Outcome);
            result.Applied.push_back(&file);
            result.Jfif.push_back(replaced.Jfif);
            // Progress is reported after each file, from (1, n) to (n, n).
            if (progress) progress(i + 1, planned.size());
        }
    } catch (const TFailure& failure) {
        // The failure's text is led by the name of the file being replaced.
        throw TFailure(result.File + ": " + failure.what());
    }
    // Only here does the state change, and only after every file has passed. A cleared File means
    // success.
    batch.Commit();
    result.File.clear();
    return result;
}

} // namespace tessaro
