// Names as a file system that ignores letter case compares them.
#pragma once

#include <string>
#include <string_view>

namespace sorvalen {

// name with Unicode simple case folding applied per code point (length may change in bytes, as
// "ẞ" folds to "ß"); ASCII without ICU, ill-formed UTF-8 bytes kept as they are. Two names with
// one folded form are one name on FAT, exFAT, NTFS mounted without case and SMB shares.
std::string FoldCase(std::string_view name);

}  // namespace sorvalen
