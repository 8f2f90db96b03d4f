/*
 * Builds the question about a destination file that already exists. MakeConflictTexts describes
 * the existing file first and the new one second, each through FileLine, which joins the size, the
 * exact byte count and the local date. The two modification times are compared once here, and the
 * later file gets the newer mark.
 */
#include "runview/conflict_texts.h"

#include <ctime>

#include "presentation/numbers.h"
#include "presentation/stamps.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

std::string DateText(const timespec& when) {
    std::tm local{};
    const std::time_t seconds = when.tv_sec;
    // localtime_r fills the caller's own struct instead of a shared one, and returns null for a
    // time it cannot express; the line then shows a question mark as its date.
    if (::localtime_r(&seconds, &local) == nullptr) return "?";
    LocalDateTime stamp;
    // tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
    stamp.year = local.tm_year + 1900;
    stamp.month = local.tm_mon + 1;
    stamp.day = local.tm_mday;
    stamp.hour = local.tm_hour;
    stamp.minute = local.tm_min;
    stamp.second = local.tm_sec;
    return FormatDateStamp(stamp) + " " + FormatTimeStamp(stamp);
}

// "1,50 MB (1 572 864 byte), ändrad 2026-12-15 00:21:44 (nyare)"
std::string FileLine(const Regional& regional, std::int64_t size, const timespec& modified,
                     bool newer) {
    const bool swedish = regional.swedish;
    std::string line = FormatByteSize(regional.separators, false, size);
    // Below 1024 the size is already a plain byte count, and the parentheses would repeat it. 1536
    // reads as 1.50 kB with 1536 in parentheses, in the regional separators.
    if (size >= 1024) line += " (" + FormatInteger(regional.separators, size) + " byte)";
    line += PickText(swedish, ", ändrad ", ", modified ") + DateText(modified);
    if (newer) line += PickText(swedish, " (nyare)", " (newer)");
    return line;
}

}  // namespace

ConflictTexts MakeConflictTexts(const Regional& regional, const ConflictQuestion& question) {
    const bool swedish = regional.swedish;
    // Whole seconds are compared, the same precision as the dates shown. Two files changed within
    // one second count as equally old, and as both tests are strict, neither is marked newer.
    const std::time_t source = question.sourceModified.tv_sec;
    const std::time_t destination = question.destinationModified.tv_sec;
    ConflictTexts texts;
    texts.title = PickText(swedish, "Filen finns redan", "The file already exists");
    texts.message =
        std::string(
            PickText(swedish, "Målfilen finns redan:", "The destination file already exists:")) +
        "\n\"" + EscapeControlBytes(question.destinationPath) + "\"\n\n" +
        PickText(swedish, "Befintlig fil: ", "Existing file: ") +
        FileLine(regional, question.destinationSize, question.destinationModified,
                 destination > source) +
        "\n" + PickText(swedish, "Ny fil: ", "New file: ") +
        FileLine(regional, question.sourceSize, question.sourceModified, source > destination) +
        "\n" + PickText(swedish, "från ", "from ") + "\"" +
        EscapeControlBytes(question.sourcePath) + "\"";
    texts.replace = PickText(swedish, "Ersätt", "Replace");
    texts.skip = PickText(swedish, "Hoppa över", "Skip");
    texts.keepBoth = PickText(swedish, "Behåll båda", "Keep both");
    texts.forRest = PickText(swedish, "Gör likadant för resten av körningen",
                             "Do the same for the rest of this run");
    return texts;
}

}  // namespace sorvalen
