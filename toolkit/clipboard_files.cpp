#include "toolkit/clipboard_files.h"

#include "toolkit/file_uri.h"

namespace sorvalen {

namespace {

// The lines of text, each without its CR LF or LF; empty lines left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Some programs end the data with a NUL.
        while (!line.empty() && line.back() == '\0') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

void TakeUris(const std::vector<std::string>& lines, std::size_t first, ClipboardFiles& files) {
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i].front() == '#') continue;
        if (std::optional<std::string> path = LocalPathOfUri(lines[i])) {
            files.paths.push_back(std::move(*path));
        } else {
            files.notLocal.push_back(lines[i]);
        }
    }
}

// GNOME's list: its first line says copy or cut; a list with any other first line holds no
// files that could be taken for either.
bool TakeGnomeList(const std::string& text, ClipboardFiles& files) {
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || (lines[0] != "copy" && lines[0] != "cut")) return false;
    files.cut = lines[0] == "cut";
    TakeUris(lines, 1, files);
    return true;
}

}  // namespace

ClipboardFiles FilesOnClipboard(const ClipboardFlavours& flavours) {
    ClipboardFiles files;
    if (flavours.gnomeCopiedFiles && TakeGnomeList(*flavours.gnomeCopiedFiles, files)) {
        return files;
    }
    if (flavours.uriList) {
        TakeUris(Lines(*flavours.uriList), 0, files);
        files.cut = flavours.kdeCutSelection && !flavours.kdeCutSelection->empty() &&
                    flavours.kdeCutSelection->front() == '1';
        return files;
    }
    static const std::string kNautilusText = "x-special/nautilus-clipboard\n";
    if (flavours.plainText &&
        flavours.plainText->compare(0, kNautilusText.size(), kNautilusText) == 0) {
        TakeGnomeList(flavours.plainText->substr(kNautilusText.size()), files);
    }
    return files;
}

}  // namespace sorvalen
