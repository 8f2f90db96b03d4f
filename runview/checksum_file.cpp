#include "runview/checksum_file.h"

#include <unistd.h>

#include <memory>

namespace sorvalen {

namespace {

// The folder a file path lies in, absolute and ending with "/"; "" when the working folder is
// unknown.
std::string AbsoluteFolderOf(const std::string& file) {
    std::string folder = file.substr(0, file.rfind('/') + 1);
    if (!folder.empty() && folder.front() == '/') return folder;
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return "";
    std::string absolute = cwd.get();
    if (absolute.back() != '/') absolute += '/';
    // "./" says nothing more than the working folder.
    while (folder.compare(0, 2, "./") == 0) folder.erase(0, 2);
    return absolute + folder;
}

}  // namespace

std::string ChecksumLine(const CopyHash& hash) {
    const std::string& path = hash.destinationPath;
    const bool escaped = path.find_first_of("\\\n") != std::string::npos;
    std::string line;
    // 36 is 32 hex digits, two spaces, the newline and a leading backslash; escaped characters can
    // still make the string grow.
    line.reserve(path.size() + 36);
    if (escaped) line += '\\';
    line += HashHex(hash.hash);
    line += "  ";
    if (!escaped) {
        line += path;
    } else {
        for (const char ch : path) {
            if (ch == '\\') {
                line += "\\\\";
            } else if (ch == '\n') {
                line += "\\n";
            } else {
                line += ch;
            }
        }
    }
    line += '\n';
    return line;
}

std::string ChecksumText(const std::vector<CopyHash>& hashes) {
    std::string text;
    for (const CopyHash& hash : hashes) text += ChecksumLine(hash);
    return text;
}

std::string ChecksumTextFor(const std::vector<CopyHash>& hashes, const std::string& checksumFile) {
    const std::string folder = AbsoluteFolderOf(checksumFile);
    // A folder text with ".." could name a copy that does not lie beneath it: absolute then.
    const bool plain = !folder.empty() && folder.find("/../") == std::string::npos;
    std::string text;
    for (const CopyHash& hash : hashes) {
        const std::string& path = hash.destinationPath;
        if (plain && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
            CopyHash relative = hash;
            relative.destinationPath = path.substr(folder.size());
            text += ChecksumLine(relative);
        } else {
            text += ChecksumLine(hash);
        }
    }
    return text;
}

}  // namespace sorvalen
