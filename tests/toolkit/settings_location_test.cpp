// Where the settings live: beside a portable copy, in the user's configuration folder else.
#include "toolkit/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "toolkit/ini_file.h"

namespace sorvalen {
namespace {

// The expected value supplies just the two paths; the userFolder flag is worked out in the loop
// from the path to write.
struct LocationCase {
    const char* name;
    SettingsProbe probe;
    SettingsFiles expected;
};

TEST(SettingsLocationTest, ChoiceForEachKindOfInstall) {
    const std::string beside = "/opt/sv/sorvalen.INI";
    // Going by the rows, the probe holds in order: the file beside the program, whether its folder
    // is writable, whether that file exists, whether it is writable, XDG_CONFIG_HOME, the home
    // folder, whether the user's file exists, and whether the program is installed under /usr.
    // Rows that leave out the last one get its default. Swapping two neighbouring flags still
    // compiles, so keep to this order.
    const std::vector<LocationCase> cases = {
        {"portable copy, no file yet",
         {beside, true, false, false, "/x", "/home/u", false},
         {beside, beside}},
        {"portable copy with its file",
         {beside, true, true, true, "", "/home/u", true},
         {beside, beside}},
        {"installed, XDG_CONFIG_HOME set",
         {beside, false, false, false, "/cfg", "/home/u", true},
         {"/cfg/sorvalen/sorvalen.INI", "/cfg/sorvalen/sorvalen.INI"}},
        {"installed, XDG_CONFIG_HOME unset",
         {beside, false, false, false, "", "/home/u", false},
         {"/home/u/.config/sorvalen/sorvalen.INI", "/home/u/.config/sorvalen/sorvalen.INI"}},
        {"relative XDG_CONFIG_HOME ignored",
         {beside, false, false, false, "cfg", "/home/u/", false},
         {"/home/u/.config/sorvalen/sorvalen.INI", "/home/u/.config/sorvalen/sorvalen.INI"}},
        // A read-only file beside the program gives the first values, never gets replaced.
        {"read-only file beside, no user file",
         {beside, true, true, false, "", "/home/u", false},
         {beside, "/home/u/.config/sorvalen/sorvalen.INI"}},
        {"read-only file beside, user file exists",
         {beside, true, true, false, "", "/home/u", true},
         {"/home/u/.config/sorvalen/sorvalen.INI", "/home/u/.config/sorvalen/sorvalen.INI"}},
        {"unwritable, no home, file beside",
         {beside, false, true, false, "", "", false},
         {beside, ""}},
        {"unwritable, no home, nothing", {beside, false, false, false, "", "", false}, {"", ""}},
        // Installed under /usr and run as root, whose folder is writable: never beside it, and a
        // file an earlier version left there gives nobody's first values.
        {"installed, run as root",
         {"/usr/bin/sorvalen.INI", true, false, false, "", "/root", false, true},
         {"/root/.config/sorvalen/sorvalen.INI", "/root/.config/sorvalen/sorvalen.INI"}},
        {"installed, a file beside it",
         {"/usr/local/bin/sorvalen.INI", true, true, true, "", "/home/u", false, true},
         {"/home/u/.config/sorvalen/sorvalen.INI", "/home/u/.config/sorvalen/sorvalen.INI"}},
    };
    for (const LocationCase& c : cases) {
        const SettingsFiles got = ChooseSettingsFiles(c.probe);
        EXPECT_EQ(got.read, c.expected.read) << c.name;
        EXPECT_EQ(got.write, c.expected.write) << c.name;
        // The flag must be true exactly when there is a path to write and it is not the one beside
        // the program. With a read-only file beside and a home of /home/u it is true; with no home
        // and nothing writable the path is empty and it is false.
        EXPECT_EQ(got.userFolder, got.write != c.probe.besideProgram && !got.write.empty())
            << c.name;
    }
    EXPECT_TRUE(InstalledUnderUsr("/usr/bin/"));
    EXPECT_TRUE(InstalledUnderUsr("/usr/local/bin/"));
    EXPECT_FALSE(InstalledUnderUsr("/opt/sv/"));
    // Starts with the same four characters as "/usr" but is another folder, so the match has to
    // include the slash after it.
    EXPECT_FALSE(InstalledUnderUsr("/usrlocal/"));
}

TEST(SettingsLocationTest, FolderIsCreatedPrivateAndTheFileThenSaves) {
    test::TempDir temp;
    // The first argument is absolute and wins over the home "/nowhere". Neither cfg nor sorvalen
    // has been created at this point, so CreateSettingsFolder has two levels to make.
    const std::string file = UserSettingsFile(temp / "cfg", "/nowhere");
    EXPECT_EQ(file, temp / "cfg/sorvalen/sorvalen.INI");
    ASSERT_TRUE(CreateSettingsFolder(file));
    EXPECT_TRUE(CreateSettingsFolder(file));  // again: already there
    struct stat st {};
    ASSERT_EQ(::stat((temp / "cfg/sorvalen").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; what remains must give access
    // to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    WriteIniInteger("Main", "BufferSize", 7, file);
    // The fallback 10 differs from the 7 written, so a value that never reached the file would
    // show.
    EXPECT_EQ(ReadIniInteger("Main", "BufferSize", 10, file), 7);

    test::WriteFile(temp / "plain", "x");
    // A regular file stands where a parent folder is needed, so no folder can be made below it and
    // the call has to report that.
    EXPECT_FALSE(CreateSettingsFolder(temp / "plain/sorvalen/sorvalen.INI"));
}

}  // namespace
}  // namespace sorvalen
