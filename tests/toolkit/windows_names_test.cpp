// The names FAT, exFAT and NTFS refuse, and the fitting names given instead.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/windows_names.h"

namespace sorvalen {
namespace {

struct NameCase {
    const char* name;
    bool reservedNames;  // NTFS in its Windows namespace
    NameMisfit misfit;
    const char* fitted;  // the fitting name, where the name does not fit
};

TEST(WindowsNames, EachMisfitIsFoundAndFitted) {
    const NameCase cases[] = {
        {"plain.txt", true, NameMisfit::None, ""},
        {"a:b.txt", false, NameMisfit::Character, "a_b.txt"},
        {"what?.txt", false, NameMisfit::Character, "what_.txt"},
        {"q\"uote<>|*.txt", false, NameMisfit::Character, "q_uote____.txt"},
        {"back\\slash", false, NameMisfit::Character, "back_slash"},
        {"tab\there", false, NameMisfit::Character, "tab_here"},
        {"ends.", false, NameMisfit::TrailingDot, "ends_"},
        {"ends. .", false, NameMisfit::TrailingDot, "ends___"},
        {"space ", false, NameMisfit::TrailingDot, "space_"},
        {"CON", true, NameMisfit::Reserved, "CON_"},
        {"con.txt", true, NameMisfit::Reserved, "con_.txt"},
        {"LPT9.log", true, NameMisfit::Reserved, "LPT9_.log"},
        {"COM0.txt", true, NameMisfit::None, ""},
        {"CONSOLE.txt", true, NameMisfit::None, ""},
        // FAT and exFAT in Linux hold the device names; only NTFS's Windows namespace refuses.
        {"aux.c", false, NameMisfit::None, ""},
        {"Ärende: 1.txt", false, NameMisfit::Character, "Ärende_ 1.txt"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowsNameMisfit(c.name, c.reservedNames), c.misfit);
        if (c.misfit == NameMisfit::None) continue;
        const std::string fitted = FittingWindowsName(c.name, c.reservedNames);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_EQ(WindowsNameMisfit(fitted, c.reservedNames), NameMisfit::None);
    }
}

TEST(WindowsNames, ALongNameIsCutOnACharacterKeepingItsExtension) {
    // 300 two-byte letters: 300 UTF-16 units, 600 bytes.
    std::string name;
    for (int i = 0; i < 300; ++i) name += "ö";
    name += ".txt";
    EXPECT_EQ(WindowsNameMisfit(name, false), NameMisfit::TooLong);
    const std::string fitted = FittingWindowsName(name, false);
    EXPECT_EQ(WindowsNameMisfit(fitted, false), NameMisfit::None);
    EXPECT_EQ(fitted.substr(fitted.size() - 4), ".txt");
    EXPECT_EQ(fitted.size(), 251u * 2 + 4);  // 251 letters and the extension: 255 units
    // Characters outside the basic plane take two units each.
    std::string emoji;
    for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(WindowsNameMisfit(emoji, false), NameMisfit::TooLong);
    EXPECT_EQ(FittingWindowsName(emoji, false).size(), 127u * 4);
}

}  // namespace
}  // namespace sorvalen
