#include "toolkit/textfile.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/guarded_folder.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;

void AppendUtf8(std::string& out, UChar32 c) {
    char encoded[U8_MAX_LENGTH];
    std::int32_t written = 0;
    U8_APPEND_UNSAFE(encoded, written, c);
    out.append(encoded, static_cast<std::size_t>(written));
}

void AppendUtf16Le(std::string& out, char16_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// UTF-16LE bytes to UTF-8; an unpaired surrogate or an odd last byte becomes U+FFFD, since
// UTF-8 cannot carry them.
std::string DecodeUtf16Le(const std::string& bytes, std::size_t from) {
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    std::size_t i = from;
    while (i + 1 < bytes.size()) {
        const char16_t unit = unitAt(i);
        i += 2;
        if (U16_IS_LEAD(unit) && i + 1 < bytes.size() && U16_IS_TRAIL(unitAt(i))) {
            AppendUtf8(out, U16_GET_SUPPLEMENTARY(unit, unitAt(i)));
            i += 2;
        } else if (U16_IS_SURROGATE(unit)) {
            AppendUtf8(out, kReplacementCharacter);
        } else {
            AppendUtf8(out, unit);
        }
    }
    if (i < bytes.size()) AppendUtf8(out, kReplacementCharacter);
    return out;
}

// UTF-8 to UTF-16LE bytes; an ill-formed sequence becomes U+FFFD.
std::string EncodeUtf16Le(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto window = static_cast<std::int32_t>(text.size() - i < 4 ? text.size() - i : 4);
        std::int32_t offset = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + i, offset, window, c);
        i += static_cast<std::size_t>(offset);
        if (c < 0) c = kReplacementCharacter;
        if (U_IS_BMP(c)) {
            AppendUtf16Le(out, static_cast<char16_t>(c));
        } else {
            AppendUtf16Le(out, U16_LEAD(c));
            AppendUtf16Le(out, U16_TRAIL(c));
        }
    }
    return out;
}

// pattern with its "?" numbered from start on, the first that no file bears; *used gets n.
std::string FirstFreeName(FileSystem& fs, const std::string& pattern, std::int64_t start,
                          std::int64_t* used) {
    for (std::int64_t n = start;; ++n) {
        std::string candidate = ReplaceAll(pattern, "?", IntToText(n), true);
        if (!FileExists(fs, candidate)) {
            if (used) *used = n;
            return candidate;
        }
    }
}

bool WriteAll(FileSystem& fs, int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = fs.Write(fd, bytes.data() + done, bytes.size() - done);
        if (written == -EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string UniqueFileName(const std::string& pattern, std::int64_t start, FileSystem& fs) {
    return FirstFreeName(fs, pattern, start, nullptr);
}

std::string ReadTextFile(const std::string& path, TextEncoding encoding, FileSystem& fs) {
    if (!FileExists(fs, path)) return "";  // a folder, a FIFO or nothing: never opened
    const int fd = fs.OpenRead(path);
    if (fd < 0) return "";
    std::string bytes;
    bool ok = fs.LockExclusive(fd) == 0;
    // One block of the file's size, so that a long text is not held twice while it grows.
    FileStat st;
    if (ok && fs.Fstat(fd, &st) == 0 && st.size > 0 && st.size <= (std::int64_t{1} << 30))
        bytes.reserve(static_cast<std::size_t>(st.size));
    char buffer[1024];
    while (ok) {
        const ssize_t count = fs.Read(fd, buffer, sizeof buffer);
        if (count == -EINTR) continue;
        if (count < 0) ok = false;
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    fs.Close(fd);
    if (!ok) return "";
    if (encoding == TextEncoding::Ansi) return bytes;
    const bool hasMark = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                         static_cast<unsigned char>(bytes[1]) == 0xFE;
    return DecodeUtf16Le(bytes, hasMark ? 2 : 0);
}

bool WriteTextFile(const std::string& path, const std::string& text, TextEncoding encoding,
                   FileSystem& fs) {
    // Bytes as they are need no copy of a long text.
    std::string encoded;
    if (encoding != TextEncoding::Ansi) encoded = std::string("\xFF\xFE") + EncodeUtf16Le(text);
    const std::string& bytes = encoding == TextEncoding::Ansi ? text : encoded;
    const std::string folder = ExtractFilePath(path);
    const std::string name = ExtractFileName(path);
    if (name.empty() || name == "." || name == "..") return false;

    // The folder is held once, reached so that no other user can redirect it, and every call
    // below goes relative to it: the text lands in the folder named, whatever is swapped meanwhile.
    const int held = OpenGuardedFolder(fs, folder.empty() ? "." : folder);
    if (held < 0) return false;
    // The new text goes to a fresh temporary file first, so path always holds a whole text.
    // O_EXCL never writes through a link or into a name taken since the free-name look; such a
    // name is passed over.
    std::string temporary;
    int fd = -EEXIST;
    for (std::int64_t n = 1; fd == -EEXIST && n < 1'000'000; ++n) {
        FileStat st;
        temporary = "TEMP-" + IntToText(n) + ".TMP";
        if (fs.LstatAt(held, temporary, &st) == 0) continue;
        fd = fs.CreateExclusiveAt(held, temporary, 0666);
    }
    if (fd < 0) {
        fs.Close(held);
        return false;
    }
    bool ok = WriteAll(fs, fd, bytes) && fs.Fsync(fd) == 0;
    ok = fs.Close(fd) == 0 && ok;
    ok = ok && fs.RenameAt(held, temporary, held, name) == 0;
    if (!ok) {
        fs.UnlinkAt(held, temporary);
    } else {
        fs.Fsync(held);  // the new name on the device too
    }
    fs.Close(held);
    return ok;
}

}  // namespace sorvalen
