// The causes of skips the program writes itself, in both languages.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runview/run_texts.h"

namespace sorvalen {
namespace {

// Every note written in engine/, joblist/ and platform/ (a new one belongs here too), with the
// English text the logs and tests already know.
const std::vector<std::string> kEveryNote = {
    "failed",
    "not a regular file",
    "the file was replaced",
    "the folder was replaced",
    "no byte was written",
    "the source changed during its copy",
    "the source is no longer the file that was copied",
    "the source folder could not be held",
    "the destination file has no write permission",
    "the destination file system cannot hold symbolic links",
    "the file is larger than the destination file system can hold (4 GiB - 1 byte)",
    "another file of this run has this name on a destination that ignores letter case",
    "written by an earlier job of this run",
    "the copy read back does not hash as the source did",
    "the source ended early",
};

TEST(CauseTextsTest, EveryNoteHasASwedishTextAndKeepsItsEnglishOne) {
    for (const std::string& english : kEveryNote) {
        const char* swedish = SwedishNote(english.c_str());
        ASSERT_NE(swedish, nullptr) << english;
        EXPECT_NE(std::string(swedish), english);
        EXPECT_EQ(CauseText(false, {nullptr, 0, english.c_str()}), english);
        EXPECT_EQ(CauseText(false, {"lstat", 0, english.c_str()}), "lstat: " + english);
        EXPECT_EQ(CauseText(true, {nullptr, 0, english.c_str()}), swedish);
        EXPECT_EQ(CauseText(true, {"lstat", 0, english.c_str()}), std::string("lstat: ") + swedish);
    }
}

TEST(CauseTextsTest, TheCallAndTheSystemsTextStayAsTheyAre) {
    struct Case {
        SkipCause cause;
        std::string english;
        std::string swedish;
    };
    const std::vector<Case> cases = {
        {{"open", EACCES, nullptr}, "open: Permission denied", "open: Permission denied"},
        // The errno decides; a note beside it is not shown.
        {{"open", EACCES, "not a regular file"},
         "open: Permission denied",
         "open: Permission denied"},
        {{"write", 0, nullptr}, "write: failed", "write: misslyckades"},
        {{}, "", ""},
        // A note the table does not know is shown rather than lost.
        {{"read", 0, "a note of tomorrow"}, "read: a note of tomorrow", "read: a note of tomorrow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CauseText(false, c.cause), c.english) << c.english;
        EXPECT_EQ(CauseText(true, c.cause), c.swedish) << c.english;
    }
}

TEST(CauseTextsTest, AContinuedCopySaysWhereInTheProgramsNumbers) {
    const struct {
        bool swedish;
        NumberSeparators separators;
        std::string line;
    } cases[] = {
        {false, {",", "."}, "Resuming at 36.20 GB: \"/src/a\\x1b.iso\""},
        {true, {"\xC2\xA0", ","}, "Fortsätter vid 36,20 GB: \"/src/a\\x1b.iso\""},
    };
    for (const auto& c : cases) {
        Regional regional;
        regional.swedish = c.swedish;
        regional.separators = c.separators;
        EXPECT_EQ(ResumedLine(regional, {0, "/src/a\x1b.iso", std::int64_t{38869216051}}), c.line);
    }
}

}  // namespace
}  // namespace sorvalen
