// The files a file manager put on the clipboard, as Nautilus, Nemo, Dolphin and the others put
// them there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvalen {

// The clipboard's contents in the formats that carry files; each is missing when the clipboard
// does not offer it.
struct ClipboardFlavours {
    std::optional<std::string> gnomeCopiedFiles = std::nullopt;  // x-special/gnome-copied-files
    std::optional<std::string> uriList = std::nullopt;           // text/uri-list
    std::optional<std::string> kdeCutSelection = std::nullopt;   // application/x-kde-cutselection
    std::optional<std::string> plainText = std::nullopt;         // text/plain (Nautilus on Wayland)
};

// What those contents hold: the local paths in order, whether they were cut (a paste moves
// them) and every URI that names no local file.
struct ClipboardFiles {
    std::vector<std::string> paths;
    bool cut = false;
    std::vector<std::string> notLocal;
};

// GNOME's list ("copy" or "cut", then one URI a line) wins; otherwise the URI list (RFC 2483:
// comment lines left out), cut when KDE's mark says "1". Nautilus, where it can offer only
// text, puts "x-special/nautilus-clipboard" and GNOME's list into the text.
ClipboardFiles FilesOnClipboard(const ClipboardFlavours& flavours);

}  // namespace sorvalen
