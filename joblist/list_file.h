// The saved job list: a plain text file of byte paths that the window and the command-line
// front end both read and write.
//
// Format: the first line is the header "# sorvalen job list 1"; then one job per line,
// "copy" or "move", the source file path and the destination folder, separated by one tab;
// "tree", tab, folder records a folder tree added with Move: after the run, the folders of its
// moved files and those above them up to the tree's root are removed where they are empty and
// held nothing else when the list was read. "folder", then the source folder, the destination
// folder, the source's permission bits in octal and its last access and last write as
// seconds.nanoseconds, tab-separated, records a folder of an added tree (copied or moved): the
// run makes it and, once none of its jobs remains, gives it that mode and (with file dates)
// those times, as when the tree was added. "done", the source file path and the destination
// folder, says that a job of the list above it has been done since the list was written (the
// program appends one to its saved list as each job is done): reading leaves that job out, once
// per record. Lists without them are read as before. Inside a field
// "\\", "\t", "\n", "\r" and "\xHH" (any other control byte) are escapes; every other byte stands
// for itself, so any path survives. Blank lines and lines beginning with "#" after the header are
// ignored, as is a "\r" before the line end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "joblist/job_list.h"
#include "platform/filesystem.h"

namespace sorvalen {

// The first line of every list file.
inline constexpr std::string_view kListFileHeader = "# sorvalen job list 1";

// A list file's "copy" and "move" are the job's operation.
using ListOperation = Operation;

// One job of a list file.
struct ListEntry {
    ListOperation operation = ListOperation::Copy;  // copy or move
    std::string source;                             // the source file's absolute path
    std::string destination;                        // the destination folder, ending with "/"
};

// A folder of an added tree: what its copy gets once its jobs are done.
struct ListTreeFolder {
    std::string source;       // ends with "/"
    std::string destination;  // ends with "/"
    mode_t mode = 0;          // the source folder's permission bits when the tree was added
    timespec access{};        // its last access and last write then
    timespec modify{};
};

// Everything a list file holds.
struct ListFileContents {
    std::vector<ListEntry> jobs;                 // in list order
    std::vector<std::string> moveSourceFolders;  // folder trees added with Move, ending with "/"
    std::vector<ListTreeFolder> treeFolders;     // the folders of added trees, parents first
};

// Where a list's text comes from, which decides what its folder records may change.
enum class ListOrigin {
    // A file the user named, which anyone may have written: a folder record is applied only to
    // a folder the run itself makes.
    Named,
    // The program's own saved list in the user's private state folder (a list restored after a
    // crash): applied as the adding would, to the folders the adding made before.
    OwnState,
};

enum class ListFileFault {
    None,
    NotAList,     // the header is missing: some other file
    BadEscape,    // an unknown escape or a "\x" without two hex digits
    BadRecord,    // an unknown record type or the wrong number of fields
    NotAbsolute,  // a path that does not begin with "/" or a source that ends with "/"
    NulInPath,    // a NUL byte in a path (raw or as "\x00"): no file can be named so
};

// Where and why reading a list file failed.
struct ListFileError {
    ListFileFault fault = ListFileFault::None;  // what was wrong
    std::size_t line = 0;                       // the 1-based line number, 0 for none
};

// The field with tabs, line ends, backslashes and other control bytes escaped.
std::string EscapeListField(std::string_view field);
// Undoes EscapeListField; false on an unknown or incomplete escape.
bool UnescapeListField(std::string_view text, std::string* field);

// The "done" record of a job, ending in "\n".
std::string FormatDoneRecord(const std::string& source, const std::string& destinationFolder);
// The complete text of a list file: header, the trees, then the jobs, each line ending in "\n".
std::string FormatListFile(const ListFileContents& contents);
// Parses a list file's text; on failure returns false, fills error and leaves contents empty.
bool ParseListFile(std::string_view text, ListFileContents* contents, ListFileError* error);
// The error as one sentence in the interface language, naming the line.
std::string ListFileErrorMessage(const ListFileError& error, bool swedish);

// The folders of the list's added trees that no run has finished, as list-file records.
std::vector<ListTreeFolder> TreeFoldersOf(const JobList& list);
// The window's list as list-file contents.
ListFileContents ListFromJobs(const JobList& list);
// FormatListFile(ListFromJobs(list)) without the contents in between.
std::string FormatJobList(const JobList& list);
// Appends the contents' jobs to the list. Trees are kept only where a move job of these contents
// comes from inside them (by plain texts, no "." or ".." names), and only the folders its moves
// may empty are removed after the run, so a list file can never make the run remove a folder
// that none of its moves emptied. Each folder gets the
// identity it has now (a run uses it only while it is still that folder). Returns the number
// of rows added.
std::size_t AppendListJobs(JobList& list, const ListFileContents& contents,
                           FileSystem& fs = SystemFileSystem(),
                           ListOrigin origin = ListOrigin::Named);
// ParseListFile then AppendListJobs in one pass, without holding the parsed jobs beside the
// rows (a list of a million jobs stays small): on failure fills error, adds nothing and returns
// nothing; else returns the number of rows added.
std::optional<std::size_t> AppendListFile(JobList& list, std::string_view text,
                                          ListFileError* error, FileSystem& fs = SystemFileSystem(),
                                          ListOrigin origin = ListOrigin::Named);

}  // namespace sorvalen
