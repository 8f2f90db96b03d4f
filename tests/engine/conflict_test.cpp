// An existing destination file under each conflict mode: replaced, skipped with reason 6, kept
// beside the copy under a free numbered name, asked about, or left as it is when identical.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "engine/existing_destination.h"
#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Base modification time in seconds. The tests place the two files relative to it: 100 s later or
// earlier for a clear order, or 500 ns apart within the same second.
constexpr long long kSourceTime = 1'600'000'000;
// Seven bytes, the same length as kIdentical, so size alone can't tell the two apart and only
// their case shows which file ended up at a name. The "7 B" expected in the report comes from this
// length.
const std::string kSource = "source!";
// The identical destination has the source's size and time but other bytes: left alone, it
// still holds them.
const std::string kIdentical = "SOURCE!";

// SameSecond: written half a microsecond before the source, within its second.
enum class Destination { Newer, Older, Identical, SameSecond };

// One row of the table below. The rows are filled by position, so a field added or moved here
// shifts the values in each of them.
struct ConflictCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* label;
    Destination destination;
    ConflictMode mode;
    bool skipIdentical;
    // Empty also means that no question may be asked: the test expects exactly one recorded
    // question with an answer and none without. The Ask row without an answer proves that an
    // identical file is settled before the question.
    std::optional<ConflictChoice> answer;  // the answer when the run asks
    // What the destination name holds afterwards: "source" for the copy, "old" for the file
    // that was there.
    const char* destinationHolds;
    bool keptCopy;  // the copy is in "a (2).txt"
    // The user's rule keeps the destination ("replace only older", or Skip when asked): the job
    // is done without a copy, its row leaves the list and the report counts it apart.
    bool keptByRule;
};

// GoogleTest builds a new fixture for each row, so options, list and view start fresh and no row
// sees the files of another.
class ConflictModes : public EngineFixture, public ::testing::WithParamInterface<ConflictCase> {};

// Writes a source and a destination of the same name, runs a single copy job under the row's mode
// and compares files, questions, log and report with the row. The source's modification time has a
// 500 ns part, which is what separates Identical from SameSecond.
TEST_P(ConflictModes, TheDestinationGetsWhatTheModeSays) {
    const ConflictCase& c = GetParam();
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a.txt", kSource);
    SetFileTimes(src + "a.txt", kSourceTime, 0, kSourceTime, 500);
    // Keeps the bytes written to the destination, so that "old" in a row can be compared with the
    // real content whatever the case wrote.
    std::string old;
    switch (c.destination) {
        case Destination::Newer:
            old = "the newer destination";
            WriteFile(dst + "a.txt", old);
            // Access times are the same everywhere; only the modification time differs, here 100 s
            // after the source's.
            SetFileTimes(dst + "a.txt", kSourceTime, 0, kSourceTime + 100, 0);
            break;
        case Destination::Older:
            old = "older";
            WriteFile(dst + "a.txt", old);
            SetFileTimes(dst + "a.txt", kSourceTime, 0, kSourceTime - 100, 0);
            break;
        case Destination::Identical:
            old = kIdentical;
            WriteFile(dst + "a.txt", old);
            // Matches the source down to its 500 ns, and the content has the same length, so size
            // and time both agree while the bytes don't.
            SetFileTimes(dst + "a.txt", kSourceTime, 0, kSourceTime, 500);
            break;
        case Destination::SameSecond:
            // Both file systems keep nanoseconds: a change within the second is a change.
            old = kIdentical;
            WriteFile(dst + "a.txt", old);
            // Zero nanoseconds against the source's 500. The table expects this file to count as
            // older under ReplaceOlder and as not identical under skipIdentical, so it is replaced
            // in both rows. Comparing whole seconds would fail them.
            SetFileTimes(dst + "a.txt", kSourceTime, 0, kSourceTime, 0);
            break;
    }
    options.conflictMode = c.mode;
    options.skipIdentical = c.skipIdentical;
    // The false limits the answer to this one conflict; a true would carry it over to the rest of
    // the run.
    if (c.answer) view.conflictAnswers.push_back({*c.answer, false});
    AddJob("a.txt", src, dst);

    const RunOutcome outcome = Run();

    EXPECT_EQ(ReadFile(dst + "a.txt"), std::string(c.destinationHolds) == "old" ? old : kSource);
    EXPECT_EQ(PathExists(dst + "a (2).txt"), c.keptCopy);
    if (c.keptCopy) {
        EXPECT_EQ(ReadFile(dst + "a (2).txt"), kSource);
    }
    // The job is a copy, so the source must survive whichever file wins the name.
    EXPECT_EQ(ReadFile(src + "a.txt"), kSource);
    EXPECT_EQ(view.conflicts.size(), c.answer ? 1u : 0u);
    // A destination kept by the user's rule still gives Completed and an empty list, like a copy.
    // Only the log line and the report's count tell them apart, so both are checked here.
    if (c.keptByRule) {
        EXPECT_EQ(outcome, RunOutcome::Completed);
        EXPECT_EQ(list.Count(), 0u);
        const bool asked = c.mode == ConflictMode::Ask;
        EXPECT_THAT(
            view.skipLog,
            ElementsAre(HasSubstr(asked ? "Skipped as chosen \"" + src + "a.txt\""
                                        : "Not replaced \"" + src +
                                              "a.txt\" - the "
                                              "destination is as new as the source or newer"),
                        "Done! OK."));
        // An assertion that stops the test, because calling back() on an empty vector is
        // undefined.
        ASSERT_FALSE(view.boxes.empty());
        EXPECT_THAT(view.boxes.back().message,
                    HasSubstr(asked ? "Skipped as chosen: 1 file."
                                    : "Not replaced: 1 file (the destination is as new or "
                                      "newer)."));
        // The colon matters: "Skipped as chosen:" doesn't contain "Skipped:", so this catches a
        // file that is also counted among the ordinary skips.
        EXPECT_THAT(view.boxes.back().message, Not(HasSubstr("Skipped:")));
    } else {
        EXPECT_EQ(outcome, RunOutcome::Completed);
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_THAT(view.skipLog, ElementsAre("Done! OK."));
        // The report tells a file left as it was from a copy.
        const bool leftAlone = std::string(c.destinationHolds) == "old" && !c.keptCopy;
        ASSERT_FALSE(view.boxes.empty());
        EXPECT_THAT(
            view.boxes.back().message,
            HasSubstr(leftAlone ? "Already identical: 1 file (7 B)." : "Copied: 1 file (7 B)."));
        // The opposite wording must be absent too, or a file counted both as copied and as
        // identical would pass.
        EXPECT_THAT(view.boxes.back().message,
                    Not(HasSubstr(leftAlone ? "Copied:" : "Already identical:")));
    }
    // Nothing but the two names (and a kept copy) is left: no temporary copy.
    EXPECT_EQ(ListDirectory(dst).size(), c.keptCopy ? 2u : 1u);
}

using D = Destination;
using M = ConflictMode;
using A = ConflictChoice;

// Rows with the same destination and mode show what skipIdentical changes. An identical file under
// ReplaceOlder is kept by rule without it, but reported as already identical with it, so that
// check comes before the mode. Under AlwaysReplace the flag turns "source" into "old", and under
// KeepBoth it prevents the numbered copy.
INSTANTIATE_TEST_SUITE_P(
    Table, ConflictModes,
    ::testing::Values(
        ConflictCase{
            "NewerAlwaysReplace", D::Newer, M::AlwaysReplace, false, {}, "source", false, false},
        ConflictCase{
            "OlderAlwaysReplace", D::Older, M::AlwaysReplace, false, {}, "source", false, false},
        ConflictCase{"IdenticalAlwaysReplace",
                     D::Identical,
                     M::AlwaysReplace,
                     false,
                     {},
                     "source",
                     false,
                     false},
        ConflictCase{"IdenticalAlwaysReplaceSkipIdentical",
                     D::Identical,
                     M::AlwaysReplace,
                     true,
                     {},
                     "old",
                     false,
                     false},
        ConflictCase{"NewerReplaceOlder", D::Newer, M::ReplaceOlder, false, {}, "old", false, true},
        ConflictCase{
            "OlderReplaceOlder", D::Older, M::ReplaceOlder, false, {}, "source", false, false},
        ConflictCase{
            "IdenticalReplaceOlder", D::Identical, M::ReplaceOlder, false, {}, "old", false, true},
        ConflictCase{"IdenticalReplaceOlderSkipIdentical",
                     D::Identical,
                     M::ReplaceOlder,
                     true,
                     {},
                     "old",
                     false,
                     false},
        ConflictCase{"SameSecondReplaceOlder",
                     D::SameSecond,
                     M::ReplaceOlder,
                     false,
                     {},
                     "source",
                     false,
                     false},
        ConflictCase{"SameSecondAlwaysReplaceSkipIdentical",
                     D::SameSecond,
                     M::AlwaysReplace,
                     true,
                     {},
                     "source",
                     false,
                     false},
        ConflictCase{"NewerAskReplace", D::Newer, M::Ask, false, A::Replace, "source", false,
                     false},
        ConflictCase{"OlderAskSkip", D::Older, M::Ask, false, A::Skip, "old", false, true},
        ConflictCase{"IdenticalAskKeepBoth", D::Identical, M::Ask, false, A::KeepBoth, "old", true,
                     false},
        ConflictCase{
            "IdenticalAskSkipIdentical", D::Identical, M::Ask, true, {}, "old", false, false},
        ConflictCase{"NewerKeepBoth", D::Newer, M::KeepBoth, false, {}, "old", true, false},
        ConflictCase{"OlderKeepBoth", D::Older, M::KeepBoth, false, {}, "old", true, false},
        ConflictCase{"IdenticalKeepBothSkipIdentical",
                     D::Identical,
                     M::KeepBoth,
                     true,
                     {},
                     "old",
                     false,
                     false}),
    [](const auto& info) { return std::string(info.param.label); });

// For scenarios that need several jobs, moves or special files and so don't fit the table's single
// copy job.
class ConflictTest : public EngineFixture {};

// With overwrite off, the mode no longer counts: each of the three ends as Skipped, without a
// question or a numbered copy.
TEST_F(ConflictTest, WithoutOverwriteNoModeReplacesAndNobodyIsAsked) {
    for (const ConflictMode mode : {M::ReplaceOlder, M::Ask, M::KeepBoth}) {
        // The three rounds share one fixture, so rows and recorded questions of the round before
        // must go first.
        list.Clear();
        view = RecordingView{};
        const auto src = Folder("src"), dst = Folder("dst");
        WriteFile(src + "a", "new");
        WriteFile(dst + "a", "old");
        // Makes the destination clearly older than the source just written, so ReplaceOlder would
        // replace it if overwriting were allowed.
        SetFileTimes(dst + "a", kSourceTime, 0, kSourceTime - 100, 0);
        options.overwrite = false;
        options.conflictMode = mode;
        AddJob("a", src, dst);
        // Skipped, not Completed: unlike a file kept by the mode's own rule, this one counts as a
        // job not done.
        EXPECT_EQ(Run(), RunOutcome::Skipped);
        EXPECT_EQ(ReadFile(dst + "a"), "old");
        EXPECT_EQ(ListDirectory(dst), (std::vector<std::string>{"a"}));
        EXPECT_TRUE(view.conflicts.empty());
    }
}

// Skipping an identical file is harmless for a copy, but a move would then delete the source, the
// only file with its content. So skipIdentical must not hold a move back.
TEST_F(ConflictTest, AnIdenticalDestinationOfAMoveIsNoReasonToDeleteTheSource) {
    // Size and time are no proof of the same content: the move replaces as usual.
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", kSource);
    SetFileTimes(src + "a", kSourceTime, 0, kSourceTime, 0);
    // Same length and, after the next line, the same time as the source, but other bytes. If the
    // move took the files for identical, the destination would still read "SOURCE!".
    WriteFile(dst + "a", kIdentical);
    SetFileTimes(dst + "a", kSourceTime, 0, kSourceTime, 0);
    options.skipIdentical = true;
    AddJob("a", src, dst, /*move=*/true);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "a"), kSource);
    EXPECT_FALSE(PathExists(src + "a"));
}

// Three conflicts meet one queued answer. Its true makes it last, so b and c must be kept beside
// the old files without a second question.
TEST_F(ConflictTest, AnAnswerForTheRestOfTheRunIsAskedOnce) {
    const auto src = Folder("src"), dst = Folder("dst");
    for (const char* name : {"a", "b", "c"}) {
        WriteFile(src + name, std::string("new ") + name);
        WriteFile(dst + name, "old");
        AddJob(name, src, dst);
    }
    // A job without a conflict in the same run: the lasting answer must not give it a number, so
    // the listing holds "fresh" but no "fresh (2)".
    WriteFile(src + "fresh", "no conflict");
    AddJob("fresh", src, dst);
    options.conflictMode = M::Ask;
    view.conflictAnswers.push_back({A::KeepBoth, true});

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_EQ(view.conflicts.size(), 1u);
    EXPECT_EQ(ListDirectory(dst),
              (std::vector<std::string>{"a", "a (2)", "b", "b (2)", "c", "c (2)", "fresh"}));
    EXPECT_EQ(ReadFile(dst + "b"), "old");
    EXPECT_EQ(ReadFile(dst + "b (2)"), "new b");
}

TEST_F(ConflictTest, TheQuestionShowsBothFilesInEitherLanguage) {
    const auto src = Folder("src"), dst = Folder("dst");
    // 2048 bytes show both size forms at once: 2048 / 1024 gives "2.00 kB", and the exact count
    // needs a thousands separator.
    WriteFile(src + "a.txt", std::string(2048, 's'));
    SetFileTimes(src + "a.txt", kSourceTime, 0, kSourceTime + 60, 0);
    WriteFile(dst + "a.txt", "old");
    SetFileTimes(dst + "a.txt", kSourceTime, 0, kSourceTime, 0);
    options.conflictMode = M::Ask;
    for (const bool swedish : {false, true}) {
        UseSwedish(swedish);
        view = RecordingView{};
        list.Clear();
        AddJob("a.txt", src, dst);
        // Skip leaves both files untouched, so the second language meets the same conflict with
        // the same sizes and times.
        view.conflictAnswers.push_back({A::Skip, false});
        EXPECT_EQ(Run(), RunOutcome::Completed);
        ASSERT_EQ(view.conflicts.size(), 1u);
        const ConflictTexts& texts = view.conflicts[0];
        EXPECT_THAT(texts.message, HasSubstr("\"" + dst + "a.txt\""));
        EXPECT_THAT(texts.message, HasSubstr("\"" + src + "a.txt\""));
        if (swedish) {
            EXPECT_EQ(texts.title, "Filen finns redan");
            EXPECT_THAT(texts.message, HasSubstr("Befintlig fil: 3 B, ändrad "));
            // The two escaped bytes are a no-break space in UTF-8, the Swedish thousands
            // separator. The literal is split after them because the digits "048" would otherwise
            // be read as part of the hex escape.
            EXPECT_THAT(texts.message, HasSubstr("Ny fil: 2,00 kB (2\xC2\xA0"
                                                 "048 byte), ändrad "));
            EXPECT_THAT(texts.message, HasSubstr(" (nyare)"));
            EXPECT_EQ(texts.keepBoth, "Behåll båda");
            EXPECT_EQ(texts.forRest, "Gör likadant för resten av körningen");
        } else {
            EXPECT_EQ(texts.title, "The file already exists");
            EXPECT_THAT(texts.message, HasSubstr("Existing file: 3 B, modified "));
            EXPECT_THAT(texts.message, HasSubstr("New file: 2.00 kB (2,048 byte), modified "));
            EXPECT_THAT(texts.message, HasSubstr(" (newer)"));
            EXPECT_EQ(texts.replace, "Replace");
            EXPECT_EQ(texts.skip, "Skip");
            EXPECT_EQ(texts.keepBoth, "Keep both");
            EXPECT_EQ(texts.forRest, "Do the same for the rest of this run");
        }
        // The newer one is the source: only its line says so.
        EXPECT_EQ(texts.message.find(swedish ? "(nyare)" : "(newer)"),
                  texts.message.rfind(swedish ? "(nyare)" : "(newer)"));
        // With the check above that the marker occurs once, this places it after the start of the
        // new file's line.
        EXPECT_LT(texts.message.find(swedish ? "Ny fil" : "New file"),
                  texts.message.find(swedish ? "(nyare)" : "(newer)"));
    }
}

// Numbers are tried from 2 upwards: "a (2).txt" is a file, "a (3).txt" a link, so the copy lands
// in "a (4).txt".
TEST_F(ConflictTest, AKeptCopyTakesTheFirstFreeNameAndFollowsNoLink) {
    const auto src = Folder("src"), dst = Folder("dst"), elsewhere = Folder("elsewhere");
    WriteFile(src + "a.txt", "new");
    WriteFile(dst + "a.txt", "old");
    WriteFile(dst + "a (2).txt", "an earlier copy");
    // A dangling link holds its name: nothing is written through it.
    ASSERT_EQ(symlink((elsewhere + "target").c_str(), (dst + "a (3).txt").c_str()), 0);
    options.conflictMode = M::KeepBoth;
    AddJob("a.txt", src, dst);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_EQ(ReadFile(dst + "a (4).txt"), "new");
    EXPECT_EQ(ReadFile(dst + "a (2).txt"), "an earlier copy");
    // Opening the link for writing would have created its target, so the missing file proves that
    // it was not followed.
    EXPECT_FALSE(PathExists(elsewhere + "target"));
    EXPECT_EQ(ReadFile(dst + "a.txt"), "old");
}

// A move under KeepBoth must still take the source away, while the file that held the name stays
// as it was.
TEST_F(ConflictTest, AKeptCopyOfAMoveOnOneDriveIsRenamedBesideTheFile) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "moved");
    WriteFile(dst + "a", "old");
    options.conflictMode = M::KeepBoth;
    AddJob("a", src, dst, /*move=*/true);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_FALSE(PathExists(src + "a"));
    EXPECT_EQ(ReadFile(dst + "a"), "old");
    EXPECT_EQ(ReadFile(dst + "a (2)"), "moved");
}

// Expected order: the first x.bin takes "x (2).bin", the one from the other folder "x (3).bin",
// and the job named "x (2).bin" then finds its name taken. If that job ran early, it would get its
// own name and shift the others.
TEST_F(ConflictTest, KeptCopiesWithSeveralFilesAtOnceGetTheNamesOfOneByOne) {
    // Later jobs name what earlier kept copies took: each waits for the earlier, so no kept copy
    // is ever replaced.
    const auto src = Folder("src"), dst = Folder("dst"), other = Folder("other");
    WriteFile(dst + "x.bin", "old");
    WriteFile(src + "x.bin", "first");
    WriteFile(other + "x.bin", "second");
    WriteFile(src + "x (2).bin", "named like a kept copy");
    // Larger files between the conflicting jobs give the parallel run other work, so a job that
    // didn't wait could overtake an earlier one.
    for (int i = 0; i < 8; ++i) WriteFile(src + "f" + std::to_string(i), PatternContent(100000, i));
    AddJob("x.bin", src, dst);
    for (int i = 0; i < 4; ++i) AddJob("f" + std::to_string(i), src, dst);
    AddJob("x.bin", other, dst);
    for (int i = 4; i < 8; ++i) AddJob("f" + std::to_string(i), src, dst);
    AddJob("x (2).bin", src, dst);
    options.jobs = 4;
    options.conflictMode = M::KeepBoth;

    Run();

    EXPECT_EQ(ReadFile(dst + "x.bin"), "old");
    EXPECT_EQ(ReadFile(dst + "x (2).bin"), "first");
    EXPECT_EQ(ReadFile(dst + "x (3).bin"), "second");
    // The last job's own name was taken by a kept copy: it is kept beside it in turn.
    EXPECT_EQ(ReadFile(dst + "x (2) (2).bin"), "named like a kept copy");
}

TEST_F(ConflictTest, QuestionsComeInListOrderWithSeveralFilesAtOnce) {
    // Every earlier job is released before a question: the answers meet their own files, and
    // the files between them are copied as usual.
    const auto src = Folder("src"), dst = Folder("dst");
    // Used in turn by index modulo 3: c0 and c3 are replaced, c1 and c4 skipped, c2 and c5 kept
    // beside the copy.
    const ConflictChoice answers[] = {A::Replace, A::Skip, A::KeepBoth};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "c" + std::to_string(i);
        WriteFile(src + name, "new " + name);
        WriteFile(dst + name, "old " + name);
        AddJob(name, src, dst);
        const std::string big = "big" + std::to_string(i);
        WriteFile(src + big, PatternContent(300000, static_cast<unsigned>(i)));
        AddJob(big, src, dst);
        // Answers are queued in list order and carry no file name. A question out of order would
        // take the answer meant for another file, and the content checks below would show it.
        view.conflictAnswers.push_back({answers[i % 3], false});
    }
    options.jobs = 4;
    options.conflictMode = M::Ask;

    EXPECT_EQ(Run(), RunOutcome::Completed);

    // Stops the test on a wrong count, since the loop indexes six questions.
    ASSERT_EQ(view.conflicts.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "c" + std::to_string(i);
        EXPECT_THAT(view.conflicts[static_cast<std::size_t>(i)].message,
                    HasSubstr("\"" + dst + name + "\""));
        switch (answers[i % 3]) {
            case A::Replace:
                EXPECT_EQ(ReadFile(dst + name), "new " + name);
                break;
            case A::Skip:
                EXPECT_EQ(ReadFile(dst + name), "old " + name);
                EXPECT_FALSE(PathExists(dst + name + " (2)"));
                break;
            case A::KeepBoth:
                EXPECT_EQ(ReadFile(dst + name), "old " + name);
                EXPECT_EQ(ReadFile(dst + name + " (2)"), "new " + name);
                break;
        }
        EXPECT_EQ(ReadFile(dst + "big" + std::to_string(i)),
                  PatternContent(300000, static_cast<unsigned>(i)));
    }
    // Every answer was carried out, Skip too: no row stays.
    EXPECT_EQ(list.Count(), 0u);
}

// A compression suffix after ".tar" moves the number before both extensions, whatever the case.
// "guitar.gz" shows that "tar" needs its own dot, and ".tar.gz" that something must stand before
// it.
TEST(NumberedName, KeepsATarArchivesTwoExtensionsWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"photo.tar.gz", "photo (2).tar.gz"},
        {"photo.tar.bz2", "photo (2).tar.bz2"},
        {"photo.tar.xz", "photo (2).tar.xz"},
        {"photo.tar.zst", "photo (2).tar.zst"},
        {"Photo.TAR.GZ", "Photo (2).TAR.GZ"},
        {"a.b.tar.lz4", "a.b (2).tar.lz4"},
        // Not a compression tar knows, or no name before ".tar": the last dot as before.
        {"notes.tar.txt", "notes.tar (2).txt"},
        {"guitar.gz", "guitar (2).gz"},
        {".tar.gz", ".tar (2).gz"},
        {"x.tar", "x (2).tar"},
    };
    // Streams the name into the failure message, as the cases share one line.
    for (const auto& [name, numbered] : cases) EXPECT_EQ(NumberedName(name, 2), numbered) << name;
}

// A dot at the very start doesn't begin an extension, so ".bashrc" gets its number at the end. A
// dot at the very end does count: "name." becomes "name (12).".
TEST(NumberedName, GoesBeforeTheLastDotOfTheName) {
    EXPECT_EQ(NumberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(NumberedName("archive.tgz", 3), "archive (3).tgz");
    EXPECT_EQ(NumberedName("README", 2), "README (2)");
    EXPECT_EQ(NumberedName(".bashrc", 2), ".bashrc (2)");
    EXPECT_EQ(NumberedName("name.", 12), "name (12).");
}

}  // namespace
}  // namespace sorvalen::test
