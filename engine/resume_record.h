// The record of a partial copy: what it is a copy of and how much of it is on the device, kept in
// an extended attribute of the partial copy, or in a hidden file beside it where the file system
// keeps no attributes (FAT, exFAT) or not one this large.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/source_identity.h"
#include "platform/filesystem.h"

namespace sorvalen {

struct ResumeRecord {
    std::time_t written = 0;      // when the record was last written (seconds since the epoch)
    SourceIdentity source;        // the file the copy is of, as it was when the copy began
    std::string sourcePath;       // where it was, for the clean-up to see whether it still is
    std::string destinationName;  // the name the copy is for, in the partial copy's folder
    std::int64_t partSize = 0;    // the bytes each hash covers
    // The 64-bit XXH3 of each part of the source, as written, in order: the first
    // parts.size() * partSize bytes of the copy are on the device.
    std::vector<std::uint64_t> parts;

    std::int64_t OnDevice() const { return static_cast<std::int64_t>(parts.size()) * partSize; }
};

// The record as text, and back: false for anything but a record of this form.
std::string FormatRecord(const ResumeRecord& record);
bool ParseRecord(const std::string& text, ResumeRecord* record);

// Where a partial copy's record is kept.
enum class RecordPlace {
    Unknown,    // not written yet: the attribute is tried first
    Attribute,  // an extended attribute of the partial copy
    File,       // a hidden file beside it
};

// The name of the extended attribute that holds a record.
inline constexpr const char* kRecordAttribute = "user.sorvalen.resume";

// A partial copy's record: its attribute (on fd) and its file (recordName in folderFd).
struct RecordStore {
    FileSystem& fs;
    int folderFd;
    int fd;                         // the partial copy, open and locked by the caller
    const std::string& recordName;  // the record file's name beside it
    // The attribute is followed by an fsync of the copy. Without it, it is on the device with the
    // file system's next commit: a record lost to a power cut before then only makes the next
    // run continue from an earlier part, since the parts are read back before they count.
    bool flushAttribute = true;
};

// Writes the record where *place says, or where it first fits (the attribute, flushed as the
// store says; the file under a temporary name, flushed, then renamed over the old one).
// 0 or the negative errno, with *call the call that answered.
int WriteRecord(const RecordStore& store, const ResumeRecord& record, RecordPlace* place,
                const char** call);
// Reads the record of the partial copy: of the attribute and the file, the one that counts more
// on the device (a run killed as it moved from one to the other leaves both). False without one.
bool ReadRecord(const RecordStore& store, ResumeRecord* record);
// Removes both: the attribute (while fd is open) and the file.
void RemoveRecord(const RecordStore& store);
// Removes the record file alone, by name: for a partial copy that is gone or was never opened.
void RemoveRecordFile(FileSystem& fs, int folderFd, const std::string& recordName);

}  // namespace sorvalen
