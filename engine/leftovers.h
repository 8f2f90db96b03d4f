// The hidden temporary copies: their names, and the clean-up after a killed run.
#pragma once

#include <ctime>
#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

// A free-looking hidden name for a temporary copy: ".sorvalen-XXXXXXXXXX.part".
std::string TempName();
// True for the names that TempName gives.
bool IsTemporaryCopyName(const std::string& name);
// Removes the temporary copies in a held folder that a killed run left: those of our names that
// no live run holds locked and that are older than a few seconds (now: seconds since the epoch).
void RemoveStaleTemporaryCopies(FileSystem& fs, int folderFd, std::time_t now);

}  // namespace sorvalen
