/*
 * Reads mod.json as a stream of parser events, checking it as it comes into a TModPackage, and
 * writes a package back as mod.json text. ReadModJson wraps the caller's pull function in
 * TPulledText, a stream buffer that refuses text over MaxModJsonBytes and any stretch between
 * values over MaxJsonStretch. nlohmann's SAX parser drives TModJsonSax, which tracks the nesting
 * level and hands each key and value to a TObject that checks names, repeats, types and limits
 * against a rule table. After the parse, ReadModJson sorts one key per entry to refuse repeats,
 * and every refusal is thrown as TFormatError through RefuseModPackage.
 */
#include "core/edit/mod_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <vector>

#include "core/format/model.hpp"
#include "core/io/errors.hpp"
#include "core/io/texts.hpp"

namespace tessaro {
namespace {

using TJson = nlohmann::json;

// The only format text that Scalar accepts at the top level; any other refuses the package as soon
// as it is read.
constexpr std::string_view ModFormat = "tessaro-mod";
// Texts a person writes: a title, a name, a few paragraphs.
constexpr uint64_t MaxTitleChars = 200;
// Author's limit in characters, counted by CharCount and not in bytes.
constexpr uint64_t MaxAuthorChars = 200;
// The description's limit; MaxJsonStretch is sized well above it, even with every character
// escaped.
constexpr uint64_t MaxDescriptionChars = 10000;
// The limit for each text of the base object.
constexpr uint64_t MaxBaseTextChars = 4096;
// Far more entries than a resource table holds (its count is a 16-bit field in practice, 24 bits by number).
constexpr size_t MaxEntries = size_t{1} << 24;
// The longest stretch of text the parser may take in between two values: one value with the spaces around it.
// Far more than the longest value mod.json holds (a description of 10,000 characters, each escaped); it bounds
// what the parser keeps of one value.
constexpr uint64_t MaxJsonStretch = uint64_t{1} << 20;
// How many bytes TPulledText asks of pull at a time; the buffer lives inside TPulledText itself.
constexpr size_t PieceBytes = 65536;
// How much of an unknown key a message quotes.
constexpr size_t MaxQuotedKeyBytes = 60;

// Counts every byte that is not a UTF-8 continuation byte, so each character counts once whatever
// its length. For example, a two-byte "é" counts 1. Bytes that are not valid UTF-8 are counted by
// the same rule.
uint64_t CharCount(const std::string& utf8) {
    return static_cast<uint64_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

// The text as the parser's stream: pulled a piece at a time as the parser asks, and counted as it comes.
class TPulledText : public std::streambuf {
public:
    // Keeps pull by reference, so the function must outlive this buffer.
    explicit TPulledText(const TModJsonPull& pull) : Pull_(pull) {}
    // Bytes given to the parser so far: those of earlier pieces plus how far it has read into the
    // current one.
    uint64_t Position() const { return Before_ + static_cast<uint64_t>(gptr() - eback()); }
    // A value has been taken: the stretch to the next one starts here.
    void Mark() { Mark_ = Position(); }

protected:
    // Runs only once the parser has used up the current piece. It adds that piece to Before_ and
    // checks the stretch since the last Mark before it pulls. So with Mark_ at 100, the pull after
    // more than 1 MiB plus 100 consumed bytes is refused.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        Before_ += static_cast<uint64_t>(egptr() - eback());
        // Emptied before the pull, so that Position, with Before_ now counting the old piece, does
        // not count it twice, and end of text leaves nothing to read again.
        setg(Piece_.data(), Piece_.data(), Piece_.data());
        if (Before_ - Mark_ > MaxJsonStretch)
            RefuseModPackage("mod.json holds a value longer than any value of a mod.json (at byte " +
                             std::to_string(Mark_) + ")");
        const size_t got = Pull_(std::span<char>(Piece_));
        // A pull of 0 bytes ends the text.
        if (got == 0) return traits_type::eof();
        // The total is checked with the new piece included, so the parser never sees a byte beyond
        // the limit.
        if (Before_ + got > MaxModJsonBytes)
            RefuseModPackage("\"mod.json\" unpacks to more than " + std::to_string(MaxModJsonBytes) + " bytes");
        setg(Piece_.data(), Piece_.data(), Piece_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    const TModJsonPull& Pull_;
    std::array<char, PieceBytes> Piece_{};
    // Before_ is the bytes of all earlier pieces; Mark_ is the Position at the last value, where
    // the current stretch starts.
    uint64_t Before_ = 0, Mark_ = 0;
};

// What a key's value must be. A Crc is a text of 8 upper-case hex digits, stored as a number.
enum class TKind { Text, Crc, Whole, Object, List };
struct TKeyRule {
    std::string_view Name;
    TKind Kind;
    uint64_t Maximum = 0; // a whole number's largest value, a text's most characters
};

// A key's index in its table is its bit in TObject::Seen and its slot in Texts and Numbers. So
// each enum after a table must list the keys in the table's order.
constexpr TKeyRule TopKeys[] = {{"format", TKind::Text, 100},
                                {"version", TKind::Whole, UINT32_MAX},
                                {"title", TKind::Text, MaxTitleChars},
                                {"author", TKind::Text, MaxAuthorChars},
                                {"description", TKind::Text, MaxDescriptionChars},
                                {"base", TKind::Object},
                                {"entries", TKind::List}};
// Indexes into TopKeys, in the same order.
enum TTopKey { Format, Version, Title, Author, Description, Base, Entries };

constexpr TKeyRule BaseKeys[] = {{"file", TKind::Text, MaxBaseTextChars},
                                 {"crc32", TKind::Crc},
                                 {"name", TKind::Text, MaxBaseTextChars},
                                 {"region", TKind::Text, MaxBaseTextChars},
                                 {"resources", TKind::Whole, UINT32_MAX}};
// Indexes into BaseKeys, in the same order.
enum TBaseKey { BaseFile, BaseCrc, BaseName, BaseRegion, BaseResources };

// The largest table (11 keys), which sizes TObject's arrays for all three. The 24-bit number and
// 16-bit occurrence limits let EndEntry pack both into one sort key.
constexpr TKeyRule EntryKeys[] = {{"number", TKind::Whole, 0xFFFFFF},
                                  {"occurrence", TKind::Whole, 0xFFFF},
                                  {"ident", TKind::Whole, UINT32_MAX},
                                  {"change", TKind::Text, 100},
                                  {"file", TKind::Text, 40},
                                  {"ext", TKind::Text, 3},
                                  {"size", TKind::Whole, MaxModFileBytes},
                                  {"crc32", TKind::Crc},
                                  {"base_crc32", TKind::Crc},
                                  {"base_flag", TKind::Whole, UINT32_MAX},
                                  {"flag", TKind::Whole, UINT32_MAX}};
// Indexes into EntryKeys, in the same order.
enum TEntryKey { Number, Occurrence, Ident, Change, File, Ext, Size, Crc, BaseCrcOfEntry, BaseFlag, Flag };
// The key's bit in a 32-bit mask; no table has more than 11 keys.
constexpr uint32_t KeyBit(int key) {
    return uint32_t{1} << key;
}
// EndEntry both requires and allows exactly ReplaceKeys or FlagKeys, so a replace entry that
// carries "flag" is refused.
constexpr uint32_t EntryCommonKeys = KeyBit(Number) | KeyBit(Occurrence) | KeyBit(Ident) | KeyBit(Change);
constexpr uint32_t ReplaceKeys =
    EntryCommonKeys | KeyBit(File) | KeyBit(Ext) | KeyBit(Size) | KeyBit(Crc) | KeyBit(BaseCrcOfEntry);
constexpr uint32_t FlagKeys = EntryCommonKeys | KeyBit(BaseFlag) | KeyBit(Flag);

// One object of mod.json as its members come: which keys it had and their values, each checked as it comes.
struct TObject {
    // The rule table for this object; Current indexes into it once a key has come.
    std::span<const TKeyRule> Keys;
    std::string Where;
    // One bit per key index seen so far, used for the repeat, required and allowed checks.
    uint32_t Seen = 0;
    // The key whose value comes next; -1 before the first key.
    int Current = -1;
    // Start does not clear these. EndBase and EndEntry read only keys they require, so they never
    // read a value left from an earlier object.
    std::array<std::string, std::size(EntryKeys)> Texts;
    std::array<uint64_t, std::size(EntryKeys)> Numbers{};

    // Called at each opening brace, so that the repeat check starts afresh for every entry.
    void Start(std::span<const TKeyRule> keys, std::string where) {
        Keys = keys;
        Where = std::move(where);
        Seen = 0;
        Current = -1;
    }
    // Names the object and its current key, so it is called only after Key has set Current.
    [[noreturn]] void Wrong(const std::string& what) const {
        RefuseModPackage(Where + "'s \"" + std::string(Keys[static_cast<size_t>(Current)].Name) + "\" " + what);
    }
    // An unknown key is quoted cut to 60 bytes and refused. A repeated key is refused too, for
    // example "number" twice in one entry.
    void Key(const std::string& key) {
        const auto rule = std::find_if(Keys.begin(), Keys.end(), [&](const TKeyRule& s) { return s.Name == key; });
        if (rule == Keys.end()) {
            std::string shown = key.size() > MaxQuotedKeyBytes ? key.substr(0, MaxQuotedKeyBytes) + "..." : key;
            RefuseModPackage(Where + " has an unknown key " + QuotedJson(shown));
        }
        Current = static_cast<int>(rule - Keys.begin());
        if (Seen & KeyBit(Current)) RefuseModPackage(Where + " has \"" + key + "\" twice");
        Seen |= KeyBit(Current);
    }
    TKind Expected() const { return Keys[static_cast<size_t>(Current)].Kind; }
    // A value that is neither an object nor a list: a text, or a whole number, or (neither) nullptr and nullopt.
    void Scalar(std::string* text, std::optional<uint64_t> whole) {
        const TKeyRule& rule = Keys[static_cast<size_t>(Current)];
        // Every failed check throws, so a case of the wrong kind never stores a value or returns.
        switch (rule.Kind) {
        case TKind::Object:
            RefuseModPackage(Where + "'s " + std::string(rule.Name) + " is not an object");
        case TKind::List:
            RefuseModPackage(Where + "'s " + std::string(rule.Name) + " are not a list");
        case TKind::Whole:
            // Negative integers, fractions, null and booleans all arrive as nullopt and fail here.
            if (!whole) Wrong("is not a whole number from 0 on");
            if (*whole > rule.Maximum) Wrong("is above " + std::to_string(rule.Maximum));
            Numbers[static_cast<size_t>(Current)] = *whole;
            return;
        case TKind::Text:
            if (!text) Wrong("is not a text");
            // The limit counts characters, so the same text can hold more bytes than Maximum.
            if (CharCount(*text) > rule.Maximum)
                Wrong("is longer than " + std::to_string(rule.Maximum) + " characters");
            Texts[static_cast<size_t>(Current)] = std::move(*text);
            return;
        case TKind::Crc: {
            if (!text) Wrong("is not a text");
            uint32_t value = 0;
            if (!ParseUpperHex8(*text, value)) Wrong("is not 8 upper-case hex digits");
            Numbers[static_cast<size_t>(Current)] = value;
            return;
        }
        }
    }
    // Refuses the first key, in table order, that keys asks for and Seen lacks.
    void Require(uint32_t keys) const {
        for (size_t k = 0; k < Keys.size(); ++k)
            if ((keys & KeyBit(static_cast<int>(k))) && !(Seen & KeyBit(static_cast<int>(k))))
                RefuseModPackage(Where + " has no \"" + std::string(Keys[k].Name) + "\"");
    }
    // Refuses any seen key outside keys, naming it unknown even though the table holds it.
    void Allow(uint32_t keys) const {
        for (size_t k = 0; k < Keys.size(); ++k)
            if ((Seen & KeyBit(static_cast<int>(k))) && !(keys & KeyBit(static_cast<int>(k))))
                RefuseModPackage(Where + " has an unknown key \"" + std::string(Keys[k].Name) + "\"");
    }
    // Keeps the low 32 bits of a stored number, which the rules limit for every key read this way
    // except possibly size.
    uint32_t Number32(int key) const { return static_cast<uint32_t>(Numbers[static_cast<size_t>(key)]); }
};

// The parser's events, taken as they come into the package. mod.json is an object holding one object and one
// list of objects; any other shape is refused at its first value, so nothing ever goes deeper than that.
class TModJsonSax {
public:
    // Both references must outlive the parse; ReadModJson keeps all three objects on its own
    // frame.
    TModJsonSax(TPulledText& text, TModPackage& package) : Text_(text), Package_(package) {}

    // Null, booleans and binary pass neither a text nor a number, so whatever key they fill
    // refuses them by its kind.
    bool null() { return Scalar(nullptr, std::nullopt); }
    bool boolean(bool) { return Scalar(nullptr, std::nullopt); }
    // Negative integers pass as nullopt, which a whole-number key refuses.
    bool number_integer(int64_t value) {
        return Scalar(nullptr, value >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(value)) : std::nullopt);
    }
    bool number_unsigned(uint64_t value) { return Scalar(nullptr, value); }
    bool number_float(double value, const std::string&) {
        // JSON counts 4.0 as the whole number 4, as the schema does.
        const bool whole = value >= 0 && value < 1.8e19 && value == std::floor(value);
        return Scalar(nullptr, whole ? std::optional<uint64_t>(static_cast<uint64_t>(value)) : std::nullopt);
    }
    bool string(std::string& value) { return Scalar(&value, std::nullopt); }
    bool binary(TJson::binary_t&) { return Scalar(nullptr, std::nullopt); }

    // Marks the stretch's start, then hands the key to whichever object is open.
    bool key(std::string& key) {
        Text_.Mark();
        Open().Key(key);
        return true;
    }

    // An object is accepted only as the top, as the value of a key whose rule is Object, or as an
    // item of the entries list. Any other goes to Scalar, which refuses it by the open key's kind.
    bool start_object(size_t) {
        Text_.Mark();
        switch (Level_) {
        case TLevel::Outside:
            Top_.Start(TopKeys, "mod.json");
            Level_ = TLevel::Top;
            return true;
        case TLevel::Top:
            if (Top_.Expected() != TKind::Object) return Scalar(nullptr, std::nullopt);
            Base_.Start(BaseKeys, "mod.json's base");
            Level_ = TLevel::Base;
            return true;
        case TLevel::Entries:
            // Checked as each entry opens, so at most 2^24 entries are ever kept.
            if (Package_.Entries.size() >= MaxEntries)
                RefuseModPackage("mod.json has more entries than any resource table");
            Entry_.Start(EntryKeys, "entry " + std::to_string(Package_.Entries.size()));
            Level_ = TLevel::Entry;
            return true;
        default:
            return Scalar(nullptr, std::nullopt);
        }
    }

    bool start_array(size_t) {
        Text_.Mark();
        // The only list accepted is the value of "entries". Any other, a list inside that list
        // included, goes to Scalar and is refused.
        if (Level_ == TLevel::Top && Top_.Expected() == TKind::List) {
            Level_ = TLevel::Entries;
            return true;
        }
        return Scalar(nullptr, std::nullopt);
    }

    bool end_array() {
        Text_.Mark();
        Level_ = TLevel::Top; // only the entries' list gets this far
        return true;
    }

    // The default case is an entry, since any other open object has been refused before it can
    // end.
    bool end_object() {
        Text_.Mark();
        switch (Level_) {
        case TLevel::Top:
            EndTop();
            Level_ = TLevel::Ended;
            return true;
        case TLevel::Base:
            EndBase();
            Level_ = TLevel::Top;
            return true;
        default:
            EndEntry();
            Level_ = TLevel::Entries;
            return true;
        }
    }

    // Never returns: RefuseModPackage throws, so the parser never carries on after an error.
    bool parse_error(size_t at, const std::string&, const nlohmann::detail::exception&) {
        RefuseModPackage("mod.json is not JSON (at byte " + std::to_string(at) + ")");
    }

    // Every entry's number, k and change, for the search for repeats once the list is read.
    std::vector<std::pair<uint64_t, size_t>> Keys;

private:
    enum class TLevel { Outside, Top, Base, Entries, Entry, Ended };

    // Keys and values go to the base or the current entry while one is open, and to the top object
    // otherwise.
    TObject& Open() { return Level_ == TLevel::Base ? Base_ : Level_ == TLevel::Entry ? Entry_ : Top_; }

    // Refuses a value outside any object and an entries item that is not an object. Format and
    // version are checked as soon as they come, so a wrong format stops the read at that value.
    bool Scalar(std::string* text, std::optional<uint64_t> whole) {
        Text_.Mark();
        if (Level_ == TLevel::Outside) RefuseModPackage("mod.json is not an object");
        if (Level_ == TLevel::Entries)
            RefuseModPackage("entry " + std::to_string(Package_.Entries.size()) + " is not an object");
        TObject& object = Open();
        object.Scalar(text, whole);
        if (Level_ == TLevel::Top && object.Current == Format && object.Texts[Format] != ModFormat)
            RefuseModPackage("mod.json's format is not \"tessaro-mod\"");
        if (Level_ == TLevel::Top && object.Current == Version && object.Numbers[Version] != 1)
            RefuseModPackage("mod.json's version is not 1");
        return true;
    }

    // Title, author and description may be absent; the package then keeps their texts empty.
    void EndTop() {
        Top_.Require(KeyBit(Format) | KeyBit(Version) | KeyBit(Base) | KeyBit(Entries));
        Package_.Title = std::move(Top_.Texts[Title]);
        Package_.Author = std::move(Top_.Texts[Author]);
        Package_.Description = std::move(Top_.Texts[Description]);
    }

    // Every base key is required. The texts are stored through Utf8ToLatin1, and ModJsonText
    // writes them back through Latin1ToUtf8.
    void EndBase() {
        Base_.Require(KeyBit(BaseFile) | KeyBit(BaseCrc) | KeyBit(BaseName) | KeyBit(BaseRegion) |
                      KeyBit(BaseResources));
        Package_.Base = {.File = Utf8ToLatin1(Base_.Texts[BaseFile]),
                         .CRC = Base_.Number32(BaseCrc),
                         .Name = Utf8ToLatin1(Base_.Texts[BaseName]),
                         .Region = Utf8ToLatin1(Base_.Texts[BaseRegion]),
                         .ResourceCount = Base_.Numbers[BaseResources]};
    }

    // "change" is checked first because it decides which keys are required and allowed. Then the
    // ident, extension and file name must agree with the number and occurrence.
    void EndEntry() {
        const std::string i = std::to_string(Package_.Entries.size());
        TObject& entry = Entry_;
        TModEntry e;
        entry.Require(KeyBit(Change));
        const std::string& change = entry.Texts[Change];
        if (change == "replace") {
            e.Change = TModChange::Replace;
            entry.Require(ReplaceKeys);
            entry.Allow(ReplaceKeys);
        } else if (change == "flag") {
            e.Change = TModChange::Flag;
            entry.Require(FlagKeys);
            entry.Allow(FlagKeys);
        } else {
            RefuseModPackage("entry " + i + "'s \"change\" is neither \"replace\" nor \"flag\"");
        }
        e.Number = entry.Number32(Number);
        e.Occurrence = entry.Number32(Occurrence);
        e.Ident = entry.Number32(Ident);
        // For example, ident 0x01000123 holds number 0x123; an ident whose low 24 bits differ from
        // the number is refused.
        if ((e.Ident & 0xFFFFFF) != e.Number)
            RefuseModPackage("entry " + i + "'s ident does not hold its number in its low 24 bits");
        if (e.Change == TModChange::Replace) {
            e.Ext = std::move(entry.Texts[Ext]);
            if (std::find(ResourceExtensions.begin(), ResourceExtensions.end(), e.Ext) == ResourceExtensions.end())
                RefuseModPackage("entry " + i + "'s \"ext\" is no resource kind's extension");
            e.File = std::move(entry.Texts[File]);
            // The file name must be the one derived from number, occurrence and extension, so a
            // package cannot name its files freely.
            const std::string named = ModFileName(e.Number, e.Occurrence, e.Ext);
            if (e.File != named)
                RefuseModPackage("entry " + i + "'s file " + QuotedJson(e.File) + " is not named " + QuotedJson(named));
            e.Size = entry.Number32(Size);
            e.CRC = entry.Number32(Crc);
            e.BaseCRC = entry.Number32(BaseCrcOfEntry);
        } else {
            e.BaseFlag = entry.Number32(BaseFlag);
            e.Flag = entry.Number32(Flag);
        }
        // Packs the sort key: the change in bit 0, the 16-bit occurrence in bits 1 to 16, the
        // number from bit 17. Two entries share a key only when all three match; number 5,
        // occurrence 2, flag gives 655360 + 4 + 1 = 655365.
        Keys.emplace_back(uint64_t{e.Number} << 17 | uint64_t{e.Occurrence} << 1 | (e.Change == TModChange::Flag),
                          Package_.Entries.size());
        Package_.Entries.push_back(std::move(e));
    }

    TPulledText& Text_;
    TModPackage& Package_;
    TLevel Level_ = TLevel::Outside;
    TObject Top_, Base_, Entry_;
};

} // namespace

// Every refusal in this file ends here, as a TFormatError with one common prefix.
void RefuseModPackage(const std::string& why) {
    throw TFormatError("Refused mod package: " + why);
}

// The buffer, the package and the event handler all live on this frame. Refusals thrown inside the
// handler leave sax_parse as exceptions, so no partly read package is returned.
TModPackage ReadModJson(const TModJsonPull& pull) {
    TPulledText text(pull);
    std::istream stream(&text);
    TModPackage package;
    TModJsonSax sax(text, package);
    TJson::sax_parse(stream, &sax);
    // The parser gives up only through parse_error, which refuses; an object that ends the text is all it takes.
    std::vector<std::pair<uint64_t, size_t>>& keys = sax.Keys;
    // Sorting puts equal keys side by side, the lower entry index first, so the message names the
    // later of two repeats.
    std::sort(keys.begin(), keys.end());
    for (size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].first != keys[k - 1].first) continue;
        const TModEntry& e = package.Entries[keys[k].second];
        RefuseModPackage("entry " + std::to_string(keys[k].second) + " repeats the " +
                         (e.Change == TModChange::Replace ? "replacement" : "flag") + " of resource " +
                         HexText(e.Number, 4) + " #" + std::to_string(e.Occurrence));
    }
    package.Files.resize(package.Entries.size());
    return package;
}

// Serves the text from memory: each pull copies as much as fits from where the last one stopped,
// and returns 0 once all of it has been given.
TModPackage ParseModJson(std::string_view text) {
    size_t at = 0;
    return ReadModJson([&](std::span<char> into) {
        // at never passes text.size(), so the subtraction cannot wrap.
        const size_t n = std::min(into.size(), text.size() - at);
        std::copy_n(text.data() + at, n, into.data());
        at += n;
        return n;
    });
}

// Writes the keys in the order the reader's tables list them. Empty title, author and description
// are left out, which reads back as empty.
std::string ModJsonText(const TModPackage& package) {
    std::string out = "{\n  \"format\": \"tessaro-mod\",\n  \"version\": 1,\n";
    if (!package.Title.empty()) out += "  \"title\": " + QuotedJson(package.Title) + ",\n";
    if (!package.Author.empty()) out += "  \"author\": " + QuotedJson(package.Author) + ",\n";
    if (!package.Description.empty()) out += "  \"description\": " + QuotedJson(package.Description) + ",\n";
    const TModBase& b = package.Base;
    out += "  \"base\": {\"file\": " + QuotedJson(Latin1ToUtf8(b.File)) + ", \"crc32\": \"" + HexText(b.CRC, 8) +
           "\", \"name\": " + QuotedJson(Latin1ToUtf8(b.Name)) + ", \"region\": " + QuotedJson(Latin1ToUtf8(b.Region)) +
           ", \"resources\": " + std::to_string(b.ResourceCount) + "},\n  \"entries\": [";
    // A rough size per entry, reserved to cut regrowth of the text.
    out.reserve(out.size() + package.Entries.size() * 170);
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        // Every entry after the first starts with a comma; each entry is written on its own line.
        out += i ? ",\n    {" : "\n    {";
        out += "\"number\": " + std::to_string(e.Number) + ", \"occurrence\": " + std::to_string(e.Occurrence) +
               ", \"ident\": " + std::to_string(e.Ident);
        if (e.Change == TModChange::Replace) {
            out += ", \"change\": \"replace\", \"file\": " + QuotedJson(e.File) + ", \"ext\": " + QuotedJson(e.Ext) +
                   ", \"size\": " + std::to_string(e.Size) + ", \"crc32\": \"" + HexText(e.CRC, 8) +
                   "\", \"base_crc32\": \"" + HexText(e.BaseCRC, 8) + "\"}";
        } else {
            out += ", \"change\": \"flag\", \"base_flag\": " + std::to_string(e.BaseFlag) +
                   ", \"flag\": " + std::to_string(e.Flag) + "}";
        }
    }
    // An empty list is written as [], with no line break inside it.
    out += package.Entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

} // namespace tessaro
