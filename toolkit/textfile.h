// Small text files: free temporary names, reading, and writing with a safe replace.
#pragma once

#include <cstdint>
#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

enum class TextEncoding {
    Utf16Le,  // UTF-16 little-endian with the byte-order mark FF FE: the default
    Ansi,     // the system's "ANSI code page": UTF-8 without a byte-order mark
};

// pattern with every "?" replaced by the smallest number n >= start for which no file (a
// folder does not count) of that name exists.
std::string UniqueFileName(const std::string& pattern, std::int64_t start,
                           FileSystem& fs = SystemFileSystem());

// The whole text of the file at path decoded from encoding (a leading byte-order mark of that
// encoding skipped), or "" when it is missing, a folder, locked by another open, or unreadable.
// Never creates anything.
std::string ReadTextFile(const std::string& path, TextEncoding encoding = TextEncoding::Utf16Le,
                         FileSystem& fs = SystemFileSystem());

// Writes text (with the encoding's byte-order mark, nothing appended) under a free
// "TEMP-n.TMP" name in path's folder and renames it over path, so that path holds either the
// old or the new text at every moment. A failure removes the temporary file and leaves the old
// file at path. Returns whether path now holds the new text.
bool WriteTextFile(const std::string& path, const std::string& text,
                   TextEncoding encoding = TextEncoding::Utf16Le,
                   FileSystem& fs = SystemFileSystem());

}  // namespace sorvalen
