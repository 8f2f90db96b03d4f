/*
 * Checks how settings are parsed, located, read and written in INI files. The parsing and
 * file-name tests work on strings alone, while the fixture's tests put exact bytes in a temporary
 * folder, call the reader or writer, and compare the value or the whole file afterwards. Comparing
 * whole files is what shows that a write left other lines, line endings and comments alone. Reads
 * are given a default that differs from the stored value where the two must be told apart.
 */
#include "toolkit/ini_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// No row expects this number as a parsed value, so getting it back means that the text was
// rejected.
constexpr std::int32_t kDefault = -99;

// A literal that may hold NUL bytes, all of it.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    // N counts the terminating NUL, so N - 1 keeps the literal's own bytes. Bytes("\0\xFF\n[Main")
    // has 8 of them, where a string built from the pointer alone would stop at the first NUL and
    // be empty.
    return std::string(literal, N - 1);
}

// The whole text must be a number that fits 32 signed bits; otherwise the default comes back, with
// no clamping and no partial result, so "12abc" does not give 12.
TEST(ParseIniIntegerTest, HexDecimalAndGarbage) {
    // Hex goes up to 0x7FFFFFFF: 0x80000000 is rejected, not wrapped to a negative number. Range
    // is judged by value, not by digit count, so a long run of leading zeros still gives 12. A
    // sign is accepted before decimal digits but not after a hex prefix, and "010" is decimal 10,
    // not octal 8.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"0x0C", 12},
        {"0X0c", 12},
        {"$C", 12},
        {"$c", 12},
        {"0x1", 1},
        {"0x000000000000000000000C", 12},
        {"0x7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
        {"0x80000000", kDefault},
        {"$FFFFFFFFFFFFFFFFFFFF", kDefault},
        {"0x", kDefault},
        {"$", kDefault},
        {"0xG", kDefault},
        {"0x-1", kDefault},
        {"$+1", kDefault},
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"0", 0},
        {"-0", 0},
        {"010", 10},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"2147483648", kDefault},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", kDefault},
        {"99999999999999999999999999", kDefault},
        {"yes", kDefault},
        {"", kDefault},
        {"-", kDefault},
        {"+", kDefault},
        {"1.5", kDefault},
        {"12abc", kDefault},
        {"1 2", kDefault},
        {"--1", kDefault},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseIniInteger(text, kDefault), expected) << "\"" << text << "\"";
    }
}

// Only the last dot after the last "/" starts an extension: "/x/a.b.c" keeps "a.b". In
// "/x/.hidden" the whole name counts as extension, which leaves "/x/.INI". An empty path stays
// empty instead of becoming ".INI".
TEST(SettingsFileNameTest, ExtensionOfTheNameReplaced) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/tools/jobs.exe", "/opt/tools/jobs.INI"},
        {"/usr/bin/sorvalen", "/usr/bin/sorvalen.INI"},
        {"/opt/app.d/sorvalen", "/opt/app.d/sorvalen.INI"},  // a dot in a folder does not count
        {"/x/a.b.c", "/x/a.b.INI"},
        {"/x/.hidden", "/x/.INI"},
        {"", ""},
    };
    for (const auto& [executable, expected] : cases) {
        EXPECT_EQ(SettingsFileNameFor(executable), expected) << executable;
    }
    EXPECT_EQ(SettingsFileName(), SettingsFileNameFor(ExecutablePath()));
    // Ties the test to the name of its executable, test_toolkit; renaming that program makes this
    // line fail.
    EXPECT_NE(SettingsFileName().find("/test_toolkit.INI"), std::string::npos);
}

class IniFileTest : public ::testing::Test {
  protected:
    // Must stay declared before ini_, whose initializer uses it: members are initialized in the
    // order of their declaration.
    TempDir dir_;
    const std::string ini_ = dir_ / "sorvalen.INI";
};

// The same file is read both as a bool and as an integer, because the two treat text differently
// from numbers.
struct ReadCase {
    std::string file;
    bool defaultValue;
    bool expectedBool;
    std::int32_t expectedInteger;  // read with kDefault
};

TEST_F(IniFileTest, ReadsValuesOrTheDefault) {
    // A bool is read as a number, where anything but 0 is true, so "2" gives true. "yes" is no
    // number and gives the default, which is why it appears with both defaults. Section and key
    // names match without regard to case or surrounding blanks, and the first match wins, also
    // when a section occurs twice.
    const std::vector<ReadCase> cases = {
        {"[Main]\nKey=yes\n", true, true, kDefault},
        {"[Main]\nKey=yes\n", false, false, kDefault},
        {"[Main]\nKey=2\n", false, true, 2},
        {"[Main]\nKey=0\n", true, false, 0},
        {"[Main]\nKey=1\n", false, true, 1},
        {"[Main]\nKey=0x0C\n", false, true, 12},
        {"[Main]\r\nKey=$C\r\n", false, true, 12},
        {"[Main]\nKey=\n", true, true, kDefault},
        {"  [ main ]  \n  kEY  =  7  \n", false, true, 7},
        {"\xEF\xBB\xBF[Main]\nKey=3", false, true, 3},
        {"[Main]\nKey=5\nKey=6\n", false, true, 5},                   // the first one counts
        {"[Other]\nKey=3\n[Main]\nOther=1\n", true, true, kDefault},  // not in its section
        {"Key=3\n[Main]\n", true, true, kDefault},
        {"[Main]\n;Key=3\n#Key=4\n", true, true, kDefault},
        {"[Main]\nKey=4\n[Main]\nKey=8\n", false, true, 4},
        {"", true, true, kDefault},
        {Bytes("\0\xFF\xFE[Main\n=\n\x01Key=9"), true, true, kDefault},
    };
    for (const ReadCase& c : cases) {
        WriteFile(ini_, c.file);
        EXPECT_EQ(ReadIniBool("Main", "Key", c.defaultValue, ini_), c.expectedBool) << c.file;
        EXPECT_EQ(ReadIniInteger("Main", "Key", kDefault, ini_), c.expectedInteger) << c.file;
    }
}

// A missing file, a folder in its place and an oversized file all count as having no value, and
// reading must not create the missing file.
TEST_F(IniFileTest, WhatCannotBeReadGivesTheDefault) {
    EXPECT_EQ(ReadIniInteger("Main", "BufferSize", 10, dir_ / "missing.INI"), 10);
    EXPECT_FALSE(PathExists(dir_ / "missing.INI"));
    test::MakeDirs(dir_ / "folder.INI");
    EXPECT_TRUE(ReadIniBool("Main", "Overwrite", true, dir_ / "folder.INI"));
    // A huge file is not a settings file, even when it begins like one.
    WriteFile(ini_, "[Main]\nBufferSize=3\n" + std::string(2 << 20, 'x'));
    // The file holds 20 bytes of valid settings and then 2 MiB of filler. Getting 10 and not 3
    // shows that the size rules out the whole file.
    EXPECT_EQ(ReadIniInteger("Main", "BufferSize", 10, ini_), 10);
}

// The first write creates both file and section, and later keys follow in the order of writing.
// Bools are stored as 1 and 0.
TEST_F(IniFileTest, WritingCreatesTheFileAndReadsBack) {
    WriteIniInteger("Main", "BufferSize", 10, ini_);
    WriteIniBool("Main", "Overwrite", true, ini_);
    WriteIniBool("Main", "CopyFileDate", false, ini_);
    EXPECT_EQ(ReadFile(ini_), "[Main]\nBufferSize=10\nOverwrite=1\nCopyFileDate=0\n");
    EXPECT_EQ(ReadIniInteger("Main", "BufferSize", kDefault, ini_), 10);
    EXPECT_TRUE(ReadIniBool("Main", "Overwrite", false, ini_));
    EXPECT_FALSE(ReadIniBool("Main", "CopyFileDate", true, ini_));

    // Rewriting a key replaces its line in place, so BufferSize stays first and is not added a
    // second time.
    WriteIniInteger("Main", "BufferSize", -1, ini_);
    EXPECT_EQ(ReadIniInteger("Main", "BufferSize", kDefault, ini_), -1);
    EXPECT_EQ(ReadFile(ini_), "[Main]\nBufferSize=-1\nOverwrite=1\nCopyFileDate=0\n");
}

struct WriteCase {
    const char* what;
    std::string before;
    std::string after;  // after BufferSize=5 was written to [Main]
};

// The key's own line is written anew, so "buffersize = 3 " becomes "BufferSize=5", while the
// header "[main]" keeps its spelling. The same key under [Other] is not touched.
TEST_F(IniFileTest, WritingChangesOnlyTheOneKey) {
    // A new key goes right after the section's last key, before trailing comments and blank lines,
    // and takes the file's line ending. A last line without an ending gets one first, and a new
    // section is set off by one blank line unless the file is empty or already ends with one.
    const std::vector<WriteCase> cases = {
        {"key replaced, everything else kept",
         "; settings\n\n[Other]\nBufferSize=1\n\n[main]\n  # note\nbuffersize = 3 \nOverwrite=0\n"
         "unknown line\n\n[Last]\nX=y\n",
         "; settings\n\n[Other]\nBufferSize=1\n\n[main]\n  # note\nBufferSize=5\nOverwrite=0\n"
         "unknown line\n\n[Last]\nX=y\n"},
        {"CRLF lines kept", "[Main]\r\nOverwrite=1\r\nBufferSize=3\r\nCopyFileDate=1\r\n",
         "[Main]\r\nOverwrite=1\r\nBufferSize=5\r\nCopyFileDate=1\r\n"},
        {"key added after the section's last line",
         "[Main]\nOverwrite=1\n; trailing comment\n\n[Other]\nA=1\n",
         "[Main]\nOverwrite=1\nBufferSize=5\n; trailing comment\n\n[Other]\nA=1\n"},
        {"key added to a CRLF file", "[Main]\r\nOverwrite=1",
         "[Main]\r\nOverwrite=1\r\nBufferSize=5\r\n"},
        {"section added", "[Other]\nA=1", "[Other]\nA=1\n\n[Main]\nBufferSize=5\n"},
        {"section added after a blank line", "[Other]\nA=1\n\n",
         "[Other]\nA=1\n\n[Main]\nBufferSize=5\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[Main]\nBufferSize=1\n",
         "\xEF\xBB\xBF[Main]\nBufferSize=5\n"},
        {"empty file", "", "[Main]\nBufferSize=5\n"},
        {"garbage kept", Bytes("\0\xFF\n[Main"), Bytes("\0\xFF\n[Main\n\n[Main]\nBufferSize=5\n")},
    };
    for (const WriteCase& c : cases) {
        // A new folder for each case, so nothing that an earlier write left beside its file can
        // affect the next one.
        TempDir folder;
        const std::string path = folder / "settings.INI";
        WriteFile(path, c.before);
        WriteIniInteger("Main", "BufferSize", 5, path);
        EXPECT_EQ(ReadFile(path), c.after) << c.what;
        EXPECT_EQ(ReadIniInteger("Main", "BufferSize", kDefault, path), 5) << c.what;
    }
}

TEST_F(IniFileTest, WritesThatCannotBeDoneAreSilentAndHarmless) {
    // The folder does not exist.
    WriteIniBool("Main", "Overwrite", true, dir_ / "missing/sorvalen.INI");
    EXPECT_FALSE(PathExists(dir_ / "missing"));

    // A file too big to be ours is never replaced by one that holds a single key.
    const std::string huge = std::string(2 << 20, 'x');
    // Were the file treated as empty because it can't be read as settings, the write would replace
    // its 2 MiB with a single key.
    WriteFile(ini_, huge);
    WriteIniInteger("Main", "BufferSize", 5, ini_);
    EXPECT_EQ(ReadFile(ini_), huge);

    // Names and values that would break the line structure are refused.
    WriteFile(ini_, "[Main]\nA=1\n");
    // Written as it is, this value would end its line and start a section of its own, with B=2 in
    // it.
    EXPECT_FALSE(WriteIniString(ini_, "Main", "A", "1\n[Evil]\nB=2"));
    // Read back, "A=B=1" would be key A with the value "B=1", so a name can't hold "=".
    EXPECT_FALSE(WriteIniString(ini_, "Main", "A=B", "1"));
    EXPECT_FALSE(WriteIniString(ini_, "Ma]in", "A", "1"));
    // Blanks around a key are ignored when reading, so a key of blanks alone would have no name
    // left.
    EXPECT_FALSE(WriteIniString(ini_, "Main", " ", "1"));
    EXPECT_EQ(ReadFile(ini_), "[Main]\nA=1\n");
    EXPECT_FALSE(PathExists(dir_ / "TEMP-1.TMP"));
}

}  // namespace
}  // namespace sorvalen
