// The window and the console tell one run in the same words: both take their texts from the
// one narration, so the same events give the same lines in either front end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console_view.h"
#include "runview/choreography.h"
#include "support/fakes.h"

namespace sorvalen::cli {
namespace {

// The lines written to a stream held in a temporary file.
std::vector<std::string> LinesOf(std::FILE* file) {
    // The view wrote through the bare descriptor of this file, which shares its offset with the
    // stream, so reading starts at the end of the text unless the stream is rewound first.
    std::fflush(file);
    std::rewind(file);
    std::vector<std::string> lines;
    // A line longer than 4095 characters comes back from fgets in pieces; joining them all before
    // splitting at "\n" keeps it one line.
    char buffer[4096];
    std::string all;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) all += buffer;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One run with a done job and a skipped one, every kind of note, and its end.
void TellARun(RunEvents& events) {
    events.RunStarted(2);
    events.PhaseChanged(RunPhase::CreatingFolders);
    events.SummaryMeasured({"Wendlow: 2 File(s); 3 B (3 B) | Copy: 2 / Move: 0", 3, 2});
    events.PhaseChanged(RunPhase::Copying);
    events.JobStarted({0, 2, false, "a.txt", "/src/a.txt", "/dst/a.txt"});
    // 38869216051 / 2^30 is 36.1998, which two decimals turn into the "36.20 GB" the test expects.
    events.JobResumed({0, "/src/a.txt", std::int64_t{38869216051}});  // 36.2 GiB
    events.LiveFiguresChanged({3, 1, 1500, 800});
    events.CopyHashed({0, "/dst/a.txt", Hash128{}});
    events.JobDone(0);
    // The escape byte in the name brings control characters into the comparison. The hex escape
    // ends at the dot, which is no hex digit.
    events.JobStarted({1, 2, true, "b\x1b.txt", "/src/b\x1b.txt", "/dst/b\x1b.txt"});
    events.JobSkipped({1, "/src/b\x1b.txt", SkipReason::SourceNotReadable, {"open", EACCES}});
    events.JobLeftAlone({0, "/src/c.txt", LeftAloneReason::NotNewer});
    events.CopiedUnderFittingName({0, "/src/d:e.txt", "/dst/d_e.txt"});
    events.MetadataLost({"/media/stick", "exFAT", true, true, false, false});
    events.TransferFinished({3, 2000, false});
    events.AllJobsDone();
    events.RunFinished(RunOutcome::Completed);
}

TEST(Narration, TheWindowAndTheConsoleShowTheSameTextsForTheSameEvents) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    ConsoleSettings settings;
    settings.verbose = true;
    std::vector<std::string> outLines;
    std::vector<std::string> errLines;
    std::vector<CopyHash> consoleHashes;
    {
        // The block ends the console's life before its output is read back, so the hashes must be
        // copied out while it still exists.
        ConsoleView console(settings, {0, ::fileno(out), ::fileno(err)}, nullptr);
        TellARun(console);
        consoleHashes = console.Hashes();
    }
    outLines = LinesOf(out);
    errLines = LinesOf(err);
    std::fclose(out);
    std::fclose(err);

    test::RecordingView view;
    const Regional regional;
    ViewChoreography window(view, regional);
    TellARun(window);

    std::vector<std::string> statuses;
    for (const std::string& event : view.events) {
        // "status:" is 7 characters long: "status:abc" yields "abc", and a bare "status:" is left
        // out because it has no text to compare.
        if (event.rfind("status:", 0) == 0 && event.size() > 7) statuses.push_back(event.substr(7));
    }
    // These counts must hold before going on, since the expected lines below index statuses up to
    // 2 and skipLog up to 5.
    ASSERT_EQ(statuses.size(), 3u);
    ASSERT_EQ(view.skipLog.size(), 6u);
    EXPECT_EQ(view.skipLog[0], "Resuming at 36.20 GB: \"/src/a.txt\"");
    // An empty detail would make the expected error line end in " ()".
    ASSERT_FALSE(view.skipDetails[1].empty());
    // Standard output takes log entries 0, 2 and 5 and standard error takes 1, 3 and 4, so
    // together they cover all six, each once and in order.
    const std::vector<std::string> expectedOut = {
        statuses[0],     view.summary,           statuses[1],    view.skipLog[0], statuses[2],
        view.skipLog[2], view.speedTexts.back(), view.skipLog[5]};
    EXPECT_EQ(outLines, expectedOut);
    const std::vector<std::string> expectedErr = {
        view.skipLog[1] + " (" + view.skipDetails[1] + ")", view.skipLog[3], view.skipLog[4]};
    EXPECT_EQ(errLines, expectedErr);

    // TellARun sends a single CopyHashed event, so each side must hold exactly one entry.
    ASSERT_EQ(consoleHashes.size(), 1u);
    ASSERT_EQ(window.Hashes().size(), 1u);
    EXPECT_EQ(consoleHashes[0].destinationPath, window.Hashes()[0].destinationPath);
}

}  // namespace
}  // namespace sorvalen::cli
