// Text and path helpers. Texts are UTF-8 and paths are byte strings; lengths and 1-based
// positions count bytes, which gives every prefix and suffix the program takes exactly.
#pragma once

#include <cstdint>
#include <string>

namespace sorvalen {

// The piece of text from 1-based start, count bytes long, clipped to the text; a start below 1
// begins at the first byte without shortening the count; a negative count gives "".
std::string MidText(const std::string& text, std::int64_t start, std::int64_t count);
// The first count bytes (clipped).
std::string LeftText(const std::string& text, std::int64_t count);
// The last count bytes (clipped).
std::string RightText(const std::string& text, std::int64_t count);
// path ending with the native separator "/"; "" stays "".
std::string WithTrailingSlash(const std::string& path);
// item when list is empty, else list + separator + item.
std::string AppendWithSeparator(const std::string& list, const std::string& item,
                                const std::string& separator);
// Every non-overlapping occurrence of pattern replaced, left to right; an empty text or pattern
// gives "". Case-insensitive matching compares the UpperText forms.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement, bool caseSensitive);
// Locale-aware upper-casing that keeps the length: ICU simple upper-case mapping per code
// point; a mapping that would change the UTF-8 length, and invalid bytes, are left as they are.
std::string UpperText(const std::string& text);
// Decimal text, "-" for negatives, no grouping.
std::string IntToText(std::int64_t number);
// ch written count times ("" for count <= 0).
std::string RepeatChar(char ch, std::int64_t count);
// text padded on the left with ch to width bytes; never cut.
std::string PadLeft(const std::string& text, char ch, std::int64_t width);
// IntToText(number) padded with "0" to width.
std::string ZeroPad(std::int64_t number, std::int64_t width);

// How EscapeControlBytes treats line breaks, tabs and backslashes.
enum class ControlEscape {
    // A single line quoting outside text (a path): newline and tab escaped too, and every
    // backslash doubled, so the shown text maps back to exactly one byte string.
    SingleLine,
    // A message of the program's own that may span lines: newline and tab stay, backslashes
    // stay; only what could steer a terminal or forge a line is escaped.
    KeepLayout,
};

// text as it may be shown on a terminal or in a log: the control bytes 0x00-0x1F and 0x7F, the
// C1 controls (U+0080-U+009F), the Unicode line and paragraph separators (U+2028, U+2029) and
// every byte that is not part of valid UTF-8 are written as escapes ("\n", "\t", "\r", else
// "\x1b" with two lowercase hex digits per byte); all other text is kept as it is.
std::string EscapeControlBytes(const std::string& text,
                               ControlEscape mode = ControlEscape::SingleLine);

// The folder part of a path: up to and including its last "/" ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// The name part of a path: what follows its last "/".
std::string ExtractFileName(const std::string& path);

}  // namespace sorvalen
