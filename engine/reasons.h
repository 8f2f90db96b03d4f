// The skip reasons, Swedish and English, exactly as the user reads them.
#pragma once

#include <string>

namespace sorvalen {

enum class SkipReason {
    SamePath = 1,
    NetworkCollision = 2,
    SourceFolderMissing = 3,
    DestinationFolderMissing = 4,
    SourceFileMissing = 5,
    DestinationExists = 6,
    DestinationNotReplaceable = 7,
    QuickMoveFailed = 8,
    SourceNotReadable = 9,
    DestinationNotCreated = 10,
    ReadWriteError = 11,
    SourceModified = 12,
    SizeMismatch = 13,
    SourceNotDeleted = 14,
    Unexpected = 15,
    // A verified copy read back from its device did not hash as its source did.
    ContentDiffers = 16,
    // The user gave the job up while it was being copied ("Skip this file").
    SkippedByUser = 17,
};
// The reasons are numbered 1 to this.
constexpr int kSkipReasonCount = 17;

// The system call behind a skip and its errno, kept for those who want the detail; the reason
// texts themselves stay as they are.
struct SkipCause {
    // "open", "write", "rename", ...; nullptr: no call failed (a note may still say why)
    const char* operation = nullptr;
    int error = 0;               // errno, 0 when note says what was wrong instead
    const char* note = nullptr;  // English, for a failure without an errno
};

// "open: Permission denied" (the system's English message), "open: not a regular file" from
// the note, the note alone where no call failed, or "" when the skip has no cause.
std::string SkipCauseText(const SkipCause& cause);

const char* ReasonSwedish(SkipReason reason);
const char* ReasonEnglish(SkipReason reason);
// The reason in Swedish (swedish) or English.
std::string ReasonText(bool swedish, SkipReason reason);
// "Skipped file "<source path>" - Reason: <reason>" in the interface language, the path shown
// with EscapeControlBytes.
std::string SkipLine(bool swedish, const std::string& sourcePath, SkipReason reason);

}  // namespace sorvalen
