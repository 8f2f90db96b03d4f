/*
 * Turns copy hashes into the text of a checksum file, one line for each hash, escaping only the
 * paths that need it.
 */
#include "runview/checksum_file.h"

namespace sorvalen {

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

}  // namespace sorvalen
