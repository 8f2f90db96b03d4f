// What the program makes of a folder chooser's answer, whichever dialog gave it.
#include "shell/chosen_folder.h"

#include <unistd.h>

#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

TEST(ChosenFolderTest, TellsFoldersMissingFoldersAndEverythingElseApart) {
    TempDir temp;
    const std::string base = temp.Path().substr(0, temp.Path().size() - 1);
    MakeDirs(temp / "tree/inner");
    WriteFile(temp / "file.txt", "x");
    ASSERT_EQ(::symlink((base + "/tree").c_str(), (base + "/to-tree").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/gone").c_str(), (base + "/dangling").c_str()), 0);
    struct Case {
        std::string given;
        ChosenKind kind;
        std::string path;
    };
    const std::vector<Case> cases = {
        {base + "/tree", ChosenKind::Folder, base + "/tree"},
        {base + "/tree/", ChosenKind::Folder, base + "/tree"},
        {base + "/tree/inner/..", ChosenKind::Folder, base + "/tree"},
        {"/", ChosenKind::Folder, "/"},
        // A link to a folder is taken as named, not as its target.
        {base + "/to-tree", ChosenKind::Folder, base + "/to-tree"},
        {base + "/new", ChosenKind::Missing, base + "/new"},
        {base + "/new/deeper/", ChosenKind::Missing, base + "/new/deeper"},
        {base + "/file.txt", ChosenKind::NotAFolder, base + "/file.txt"},
        {base + "/file.txt/below", ChosenKind::NotAFolder, base + "/file.txt/below"},
        // Creating it would follow the link somewhere else.
        {base + "/dangling", ChosenKind::NotAFolder, base + "/dangling"},
        // What a desktop's dialog may give that is no local path.
        {"", ChosenKind::NotAFolder, ""},
        {"tree", ChosenKind::NotAFolder, "tree"},
        {"sftp://host/srv/data", ChosenKind::NotAFolder, "sftp://host/srv/data"},
    };
    for (const Case& c : cases) {
        const ChosenFolder chosen = CheckChosenFolder(SystemFileSystem(), c.given);
        EXPECT_EQ(chosen.kind, c.kind) << c.given;
        EXPECT_EQ(chosen.path, c.path) << c.given;
    }
}

}  // namespace
}  // namespace sorvalen::test
