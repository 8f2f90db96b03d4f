// The fifteen skip reasons and the skip line, checked against the literal texts the user reads:
// a changed word here is a changed message in every log and every translation of the manual.
#include "engine/reasons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvalen {
namespace {

// Pins down the skip reasons as the user meets them: a table pairs each listed enum value with its
// number and its Swedish and English text, and the tests walk it. One test compares the lookup
// functions with the table, the next builds the whole skip line from the same texts, so a reworded
// reason has to be changed in the table too. The last test needs no table and feeds the skip line
// a path with a newline in it.
struct ReasonCase {
    SkipReason reason;
    int number;  // the number the reason has always had
    const char* swedish;
    const char* english;
};

// One row for each reason, 17 in all, numbered 1 to 17. The order of the rows does not matter to
// the tests, since each row is looked up by its own reason.
const std::vector<ReasonCase> kReasonCases = {
    {SkipReason::SamePath, 1, "Samma sökväg till källa och mål.",
     "The same path to source and destination."},
    {SkipReason::NetworkCollision, 2, "Innehåller kolliderande sökvägar. (Nätverk)",
     "Contains colliding paths. (Network)"},
    {SkipReason::SourceFolderMissing, 3, "Källmappen finns inte.",
     "The source folder does not exist."},
    {SkipReason::DestinationFolderMissing, 4, "Målmappen finns inte.",
     "The destination folder does not exist."},
    {SkipReason::SourceFileMissing, 5, "Källfilen existerar inte.",
     "The source file does not exist."},
    {SkipReason::DestinationExists, 6,
     "Målfilen existerar redan och alternativet för att skriva över är inte valt.",
     "The destination file does already exist and the option to overwrite is not selected."},
    {SkipReason::DestinationNotReplaceable, 7, "Målfilen kunde inte skrivas över / tas bort.",
     "The destination file could not be overwritten / deleted."},
    {SkipReason::QuickMoveFailed, 8,
     "Försöket att snabbflytta källfilen till målmappen lyckades inte.",
     "The attempt to quick-move the source file to the destination folder did not succeed."},
    {SkipReason::SourceNotReadable, 9, "Källfilen kunde inte öppnas för läsning.",
     "The source file could not be opened for reading."},
    {SkipReason::DestinationNotCreated, 10, "Målfilen kunde inte skapas.",
     "The destination file could not be created."},
    {SkipReason::ReadWriteError, 11, "Läs- och/eller skrivfel. Disken full?",
     "Read and/or write error. Disk full?"},
    {SkipReason::SourceModified, 12, "Källfilen har ändrats sedan operationen startats.",
     "The source file has been modified since the operation started."},
    {SkipReason::SizeMismatch, 13,
     "Den resulterande målfilen har inte exakt samma storlek som källfilen.",
     "The resulting destination file does not have the exact same size as the source file."},
    {SkipReason::SourceNotDeleted, 14,
     "Där var problem med att ta bort källfilen, men filen har kopierats korrekt.",
     "There was problem with deleting the source file, but the file has been copied correctly."},
    {SkipReason::Unexpected, 15, "Oväntat fel.", "Unexpected error."},
    {SkipReason::ContentDiffers, 16, "Kopians innehåll skiljer sig från källans.",
     "The content of the copy differs from the source."},
    {SkipReason::SkippedByUser, 17, "Överhoppad av användaren.", "Skipped by the user."},
};

class ReasonsTest : public ::testing::Test {};

TEST_F(ReasonsTest, EveryReasonHasItsNumberAndItsExactTexts) {
    // Stops the test at once if the table and the enum's count differ, so a new reason that raises
    // the count needs a row here before the texts are checked.
    ASSERT_EQ(kReasonCases.size(), static_cast<std::size_t>(kSkipReasonCount));
    for (const ReasonCase& c : kReasonCases) {
        // The checks below do not stop at a failure, so one run can report several bad rows; the
        // number tells which.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(static_cast<int>(c.reason), c.number);
        EXPECT_STREQ(ReasonSwedish(c.reason), c.swedish);
        EXPECT_STREQ(ReasonEnglish(c.reason), c.english);
        // The flag picks the language: true gives the Swedish text, false the English.
        EXPECT_EQ(ReasonText(true, c.reason), c.swedish);
        EXPECT_EQ(ReasonText(false, c.reason), c.english);
    }
}

TEST_F(ReasonsTest, SkipLineInBothLanguages) {
    // Spaces, parentheses and a letter outside ASCII must come through unchanged between the
    // quotes.
    const std::string path = "/home/anna/Bilder/år 2017/semester (1).jpg";
    for (const ReasonCase& c : kReasonCases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(SkipLine(true, path, c.reason),
                  std::string("Hoppade över fil \"/home/anna/Bilder/år 2017/semester (1).jpg\" - "
                              "Anledning: ") +
                      c.swedish);
        EXPECT_EQ(SkipLine(false, path, c.reason),
                  std::string("Skipped file \"/home/anna/Bilder/år 2017/semester (1).jpg\" - "
                              "Reason: ") +
                      c.english);
    }
}

TEST_F(ReasonsTest, SkipLineIsOneLineWhateverThePathHolds) {
    // A file name may hold a newline; it must not forge a second line of the log.
    const std::string line = SkipLine(false, "/tmp/evil\nSkipped file \"x\"", SkipReason::SamePath);
    // No newline anywhere, so none at the end either: the line comes without its terminator.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // Searching backwards from position 0 can match only at the start, so 0 means the line begins
    // with this text. The part of the path before the newline is thus kept, while the test leaves
    // open what stands in the newline's place.
    EXPECT_EQ(line.rfind("Skipped file \"/tmp/evil", 0), 0u) << line;
}

}  // namespace
}  // namespace sorvalen
