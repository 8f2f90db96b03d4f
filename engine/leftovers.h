// The hidden temporary copies: their names, and the clean-up after a killed run.
#pragma once

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

// A free-looking hidden name for a temporary copy: ".sorvalen-XXXXXXXXXX.part".
std::string TempName();
// Tries free-looking temporary names until make(name) takes one: make answers 0 or more when it
// did, -EEXIST to have another name tried, anything else to give up. Returns make's last answer;
// *name holds the last name tried.
template <typename Make>
int TakeTemporaryName(Make make, std::string* name) {
    int answer = -EEXIST;
    for (int attempt = 0; attempt < 100 && answer == -EEXIST; ++attempt) {
        *name = TempName();
        answer = make(*name);
    }
    return answer;
}
// True for the names that TempName gives.
bool IsTemporaryCopyName(const std::string& name);
// Removes the temporary copies in a held folder that a killed run left: those of our names that
// no live run holds locked and that are older than a few seconds (now: seconds since the epoch).
void RemoveStaleTemporaryCopies(FileSystem& fs, int folderFd, std::time_t now);

}  // namespace sorvalen
