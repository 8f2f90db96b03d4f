/*
 * Turns job lists into tab-separated text and back. Reading goes line by line: a line is split at
 * its tabs, each field is unescaped, and the checked record goes to a callback that collects it.
 * "done" records are collected as counts and, once the whole text has been read, strike out the
 * jobs they name. The remaining rows get shared folders, and for moved trees the disk is read to
 * find which folders the moves may empty, before anything is appended to the JobList. Writing goes
 * the other way and escapes each path, so that no raw tab or line break can split a record.
 */
#include "joblist/list_file.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// Takes both letter cases, though EscapeListField writes upper case: 'A' and 'a' both give 10. A
// character that is no hex digit gives -1, which the caller must test before using the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Gives at least one field: an empty line gives one empty field, and a tab at the end gives an
// empty last one, so the field count is the number of tabs plus one. The pieces are views into the
// line and live only as long as its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// "seconds.nanoseconds" of a time.
std::string TimeField(const timespec& time) {
    // Room for the longest 64-bit values: 20 characters, the dot, 20 more and the closing NUL. The
    // nanoseconds are padded to nine digits, so 5 becomes "000000005"; without the zeros ParseTime
    // would refuse the field.
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  static_cast<long>(time.tv_nsec));
    return text;
}

// A time written by TimeField; false for anything else.
bool ParseTime(const std::string& field, timespec* time) {
    // The fraction must have exactly nine digits, as TimeField writes it; its digits can then be
    // read as a plain count of nanoseconds without scaling.
    const std::size_t dot = field.find('.');
    if (dot == std::string::npos || dot == 0 || field.size() - dot - 1 != 9) return false;
    long long seconds = 0;
    long nanoseconds = 0;
    for (std::size_t i = field[0] == '-' ? 1 : 0; i < dot; ++i) {
        // The bound is tested before the multiplication: seconds is at most 10^12 here, so the
        // next value is at most 10^13 + 9 and cannot overflow a long long.
        if (field[i] < '0' || field[i] > '9' || seconds > 1'000'000'000'000ll) return false;
        seconds = seconds * 10 + (field[i] - '0');
    }
    for (std::size_t i = dot + 1; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        nanoseconds = nanoseconds * 10 + (field[i] - '0');
    }
    // The sign belongs to the seconds alone, as in TimeField: tv_sec -1 with tv_nsec 500000000 is
    // written "-1.500000000" and comes back as the same pair. The caller's time is set only here,
    // after all checks, so a bad field leaves it as it was.
    time->tv_sec = static_cast<time_t>(field[0] == '-' ? -seconds : seconds);
    time->tv_nsec = nanoseconds;
    return true;
}

// Permission bits in octal, at most 07777; false for anything else.
bool ParseMode(const std::string& field, mode_t* mode) {
    // Five characters leave room for "07777" with its leading zero, and keep the value far from
    // overflowing.
    if (field.empty() || field.size() > 5) return false;
    unsigned value = 0;
    for (const char c : field) {
        if (c < '0' || c > '7') return false;
        // One octal digit at a time: "0755" goes 0, 7, 61, 493, which is 0755.
        value = value * 8 + static_cast<unsigned>(c - '0');
    }
    // Still needed after the length test: "77777" has five valid digits but is too large.
    if (value > 07777) return false;
    *mode = static_cast<mode_t>(value);
    return true;
}

}  // namespace

// Works byte by byte without looking at the neighbours, so escaping two pieces and joining them
// gives the same text as escaping the joined path; FormatJobList relies on this. Bytes from 0x80
// up pass unchanged, which keeps UTF-8 names readable in the file.
std::string EscapeListField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the "below
        // 0x20" test; the unsigned value keeps them out of it.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    // A backslash, "x", two digits and the NUL: byte 0x1B becomes "\x1B". Two
                    // digits in every case let the reader take a fixed length, whatever character
                    // follows.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// The reverse of EscapeListField. An unknown code or one cut off by the end of the text gives
// false, and *field is then left untouched, since the result is built aside and moved over at the
// end.
bool UnescapeListField(std::string_view text, std::string* field) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a lone backslash at the end of the field
        // has none.
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x': {
                // i stands on the "x", so both i + 1 and i + 2 must lie inside the text. For "\x4"
                // the size is 3 and i is 1: 3 >= 3, refused.
                if (i + 2 >= text.size()) return false;
                const int high = HexValue(text[i + 1]);
                const int low = HexValue(text[i + 2]);
                if (high < 0 || low < 0) return false;
                out += static_cast<char>(high * 16 + low);
                // Skips the two digits; the loop's own ++i then leaves the last of them behind.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    *field = std::move(out);
    return true;
}

// Writes the header, then the trees, the created folders and the jobs, each group in its given
// order. A record's first word and its number of fields must match a branch in ReadRecords, or the
// written file cannot be read back.
std::string FormatListFile(const ListFileContents& contents) {
    std::string text(kListFileHeader);
    text += '\n';
    for (const std::string& folder : contents.moveSourceFolders) {
        text += "tree\t" + EscapeListField(folder) + "\n";
    }
    for (const ListTreeFolder& folder : contents.treeFolders) {
        char mode[16];
        // Masked to the range ParseMode accepts, so that file type bits in the mode cannot make
        // the record unreadable.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(folder.mode & 07777));
        text += "folder\t" + EscapeListField(folder.source) + "\t" +
                EscapeListField(folder.destination) + "\t" + mode + "\t" +
                TimeField(folder.access) + "\t" + TimeField(folder.modify) + "\n";
    }
    for (const ListEntry& job : contents.jobs) {
        text += job.operation == ListOperation::Move ? "move\t" : "copy\t";
        text += EscapeListField(job.source) + "\t" + EscapeListField(job.destination) + "\n";
    }
    return text;
}

namespace {

// Hands each record of a list file's text to onTree(folder), onFolder(record) or onJob(entry)
// in file order; on the first bad line fills error and returns false (records before it were
// handed on).
template <typename OnTree, typename OnFolder, typename OnJob, typename OnDone>
bool ReadRecords(std::string_view text, ListFileError* error, OnTree onTree, OnFolder onFolder,
                 OnJob onJob, OnDone onDone) {
    *error = ListFileError{};
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // Captures lineNumber by reference, so the error names the line being read when it is called.
    // It returns false so that a caller can write "return fail(...)".
    const auto fail = [&](ListFileFault fault) {
        *error = ListFileError{fault, lineNumber};
        return false;
    };
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break counts too; start then lands beyond the text and ends
        // the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Accepts lines ended with CR LF. A carriage return that belongs to a name is not lost,
        // because the writer stores it as a backslash and "r".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNumber == 1) {
            // The header must be the very first line and match in full; neither a blank line nor a
            // remark may come before it.
            if (line != kListFileHeader) return fail(ListFileFault::NotAList);
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        // Split first, unescape afterwards: a tab inside a name is still the two characters "\t"
        // here and does not divide the field. In the other order such a name would become two
        // fields.
        const std::vector<std::string_view> raw = SplitTabs(line);
        std::vector<std::string> fields;
        for (std::string_view piece : raw) {
            std::string field;
            if (!UnescapeListField(piece, &field)) return fail(ListFileFault::BadEscape);
            // A NUL can come from the text itself or from "\x00". File names handed to the system
            // end at the first NUL, so such a path would stand for a shorter one.
            if (field.find('\0') != std::string::npos) return fail(ListFileFault::NulInPath);
            fields.push_back(std::move(field));
        }
        // fields[0] exists for every line, since SplitTabs gives at least one field. A known word
        // with the wrong number of fields falls through to BadRecord at the end of the chain.
        if (fields[0] == "tree" && fields.size() == 2) {
            if (fields[1].empty() || fields[1].front() != '/') {
                return fail(ListFileFault::NotAbsolute);
            }
            onTree(WithTrailingSlash(fields[1]));
        } else if (fields[0] == "folder" && fields.size() == 6) {
            ListTreeFolder folder;
            if (fields[1].empty() || fields[1].front() != '/' || fields[2].empty() ||
                fields[2].front() != '/') {
                return fail(ListFileFault::NotAbsolute);
            }
            if (!ParseMode(fields[3], &folder.mode) || !ParseTime(fields[4], &folder.access) ||
                !ParseTime(fields[5], &folder.modify)) {
                return fail(ListFileFault::BadRecord);
            }
            folder.source = WithTrailingSlash(fields[1]);
            folder.destination = WithTrailingSlash(fields[2]);
            onFolder(std::move(folder));
        } else if (fields[0] == "done" && fields.size() == 3) {
            if (fields[1].empty() || fields[1].front() != '/' || fields[2].empty() ||
                fields[2].front() != '/') {
                return fail(ListFileFault::NotAbsolute);
            }
            // The key is the unescaped source, a tab and the destination in its WithTrailingSlash
            // form. ParseListFile and AppendListFile build the same key from their jobs; a change
            // to one of the three has to be made in all, or done jobs come back as waiting ones.
            onDone(fields[1] + "\t" + WithTrailingSlash(fields[2]));
        } else if ((fields[0] == "copy" || fields[0] == "move") && fields.size() == 3) {
            const std::string& source = fields[1];
            const std::string& destination = fields[2];
            // A source ending with "/" has no file name after its last slash, so RowOf would make
            // a row without a name. The destination is a folder and may end either way.
            if (source.empty() || source.front() != '/' || source.back() == '/' ||
                destination.empty() || destination.front() != '/') {
                return fail(ListFileFault::NotAbsolute);
            }
            // source is a reference to fields[1], which is emptied by the move; it must not be
            // read after this point.
            onJob(ListEntry{fields[0] == "move" ? ListOperation::Move : ListOperation::Copy,
                            std::move(fields[1]), WithTrailingSlash(destination)});
        } else {
            return fail(ListFileFault::BadRecord);
        }
    }
    if (lineNumber == 0) return fail(ListFileFault::NotAList);
    return true;
}

// The jobs a list's "done" records name, by source path and destination folder, with how many
// times each was done.
using DoneJobs = std::unordered_map<std::string, std::size_t>;

// True (and one less to take) when the job of key was done.
bool TakeDone(DoneJobs& done, const std::string& key) {
    // Counting lets equal jobs be told apart by number: with two equal copy records and one done
    // record, one of the two goes and the other stays to be run. An entry used up stays in the map
    // with 0 and matches no more.
    const auto found = done.find(key);
    if (found == done.end() || found->second == 0) return false;
    --found->second;
    return true;
}

// The row of a list file's job, its folders shared through folders.
JobItem RowOf(const ListEntry& job, FolderInterner& folders) {
    // For "/a/b.txt" the last slash is at 2, so nameStart is 3: the name is "b.txt" and the folder
    // "/a/", with its slash.
    const std::size_t nameStart = job.source.rfind('/') + 1;  // sources begin with "/"
    return JobItem(job.source.substr(nameStart),
                   folders.Intern(std::string_view(job.source).substr(0, nameStart)),
                   folders.Intern(WithTrailingSlash(job.destination)), job.operation);
}

// True for an absolute folder text ending with "/" without "." or ".." names or an empty name:
// only such a text lies inside another by its letters.
bool PlainFolderText(const std::string& folder) {
    // The root "/" passes: the loop has no name to look at. Since the text ends with "/", the
    // search below finds a slash for each name. "/a/../b/" is refused because it begins with "/a/"
    // but does not lie in that folder.
    if (folder.empty() || folder.front() != '/' || folder.back() != '/') return false;
    for (std::size_t start = 1; start < folder.size();) {
        const std::size_t slash = folder.find('/', start);
        const std::string_view name(folder.data() + start, slash - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = slash + 1;
    }
    return true;
}

// The folders of a moved tree that a list's moves may empty: the folders of its moved files and
// those above them up to the tree's root, each only where it holds nothing else now but moved
// files and such folders. Parents before their subfolders.
std::vector<std::string> EmptiableFoldersOf(
    const std::string& tree,
    const std::unordered_map<std::string, std::unordered_set<std::string>>& movedNames,
    FileSystem& fs) {
    std::set<std::string> candidates;
    for (const auto& [folder, names] : movedNames) {
        // A plain comparison of beginnings is enough because both texts are plain and end with
        // "/": "/tree2/" does not begin with "/tree/".
        if (folder.compare(0, tree.size(), tree) != 0) continue;
        for (std::string at = folder; at.size() >= tree.size();) {
            // A folder that is already there had its parents added when it was, so the climb can
            // stop.
            if (!candidates.insert(at).second) break;
            if (at.size() == tree.size()) break;
            // Cuts off the last name; the search starts before the closing slash. For "/t/a/b/" it
            // starts at 5, finds the slash at 4 and leaves "/t/a/".
            at = at.substr(0, at.rfind('/', at.size() - 2) + 1);
        }
    }
    // The deepest first: a folder holds nothing else when each subfolder it holds does too.
    std::vector<std::string> ordered(candidates.begin(), candidates.end());
    // A subfolder's text is longer than its parent's, so the order by length settles every
    // subfolder before the folder that holds it. The check of a parent looks its subfolders up in
    // emptiable and would miss those not yet handled.
    std::sort(ordered.begin(), ordered.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::unordered_set<std::string> emptiable;
    for (const std::string& folder : ordered) {
        const int fd = fs.OpenFolder(folder);
        // A folder that cannot be opened or listed is left out, and with it the folders above it,
        // which then hold a subfolder that is not emptiable.
        if (fd < 0) continue;
        std::vector<FolderEntry> entries;
        const int listed = fs.ReadFolder(fd, &entries);
        fs.Close(fd);
        if (listed != 0) continue;
        const auto moved = movedNames.find(folder);
        // Say "/t/a/" holds the moved file x and a folder b from which nothing is moved. b is no
        // candidate, so neither "/t/a/" nor "/t/" is emptiable. A candidate that holds nothing at
        // all passes.
        const bool nothingElse =
            std::all_of(entries.begin(), entries.end(), [&](const FolderEntry& entry) {
                if (entry.isFolder) return emptiable.count(folder + entry.name + "/") > 0;
                return moved != movedNames.end() && moved->second.count(entry.name) > 0;
            });
        if (nothingElse) emptiable.insert(folder);
    }
    std::vector<std::string> result(emptiable.begin(), emptiable.end());
    // The set has no order of its own. Shorter texts first puts parents before their subfolders,
    // as JobList::EmptiableFolders promises; the text settles equal lengths, so the result is the
    // same each time.
    std::sort(result.begin(), result.end(), [](const std::string& a, const std::string& b) {
        return a.size() < b.size() || (a.size() == b.size() && a < b);
    });
    return result;
}

// Appends rows to list, with those of trees that a move of rows comes from inside of, and the
// folders of those trees that the moves may empty. Returns the number of rows added.
std::size_t AppendRows(JobList& list, std::vector<JobItem> rows,
                       const std::vector<std::string>& trees,
                       const std::vector<ListTreeFolder>& treeFolders, FolderInterner& folders,
                       FileSystem& fs, ListOrigin origin) {
    // The shared folders come from the same interner as the rows, so a tree folder and the rows in
    // it hold one record with one identity. A list of origin Named has its folders marked
    // onlyWhereMade.
    for (const ListTreeFolder& folder : treeFolders) {
        list.TreeFolders().push_back(
            TreeFolder{folder.source, folder.destination, folder.mode, folder.access, folder.modify,
                       folders.Intern(folder.source), folders.Intern(folder.destination),
                       origin == ListOrigin::Named});
    }
    if (!trees.empty()) {
        // The names each folder gives up to moves, by the folder's plain text.
        std::unordered_map<std::string, std::unordered_set<std::string>> movedNames;
        for (const JobItem& row : rows) {
            // Copies do not count: a copied file stays in its folder, which therefore cannot
            // become empty.
            if (row.operation == Operation::Move && PlainFolderText(row.SourceFolder())) {
                movedNames[row.SourceFolder()].insert(row.FileName());
            }
        }
        for (const std::string& folder : trees) {
            if (!PlainFolderText(folder)) continue;
            const std::vector<std::string> emptiable = EmptiableFoldersOf(folder, movedNames, fs);
            const bool movedFrom =
                std::any_of(movedNames.begin(), movedNames.end(), [&](const auto& moved) {
                    return moved.first.compare(0, folder.size(), folder) == 0;
                });
            // A tree that no remaining move comes from is not recorded, so the clean-up after a
            // run has nothing to do with it. This is also the case when done records have struck
            // out all its moves.
            if (!movedFrom) continue;
            list.MoveSourceFolders().push_back(folder);
            list.RecordMoveSource(folders.Intern(folder));
            for (const std::string& path : emptiable) {
                list.EmptiableFolders().push_back(folders.Intern(path));
            }
        }
    }
    // Taken before the rows are moved away. Appending comes last: movedNames is built from the
    // rows, and the trees are already in the list when the observer hears of the new rows.
    const std::size_t added = rows.size();
    list.AppendMany(std::move(rows));
    return added;
}

}  // namespace

// Works on the text alone, without a look at the disk. *contents is emptied first and filled only
// on success, so a bad line leaves no half-read list behind.
bool ParseListFile(std::string_view text, ListFileContents* contents, ListFileError* error) {
    *contents = ListFileContents{};
    ListFileContents parsed;
    DoneJobs done;
    const bool ok = ReadRecords(
        text, error,
        [&parsed](std::string&& folder) { parsed.moveSourceFolders.push_back(std::move(folder)); },
        [&parsed](ListTreeFolder&& folder) { parsed.treeFolders.push_back(std::move(folder)); },
        [&parsed](ListEntry&& job) { parsed.jobs.push_back(std::move(job)); },
        [&done](std::string&& key) { ++done[std::move(key)]; });
    if (!ok) return false;
    if (!done.empty()) {
        // Runs after the whole text has been read, so a done record may stand before or after its
        // job. The counts are captured by reference: they must go down across the calls, even if
        // the algorithm copies its predicate.
        std::erase_if(parsed.jobs, [&done](const ListEntry& job) {
            return TakeDone(done, job.source + "\t" + job.destination);
        });
    }
    *contents = std::move(parsed);
    return true;
}

// Reads the whole text into local rows before it touches the list, so nullopt means that the list
// is unchanged. 0 is a success: the file was good but held no job still to do. The number returned
// leaves out the jobs struck out as done.
std::optional<std::size_t> AppendListFile(JobList& list, std::string_view text,
                                          ListFileError* error, FileSystem& fs, ListOrigin origin) {
    // Each folder gets the identity it has now: a run uses it only while it is still that folder.
    FolderInterner folders(&fs);
    std::vector<JobItem> rows;
    std::vector<std::string> trees;
    std::vector<ListTreeFolder> treeFolders;
    DoneJobs done;
    const bool ok = ReadRecords(
        text, error, [&trees](std::string&& folder) { trees.push_back(std::move(folder)); },
        [&treeFolders](ListTreeFolder&& folder) { treeFolders.push_back(std::move(folder)); },
        [&rows, &folders](ListEntry&& job) { rows.push_back(RowOf(job, folders)); },
        [&done](std::string&& key) { ++done[std::move(key)]; });
    if (!ok) return std::nullopt;
    if (!done.empty()) {
        // Must come before AppendRows, so that files already moved are not counted among those
        // that the trees still give up.
        std::erase_if(rows, [&done](const JobItem& row) {
            return TakeDone(done, row.SourcePath() + "\t" + row.DestinationFolder());
        });
    }
    return AppendRows(list, std::move(rows), trees, treeFolders, folders, fs, origin);
}

// One complete line that can be added at the end of a list's text, without rewriting the job's own
// record. Each record strikes out one equal job, so a job listed twice needs two.
std::string FormatDoneRecord(const std::string& source, const std::string& destinationFolder) {
    return "done\t" + EscapeListField(source) + "\t" + EscapeListField(destinationFolder) + "\n";
}

// The line is named where there is one to look at; a file that is no list gets a message without
// it, and no fault gives an empty text.
std::string ListFileErrorMessage(const ListFileError& error, bool swedish) {
    const std::string line = std::to_string(error.line);
    switch (error.fault) {
        case ListFileFault::None:
            return "";
        case ListFileFault::NotAList:
            return PickText(swedish, "Filen är ingen jobblista för Sorvalen.",
                            "The file is not a Sorvalen job list.");
        case ListFileFault::BadEscape:
            return swedish ? "Rad " + line + ": felaktig \\-kod."
                           : "Line " + line + ": invalid \\ escape.";
        case ListFileFault::BadRecord:
            return swedish ? "Rad " + line +
                                 ": okänd rad (väntade copy, move, tree eller folder med "
                                 "tabbavgränsade fält)."
                           : "Line " + line +
                                 ": unknown line (expected copy, move, tree or folder "
                                 "with tab-separated fields).";
        case ListFileFault::NulInPath:
            return swedish ? "Rad " + line + ": en sökväg innehåller en NUL-byte."
                           : "Line " + line + ": a path holds a NUL byte.";
        case ListFileFault::NotAbsolute:
            return swedish ? "Rad " + line + ": sökvägen är inte en fullständig sökväg."
                           : "Line " + line + ": the path is not an absolute path.";
    }
    return "";
}

// Keeps the texts, mode and times; the shared folders and onlyWhereMade are not carried over.
// AppendRows makes both anew when the list is read, from the disk as it is then and from the
// origin given.
std::vector<ListTreeFolder> TreeFoldersOf(const JobList& list) {
    std::vector<ListTreeFolder> folders;
    folders.reserve(list.TreeFolders().size());
    for (const TreeFolder& folder : list.TreeFolders()) {
        folders.push_back(ListTreeFolder{folder.sourceFolder, folder.destinationFolder, folder.mode,
                                         folder.access, folder.modify});
    }
    return folders;
}

// Takes every row, also those marked done, and adds no done record for them. The emptiable folders
// are not carried either, as AppendRows works them out again.
ListFileContents ListFromJobs(const JobList& list) {
    ListFileContents contents;
    contents.moveSourceFolders = list.MoveSourceFolders();
    contents.treeFolders = TreeFoldersOf(list);
    contents.jobs.reserve(list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& row = list.Row(i);
        contents.jobs.push_back(
            ListEntry{row.operation, row.SourcePath(), row.DestinationFolder()});
    }
    return contents;
}

// Gives the text of the list without first copying its rows into ListEntry objects. FormatListFile
// writes the header and the trees from contents without jobs; the job lines follow here and must
// keep the form that FormatListFile gives them.
std::string FormatJobList(const JobList& list) {
    ListFileContents trees;
    trees.moveSourceFolders = list.MoveSourceFolders();
    trees.treeFolders = TreeFoldersOf(list);
    std::string text = FormatListFile(trees);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& row = list.Row(i);
        text += row.operation == Operation::Move ? "move\t" : "copy\t";
        // Folder and name are escaped apart and joined without a tab, because together they are
        // the one source field.
        text += EscapeListField(row.SourceFolder());
        text += EscapeListField(row.FileName());
        text += '\t';
        text += EscapeListField(row.DestinationFolder());
        text += '\n';
    }
    return text;
}

// For contents already parsed or built from a list: nothing is checked here again, so each source
// must be an absolute path with a file name, as ReadRecords demands. The folders get their
// identity at this call, not when the contents were parsed.
std::size_t AppendListJobs(JobList& list, const ListFileContents& contents, FileSystem& fs,
                           ListOrigin origin) {
    FolderInterner folders(&fs);
    std::vector<JobItem> rows;
    rows.reserve(contents.jobs.size());
    for (const ListEntry& job : contents.jobs) rows.push_back(RowOf(job, folders));
    return AppendRows(list, std::move(rows), contents.moveSourceFolders, contents.treeFolders,
                      folders, fs, origin);
}

}  // namespace sorvalen
