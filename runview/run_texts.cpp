/*
 * Turns the data of a run's events into finished Swedish or English sentences. The functions keep
 * no state between calls: what they need comes in as arguments, with the language and number
 * separators taken from the Regional or, in CauseText, from a plain flag. The skip line and the
 * skip question both get their cause from CauseText, which swaps known English notes for Swedish
 * ones through the table that SwedishNote searches. Paths that are joined in here are escaped
 * piece by piece, before the fixed words and punctuation go around them.
 */
#include "runview/run_texts.h"

#include <cstring>

#include "presentation/numbers.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

// The two kinds of "no text" differ: an empty string is a real status that says nothing, while
// nullopt means that no status was chosen at all. A caller has to test the optional before it
// reads the text.
std::optional<std::string> PhaseStatus(const Regional& regional, RunPhase phase) {
    const bool swedish = regional.swedish;
    switch (phase) {
        case RunPhase::CreatingFolders:
            return std::string(PickText(swedish, "Skapar mappar", "Creating folders")) + "...";
        case RunPhase::DeletingFolders:
            return std::string(PickText(swedish, "Tar bort mappar", "Deleting folders")) + "...";
        case RunPhase::Verifying:
            return std::string(PickText(swedish, "Verifierar", "Verifying")) + "...";
        case RunPhase::Flushing:
            return std::string(PickText(swedish, "Skriver till disken", "Writing to disk")) + "...";
        // These phases return an engaged optional holding "", so a caller that shows it blanks the
        // status line instead of leaving the former text.
        case RunPhase::Copying:
        case RunPhase::Completing:
        case RunPhase::Reporting:
            return std::string();
    }
    // Reached only by a phase value that no case above names.
    return std::nullopt;
}

std::string StatusLine(const Regional& regional, const JobStart& job) {
    const bool swedish = regional.swedish;
    // The index counts from zero, so index 2 with count 10 reads "3 of 10". Making the first piece
    // a std::string turns each + after it into string concatenation.
    return std::string(job.move ? PickText(swedish, "Flyttar fil", "Moving file")
                                : PickText(swedish, "Kopierar fil", "Copying file")) +
           " " + FormatInteger(regional.separators, static_cast<std::int64_t>(job.index + 1)) +
           " " + PickText(swedish, "av", "of") + " " +
           FormatInteger(regional.separators, static_cast<std::int64_t>(job.count)) + " => \"" +
           EscapeControlBytes(std::string(job.fileName)) + "\"";
}

namespace {

// The notes of engine/, joblist/ and platform/: their English text is what they are known by.
struct NoteText {
    // Compared byte for byte with the note it translates: when the wording changes where the note
    // is written, it must change here too, or the Swedish interface shows the English text.
    const char* english;
    const char* swedish;
};
// Searched from the top, and the first match wins. "failed" must stay in the table, because
// CauseText itself puts that note in and then looks it up.
constexpr NoteText kNotes[] = {
    {"failed", "misslyckades"},
    {"not a regular file", "inte en vanlig fil"},
    {"the file was replaced", "filen har bytts ut"},
    {"the folder was replaced", "mappen har bytts ut"},
    {"no byte was written", "ingen byte skrevs"},
    {"the source changed during its copy", "källan ändrades medan den kopierades"},
    {"the source is no longer the file that was copied",
     "källan är inte längre den fil som kopierades"},
    {"the source folder could not be held", "källmappen kunde inte hållas öppen"},
    {"the destination file has no write permission", "målfilen saknar skrivrättighet"},
    {"the destination file system cannot hold symbolic links",
     "målets filsystem kan inte innehålla symboliska länkar"},
    {"the file is larger than the destination file system can hold (4 GiB - 1 byte)",
     "filen är större än vad målets filsystem kan rymma (4 GiB - 1 byte)"},
    {"another file of this run has this name on a destination that ignores letter case",
     "en annan fil i den här körningen har det här namnet på ett mål som inte skiljer på stora "
     "och små bokstäver"},
    {"written by an earlier job of this run", "skriven av ett tidigare jobb i den här körningen"},
    {"the copy read back does not hash as the source did",
     "kopian som lästes tillbaka har inte källans kontrollsumma"},
    {"the source ended early", "källan tog slut för tidigt"},
};

}  // namespace

// The null test comes first because strcmp may not be given a null pointer. The result points to a
// string literal from the table, so callers may keep it without copying or freeing it.
const char* SwedishNote(const char* english) {
    if (english == nullptr) return nullptr;
    for (const NoteText& note : kNotes) {
        if (std::strcmp(note.english, english) == 0) return note.swedish;
    }
    return nullptr;
}

// English goes straight to SkipCauseText. For Swedish a copy of the cause is adjusted first and
// then given to the same function, so the caller's event stays unchanged.
std::string CauseText(bool swedish, const SkipCause& cause) {
    if (!swedish) return SkipCauseText(cause);
    SkipCause shown = cause;
    // A note without a call reads as the note; a call without errno or note as having failed.
    if (shown.operation != nullptr && shown.error == 0 && shown.note == nullptr) {
        // Uses the English key, not the Swedish word, since the step below translates it: a call
        // with error 0 and no note ends up with the note "misslyckades".
        shown.note = "failed";
    }
    // With an errno present the note is left as it came; only a cause without one has its note
    // translated.
    if (shown.error == 0 && shown.note != nullptr) {
        // An unknown note stays English rather than disappear.
        if (const char* translated = SwedishNote(shown.note)) shown.note = translated;
    }
    return SkipCauseText(shown);
}

std::string SkipLineWithCause(const Regional& regional, const JobSkip& skip) {
    const std::string line = SkipLine(regional.swedish, skip.sourcePath, skip.reason);
    const std::string cause = CauseText(regional.swedish, skip.cause);
    // Without a cause the plain line is returned, so no empty parentheses appear.
    return cause.empty() ? line : line + " (" + EscapeControlBytes(cause) + ")";
}

// Takes only the reason, not the whole skip, so a failed call never shows in this line.
std::string SkipLineWithDestination(const Regional& regional, const std::string& sourcePath,
                                    const std::string& destinationPath, SkipReason reason) {
    const bool swedish = regional.swedish;
    return std::string(PickText(swedish, "Hoppade över fil", "Skipped file")) + " \"" +
           EscapeControlBytes(sourcePath) + "\" -> \"" + EscapeControlBytes(destinationPath) +
           "\" - " + PickText(swedish, "Anledning", "Reason") + ": " + ReasonText(swedish, reason);
}

std::string LeftAloneLine(const Regional& regional, const LeftAloneJob& job) {
    const bool swedish = regional.swedish;
    const std::string path = "\"" + EscapeControlBytes(job.sourcePath) + "\"";
    if (job.reason == LeftAloneReason::NotNewer) {
        return std::string(PickText(swedish, "Ersatte inte", "Not replaced")) + " " + path + " - " +
               PickText(swedish, "målet är lika nytt som källan eller nyare",
                        "the destination is as new as the source or newer");
    }
    // Every reason other than NotNewer gets this general wording, including one added to the enum
    // later.
    return std::string(PickText(swedish, "Hoppade över enligt valet", "Skipped as chosen")) + " " +
           path;
}

std::string FittedNameLine(const Regional& regional, const FittedName& fitted) {
    const bool swedish = regional.swedish;
    return std::string(PickText(swedish, "Kopierade filen", "Copied file")) + " \"" +
           EscapeControlBytes(fitted.sourcePath) + "\" " + PickText(swedish, "som", "as") + " \"" +
           EscapeControlBytes(fitted.destinationPath) + "\" - " +
           PickText(swedish, "målets filsystem tillåter inte namnet",
                    "the destination file system does not allow its name");
}

std::string ResumedLine(const Regional& regional, const ResumedJob& resumed) {
    return std::string(PickText(regional.swedish, "Fortsätter vid", "Resuming at")) + " " +
           FormatByteSize(regional.separators, false, resumed.resumedAt) + ": \"" +
           EscapeControlBytes(resumed.sourcePath) + "\"";
}

std::string MetadataLostLine(const Regional& regional, const MetadataNotKept& lost) {
    const bool swedish = regional.swedish;
    std::string what;
    // Appends one lost item and puts ", " before it only when something already stands in the
    // list. With modes and times set, the English list becomes "permission bits, times". The order
    // of the calls below is the order in the text.
    const auto add = [&](bool lostIt, const char* sv, const char* en) {
        if (!lostIt) return;
        if (!what.empty()) what += ", ";
        what += PickText(swedish, sv, en);
    };
    add(lost.modes, "behörigheter", "permission bits");
    add(lost.owners, "ägare", "owners");
    add(lost.attributes, "utökade attribut", "extended attributes");
    add(lost.times, "tider", "times");
    // The space belongs to the type name, so an unknown type leaves a line that starts directly
    // with "on" and the drive.
    const std::string where = (lost.typeName.empty() ? std::string() : lost.typeName + " ") +
                              PickText(swedish, "på", "on") + " " + EscapeControlBytes(lost.drive);
    return where + PickText(swedish, " kunde inte behålla: ", " could not keep: ") + what +
           PickText(swedish, " (filernas innehåll är kopierat)",
                    " (the files' contents are copied)");
}

std::string AllDoneText(const Regional& regional) {
    return PickText(regional.swedish, "Klar! OK.", "Done! OK.");
}

std::string FinishedText(const Regional& regional) {
    return PickText(regional.swedish, "Klar!", "Done!");
}

std::string StoppedText(const Regional& regional) {
    return PickText(regional.swedish, "Stoppad!", "Stopped!");
}

namespace {

// The folder part of a path, with its "/".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // The + 1 keeps the slash: "/src/a.txt" gives "/src/" and "/a.txt" gives "/". A path without
    // any slash has no folder part and gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// filesDone is printed as it is, without the + 1 of StatusLine, because it counts finished files
// and not the position of the current one.
std::string JobPlacesLine(const Regional& regional, std::int64_t filesDone, std::int64_t runFiles,
                          const std::string& sourcePath, const std::string& destinationPath) {
    const bool swedish = regional.swedish;
    return FormatInteger(regional.separators, filesDone) + " " + PickText(swedish, "av", "of") +
           " " + FormatInteger(regional.separators, runFiles) + " " +
           PickText(swedish, "filer klara", "files done") + " – " +
           PickText(swedish, "från", "from") + " " + EscapeControlBytes(FolderOf(sourcePath)) +
           " " + PickText(swedish, "till", "to") + " " +
           EscapeControlBytes(FolderOf(destinationPath));
}

std::string FileRateText(const Regional& regional, std::int64_t filesDone,
                         std::uint32_t elapsedMs) {
    // Also keeps the division below from dividing by zero.
    if (filesDone <= 0 || elapsedMs == 0) return "";
    // The count is widened before it is multiplied, so a large one cannot overflow the integer
    // type. 45 files in 3000 ms give 15 per second.
    const long double perSecond =
        static_cast<long double>(filesDone) * 1000.0L / static_cast<long double>(elapsedMs);
    // From ten upwards, adding 0.5 and cutting off the fraction rounds to the nearest whole
    // number, so 12.5 becomes 13. The choice is made on the unrounded rate: 9.999 still takes the
    // branch with two decimals.
    const std::string number =
        perSecond >= 10.0L
            ? FormatInteger(regional.separators, static_cast<std::int64_t>(perSecond + 0.5L))
            : FormatTwoDecimals(regional.separators, perSecond);
    return number + " " + PickText(regional.swedish, "filer/s", "files/s");
}

// Each path and the cause are escaped separately, never the whole message, because the line breaks
// put in here are control bytes themselves and have to survive.
std::string SkipQuestionText(const Regional& regional, const SkipQuestion& question) {
    const bool swedish = regional.swedish;
    std::string text =
        std::string(
            PickText(swedish, "Filen kunde inte kopieras:", "The file could not be copied:")) +
        "\n" + EscapeControlBytes(question.sourcePath) + "\n" + PickText(swedish, "till", "to") +
        " " + EscapeControlBytes(question.destinationPath) + "\n\n" +
        ReasonText(swedish, question.reason);
    const std::string cause = CauseText(swedish, question.cause);
    if (!cause.empty()) text += "\n(" + EscapeControlBytes(cause) + ")";
    return text;
}

}  // namespace sorvalen
