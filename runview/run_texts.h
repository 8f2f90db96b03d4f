// The texts both front ends show of a run, from its events: the status line of each phase and
// job, the skip lines with their causes, the words at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/events.h"
#include "toolkit/regional.h"

namespace sorvalen {

// The status line a phase shows ("Skapar mappar..." / "Creating folders...", "" for none).
std::optional<std::string> PhaseStatus(const Regional& regional, RunPhase phase);

// "Copying file 3 of 10 => "name"" in the language of regional, the name escaped.
std::string StatusLine(const Regional& regional, const JobStart& job);

// A skip as one line: the skip line, then the failed call in parentheses where one failed
// (control bytes escaped); the reason's own text stays as it is.
std::string SkipLineWithCause(const Regional& regional, const JobSkip& skip);

// The cause of a skip in the interface language: the call's name and the system's errno text
// as they are, the note the program wrote itself in Swedish or English.
std::string CauseText(bool swedish, const SkipCause& cause);
// The Swedish text of a note the core wrote (its English text), nullptr for one not known.
const char* SwedishNote(const char* english);

// The skip line of a source listed more than once: "Skipped file "<source>" -> "<destination>"
// - Reason: ...", both paths escaped.
std::string SkipLineWithDestination(const Regional& regional, const std::string& sourcePath,
                                    const std::string& destinationPath, SkipReason reason);

// "Not replaced "<source>" - the destination is as new as the source or newer", or "Skipped as
// chosen "<source>"", the path escaped: a job whose destination the user's rules keep.
std::string LeftAloneLine(const Regional& regional, const LeftAloneJob& job);
// "Copied file "<source>" as "<destination>" - the destination does not allow its name", both
// paths escaped.
std::string FittedNameLine(const Regional& regional, const FittedName& fitted);
// "exFAT on /media/stick could not keep: permission bits, owners" (one line per file system; times
// where setting them failed).
std::string MetadataLostLine(const Regional& regional, const MetadataNotKept& lost);
// "Resuming at 36.20 GB: "/path/file"": a copy continues a partial copy after that many bytes.
std::string ResumedLine(const Regional& regional, const ResumedJob& resumed);

// "3 of 10 files done - from /src/ to /dst/": how far the run is, and the folders of the job
// being carried out (escaped).
std::string JobPlacesLine(const Regional& regional, std::int64_t filesDone, std::int64_t runFiles,
                          const std::string& sourcePath, const std::string& destinationPath);
// "12 files/s" ("1.50 files/s" below ten): the files done per second of the run's working time;
// "" before any file is done or any time has passed.
std::string FileRateText(const Regional& regional, std::int64_t filesDone, std::uint32_t elapsedMs);

// The question about a failed job: the file, where it was to go, the reason and its cause.
std::string SkipQuestionText(const Regional& regional, const SkipQuestion& question);

// "Klar! OK." / "Done! OK.": every job of the run was done.
std::string AllDoneText(const Regional& regional);
// "Klar!" / "Done!": where the remaining time stood.
std::string FinishedText(const Regional& regional);
// "Stoppad!" / "Stopped!": the same after the user stopped the run.
std::string StoppedText(const Regional& regional);

}  // namespace sorvalen
