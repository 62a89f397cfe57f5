#include "core/edit/mod_package.hpp"

#include "core/edit/mod_json.hpp"
#include "core/io/texts.hpp"

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sys/stat.h>

#include "core/format/crc32.hpp"
#include "core/format/model.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"

namespace tessaro {
namespace {

struct TZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct TZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// True for a name that would lead out of a folder or name another place if it were ever used as a path.
bool UnsafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true; // a drive letter
    if (name.find('\\') != std::string::npos) return true;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool ValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x06 ? 2 : (b >> 4) == 0x0E ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        uint32_t code = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = code << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and what lies past Unicode are no UTF-8.
        constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < Least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

// An archive's name as a message shows it: archivers write UTF-8 today, whether or not they flag it; a name
// that is not UTF-8 shows each byte as its own character.
std::string NameText(const std::string& name) { return QuotedJson(ValidUtf8(name) ? name : Latin1ToUtf8(name)); }

// What macOS's Archive Utility and its tar add beside the files it was given: their attributes and resource
// forks, under __MACOSX/ or in "._" files beside them.
bool MacAttributesName(const std::string& name) {
    if (name.starts_with("__MACOSX/")) return true;
    const size_t slash = name.rfind('/');
    return name.compare(slash == std::string::npos ? 0 : slash + 1, 2, "._") == 0;
}

// The end of a message about a file that the archive holds intact but that mod.json does not describe.
constexpr std::string_view ChangedSinceMade =
    ": the package was changed after it was made, and must be made again with mod create";

// Far more entries than a package holds (mod.json and a file for each of the replacements a mod.json of
// MaxModJsonBytes can list, and as many of macOS's beside them); the archive's directory costs memory by the entry.
constexpr uint64_t MaxArchiveEntries = uint64_t{1} << 20;

// The most entries any end record in the archive's tail gives (its Zip64 record's where it defers to one): what
// reading the directory would cost, known before it is read. Every record is counted, so that one hidden in the
// archive's comment cannot stand in for the one that is read.
uint64_t DeclaredEntries(TByteView bytes) {
    auto le = [&](uint64_t at, int width) {
        uint64_t value = 0;
        for (int k = width - 1; k >= 0; --k) value = value << 8 | bytes[at + static_cast<uint64_t>(k)];
        return value;
    };
    constexpr uint64_t EndBytes = 22, Zip64LocatorBytes = 20, Zip64EndBytes = 56;
    uint64_t most = 0;
    const uint64_t lowest = bytes.size() > EndBytes + 0xFFFF ? bytes.size() - EndBytes - 0xFFFF : 0;
    for (uint64_t at = bytes.size() - EndBytes + 1; at-- > lowest;) {
        if (le(at, 4) != 0x06054B50) continue;
        uint64_t count = le(at + 10, 2);
        if (at >= Zip64LocatorBytes && le(at - Zip64LocatorBytes, 4) == 0x07064B50) {
            const uint64_t record = le(at - Zip64LocatorBytes + 8, 8);
            if (record <= bytes.size() - Zip64EndBytes && le(record, 4) == 0x06064B50)
                count = std::max(count, le(record + 32, 8));
        }
        most = std::max(most, count);
    }
    return most;
}

// The compression methods that archivers offer beside Deflate, by their number in the archive's records.
std::string MethodName(zip_int32_t method) {
    switch (method) {
    case 9: return "Deflate64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return "method " + std::to_string(method);
    }
}

// One entry of the archive, unpacked a piece at a time and refused once it unpacks to more than `limit` bytes:
// counted as the bytes come, whatever its records say. `total` counts every byte unpacked from the archive
// against MaxModTotalBytes. `tooLarge` says why more than the limit is refused.
class TUnpacked {
public:
    TUnpacked(zip_t* archive, zip_uint64_t index, const std::string& name, uint64_t limit, std::string tooLarge,
              uint64_t& total)
        : Name_(name), TooLarge_(std::move(tooLarge)), Limit_(limit), Total_(total) {
        zip_stat_init(&Stat_);
        if (zip_stat_index(archive, index, 0, &Stat_) == 0 && (Stat_.valid & ZIP_STAT_SIZE) && Stat_.size > limit)
            RefuseModPackage(TooLarge_);
        if ((Stat_.valid & ZIP_STAT_ENCRYPTION_METHOD) && Stat_.encryption_method != ZIP_EM_NONE)
            RefuseModPackage(NameText(name) + " is encrypted");
        if ((Stat_.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(Stat_.comp_method, 0))
            RefuseModPackage(NameText(name) + " is compressed with " + MethodName(Stat_.comp_method) +
                             ", which this program cannot unpack: pack it again with Deflate or with none");
        File_.reset(zip_fopen_index(archive, index, 0));
        if (!File_) RefuseModPackage(NameText(name) + " cannot be unpacked: " + zip_strerror(archive));
    }
    // The size the archive's records give, when they give one.
    uint64_t RecordedSize() const { return (Stat_.valid & ZIP_STAT_SIZE) ? Stat_.size : 0; }
    size_t Read(std::span<char> into) {
        const zip_int64_t got = zip_fread(File_.get(), into.data(), into.size());
        if (got < 0) {
            const std::string why = zip_file_strerror(File_.get());
            RefuseModPackage(NameText(Name_) + " is damaged: " + why);
        }
        const auto n = static_cast<uint64_t>(got);
        Done_ += n;
        if (Done_ > Limit_) RefuseModPackage(TooLarge_);
        Total_ += n;
        if (Total_ > MaxModTotalBytes)
            RefuseModPackage("it unpacks to more than " + std::to_string(MaxModTotalBytes) + " bytes in all");
        return static_cast<size_t>(n);
    }

private:
    std::string Name_, TooLarge_;
    uint64_t Limit_;
    uint64_t& Total_;
    uint64_t Done_ = 0;
    zip_stat_t Stat_;
    std::unique_ptr<zip_file_t, TZipFileCloser> File_;
};

// A replacing file whole. One byte past the size mod.json gives is already too many.
TBytes UnpackFile(zip_t* archive, zip_uint64_t index, const std::string& name, const TModEntry& e, uint64_t& total) {
    TUnpacked entry(archive, index, name, e.Size,
                    NameText(name) + " holds more than the " + std::to_string(e.Size) + " bytes mod.json says" +
                        std::string(ChangedSinceMade),
                    total);
    TBytes bytes;
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(e.Size, entry.RecordedSize())));
    char piece[65536];
    while (const size_t n = entry.Read(piece)) bytes.insert(bytes.end(), piece, piece + n);
    return bytes;
}

} // namespace

std::string ModFileName(uint32_t number, uint32_t occurrence, std::string_view ext) {
    std::string name = PadNumber(number + 1, 4);
    if (occurrence > 0) name += "_" + std::to_string(occurrence);
    return name + "." + std::string(ext);
}

TBytes ModArchiveBytes(const TModPackage& package) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw TFailure(std::string("Cannot make the mod package: ") + zip_error_strerror(&error));
    zip_t* raw = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!raw) {
        zip_source_free(buffer);
        throw TFailure(std::string("Cannot make the mod package: ") + zip_error_strerror(&error));
    }
    // The buffer outlives the archive: the written bytes are read from it after the close.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> kept(buffer, zip_source_free);
    std::unique_ptr<zip_t, TZipCloser> archive(raw);
    auto fail = [&]() -> void { throw TFailure(std::string("Cannot make the mod package: ") + zip_strerror(archive.get())); };
    // A fixed time: the same mod gives the same bytes.
    constexpr time_t Stamp = 946684800; // 2000-01-01
    auto add = [&](const std::string& name, TByteView bytes, bool compress) {
        zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
        if (!source) fail();
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail();
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Pictures are compressed already; deflating them again costs time and saves nothing.
        if (zip_set_file_compression(archive.get(), at, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) fail();
        if (zip_file_set_mtime(archive.get(), at, Stamp, 0) != 0) fail();
    };
    const std::string json = ModJsonText(package);
    add(std::string(ModJsonName), TByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()), true);
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        if (e.Change != TModChange::Replace) continue;
        const bool picture = e.Ext == "gif" || e.Ext == "png" || e.Ext == "jpg";
        add(e.File, package.Files.at(i), !picture);
    }
    if (zip_close(archive.get()) != 0) fail();
    (void)archive.release(); // closed: zip_close freed it

    if (zip_source_open(buffer) != 0 || zip_source_seek(buffer, 0, SEEK_END) != 0)
        throw TFailure("Cannot make the mod package: its bytes cannot be read back");
    const zip_int64_t size = zip_source_tell(buffer);
    if (size < 0 || zip_source_seek(buffer, 0, SEEK_SET) != 0) {
        zip_source_close(buffer);
        throw TFailure("Cannot make the mod package: its bytes cannot be read back");
    }
    TBytes bytes(static_cast<size_t>(size));
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (read != size) throw TFailure("Cannot make the mod package: its bytes cannot be read back");
    return bytes;
}

void WriteModPackage(const std::string& path, const TModPackage& package) {
    WriteFileAtomic(path, ModArchiveBytes(package));
}

TModPackage ReadModArchive(TByteView bytes) {
    // The end record alone takes 22 bytes: anything shorter (an empty file) is no archive, not an empty one.
    if (bytes.size() < 22) RefuseModPackage("it is not a ZIP archive");
    if (DeclaredEntries(bytes) > MaxArchiveEntries)
        RefuseModPackage("it holds more than " + std::to_string(MaxArchiveEntries) + " entries, more than any package");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) RefuseModPackage(std::string("it cannot be read: ") + zip_error_strerror(&error));
    // No consistency check of the local headers: it takes those that streaming writers leave without sizes
    // (libarchive, Python to a pipe) for damage. Each file is checked against the archive's CRC-32 as it is
    // unpacked, and against mod.json's size and CRC-32 after.
    zip_t* raw = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!raw) {
        zip_source_free(source);
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        RefuseModPackage("it is not a ZIP archive, or a damaged one (" + why + ")");
    }
    std::unique_ptr<zip_t, TZipCloser> archive(raw);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) RefuseModPackage("it is not a ZIP archive");
    if (static_cast<uint64_t>(count) > MaxArchiveEntries)
        RefuseModPackage("it holds more than " + std::to_string(MaxArchiveEntries) + " entries, more than any package");

    // Every name first: nothing is unpacked from an archive that holds a name it should not.
    std::vector<std::pair<std::string, zip_uint64_t>> names; // the mod's files and mod.json, by their index
    std::set<std::string> seen;
    size_t passedOver = 0;
    std::string firstPassedOver;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (!name) RefuseModPackage("entry " + std::to_string(i) + " has no readable name");
        std::string text = name;
        if (UnsafeName(text)) RefuseModPackage("it holds an unsafe name " + NameText(text) + " (a path out of place)");
        if (MacAttributesName(text)) {
            if (passedOver++ == 0) firstPassedOver = text;
            continue;
        }
        if (text.back() == '/') RefuseModPackage("it holds a folder " + NameText(text));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            const mode_t mode = static_cast<mode_t>(attributes >> 16) & S_IFMT;
            if (mode == S_IFLNK) RefuseModPackage("it holds a link " + NameText(text));
            if (mode != 0 && mode != S_IFREG)
                RefuseModPackage("it holds " + NameText(text) + ", which is no plain file");
        }
        if (!seen.insert(text).second) RefuseModPackage("it holds " + NameText(text) + " twice");
        names.emplace_back(std::move(text), i);
    }
    const auto json = std::find_if(names.begin(), names.end(), [](const auto& n) { return n.first == ModJsonName; });
    if (json == names.end()) RefuseModPackage("it has no mod.json");
    uint64_t total = 0;
    TModPackage package;
    {
        TUnpacked jsonFile(archive.get(), json->second, json->first, MaxModJsonBytes,
                           "\"mod.json\" unpacks to more than " + std::to_string(MaxModJsonBytes) + " bytes", total);
        package = ReadModJson([&](std::span<char> into) { return jsonFile.Read(into); });
    }
    if (passedOver > 0)
        package.Notes.push_back("passed over " + std::to_string(passedOver) +
                                (passedOver == 1 ? " entry" : " entries") + " of macOS's file attributes (" +
                                NameText(firstPassedOver) + (passedOver > 1 ? " and others" : "") +
                                "), which are not the mod's");

    std::map<std::string, size_t> entryOfFile;
    uint64_t declared = 0;
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        if (e.Change != TModChange::Replace) continue;
        entryOfFile.emplace(e.File, i);
        declared += e.Size;
    }
    if (declared + total > MaxModTotalBytes)
        RefuseModPackage("its files add up to more than " + std::to_string(MaxModTotalBytes) + " bytes");
    for (const auto& [name, index] : names)
        if (name != ModJsonName && !entryOfFile.contains(name))
            RefuseModPackage("it holds " + NameText(name) + ", which mod.json does not list");
    for (const auto& [file, entry] : entryOfFile)
        if (!seen.contains(file)) RefuseModPackage("it lacks " + NameText(file) + ", which mod.json lists");
    for (const auto& [name, index] : names) {
        if (name == ModJsonName) continue;
        const size_t entry = entryOfFile.at(name);
        const TModEntry& e = package.Entries[entry];
        TBytes file = UnpackFile(archive.get(), index, name, e, total);
        // The archive holds the file intact (its own CRC-32 held): what differs was changed after mod create.
        if (file.size() != e.Size)
            RefuseModPackage(NameText(name) + " holds " + std::to_string(file.size()) + " bytes, not the " +
                             std::to_string(e.Size) + " mod.json says" + std::string(ChangedSinceMade));
        if (CRC32(file) != e.CRC)
            RefuseModPackage(NameText(name) + " does not match its CRC-32 in mod.json" + std::string(ChangedSinceMade));
        package.Files[entry] = std::move(file);
    }
    return package;
}

TModPackage ReadModPackage(const std::string& path) {
    // The archive's records take room of their own beside what they unpack to.
    constexpr uint64_t MaxArchiveBytes = MaxModTotalBytes + (uint64_t{64} << 20);
    if (FileSizeOf(path) > MaxArchiveBytes)
        RefuseModPackage("\"" + path + "\" is larger than any mod package may be");
    return ReadModArchive(ReadWholeFile(path));
}

} // namespace tessaro
