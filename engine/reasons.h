// The fifteen skip reasons, Swedish and English, exactly as the user reads them.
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
};

const char* ReasonSwedish(SkipReason reason);
const char* ReasonEnglish(SkipReason reason);
// The reason in the interface language.
std::string ReasonText(SkipReason reason);
// "Skipped file "<source path>" - Reason: <reason>" in the interface language, the path shown
// with EscapeControlBytes.
std::string SkipLine(const std::string& sourcePath, SkipReason reason);

}  // namespace sorvalen
