/*
 * Converts between one-byte-per-character text and UTF-8, folds ASCII letter case, parses
 * eight-digit hex words and quotes text as JSON strings. Each function stands alone and shares no
 * state.
 */
#include "core/io/texts.hpp"

#include <nlohmann/json.hpp>

namespace tessaro {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // A byte of 0x80 or more takes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80
            // | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        // Only the lead bytes 0xC2 and 0xC3 begin U+0080 to U+00FF, and their low two bits are the
        // byte's top two: 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9. A lead byte at the very end, like
        // any other byte, is copied unchanged.
        if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>((b & 0x03) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool ParseHex8(std::string_view text, uint32_t& value) {
    if (text.size() != 8) return false;
    uint32_t parsed = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return false;
        // Each digit shifts in four bits, and eight digits fill exactly 32 bits, so nothing is
        // lost.
        parsed = parsed << 4 | static_cast<uint32_t>(digit);
    }
    // value is written only on success; after false it holds what the caller had.
    value = parsed;
    return true;
}

bool ParseUpperHex8(std::string_view text, uint32_t& value) {
    return text.find_first_of("abcdef") == std::string_view::npos && ParseHex8(text, value);
}

std::string QuotedJson(std::string_view utf8, TJsonChars chars) {
    // No indentation. Escaping beyond ASCII is asked only for AsciiEscaped. Invalid UTF-8 becomes
    // U+FFFD instead of throwing.
    return nlohmann::json(std::string(utf8))
        .dump(-1, ' ', chars == TJsonChars::AsciiEscaped, nlohmann::json::error_handler_t::replace);
}

} // namespace tessaro
