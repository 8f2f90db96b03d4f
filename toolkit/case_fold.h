// Names as a file system that ignores letter case compares them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sorvalen {

// text with map applied to each code point (UTF-8), ill-formed bytes kept as they are; with
// sameLength, a code point whose mapping would change its length in bytes is kept as it was.
std::string MapCodePoints(std::string_view text,
                          const std::function<std::int32_t(std::int32_t)>& map, bool sameLength);

// name with Unicode simple case folding applied per code point (length may change in bytes, as
// "ẞ" folds to "ß"); ASCII without ICU, ill-formed UTF-8 bytes kept as they are. Two names with
// one folded form are one name on FAT, exFAT, NTFS mounted without case and SMB shares.
std::string FoldCase(std::string_view name);

}  // namespace sorvalen
