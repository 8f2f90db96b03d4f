// The files on the clipboard as the file managers put them there.
#include "toolkit/clipboard_files.h"

#include <gtest/gtest.h>

namespace sorvalen {
namespace {

// A row pairs the formats offered with the expected reading. A format not named in flavours stays
// nullopt, which stands for a clipboard that does not offer it.
struct ClipboardCase {
    const char* name;
    ClipboardFlavours flavours;
    std::vector<std::string> paths;
    bool cut;
    std::vector<std::string> notLocal;
};

TEST(ClipboardFilesTest, EachFileManagersFormat) {
    // The row with the NUL gives the length 18 because a string built from the bare literal would
    // end at the first NUL. The literal holds 17 characters, so its terminator comes along as
    // well, and both NULs must be stripped. In the row with link, the unknown first line makes the
    // whole GNOME list count for nothing, so only /a/y is left.
    const std::vector<ClipboardCase> cases = {
        {"nothing", {}, {}, false, {}},
        {"uri list (CR LF, comment)",
         {.uriList = "# from a drag\r\nfile:///a/x%20y\r\nfile:///b/\r\n"},
         {"/a/x y", "/b"},
         false,
         {}},
        {"KDE cut", {.uriList = "file:///a/x\n", .kdeCutSelection = "1"}, {"/a/x"}, true, {}},
        {"KDE copy mark",
         {.uriList = "file:///a/x\n", .kdeCutSelection = "0"},
         {"/a/x"},
         false,
         {}},
        {"GNOME copy",
         {.gnomeCopiedFiles = "copy\nfile:///a/x\nfile:///a/y", .uriList = "file:///other"},
         {"/a/x", "/a/y"},
         false,
         {}},
        {"GNOME cut, NUL at the end",
         {.gnomeCopiedFiles = std::string("cut\nfile:///a/x\n\0", 18)},
         {"/a/x"},
         true,
         {}},
        {"GNOME list of an unknown kind falls back to the URIs",
         {.gnomeCopiedFiles = "link\nfile:///a/x", .uriList = "file:///a/y"},
         {"/a/y"},
         false,
         {}},
        {"Nautilus as text",
         {.plainText = "x-special/nautilus-clipboard\ncut\nfile:///a/x\n"},
         {"/a/x"},
         true,
         {}},
        {"plain text is no file", {.plainText = "/a/x"}, {}, false, {}},
        {"remote files named",
         {.gnomeCopiedFiles = "copy\nsftp://host/a\nfile:///a/x\nfile://server/b"},
         {"/a/x"},
         false,
         {"sftp://host/a", "file://server/b"}},
    };
    for (const ClipboardCase& c : cases) {
        const ClipboardFiles files = FilesOnClipboard(c.flavours);
        // Paths are compared in order, and a mismatch does not stop the remaining checks or rows.
        EXPECT_EQ(files.paths, c.paths) << c.name;
        EXPECT_EQ(files.cut, c.cut) << c.name;
        EXPECT_EQ(files.notLocal, c.notLocal) << c.name;
    }
}

}  // namespace
}  // namespace sorvalen
