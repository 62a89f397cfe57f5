// The small text helpers every layer shares.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/io/texts.hpp"

namespace tessaro {
namespace {

TEST(Texts, EveryByteGoesToUtf8AndBackAsItself) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string utf8 = Latin1ToUtf8(bytes);
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(Latin1ToUtf8("T\xE9l"), "T\xC3\xA9l");
    EXPECT_EQ(Utf8ToLatin1(utf8), bytes);
    // A character beyond U+00FF has no byte: it stays as its UTF-8.
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC\xC3\xA9"), "\xE2\x82\xAC\xE9");
}

TEST(Texts, EightHexDigitsOfEitherCaseOrUpperCaseOnly) {
    struct TCase {
        const char* Text;
        bool Either;
        bool Upper;
    };
    for (const TCase& c : {TCase{"0123ABCD", true, true}, TCase{"0123abcd", true, false},
                           TCase{"0123AbCD", true, false}, TCase{"0123ABC", false, false},
                           TCase{"0123ABCDE", false, false}, TCase{"0123ABCG", false, false},
                           TCase{"+123ABCD", false, false}, TCase{"", false, false}}) {
        SCOPED_TRACE(c.Text);
        uint32_t either = 7, upper = 7;
        EXPECT_EQ(ParseHex8(c.Text, either), c.Either);
        EXPECT_EQ(ParseUpperHex8(c.Text, upper), c.Upper);
        // A refused text leaves the value as it was.
        EXPECT_EQ(either, c.Either ? 0x0123ABCDu : 7u);
        EXPECT_EQ(upper, c.Upper ? 0x0123ABCDu : 7u);
    }
}

TEST(Texts, QuotedJsonReadsBackAsTheTextAndEscapesOnRequest) {
    const std::string name = Latin1ToUtf8("a\"b\\c\td\x7F\xE9");
    for (const TJsonChars chars : {TJsonChars::Utf8, TJsonChars::AsciiEscaped})
        EXPECT_EQ(nlohmann::json::parse(QuotedJson(name, chars)).get<std::string>(), name);
    EXPECT_EQ(QuotedJson(name, TJsonChars::AsciiEscaped), R"("a\"b\\c\td\u007f\u00e9")");
    EXPECT_EQ(QuotedJson(name), "\"a\\\"b\\\\c\\td\x7F\xC3\xA9\"");
    // Bytes that are not UTF-8 become replacement characters, never broken JSON.
    EXPECT_EQ(QuotedJson("\xFF"), "\"\xEF\xBF\xBD\"");
    EXPECT_EQ(Lower("Ab.PNG"), "ab.png");
    EXPECT_EQ(Upper("Ab.png"), "AB.PNG");
}

} // namespace
} // namespace tessaro
