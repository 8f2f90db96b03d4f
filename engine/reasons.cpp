/*
 * Turns a skip reason, and the failed call behind it, into text for the user. The reason's number
 * indexes a fixed table of Swedish and English pairs, from which ReasonText picks one language and
 * SkipLine builds a whole log line. SkipCauseText does not use the table: it puts its text
 * together from the call, the errno and the note.
 */
#include "engine/reasons.h"

#include <cstring>

#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

struct ReasonTexts {
    const char* swedish;
    const char* english;
};

// The position is the SkipReason value, so the order must follow the enum. The enum starts at 1,
// and the empty pair fills place 0; DestinationExists, 6, thus finds the seventh pair. A new
// reason needs its pair at the matching place, and kSkipReasonCount raised.
const ReasonTexts kReasons[] = {
    {"", ""},
    {"Samma sökväg till källa och mål.", "The same path to source and destination."},
    {"Innehåller kolliderande sökvägar. (Nätverk)", "Contains colliding paths. (Network)"},
    {"Källmappen finns inte.", "The source folder does not exist."},
    {"Målmappen finns inte.", "The destination folder does not exist."},
    {"Källfilen existerar inte.", "The source file does not exist."},
    {"Målfilen existerar redan och alternativet för att skriva över är inte valt.",
     "The destination file does already exist and the option to overwrite is not selected."},
    {"Målfilen kunde inte skrivas över / tas bort.",
     "The destination file could not be overwritten / deleted."},
    {"Försöket att snabbflytta källfilen till målmappen lyckades inte.",
     "The attempt to quick-move the source file to the destination folder did not succeed."},
    {"Källfilen kunde inte öppnas för läsning.",
     "The source file could not be opened for reading."},
    {"Målfilen kunde inte skapas.", "The destination file could not be created."},
    {"Läs- och/eller skrivfel. Disken full?", "Read and/or write error. Disk full?"},
    {"Källfilen har ändrats sedan operationen startats.",
     "The source file has been modified since the operation started."},
    {"Den resulterande målfilen har inte exakt samma storlek som källfilen.",
     "The resulting destination file does not have the exact same size as the source file."},
    {"Där var problem med att ta bort källfilen, men filen har kopierats korrekt.",
     "There was problem with deleting the source file, but the file has been copied correctly."},
    {"Oväntat fel.", "Unexpected error."},
    {"Kopians innehåll skiljer sig från källans.",
     "The content of the copy differs from the source."},
    {"Överhoppad av användaren.", "Skipped by the user."},
};

}  // namespace

std::string SkipCauseText(const SkipCause& cause) {
    // A std::string must not be built from a null pointer, hence the "" for a missing note. An
    // errno without an operation is not shown.
    if (cause.operation == nullptr) return cause.note != nullptr ? cause.note : "";
    std::string text = std::string(cause.operation) + ": ";
    // The errno wins where a note is set as well: "open" with EACCES gives "open: Permission
    // denied", whatever the note says.
    if (cause.error != 0) {
        // The GNU call may return a fixed string and leave the buffer untouched, so its return
        // value is what gets appended.
        char buffer[256];
        // The GNU strerror_r gives the message, in the C locale's English here.
        text += ::strerror_r(cause.error, buffer, sizeof buffer);
    } else {
        // With neither errno nor note the text still ends in a word, as in "rename: failed".
        text += cause.note != nullptr ? cause.note : "failed";
    }
    return text;
}

const char* ReasonSwedish(SkipReason reason) {
    // The index is not checked: reason must be one of the enum's values. The pointer is to a
    // string literal and stays valid for the whole run.
    return kReasons[static_cast<int>(reason)].swedish;
}

const char* ReasonEnglish(SkipReason reason) {
    return kReasons[static_cast<int>(reason)].english;
}

std::string ReasonText(bool swedish, SkipReason reason) {
    return PickText(swedish, ReasonSwedish(reason), ReasonEnglish(reason));
}

// The table's texts bring their own full stop, so none is added here: the line for Unexpected ends
// in "Reason: Unexpected error."
std::string SkipLine(bool swedish, const std::string& sourcePath, SkipReason reason) {
    // Escaped, so that a name holding a newline cannot forge a line of the log.
    return std::string(PickText(swedish, "Hoppade över fil", "Skipped file")) + " \"" +
           EscapeControlBytes(sourcePath) + "\" - " + PickText(swedish, "Anledning", "Reason") +
           ": " + ReasonText(swedish, reason);
}

}  // namespace sorvalen
