// The three settings: read while the window is created, written when it is destroyed.
#include <QCheckBox>
#include <QComboBox>

#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

// One settings file and what the window must show and write back for it. The written buffer size
// has its own field because the text can change on the way: "0x0C" is read as 12 and written as
// "12".
struct LoadCase {
    const char* name;
    std::string fileContent;  // "" : no settings file
    int bufferIndex;
    bool overwrite;
    bool copyFileDate;
    const char* writtenBufferSize;
};

class SettingsLoadTest : public ShellTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoadTest, ControlsShowTheStoredValuesAndAreWrittenBack) {
    const LoadCase& c = GetParam();
    // Empty content creates no file, so the window starts with a path where nothing exists.
    if (!c.fileContent.empty()) WriteFile(iniPath, c.fileContent);
    MainWindow& w = MakeWindow();
    EXPECT_EQ(w.cbBufferSize->currentIndex(), c.bufferIndex);
    EXPECT_EQ(w.cbOverwrite->isChecked(), c.overwrite);
    EXPECT_EQ(w.cbCopyFileDate->isChecked(), c.copyFileDate);

    // Destroying the window writes the file and leaves w dangling, so the controls are checked
    // before this.
    window.reset();
    EXPECT_EQ(ReadIniString(iniPath, "Main", "BufferSize"), c.writtenBufferSize);
    EXPECT_EQ(ReadIniString(iniPath, "Main", "Overwrite"), c.overwrite ? "1" : "0");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "CopyFileDate"), c.copyFileDate ? "1" : "0");
}

// Stored indexes 14 and -1 both show as -1, Qt's value for no selection, and that -1 is saved. For
// the switches, "yes" falls back to the default, true, while 2 counts as true and is saved as "1".
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLoadTest,
    ::testing::Values(
        LoadCase{"NoFile", "", 10, true, true, "10"},
        LoadCase{"HexWithPrefix", "[Main]\nBufferSize=0x0C\n", 12, true, true, "12"},
        LoadCase{"HexWithDollar", "[Main]\nBufferSize=$C\n", 12, true, true, "12"},
        LoadCase{"Decimal", "[Main]\nBufferSize=3\nOverwrite=0\nCopyFileDate=1\n", 3, false, true,
                 "3"},
        LoadCase{"BoolWordIsDefault", "[Main]\nOverwrite=yes\nCopyFileDate=0\n", 10, true, false,
                 "10"},
        LoadCase{"BoolTwoIsTrue", "[Main]\nOverwrite=2\nCopyFileDate=2\n", 10, true, true, "10"},
        LoadCase{"IndexOutOfRange", "[Main]\nBufferSize=14\n", -1, true, true, "-1"},
        LoadCase{"NegativeIndex", "[Main]\nBufferSize=-1\n", -1, true, true, "-1"},
        LoadCase{"OtherSectionOnly", "[Other]\nBufferSize=2\nOverwrite=0\n", 10, true, true, "10"}),
    [](const auto& info) { return std::string(info.param.name); });

using SettingsTest = ShellTest;

TEST_F(SettingsTest, ChangedControlsAreSavedAndOtherLinesKept) {
    WriteFile(iniPath,
              "; kept comment\n[Other]\nName=value\n[Main]\nBufferSize=1\nExtra=keep me\n");
    {
        MainWindow& w = MakeWindow();
        EXPECT_EQ(w.cbBufferSize->currentIndex(), 1);
        // CopyFileDate is neither in the file nor changed here, so the "1" expected for it below
        // is the default being written.
        w.cbBufferSize->setCurrentIndex(13);
        w.cbOverwrite->setChecked(false);
        window.reset();
    }
    // The comment line has no key to look up, so it is searched for in the raw text.
    const std::string text = ReadFile(iniPath);
    EXPECT_NE(text.find("; kept comment"), std::string::npos);
    EXPECT_EQ(ReadIniString(iniPath, "Other", "Name"), "value");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "Extra"), "keep me");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "BufferSize"), "13");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "Overwrite"), "0");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "CopyFileDate"), "1");

    MainWindow& again = MakeWindow();
    EXPECT_EQ(again.cbBufferSize->currentIndex(), 13);
    EXPECT_FALSE(again.cbOverwrite->isChecked());
    EXPECT_TRUE(again.cbCopyFileDate->isChecked());
}

TEST_F(SettingsTest, UnwritableFolderShowsDefaultsAndFailsSilently) {
    // The path must change before MakeWindow, which hands iniPath to the window.
    iniPath = temp / "missing-folder/settings.INI";
    MainWindow& w = MakeWindow();
    EXPECT_EQ(w.cbBufferSize->currentIndex(), 10);
    window.reset();
    EXPECT_FALSE(PathExists(iniPath));
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace sorvalen::test
