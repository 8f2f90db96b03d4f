#include "toolkit/case_fold.h"

#include <algorithm>
#include <cstdint>

#include "platform/icu_library.h"

namespace sorvalen {

std::string FoldCase(std::string_view name) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string result;
    result.reserve(name.size());
    if (ascii) {
        for (const char c : name) {
            result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return result;
    }
    const IcuLibrary icu;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int64_t>(name.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t begin = i;
        UChar32 c = 0;
        const std::int32_t window = static_cast<std::int32_t>(length - i < 4 ? length - i : 4);
        std::int32_t offset = 0;
        U8_NEXT(bytes + begin, offset, window, c);
        i = begin + offset;
        if (c < 0) {
            result.append(
                name.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(offset)));
            continue;
        }
        const UChar32 folded = icu.Loaded()             ? icu.foldCase(c, U_FOLD_CASE_DEFAULT)
                               : (c >= 'A' && c <= 'Z') ? c - 'A' + 'a'
                                                        : c;
        char encoded[U8_MAX_LENGTH];
        std::int32_t written = 0;
        U8_APPEND_UNSAFE(encoded, written, folded);
        result.append(encoded, static_cast<std::size_t>(written));
    }
    return result;
}

}  // namespace sorvalen
