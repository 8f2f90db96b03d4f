/*
 * Folds the letter case of UTF-8 names so that they can be compared as equal. FoldCase handles
 * pure ASCII names by itself and passes the others to MapCodePoints, which decodes, maps and
 * re-encodes one code point at a time. ICU supplies the folding when it is loaded; otherwise only
 * A to Z change.
 */
#include "toolkit/case_fold.h"

#include <algorithm>
#include <cstdint>

#include "platform/icu_library.h"

namespace sorvalen {

std::string MapCodePoints(std::string_view text,
                          const std::function<std::int32_t(std::int32_t)>& map, bool sameLength) {
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t begin = i;
        UChar32 c = 0;
        // U8_NEXT works on int32 offsets; feed it at most one character's worth at a time.
        const std::int32_t window = static_cast<std::int32_t>(length - i < 4 ? length - i : 4);
        std::int32_t offset = 0;
        // Moves offset past at least one byte even when the sequence is ill-formed, which it
        // reports as a negative c, so the loop always advances.
        U8_NEXT(bytes + begin, offset, window, c);
        i = begin + offset;
        const std::string_view original =
            text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(offset));
        if (c < 0) {  // an ill-formed sequence stays as it is
            result.append(original);
            continue;
        }
        const UChar32 mapped = map(c);
        // With sameLength, ẞ (3 bytes) would stay, because ß takes 2.
        if (mapped == c || (sameLength && U8_LENGTH(mapped) != offset)) {
            result.append(original);
            continue;
        }
        char encoded[U8_MAX_LENGTH];
        std::int32_t written = 0;
        // This macro checks nothing, so map must return a valid code point.
        U8_APPEND_UNSAFE(encoded, written, mapped);
        result.append(encoded, static_cast<std::size_t>(written));
    }
    return result;
}

std::string FoldCase(std::string_view name) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string result;
        result.reserve(name.size());
        for (const char c : name) {
            result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return result;
    }
    // Created only after the ASCII exit, so plain names never need ICU.
    const IcuLibrary icu;
    return MapCodePoints(
        name,
        [&icu](std::int32_t c) {
            if (icu.Loaded()) return icu.foldCase(c, U_FOLD_CASE_DEFAULT);
            return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        },
        false);
}

}  // namespace sorvalen
