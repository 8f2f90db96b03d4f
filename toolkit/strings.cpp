/*
 * Cuts, joins, pads, replaces, upper-cases and escapes text held as bytes, returning each result
 * as a new string. LeftText and RightText turn their request into a 1-based start for MidText,
 * which does the clipping, and ZeroPad runs through PadLeft to RepeatChar in the same way.
 * ReplaceAll without case sensitivity searches upper-cased copies but copies from the original, so
 * it depends on UpperText leaving byte positions unchanged. EscapeControlBytes stands apart and
 * walks UTF-8 sequences to decide what may be displayed.
 */
#include "toolkit/strings.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <string_view>

#include "platform/icu_library.h"
#include "toolkit/case_fold.h"

namespace sorvalen {

std::string MidText(const std::string& text, std::int64_t start, std::int64_t count) {
    const auto length = static_cast<std::int64_t>(text.size());
    if (count <= 0 || start > length) return "";
    const std::int64_t first = start < 1 ? 0 : start - 1;
    // Comparing count with what is left, rather than computing start + count, keeps a huge count
    // from overflowing. For "abcdef", start 5 and count 10, first is 4 and available is 2, which
    // gives "ef".
    const std::int64_t available = length - first;
    return text.substr(static_cast<std::size_t>(first),
                       static_cast<std::size_t>(count < available ? count : available));
}

std::string LeftText(const std::string& text, std::int64_t count) {
    return MidText(text, 1, count);
}

std::string RightText(const std::string& text, std::int64_t count) {
    const auto length = static_cast<std::int64_t>(text.size());
    if (count <= 0) return "";
    if (count >= length) return text;  // also keeps L - count + 1 from overflowing
    return MidText(text, length - count + 1, count);
}

std::string WithTrailingSlash(const std::string& path) {
    // An empty path must stay empty, since adding the slash would turn it into the root folder.
    if (path.empty() || path.back() == '/') return path;
    return path + '/';
}

std::string AppendWithSeparator(const std::string& list, const std::string& item,
                                const std::string& separator) {
    if (list.empty()) return item;
    return list + separator + item;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement, bool caseSensitive) {
    // An empty pattern would match at every from without moving it forward, so the loop below
    // would never end.
    if (text.empty() || pattern.empty()) return "";
    // UpperText keeps every byte position, so a match found in the upper-cased copy marks the
    // same bytes of the original text, which is what gets copied.
    const std::string haystack = caseSensitive ? text : UpperText(text);
    const std::string needle = caseSensitive ? pattern : UpperText(pattern);
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t match = haystack.find(needle, from);
        if (match == std::string::npos) break;
        result.append(text, from, match - from);
        result += replacement;
        // The search resumes after the match, so inserted replacements are never searched again.
        // Replacing "aa" with "b" in "aaa" matches at 0, moves from to 2 and ends as "ba".
        from = match + needle.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

std::string UpperText(const std::string& text) {
    // ASCII, as switches and most paths are, needs no case tables: ICU maps a-z alone there.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string result = text;
        for (char& c : result) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return result;
    }
    // The lambda below holds icu by reference, so it has to live until MapCodePoints returns.
    const IcuLibrary icu;
    // Without ICU, only ASCII letters have an upper case.
    return MapCodePoints(
        text,
        [&icu](std::int32_t c) {
            if (icu.Loaded()) return icu.toUpper(c);
            return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        },
        true);
}

std::string IntToText(std::int64_t number) {
    return std::to_string(number);
}

std::string RepeatChar(char ch, std::int64_t count) {
    // A negative count cast to size_t would become an enormous length. PadLeft relies on this
    // check when text is already wider than width.
    if (count <= 0) return "";
    return std::string(static_cast<std::size_t>(count), ch);
}

std::string PadLeft(const std::string& text, char ch, std::int64_t width) {
    return RepeatChar(ch, width - static_cast<std::int64_t>(text.size())) + text;
}

std::string ZeroPad(std::int64_t number, std::int64_t width) {
    return PadLeft(IntToText(number), '0', width);
}

std::string ExtractFilePath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // The slash stays with the folder, so this result followed by ExtractFileName's gives path
    // again: "a/b.txt" splits into "a/" and "b.txt".
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string EscapeControlBytes(const std::string& text, ControlEscape mode) {
    static const char kHex[] = "0123456789abcdef";
    const bool singleLine = mode == ControlEscape::SingleLine;
    std::string shown;
    shown.reserve(text.size());
    // The parameter is unsigned so that both halves index kHex within 0 to 15; byte 0x1b gives
    // "\x1b".
    const auto escapeByte = [&shown](unsigned char byte) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0f];
    };
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (byte < 0x80) {
            ++i;
            if (byte == '\\') {
                // Without doubling, a backslash followed by "n" would look the same as an escaped
                // newline.
                shown += singleLine ? "\\\\" : "\\";
            } else if (byte == '\n' || byte == '\t') {
                if (!singleLine) {
                    shown += static_cast<char>(byte);
                } else {
                    shown += byte == '\n' ? "\\n" : "\\t";
                }
            } else if (byte == '\r') {
                shown += "\\r";
            } else if (byte < 0x20 || byte == 0x7f) {
                escapeByte(byte);
            } else {
                shown += static_cast<char>(byte);
            }
            continue;
        }
        // U8_NEXT moves i past the sequence and makes code negative if it is ill-formed, so start
        // is kept to revisit its bytes. U+0085, stored as C2 85, comes out as "\xc2\x85".
        const std::int32_t start = i;
        UChar32 code = 0;
        U8_NEXT(text.data(), i, length, code);
        // Invalid UTF-8, C1 controls and the separators a text view breaks lines at: byte escapes.
        const bool hidden =
            code < 0 || (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029;
        for (std::int32_t j = start; j < i; ++j) {
            const auto part = static_cast<unsigned char>(text[static_cast<std::size_t>(j)]);
            if (hidden) {
                escapeByte(part);
            } else {
                shown += static_cast<char>(part);
            }
        }
    }
    return shown;
}

}  // namespace sorvalen
