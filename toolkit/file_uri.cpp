/*
 * Converts between local paths and file URIs, working on bytes so that no text encoding is
 * assumed. One direction escapes what Unreserved rejects; the other checks scheme and host, then
 * undoes the escapes with HexValue. Input that is refused gives nullopt, never a partly decoded
 * path.
 */
#include "toolkit/file_uri.h"

#include <cstddef>

namespace sorvalen {

namespace {

bool Unreserved(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Letter case does not matter in a scheme or a host name.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
    // Only text is folded to lower case, so prefix must be given in lower case.
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= text.size()) return false;
        char ch = text[at + i];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string FileUriOf(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xC3 becomes %C3.
        const auto byte = static_cast<unsigned char>(ch);
        if (Unreserved(byte)) {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        }
    }
    return uri;
}

std::optional<std::string> LocalPathOfUri(const std::string& uri) {
    if (!StartsWithNoCase(uri, 0, "file:")) return std::nullopt;
    std::size_t at = 5;
    if (uri.compare(at, 2, "//") == 0) {
        at += 2;
        // Only this machine: no host, or "localhost".
        if (StartsWithNoCase(uri, at, "localhost")) at += 9;
    }
    if (at >= uri.size() || uri[at] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = at; i < uri.size(); ++i) {
        const char ch = uri[i];
        if (ch == '?' || ch == '#') return std::nullopt;
        if (ch != '%') {
            path += ch;
            continue;
        }
        if (i + 2 >= uri.size()) return std::nullopt;
        const int high = HexValue(uri[i + 1]);
        const int low = HexValue(uri[i + 2]);
        // A NUL would end the path early in system calls that take C strings.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace sorvalen
