#pragma once
// The small text helpers of every layer: bytes one per character to UTF-8 and back, ASCII case, hex words and
// JSON strings.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

// Each byte as the Unicode character of the same number (0xE9 -> U+00E9, 0 -> U+0000), encoded as UTF-8: how
// texts taken from image bytes are shown and written into JSON.
std::string Latin1ToUtf8(std::string_view bytes);
// The bytes back from a text written by Latin1ToUtf8; any character beyond U+00FF stays as its UTF-8 bytes.
std::string Utf8ToLatin1(std::string_view utf8);

// ASCII letters only: file extensions and names, never image bytes of other meaning.
std::string Lower(std::string text);
std::string Upper(std::string text);

// Exactly 8 hex digits, of either case, into value; false for anything else.
bool ParseHex8(std::string_view text, uint32_t& value);
// Exactly 8 upper-case hex digits, for a format that writes them so and takes nothing else.
bool ParseUpperHex8(std::string_view text, uint32_t& value);

// How QuotedJson writes the characters beyond ASCII.
enum class TJsonChars { Utf8, AsciiEscaped };
// A UTF-8 text in JSON's quotes, bytes that are not UTF-8 replaced; with AsciiEscaped every character beyond
// ASCII is written as \u escapes.
std::string QuotedJson(std::string_view utf8, TJsonChars chars = TJsonChars::Utf8);

} // namespace tessaro
