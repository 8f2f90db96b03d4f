// A partial copy's record: its text, and where it is kept.
#include "engine/resume_record.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace sorvalen {

namespace {

// ParseRecord compares the whole first line with this text, so changing it makes every record
// already on a disk unreadable.
constexpr const char* kHeader = "sorvalen-resume 1";
// A record is a few lines and a hash per part: anything much larger is no record of ours.
constexpr std::int64_t kLargestRecord = std::int64_t{4} << 20;

// A name as one line: control bytes, DEL and "%" as %XX.
std::string EscapeLine(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Unsigned, since bytes of 0x80 and up would be negative where char is signed: they would
        // pass for control bytes and index kHex below zero.
        const auto byte = static_cast<unsigned char>(c);
        // A newline would otherwise split the record's line. "%" is escaped too, so that a name
        // holding "%41" comes back as it was and not as "A". "a", newline, "b" becomes "a%0Ab".
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Both cases are needed: EscapeLine writes upper-case digits, FormatRecord writes hashes in lower
// case. -1 marks anything else.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes EscapeLine. On false, out may hold the part decoded so far.
bool UnescapeLine(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%41" has size 3, so at i = 0 the test is 2 >= 3 and passes;
        // "%4" fails.
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// The rest of line after "key ", or false.
bool Field(const std::string& line, const char* key, std::string* value) {
    // The space belongs to the match: without it the key "source" would also accept a
    // "source-path" line.
    const std::string prefix = std::string(key) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *value = line.substr(prefix.size());
    return true;
}

// Reads the seven numbers in the order FormatRecord writes them and leaves source untouched unless
// all are good.
bool ParseSource(const std::string& text, SourceIdentity* source) {
    long long msec = 0, mnsec = 0, csec = 0, cnsec = 0, size = 0;
    unsigned long long device = 0, inode = 0;
    int used = 0;
    // %n is not counted among the seven conversions. It stores how many characters were used, so
    // trailing text after the last number is refused.
    if (std::sscanf(text.c_str(), "%llu %llu %lld %lld.%lld %lld.%lld%n", &device, &inode, &size,
                    &msec, &mnsec, &csec, &cnsec, &used) != 7 ||
        static_cast<std::size_t>(used) != text.size()) {
        return false;
    }
    // Seconds may be negative, for times before 1970, but nanoseconds must lie in 0 to 999999999
    // to form a valid timespec.
    if (size < 0 || mnsec < 0 || mnsec >= 1000000000 || cnsec < 0 || cnsec >= 1000000000) {
        return false;
    }
    source->device = device;
    source->inode = inode;
    source->size = size;
    source->modify = {static_cast<time_t>(msec), static_cast<long>(mnsec)};
    source->change = {static_cast<time_t>(csec), static_cast<long>(cnsec)};
    return true;
}

bool ParseHash(const std::string& line, std::uint64_t* hash) {
    // Exactly sixteen digits of four bits each fill the 64 bits, so the shifts below lose nothing.
    if (line.size() != 16) return false;
    std::uint64_t value = 0;
    for (const char c : line) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    *hash = value;
    return true;
}

// A whole non-negative decimal: "12x" uses two characters of three and fails. value may be
// overwritten even when the answer is false.
bool ParseCount(const std::string& text, long long* value) {
    int used = 0;
    return std::sscanf(text.c_str(), "%lld%n", value, &used) == 1 &&
           static_cast<std::size_t>(used) == text.size() && *value >= 0;
}

}  // namespace

// The order of the lines is part of the format, because ParseRecord finds them by position: seven
// fixed lines, then one hash per part.
std::string FormatRecord(const ResumeRecord& record) {
    // The longest line put here is the source line, about 132 characters with every number at its
    // widest. The path and the name have no such bound and are appended as strings instead.
    char line[160];
    std::string text = std::string(kHeader) + "\n";
    std::snprintf(line, sizeof line, "written %lld\n", static_cast<long long>(record.written));
    text += line;
    const SourceIdentity& s = record.source;
    std::snprintf(line, sizeof line, "source %llu %llu %lld %lld.%09ld %lld.%09ld\n",
                  static_cast<unsigned long long>(s.device),
                  static_cast<unsigned long long>(s.inode), static_cast<long long>(s.size),
                  static_cast<long long>(s.modify.tv_sec), s.modify.tv_nsec,
                  static_cast<long long>(s.change.tv_sec), s.change.tv_nsec);
    text += line;
    text += "source-path " + EscapeLine(record.sourcePath) + "\n";
    text += "destination " + EscapeLine(record.destinationName) + "\n";
    std::snprintf(line, sizeof line, "part-size %lld\nparts %zu\n",
                  static_cast<long long>(record.partSize), record.parts.size());
    text += line;
    for (const std::uint64_t hash : record.parts) {
        std::snprintf(line, sizeof line, "%016" PRIx64 "\n", hash);
        text += line;
    }
    return text;
}

bool ParseRecord(const std::string& text, ResumeRecord* record) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // FormatRecord ends every line with a newline, the last included, so a missing one means
        // the text was cut.
        if (end == std::string::npos) return false;  // cut off: not a whole record
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 7 || lines[0] != kHeader) return false;
    // Filled aside and moved out only at the end, so a refused text leaves the caller's record as
    // it was.
    ResumeRecord got;
    std::string value;
    long long number = 0, count = 0;
    if (!Field(lines[1], "written", &value) || !ParseCount(value, &number)) return false;
    got.written = static_cast<std::time_t>(number);
    if (!Field(lines[2], "source", &value) || !ParseSource(value, &got.source)) return false;
    if (!Field(lines[3], "source-path", &value) || !UnescapeLine(value, &got.sourcePath)) {
        return false;
    }
    if (!Field(lines[4], "destination", &value) || !UnescapeLine(value, &got.destinationName)) {
        return false;
    }
    if (!Field(lines[5], "part-size", &value) || !ParseCount(value, &number) || number <= 0) {
        return false;
    }
    got.partSize = number;
    if (!Field(lines[6], "parts", &value) || !ParseCount(value, &count)) return false;
    // Checked before the resize, so the count cannot ask for more memory than the lines present
    // justify. Three parts need exactly ten lines.
    if (lines.size() != 7 + static_cast<std::size_t>(count)) return false;
    got.parts.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < got.parts.size(); ++i) {
        if (!ParseHash(lines[7 + i], &got.parts[i])) return false;
    }
    // The parts cannot cover more than the source had.
    if (got.OnDevice() > got.source.size) return false;
    *record = std::move(got);
    return true;
}

namespace {

// The answers by which a file system says it keeps no such attribute, or none this large.
bool IsAttributeRefusal(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == E2BIG || error == ENOSPC ||
           error == ERANGE || error == ENOSYS || error == EPERM || error == EACCES ||
           error == EDQUOT || error == EINVAL;
}

std::string TemporaryRecordName(const std::string& recordName) {
    return recordName + ".new";
}

int WriteAllTo(FileSystem& fs, int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = fs.Write(fd, text.data() + done, text.size() - done);
        if (written < 0) return static_cast<int>(written);
        // A write that takes nothing would keep this loop going forever, so it counts as an I/O
        // error.
        if (written == 0) return -EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// The old record stays whole under its name until the rename, and the flush comes before it so
// that the name never leads to unwritten data. call is set ahead of each step and so names the one
// that failed.
int WriteRecordFile(const RecordStore& store, const std::string& text, const char** call) {
    FileSystem& fs = store.fs;
    const std::string temporary = TemporaryRecordName(store.recordName);
    // One left by a killed run: the caller holds the partial copy's lock, so no live run writes
    // it.
    fs.UnlinkAt(store.folderFd, temporary);
    *call = "open";
    const int fd = fs.CreateExclusiveAt(store.folderFd, temporary, 0600);
    if (fd < 0) return fd;
    *call = "write";
    int result = WriteAllTo(fs, fd, text);
    if (result == 0) {
        *call = "fsync";
        result = fs.Fsync(fd);
    }
    // Closed on every path, but its error is reported only when nothing failed earlier.
    const int closed = fs.Close(fd);
    if (result == 0 && closed != 0) {
        *call = "close";
        result = closed;
    }
    if (result == 0) {
        *call = "rename";
        result = fs.RenameAt(store.folderFd, temporary, store.folderFd, store.recordName);
    }
    if (result != 0) {
        fs.UnlinkAt(store.folderFd, temporary);
        return result;
    }
    // The new name on the device too; a file system that cannot flush a folder (some FUSE
    // servers) keeps it by its own means.
    fs.Fsync(store.folderFd);
    return 0;
}

// The text of a small regular file of ours (this user's, one name) in a held folder.
bool ReadOwnFile(FileSystem& fs, int folderFd, const std::string& name, std::string* text) {
    const int fd = fs.OpenReadAt(folderFd, name, FolderWriters::Unknown);
    if (fd < 0) return false;
    FileStat st;
    // Asked of the open descriptor, not the name, so the answers are about the very file read
    // below.
    bool ok = fs.Fstat(fd, &st) == 0 && st.isRegular && st.links == 1 && st.owner == ::geteuid() &&
              st.size <= kLargestRecord;
    text->clear();
    char block[16384];
    while (ok) {
        const ssize_t got = fs.Read(fd, block, sizeof block);
        if (got < 0) ok = false;
        if (got <= 0) break;
        text->append(block, static_cast<std::size_t>(got));
        // Checked again while reading, since the file may grow after its size was taken.
        if (static_cast<std::int64_t>(text->size()) > kLargestRecord) ok = false;
    }
    fs.Close(fd);
    return ok;
}

bool ReadAttribute(const RecordStore& store, std::string* text) {
    const AttributeTarget target{store.fd};
    // With no buffer the call only answers the size, as getxattr does.
    const ssize_t size = store.fs.GetAttribute(target, kRecordAttribute, nullptr, 0);
    if (size <= 0 || size > kLargestRecord) return false;
    text->resize(static_cast<std::size_t>(size));
    const ssize_t got = store.fs.GetAttribute(target, kRecordAttribute, text->data(), text->size());
    if (got < 0) return false;
    // The attribute may have become shorter between the two calls; only the bytes read count.
    text->resize(static_cast<std::size_t>(got));
    return true;
}

}  // namespace

int WriteRecord(const RecordStore& store, const ResumeRecord& record, RecordPlace* place,
                const char** call) {
    FileSystem& fs = store.fs;
    const std::string text = FormatRecord(record);
    // Once place is File it stays so, and the attribute is not tried again for later records.
    if (*place != RecordPlace::File) {
        *call = "setxattr";
        int result =
            fs.SetAttribute(AttributeTarget{store.fd}, kRecordAttribute, text.data(), text.size());
        if (result == 0) {
            if (store.flushAttribute) {
                *call = "fsync";
                result = fs.Fsync(store.fd);
            }
            // Set only after the flush has succeeded. A failed flush is returned as it is and does
            // not move the record to the file.
            if (result == 0) *place = RecordPlace::Attribute;
            return result;
        }
        if (!IsAttributeRefusal(-result)) return result;
        // Too large for the attribute now, or no attributes at all: the file from here on, and no
        // attribute left that counts less.
        if (*place == RecordPlace::Attribute) {
            fs.RemoveAttribute(AttributeTarget{store.fd}, kRecordAttribute);
        }
        *place = RecordPlace::File;
    }
    return WriteRecordFile(store, text, call);
}

// Each place is read and parsed on its own, so a damaged record in one does not hide a good one in
// the other.
bool ReadRecord(const RecordStore& store, ResumeRecord* record) {
    std::string text;
    ResumeRecord fromAttribute, fromFile;
    const bool haveAttribute = ReadAttribute(store, &text) && ParseRecord(text, &fromAttribute);
    const bool haveFile = ReadOwnFile(store.fs, store.folderFd, store.recordName, &text) &&
                          ParseRecord(text, &fromFile);
    if (!haveAttribute && !haveFile) return false;
    // A tie goes to the attribute. With parts of equal size, three in the attribute and five in
    // the file, the file is taken.
    if (haveAttribute && (!haveFile || fromAttribute.OnDevice() >= fromFile.OnDevice())) {
        *record = std::move(fromAttribute);
    } else {
        *record = std::move(fromFile);
    }
    return true;
}

void RemoveRecord(const RecordStore& store) {
    // A negative fd means the partial copy is not open; then only the files can be removed.
    if (store.fd >= 0) store.fs.RemoveAttribute(AttributeTarget{store.fd}, kRecordAttribute);
    RemoveRecordFile(store.fs, store.folderFd, store.recordName);
}

void RemoveRecordFile(FileSystem& fs, int folderFd, const std::string& recordName) {
    fs.UnlinkAt(folderFd, recordName);
    // A run killed before the rename leaves this name behind. Results are ignored, as either file
    // may not exist.
    fs.UnlinkAt(folderFd, TemporaryRecordName(recordName));
}

}  // namespace sorvalen
