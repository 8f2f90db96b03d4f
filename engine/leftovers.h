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
// The hidden name of the partial copy of a large file for destinationName in its folder:
// ".sorvalen-" and 16 hex digits of a hash of the name, then ".partial"; the same in every run,
// so that the next run finds it, and within the names FAT and exFAT take.
std::string PartialCopyName(const std::string& destinationName);
// The name of the record file beside a partial copy, for file systems without extended
// attributes: the partial copy's name ending with ".record" instead.
std::string PartialRecordName(const std::string& partialName);
// True for the names that PartialCopyName gives.
bool IsPartialCopyName(const std::string& name);
// The partial copy a record file's name (or its temporary name, ".record.new") belongs to; ""
// for any other name.
std::string PartialCopyOfRecord(const std::string& name);
// How long a partial copy is kept for a next run to continue it, from its record's last write.
constexpr std::time_t kPartialCopyLifetime = 7 * 24 * 60 * 60;

// Removes the temporary copies in a held folder that a killed run left: those of our names that
// no live run holds locked and that are older than a few seconds (now: seconds since the epoch).
// A partial copy that no live run holds is the work a next run continues: it is removed only
// when its record is older than kPartialCopyLifetime or names a source that is no longer there
// as it was, or when it has no record at all; so is a record file without its partial copy.
void RemoveStaleTemporaryCopies(FileSystem& fs, int folderFd, std::time_t now);
// Removes the partial copy name (and its record) that fd holds open and locked.
void RemovePartialCopy(FileSystem& fs, int folderFd, int fd, const std::string& name);

}  // namespace sorvalen
