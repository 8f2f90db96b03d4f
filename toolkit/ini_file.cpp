/*
 * Reads and changes single INI values by splitting the file into lines, locating one key and, for
 * a write, joining the lines again. ReadWholeFile supplies the bytes, ParseDocument keeps each
 * line with its own ending, and FindKey returns indexes that both the reader and the writer use.
 * Because Serialize is the exact inverse of ParseDocument, lines that were not touched come back
 * byte for byte. The integer and bool routines are thin layers over the string ones, with
 * ParseIniInteger deciding when the default applies. No document is cached between calls.
 */
#include "toolkit/ini_file.h"

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "toolkit/strings.h"
#include "toolkit/textfile.h"

namespace sorvalen {

namespace {

// A settings file is a few lines; anything bigger is not ours and is never rewritten.
constexpr std::int64_t kMaxIniFileSize = 1 << 20;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// "\n" is absent because lines are split at it before trimming; a stray "\r" inside a line's text
// can still occur and is trimmed at the edges.
constexpr std::string_view kBlanks = " \t\r\v\f";

struct IniLine {
    std::string text;    // without its line end
    std::string ending;  // "\n", "\r\n", or "" for a last line without one
};

struct IniDocument {
    std::string mark;  // a UTF-8 byte-order mark the file began with, kept as it was
    std::vector<IniLine> lines;
};

// The result is a view into the caller's text and must not outlive it. Text made up entirely of
// blanks gives an empty view.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Bytes outside A to Z must match exactly, so "KEY" equals "key" but a UTF-8 "Å" differs from "å".
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The whole file, or false when it is missing, not a regular file, unreadable or too big.
bool ReadWholeFile(FileSystem& fs, const std::string& path, std::string* out) {
    FileStat st;
    // Checking the type before opening matters: opening a FIFO for reading could block.
    if (fs.Stat(path, &st) != 0 || !st.isRegular || st.size > kMaxIniFileSize) return false;
    const int fd = fs.OpenRead(path);
    if (fd < 0) return false;
    std::string bytes;
    bool ok = true;
    char buffer[4096];
    for (;;) {
        const ssize_t count = fs.Read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated, not taken as a failure.
        if (count == -EINTR) continue;
        if (count < 0) ok = false;
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (static_cast<std::int64_t>(bytes.size()) > kMaxIniFileSize) {  // grew while read
            ok = false;
            break;
        }
    }
    fs.Close(fd);
    // On failure *out keeps its old content, so a partial read never reaches the caller.
    if (ok) *out = std::move(bytes);
    return ok;
}

// "a=1\r\nb=2" gives two lines, "a=1" with ending "\r\n" and "b=2" with an empty ending. A final
// line end adds no empty line after it, and empty input gives no lines.
IniDocument ParseDocument(std::string_view bytes) {
    IniDocument document;
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        document.mark = kUtf8Mark;
        bytes.remove_prefix(kUtf8Mark.size());
    }
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        IniLine line;
        if (newline == std::string_view::npos) {
            line.text = bytes;
            bytes = {};
        } else {
            const bool crlf = newline > 0 && bytes[newline - 1] == '\r';
            line.text = bytes.substr(0, crlf ? newline - 1 : newline);
            line.ending = crlf ? "\r\n" : "\n";
            bytes.remove_prefix(newline + 1);
        }
        document.lines.push_back(std::move(line));
    }
    return document;
}

std::string Serialize(const IniDocument& document) {
    std::string bytes = document.mark;
    for (const IniLine& line : document.lines) bytes += line.text + line.ending;
    return bytes;
}

// Text after the first "]" is ignored, so "[ Main ] x" names "Main" and "[]" has an empty name.
// Without a "]" the line is no header and may still count as a key line. *name is a view into
// text.
bool IsSectionLine(std::string_view text, std::string_view* name) {
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() != '[') return false;
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(trimmed.substr(1, close - 1));
    return true;
}

bool IsCommentOrBlank(std::string_view text) {
    const std::string_view trimmed = Trim(text);
    return trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
}

// A key line "key=value": its trimmed key and value.
bool IsKeyLine(std::string_view text, std::string_view* key, std::string_view* value) {
    // Comments are ruled out first, or ";a=1" would be taken for a key named ";a".
    if (IsCommentOrBlank(text)) return false;
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return false;
    *key = Trim(text.substr(0, equals));
    *value = Trim(text.substr(equals + 1));
    return !key->empty();
}

// Where a key stands: the line of its (first) section, of the key itself, and the last line
// that belongs to the section's content. Indexes are -1 when absent.
struct KeyPosition {
    std::ptrdiff_t section = -1;
    std::ptrdiff_t key = -1;
    std::ptrdiff_t lastContent = -1;
};

// Scans down to the end of the first matching section. For the lines "[A]", "x=1", "", "[B]" and
// section A, section is 0 and lastContent is 1, so a new key goes in at index 2, above the blank
// line.
KeyPosition FindKey(const IniDocument& document, std::string_view section, std::string_view key) {
    KeyPosition position;
    const auto count = static_cast<std::ptrdiff_t>(document.lines.size());
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::string& text = document.lines[static_cast<std::size_t>(i)].text;
        std::string_view name;
        if (IsSectionLine(text, &name)) {
            if (position.section >= 0) break;  // only the first section of that name counts
            // Starting lastContent at the header lets a section without keys take its first key
            // right below it.
            if (EqualsIgnoringAsciiCase(name, section)) position.section = position.lastContent = i;
            continue;
        }
        // Key lines above the wanted section, including those before the first header, are passed
        // over.
        if (position.section < 0) continue;
        if (!IsCommentOrBlank(text)) position.lastContent = i;
        std::string_view lineKey;
        std::string_view value;
        // The first of several equal keys wins; later duplicates are neither read nor changed.
        if (position.key < 0 && IsKeyLine(text, &lineKey, &value) &&
            EqualsIgnoringAsciiCase(lineKey, key)) {
            position.key = i;
        }
    }
    return position;
}

// The line end new lines get: the one the file already uses, else LF.
std::string LineEndOf(const IniDocument& document) {
    for (const IniLine& line : document.lines) {
        if (!line.ending.empty()) return line.ending;
    }
    return "\n";
}

// A name or value that would change the structure of the file cannot be stored as one line.
bool FitsOnOneLine(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; built from the pointer alone, the
    // view would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string FileOrSettings(const std::string& fileName) {
    return fileName.empty() ? SettingsFileName() : fileName;
}

// *value is set only on success. Both callers' limits are at most 2^31, so after each check the
// next step stays below 2^36.
bool ParseDigits(std::string_view digits, unsigned base, std::uint64_t limit,
                 std::uint64_t* value) {
    if (digits.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        result = result * base + digit;
        if (result > limit) return false;  // stops long before the 64-bit range overflows
    }
    *value = result;
    return true;
}

}  // namespace

std::string ReadIniString(const std::string& fileName, const std::string& section,
                          const std::string& key) {
    std::string bytes;
    // A missing key and a key with an empty value both come back as "".
    if (fileName.empty() || !ReadWholeFile(SystemFileSystem(), fileName, &bytes)) return "";
    const IniDocument document = ParseDocument(bytes);
    const KeyPosition position = FindKey(document, Trim(section), Trim(key));
    if (position.key < 0) return "";
    std::string_view lineKey;
    std::string_view value;
    IsKeyLine(document.lines[static_cast<std::size_t>(position.key)].text, &lineKey, &value);
    // The value is copied because the view points into the local document.
    return std::string(value);
}

bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value) {
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    // These names would not read back as written: a key "a=b" would be found as "a", and one
    // beginning with ";" would be a comment. An empty section name is accepted and matches a "[]"
    // header.
    if (fileName.empty() || keyName.empty() || !FitsOnOneLine(section) || !FitsOnOneLine(key) ||
        !FitsOnOneLine(value) || sectionName.find(']') != std::string_view::npos ||
        keyName.find('=') != std::string_view::npos || IsCommentOrBlank(keyName) ||
        keyName.front() == '[') {
        return false;
    }
    FileSystem& fs = SystemFileSystem();
    std::string bytes;
    FileStat st;
    const int statResult = fs.Stat(fileName, &st);
    // An existing file that cannot be read whole is left alone rather than replaced by a file
    // that holds only this key.
    if (statResult != -ENOENT && !ReadWholeFile(fs, fileName, &bytes)) return false;

    IniDocument document = ParseDocument(bytes);
    const std::string lineEnd = LineEndOf(document);
    const std::string keyLine = std::string(keyName) + "=" + std::string(Trim(value));
    const KeyPosition position = FindKey(document, sectionName, keyName);
    if (position.key >= 0) {
        // The line's ending stays, but its old spacing and the old spelling of the key give way to
        // the caller's key.
        document.lines[static_cast<std::size_t>(position.key)].text = keyLine;
    } else {
        std::size_t insertAt = document.lines.size();
        std::vector<IniLine> added;
        if (position.section >= 0) {
            insertAt = static_cast<std::size_t>(position.lastContent) + 1;
        } else {
            if (!document.lines.empty() && !Trim(document.lines.back().text).empty()) {
                added.push_back({"", lineEnd});  // a blank line before the new section
            }
            added.push_back({"[" + std::string(sectionName) + "]", lineEnd});
        }
        added.push_back({keyLine, lineEnd});
        // Without this, appending "y=2" to a file that ends in "x=1" with no line end would give
        // "x=1y=2".
        if (insertAt > 0 && document.lines[insertAt - 1].ending.empty()) {
            document.lines[insertAt - 1].ending = lineEnd;  // the old last line gets its end
        }
        document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                              added.begin(), added.end());
    }
    return WriteTextFile(fileName, Serialize(document), TextEncoding::Ansi);
}

// Blanks are not skipped here; ReadIniString has already trimmed its values. "0x1F" and "$1F" give
// 31, while "0x" is too short for the hexadecimal branch, fails as decimal and gives the default.
// Hexadecimal takes no sign and stops at 0x7FFFFFFF, so "$FFFFFFFF" also gives the default.
std::int32_t ParseIniInteger(const std::string& text, std::int32_t defaultValue) {
    constexpr std::uint64_t kMaxInt32 = 0x7FFFFFFF;
    std::string_view rest = text;
    std::uint64_t value = 0;
    if (rest.size() >= 3 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        return ParseDigits(rest.substr(2), 16, kMaxInt32, &value) ? static_cast<std::int32_t>(value)
                                                                  : defaultValue;
    }
    if (!rest.empty() && rest[0] == '$') {
        return ParseDigits(rest.substr(1), 16, kMaxInt32, &value) ? static_cast<std::int32_t>(value)
                                                                  : defaultValue;
    }
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (!ParseDigits(rest, 10, negative ? kMaxInt32 + 1 : kMaxInt32, &value)) return defaultValue;
    // Negating in 64 bits is needed because 2147483648 has no 32-bit signed form.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                    : static_cast<std::int32_t>(value);
}

std::string SettingsFileNameFor(const std::string& executablePath) {
    if (executablePath.empty()) return "";
    const std::string folder = ExtractFilePath(executablePath);
    const std::string name = ExtractFileName(executablePath);
    // The dot is sought in the file name alone, so "/opt/a.b/tool" becomes "/opt/a.b/tool.INI" and
    // loses nothing of its folder.
    const std::size_t dot = name.rfind('.');
    return folder + (dot == std::string::npos ? name : name.substr(0, dot)) + ".INI";
}

// When the executable path is empty the name is too, and ReadIniString and WriteIniString both
// refuse an empty name.
std::string SettingsFileName() {
    return SettingsFileNameFor(ExecutablePath());
}

bool ReadIniBool(const std::string& section, const std::string& key, bool defaultValue,
                 const std::string& fileName) {
    // Any nonzero integer counts as true; a word such as "true" is no integer and gives the
    // default.
    return ReadIniInteger(section, key, defaultValue ? 1 : 0, fileName) != 0;
}

std::int32_t ReadIniInteger(const std::string& section, const std::string& key,
                            std::int32_t defaultValue, const std::string& fileName) {
    // A missing key arrives as "", which ParseIniInteger turns into the default.
    return ParseIniInteger(ReadIniString(FileOrSettings(fileName), section, key), defaultValue);
}

void WriteIniBool(const std::string& section, const std::string& key, bool value,
                  const std::string& fileName) {
    // Stored as "1" or "0", the form ReadIniBool reads back as an integer.
    WriteIniString(FileOrSettings(fileName), section, key, value ? "1" : "0");
}

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName) {
    WriteIniString(FileOrSettings(fileName), section, key, IntToText(value));
}

}  // namespace sorvalen
