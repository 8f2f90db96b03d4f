/*
 * Runs the text helpers over tables of inputs and expected results, with the weight on edges:
 * counts outside the text, empty strings, and bytes that are not valid UTF-8. In the first table
 * the helpers are called while the table is being built, and the loop merely compares strings. The
 * other two tables hold inputs, and their loops make the calls. Texts are byte strings throughout,
 * so the non-ASCII literals rely on this source being compiled as UTF-8.
 */
#include "toolkit/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sorvalen {
namespace {

// The two extremes catch overflow inside the helpers: the minimum cannot be negated, and adding a
// start to a count near the maximum leaves the 64-bit range.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct TextCase {
    // Names the call in a failure message, because the arguments themselves are no longer known
    // once actual has been computed.
    const char* what;
    std::string actual;
    std::string expected;
};

// Positions in MidText count from 1, so 2 starts at "b" in "abcdef". A start below 1 is moved up
// to 1 without shortening the count: -5 with 2 gives "ab", not an empty text. Counts past the end
// are clipped, as 5 with 10 gives "ef", and negative counts give nothing.
TEST(StringsTest, HelpersClipAndJoin) {
    // ReplaceAll goes on after each match and never looks at what it inserted: in "aaa" the
    // pattern "aa" matches at the front, the search resumes at the third "a", and the result is
    // "Xa". An empty pattern yields an empty text rather than the input. WithTrailingSlash leaves
    // an empty text empty, since adding a slash would turn it into the root folder.
    const std::vector<TextCase> cases = {
        {"LeftText 3 of abc with 5", LeftText("abc", 5), "abc"},
        {"LeftText with 2", LeftText("abc", 2), "ab"},
        {"LeftText with 0", LeftText("abc", 0), ""},
        {"LeftText with -1", LeftText("abc", -1), ""},
        {"LeftText with min", LeftText("abc", kMin64), ""},
        {"RightText with 1", RightText("abc", 1), "c"},
        {"RightText with 5", RightText("abc", 5), "abc"},
        {"RightText with 0", RightText("abc", 0), ""},
        {"RightText with min", RightText("abc", kMin64), ""},
        {"RightText with max", RightText("abc", kMax64), "abc"},
        {"MidText from 0 with 2", MidText("abcdef", 0, 2), "ab"},
        {"MidText from -5 with 2", MidText("abcdef", -5, 2), "ab"},
        {"MidText from 7 with 1", MidText("abcdef", 7, 1), ""},
        {"MidText from 5 with 10", MidText("abcdef", 5, 10), "ef"},
        {"MidText from 6 with 1", MidText("abcdef", 6, 1), "f"},
        {"MidText negative count", MidText("abcdef", 2, -1), ""},
        {"MidText from max", MidText("abcdef", kMax64, 1), ""},
        {"MidText count max", MidText("abcdef", 2, kMax64), "bcdef"},
        {"MidText from min", MidText("abcdef", kMin64, 3), "abc"},
        {"MidText of empty", MidText("", 1, 1), ""},
        {"WithTrailingSlash of a name", WithTrailingSlash("/home/u"), "/home/u/"},
        {"WithTrailingSlash of a folder", WithTrailingSlash("/home/u/"), "/home/u/"},
        {"WithTrailingSlash of root", WithTrailingSlash("/"), "/"},
        {"WithTrailingSlash of empty", WithTrailingSlash(""), ""},
        {"WithTrailingSlash of a backslash", WithTrailingSlash("a\\"), "a\\/"},
        {"Append to empty", AppendWithSeparator("", "a", "\r\n"), "a"},
        {"Append to a", AppendWithSeparator("a", "b", "\r\n"), "a\r\nb"},
        {"Append empty item", AppendWithSeparator("a", "", "\r\n"), "a\r\n"},
        {"Replace the ?", ReplaceAll("TEMP-?.TMP", "?", IntToText(12), true), "TEMP-12.TMP"},
        {"Replace every ?", ReplaceAll("/t/A?-B?.TMP", "?", "7", true), "/t/A7-B7.TMP"},
        {"Replace empty pattern", ReplaceAll("abc", "", "x", true), ""},
        {"Replace in empty text", ReplaceAll("", "a", "x", true), ""},
        {"Replace no match", ReplaceAll("abc", "z", "x", true), "abc"},
        {"Replace no overlap", ReplaceAll("aaa", "aa", "X", true), "Xa"},
        {"Replace not rescanned", ReplaceAll("ab", "a", "aa", true), "aab"},
        {"Replace by nothing", ReplaceAll("a-b-c", "-", "", true), "abc"},
        {"Replace case-sensitive", ReplaceAll("Hello hello HELLO", "hello", "x", true),
         "Hello x HELLO"},
        {"Replace any case", ReplaceAll("Hello hello HELLO", "hello", "x", false), "x x x"},
        {"Replace any case keeps the rest", ReplaceAll("MiXeD-mixed", "-", "+", false),
         "MiXeD+mixed"},
        {"Replace any case, not only ASCII", ReplaceAll("Åsa åsa ÅSA", "åsa", "-", false), "- - -"},
        {"Replace any case, no overlap", ReplaceAll("aAa", "AA", "X", false), "Xa"},
        {"IntToText 0", IntToText(0), "0"},
        {"IntToText -42", IntToText(-42), "-42"},
        {"IntToText int32 min", IntToText(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
        {"IntToText int64 min", IntToText(kMin64), "-9223372036854775808"},
        {"RepeatChar 3", RepeatChar('x', 3), "xxx"},
        {"RepeatChar 0", RepeatChar('x', 0), ""},
        {"RepeatChar -3", RepeatChar('x', -3), ""},
        {"PadLeft never cuts", PadLeft("123", '0', 2), "123"},
        {"PadLeft pads", PadLeft("1", ' ', 3), "  1"},
        {"ZeroPad 7 to 2", ZeroPad(7, 2), "07"},
        {"ZeroPad 2017 to 4", ZeroPad(2017, 4), "2017"},
        {"ZeroPad 0 to 3", ZeroPad(0, 3), "000"},
        {"ExtractFilePath", ExtractFilePath("/a/b.txt"), "/a/"},
        {"ExtractFilePath of a name", ExtractFilePath("b.txt"), ""},
        {"ExtractFilePath of a folder", ExtractFilePath("/a/b/"), "/a/b/"},
        {"ExtractFileName", ExtractFileName("/a/b.txt"), "b.txt"},
        {"ExtractFileName of a name", ExtractFileName("b.txt"), "b.txt"},
        {"ExtractFileName of a folder", ExtractFileName("/a/b/"), ""},
        {"ExtractFileName with a backslash", ExtractFileName("/a/b\\c"), "b\\c"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// A character is mapped only if its upper-case form takes as many UTF-8 bytes. The dotless i has
// two bytes and "I" one, while U+0250 has two and U+2C6F three, so both stay. Equal lengths mean
// that a byte offset found in the upper-cased text is valid in the input too.
TEST(StringsTest, UpperTextKeepsEveryByteLength) {
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\xFFb" would be read as one oversized escape. The row with a NUL passes its length, as a
    // plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"åäö", "ÅÄÖ"},
        {"/swedish", "/SWEDISH"},
        {"09@az[`AZ{~\x7F", "09@AZ[`AZ{~\x7F"},  // only a to z around the letters of ASCII
        {"/swedish-å", "/SWEDISH-Å"},            // ASCII and beyond in one text
        {"straße", "STRAßE"},                    // the full mapping to "SS" would change the length
        {"ǆemal", "ǄEMAL"},
        // Upper-case forms of another UTF-8 length are kept as they are.
        {"ı", "ı"},  // dotless i -> I
        {"ſ", "ſ"},  // long s -> S
        {"ɐ", "ɐ"},  // U+0250 -> U+2C6F
        // Ill-formed UTF-8 passes through unchanged, the characters around it are mapped.
        {"a\xFF"
         "b",
         "A\xFF"
         "B"},
        {"x\xC3", "X\xC3"},
        {"\xE2\x82y", "\xE2\x82Y"},
        {"\xED\xA0\x80z", "\xED\xA0\x80Z"},  // an encoded surrogate
        {"\xC0\xAFq", "\xC0\xAFQ"},          // an overlong slash
        {std::string("n\0m", 3), std::string("N\0M", 3)},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        const std::string upper = UpperText(input);
        EXPECT_EQ(upper, expected) << input;
        // Also guards the table: a row whose expected text has another length than its input fails
        // even when UpperText returns exactly that text.
        EXPECT_EQ(upper.size(), input.size()) << input;
    }
}

// Both modes run over the same inputs. They differ in line feeds, tabs and backslashes, which
// KeepLayout passes through; a carriage return is escaped in both.
TEST(StringsTest, EscapeControlBytesShowsEveryHiddenByteOnOneLine) {
    struct Case {
        std::string input;
        std::string singleLine;  // ControlEscape::SingleLine
        std::string keepLayout;  // ControlEscape::KeepLayout
    };
    // Escapes are two lower-case hex digits per byte. C2 9B encodes U+009B, a C1 control, so both
    // bytes are shown, while C2 A0 is just past that range and stays. In C3 28 the second byte
    // cannot continue the first, so C3 alone is escaped and 28 remains as "(". Without the
    // doubling, a typed backslash followed by "n" would look the same as an escaped line feed.
    const std::vector<Case> cases = {
        {"plain /path/name.txt", "plain /path/name.txt", "plain /path/name.txt"},
        {"", "", ""},
        // A forged skip line stays on the line of the real one.
        {"evil\nSkipped file \"x\"", "evil\\nSkipped file \"x\"", "evil\nSkipped file \"x\""},
        {"tab\there", "tab\\there", "tab\there"},
        {"cr\rhere", "cr\\rhere", "cr\\rhere"},
        {"ctrl\x01\x07\x1b[31mred\x7f", "ctrl\\x01\\x07\\x1b[31mred\\x7f",
         "ctrl\\x01\\x07\\x1b[31mred\\x7f"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
        {"\x1f\x20", "\\x1f ", "\\x1f "},
        // Backslashes are doubled on a single line, so "a\nb" and "a<LF>b" stay apart.
        {"back\\slash\\n", "back\\\\slash\\\\n", "back\\slash\\n"},
        // Valid UTF-8 is kept; C1 controls (here CSI and NEL) and the line and paragraph
        // separators are shown byte by byte.
        {"\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x9c\x93 \xf0\x9f\x98\x80",
         "\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x9c\x93 \xf0\x9f\x98\x80",
         "\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
        {"csi\xc2\x9b"
         "2J nel\xc2\x85",
         "csi\\xc2\\x9b2J nel\\xc2\\x85", "csi\\xc2\\x9b2J nel\\xc2\\x85"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is the first after C1
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9",
         "ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9"},
        // Bytes that are not UTF-8: each one escaped, the valid text around them kept.
        {"not utf-8 \xff\xfe", "not utf-8 \\xff\\xfe", "not utf-8 \\xff\\xfe"},
        {"\xc3\x28 broken", "\\xc3( broken", "\\xc3( broken"},
        {"\x9b"
         "alone",
         "\\x9balone", "\\x9balone"},  // a raw 8-bit CSI
        {"cut \xe2\x82", "cut \\xe2\\x82", "cut \\xe2\\x82"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},  // an encoded surrogate
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                // an overlong "/"
    };
    for (const Case& c : cases) {
        // Called without a mode on purpose, which also pins SingleLine as the default.
        EXPECT_EQ(EscapeControlBytes(c.input), c.singleLine) << c.input;
        EXPECT_EQ(EscapeControlBytes(c.input, ControlEscape::KeepLayout), c.keepLayout) << c.input;
    }
}

}  // namespace
}  // namespace sorvalen
