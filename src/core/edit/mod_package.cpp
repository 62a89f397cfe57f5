#include "core/edit/mod_package.hpp"

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>
#include <sys/stat.h>

#include "core/format/crc32.hpp"
#include "core/format/model.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"

namespace tessaro {
namespace {

using TJson = nlohmann::json;

constexpr std::string_view ModFormat = "tessaro-mod";
// Texts a person writes: a title, a name, a few paragraphs.
constexpr size_t MaxTitleChars = 200;
constexpr size_t MaxAuthorChars = 200;
constexpr size_t MaxDescriptionChars = 10000;
// Far more entries than a resource table holds (its count is a 16-bit field in practice, 24 bits by number).
constexpr size_t MaxEntries = 1u << 24;
// mod.json is two levels deep; anything much deeper is no mod.json, and is refused before it is parsed.
constexpr int MaxJsonDepth = 8;

[[noreturn]] void Refuse(const std::string& why) { throw TFormatError("Refused mod package: " + why); }

// Bytes taken one per character, as the code points of the same number, in UTF-8.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The reverse, for texts written by Latin1ToUtf8; any other character stays as its UTF-8 bytes.
std::string Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>((b & 0x03) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::string Quoted(std::string_view utf8) {
    return TJson(std::string(utf8)).dump(-1, ' ', false, TJson::error_handler_t::replace);
}

bool ParseHex8(const std::string& text, uint32_t& value) {
    if (text.size() != 8) return false;
    value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// The deepest nesting of objects and lists in a JSON text (strings skipped), so that a hostile text cannot
// make the parser or the tree it builds go deep.
int JsonDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            if (deepest > MaxJsonDepth) return deepest;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// Reads one object's members as the schema describes them: the keys it must have and those it may have.
class TObjectReader {
public:
    TObjectReader(const TJson& object, std::string where) : Object_(object), Where_(std::move(where)) {
        if (!object.is_object()) Refuse(Where_ + " is not an object");
    }
    void Keys(std::initializer_list<std::string_view> required, std::initializer_list<std::string_view> optional) {
        for (const std::string_view key : required)
            if (!Object_.contains(std::string(key))) Refuse(Where_ + " has no \"" + std::string(key) + "\"");
        for (const auto& item : Object_.items()) {
            const bool known = std::find(required.begin(), required.end(), item.key()) != required.end() ||
                               std::find(optional.begin(), optional.end(), item.key()) != optional.end();
            if (!known) Refuse(Where_ + " has an unknown key \"" + Utf8Safe(item.key()) + "\"");
        }
    }
    bool Has(const char* key) const { return Object_.contains(key); }
    uint64_t Number(const char* key, uint64_t maximum) const {
        const TJson& value = Object_.at(key);
        // JSON counts 4.0 as the whole number 4, as the schema does.
        const bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0) ||
                           (value.is_number_float() && value.get<double>() >= 0 && value.get<double>() < 1.8e19 &&
                            value.get<double>() == static_cast<double>(static_cast<uint64_t>(value.get<double>())));
        if (!whole) Refuse(Where_ + "'s \"" + key + "\" is not a whole number from 0 on");
        const uint64_t number = value.is_number_float() ? static_cast<uint64_t>(value.get<double>()) : value.get<uint64_t>();
        if (number > maximum) Refuse(Where_ + "'s \"" + key + "\" is above " + std::to_string(maximum));
        return number;
    }
    std::string Text(const char* key, size_t maxChars = SIZE_MAX) const {
        const TJson& value = Object_.at(key);
        if (!value.is_string()) Refuse(Where_ + "'s \"" + key + "\" is not a text");
        const std::string& text = value.get_ref<const std::string&>();
        const size_t chars = static_cast<size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
        if (chars > maxChars) Refuse(Where_ + "'s \"" + key + "\" is longer than " + std::to_string(maxChars) + " characters");
        return text;
    }
    uint32_t Crc(const char* key) const {
        uint32_t value = 0;
        if (!ParseHex8(Text(key), value)) Refuse(Where_ + "'s \"" + key + "\" is not 8 upper-case hex digits");
        return value;
    }
    const TJson& operator[](const char* key) const { return Object_.at(key); }

private:
    static std::string Utf8Safe(const std::string& text) { return TJson(text).dump(-1, ' ', false, TJson::error_handler_t::replace); }
    const TJson& Object_;
    std::string Where_;
};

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

std::string NameText(const std::string& name) { return Quoted(Latin1ToUtf8(name)); }

// Unpacks entry `index` of the archive, refusing it once it unpacks to more than `limit` bytes: counted as the
// bytes come, whatever its header says. `total` counts every byte unpacked so far against MaxModTotalBytes.
TBytes Unpack(zip_t* archive, zip_uint64_t index, const std::string& name, uint64_t limit, uint64_t& total) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > limit)
        Refuse(NameText(name) + " unpacks to " + std::to_string(stat.size) + " bytes, more than " +
               std::to_string(limit));
    std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) Refuse(NameText(name) + " cannot be unpacked: " + zip_strerror(archive));
    TBytes bytes;
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(limit, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0)));
    uint8_t piece[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), piece, sizeof piece);
        if (got < 0) {
            const std::string why = zip_file_strerror(file.get());
            Refuse(NameText(name) + " is damaged: " + why);
        }
        if (got == 0) break;
        const auto n = static_cast<uint64_t>(got);
        if (bytes.size() + n > limit)
            Refuse(NameText(name) + " unpacks to more than " + std::to_string(limit) + " bytes");
        total += n;
        if (total > MaxModTotalBytes)
            Refuse("it unpacks to more than " + std::to_string(MaxModTotalBytes) + " bytes in all");
        bytes.insert(bytes.end(), piece, piece + n);
    }
    return bytes;
}

} // namespace

std::string ModFileName(uint32_t number, uint32_t occurrence, std::string_view ext) {
    std::string name = PadNumber(number + 1, 4);
    if (occurrence > 0) name += "_" + std::to_string(occurrence);
    return name + "." + std::string(ext);
}

std::string ModJsonText(const TModPackage& package) {
    std::string out = "{\n  \"format\": \"tessaro-mod\",\n  \"version\": 1,\n";
    if (!package.Title.empty()) out += "  \"title\": " + Quoted(package.Title) + ",\n";
    if (!package.Author.empty()) out += "  \"author\": " + Quoted(package.Author) + ",\n";
    if (!package.Description.empty()) out += "  \"description\": " + Quoted(package.Description) + ",\n";
    const TModBase& b = package.Base;
    out += "  \"base\": {\"file\": " + Quoted(Latin1ToUtf8(b.File)) + ", \"crc32\": \"" + HexText(b.CRC, 8) +
           "\", \"name\": " + Quoted(Latin1ToUtf8(b.Name)) + ", \"region\": " + Quoted(Latin1ToUtf8(b.Region)) +
           ", \"resources\": " + std::to_string(b.ResourceCount) + "},\n  \"entries\": [";
    out.reserve(out.size() + package.Entries.size() * 170);
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"number\": " + std::to_string(e.Number) + ", \"occurrence\": " + std::to_string(e.Occurrence) +
               ", \"ident\": " + std::to_string(e.Ident);
        if (e.Change == TModChange::Replace) {
            out += ", \"change\": \"replace\", \"file\": " + Quoted(e.File) + ", \"ext\": " + Quoted(e.Ext) +
                   ", \"size\": " + std::to_string(e.Size) + ", \"crc32\": \"" + HexText(e.CRC, 8) +
                   "\", \"base_crc32\": \"" + HexText(e.BaseCRC, 8) + "\"}";
        } else {
            out += ", \"change\": \"flag\", \"base_flag\": " + std::to_string(e.BaseFlag) +
                   ", \"flag\": " + std::to_string(e.Flag) + "}";
        }
    }
    out += package.Entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

TModPackage ParseModJson(std::string_view text) {
    if (JsonDepth(text) > MaxJsonDepth) Refuse("mod.json is nested deeper than a mod.json is");
    const TJson json = TJson::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) Refuse("mod.json is not JSON");
    TObjectReader top(json, "mod.json");
    top.Keys({"format", "version", "base", "entries"}, {"title", "author", "description"});
    if (top.Text("format") != ModFormat) Refuse("mod.json's format is not \"tessaro-mod\"");
    if (top.Number("version", UINT32_MAX) != 1) Refuse("mod.json's version is not 1");
    TModPackage package;
    if (top.Has("title")) package.Title = top.Text("title", MaxTitleChars);
    if (top.Has("author")) package.Author = top.Text("author", MaxAuthorChars);
    if (top.Has("description")) package.Description = top.Text("description", MaxDescriptionChars);

    TObjectReader base(top["base"], "mod.json's base");
    base.Keys({"file", "crc32", "name", "region", "resources"}, {});
    package.Base = {.File = Utf8ToLatin1(base.Text("file", 4096)),
                    .CRC = base.Crc("crc32"),
                    .Name = Utf8ToLatin1(base.Text("name", 4096)),
                    .Region = Utf8ToLatin1(base.Text("region", 4096)),
                    .ResourceCount = base.Number("resources", UINT32_MAX)};

    const TJson& entries = top["entries"];
    if (!entries.is_array()) Refuse("mod.json's entries are not a list");
    if (entries.size() > MaxEntries) Refuse("mod.json has more entries than any resource table");
    package.Entries.reserve(entries.size());
    std::set<std::tuple<uint32_t, uint32_t, int>> seen; // (number, occurrence, change)
    for (size_t i = 0; i < entries.size(); ++i) {
        TObjectReader entry(entries[i], "entry " + std::to_string(i));
        TModEntry e;
        const std::string change = entry.Has("change") ? entry.Text("change") : std::string();
        if (change == "replace") {
            entry.Keys({"number", "occurrence", "ident", "change", "file", "ext", "size", "crc32", "base_crc32"}, {});
            e.Change = TModChange::Replace;
        } else if (change == "flag") {
            entry.Keys({"number", "occurrence", "ident", "change", "base_flag", "flag"}, {});
            e.Change = TModChange::Flag;
        } else {
            Refuse("entry " + std::to_string(i) + "'s \"change\" is neither \"replace\" nor \"flag\"");
        }
        e.Number = static_cast<uint32_t>(entry.Number("number", 0xFFFFFF));
        e.Occurrence = static_cast<uint32_t>(entry.Number("occurrence", 0xFFFF));
        e.Ident = static_cast<uint32_t>(entry.Number("ident", UINT32_MAX));
        if ((e.Ident & 0xFFFFFF) != e.Number)
            Refuse("entry " + std::to_string(i) + "'s ident does not hold its number in its low 24 bits");
        if (e.Change == TModChange::Replace) {
            e.Ext = entry.Text("ext", 3);
            if (std::find(ResourceExtensions.begin(), ResourceExtensions.end(), e.Ext) == ResourceExtensions.end())
                Refuse("entry " + std::to_string(i) + "'s \"ext\" is no resource kind's extension");
            e.File = entry.Text("file", 40);
            if (e.File != ModFileName(e.Number, e.Occurrence, e.Ext))
                Refuse("entry " + std::to_string(i) + "'s file " + Quoted(e.File) + " is not named " +
                       Quoted(ModFileName(e.Number, e.Occurrence, e.Ext)));
            e.Size = static_cast<uint32_t>(entry.Number("size", MaxModFileBytes));
            e.CRC = entry.Crc("crc32");
            e.BaseCRC = entry.Crc("base_crc32");
        } else {
            e.BaseFlag = static_cast<uint32_t>(entry.Number("base_flag", UINT32_MAX));
            e.Flag = static_cast<uint32_t>(entry.Number("flag", UINT32_MAX));
        }
        if (!seen.emplace(e.Number, e.Occurrence, static_cast<int>(e.Change)).second)
            Refuse("entry " + std::to_string(i) + " repeats the " + (e.Change == TModChange::Replace ? "replacement" : "flag") +
                   " of resource " + HexText(e.Number, 4) + " #" + std::to_string(e.Occurrence));
        package.Entries.push_back(std::move(e));
    }
    package.Files.resize(package.Entries.size());
    return package;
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
    if (bytes.size() < 22) Refuse("it is not a ZIP archive");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) Refuse(std::string("it cannot be read: ") + zip_error_strerror(&error));
    zip_t* raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!raw) {
        zip_source_free(source);
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        Refuse("it is not a ZIP archive, or a damaged one (" + why + ")");
    }
    std::unique_ptr<zip_t, TZipCloser> archive(raw);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) Refuse("it is not a ZIP archive");

    // Every name first: nothing is unpacked from an archive that holds a name it should not.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (!name) Refuse("entry " + std::to_string(i) + " has no readable name");
        const std::string text = name;
        if (UnsafeName(text)) Refuse("it holds an unsafe name " + NameText(text) + " (a path out of place)");
        if (text.back() == '/') Refuse("it holds a folder " + NameText(text));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            const mode_t mode = static_cast<mode_t>(attributes >> 16) & S_IFMT;
            if (mode == S_IFLNK) Refuse("it holds a link " + NameText(text));
            if (mode != 0 && mode != S_IFREG) Refuse("it holds " + NameText(text) + ", which is no plain file");
        }
        if (!seen.insert(text).second) Refuse("it holds " + NameText(text) + " twice");
        names.push_back(text);
    }
    const auto json = std::find(names.begin(), names.end(), ModJsonName);
    if (json == names.end()) Refuse("it has no mod.json");
    uint64_t total = 0;
    const TBytes jsonBytes = Unpack(archive.get(), static_cast<zip_uint64_t>(json - names.begin()),
                                    std::string(ModJsonName), MaxModJsonBytes, total);
    TModPackage package =
        ParseModJson(std::string_view(reinterpret_cast<const char*>(jsonBytes.data()), jsonBytes.size()));

    std::map<std::string, size_t> entryOfFile;
    uint64_t declared = 0;
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        if (e.Change != TModChange::Replace) continue;
        entryOfFile.emplace(e.File, i);
        declared += e.Size;
    }
    if (declared + jsonBytes.size() > MaxModTotalBytes)
        Refuse("its files add up to more than " + std::to_string(MaxModTotalBytes) + " bytes");
    for (const std::string& name : names)
        if (name != ModJsonName && !entryOfFile.contains(name))
            Refuse("it holds " + NameText(name) + ", which mod.json does not list");
    for (const auto& [file, entry] : entryOfFile)
        if (!seen.contains(file)) Refuse("it lacks " + NameText(file) + ", which mod.json lists");
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == ModJsonName) continue;
        const size_t entry = entryOfFile.at(names[i]);
        const TModEntry& e = package.Entries[entry];
        // One byte past what mod.json says is already too many.
        TBytes file = Unpack(archive.get(), i, names[i], e.Size, total);
        if (file.size() != e.Size)
            Refuse(NameText(names[i]) + " holds " + std::to_string(file.size()) + " bytes, not the " +
                   std::to_string(e.Size) + " mod.json says");
        if (CRC32(file) != e.CRC) Refuse(NameText(names[i]) + " does not match its CRC-32 in mod.json");
        package.Files[entry] = std::move(file);
    }
    return package;
}

TModPackage ReadModPackage(const std::string& path) {
    // The archive's records take room of their own beside what they unpack to.
    constexpr uint64_t MaxArchiveBytes = MaxModTotalBytes + (uint64_t{64} << 20);
    if (FileSizeOf(path) > MaxArchiveBytes)
        throw TFormatError("Refused mod package: \"" + path + "\" is larger than any mod package may be");
    return ReadModArchive(ReadWholeFile(path));
}

} // namespace tessaro
