#include "joblist/saved_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "joblist/list_file.h"
#include "toolkit/textfile.h"

namespace sorvalen {

namespace {

constexpr const char* kFileName = "joblist.sorvalen-list";

// A write may take only part of the text or be interrupted by a signal, so the loop goes on from
// the bytes already written.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Creates the missing folders above file, each 0700 (a state folder is the user's alone).
bool MakeFolders(const std::string& file) {
    // The search starts at 1 to pass over the root slash. For "/s/sorvalen/f" it makes "/s" and
    // "/s/sorvalen"; the file name itself has no slash after it and is not made.
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

// A relative XDG folder counts as unset, and home is tried next: "/home/u" gives
// "/home/u/.local/state/sorvalen/joblist.sorvalen-list".
std::string SavedListFile(const std::string& xdgStateHome, const std::string& home) {
    std::string folder;
    if (!xdgStateHome.empty() && xdgStateHome[0] == '/') {
        folder = xdgStateHome;
    } else if (!home.empty() && home[0] == '/') {
        folder = home + (home.back() == '/' ? "" : "/") + ".local/state";
    } else {
        return "";
    }
    if (folder.back() != '/') folder += '/';
    return folder + "sorvalen/" + kFileName;
}

std::string FormatRemainingJobs(const JobList& list) {
    ListFileContents contents;
    contents.moveSourceFolders = list.MoveSourceFolders();
    contents.treeFolders = TreeFoldersOf(list);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& row = list.Row(i);
        if (row.done) continue;
        contents.jobs.push_back(
            ListEntry{row.operation, row.SourcePath(), row.DestinationFolder()});
    }
    return FormatListFile(contents);
}

bool AppendToListState(const std::string& file, const std::string& records) {
    if (file.empty() || records.empty()) return false;
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, records);
    return ::close(fd) == 0 && written;
}

bool SaveListState(const std::string& file, const JobList& list) {
    if (file.empty()) return false;
    bool anyLeft = false;
    for (std::size_t i = 0; i < list.Count() && !anyLeft; ++i) anyLeft = !list.Row(i).done;
    if (!anyLeft) return RemoveListState(file);
    if (!MakeFolders(file)) return false;
    // A new file of its own beside the old one, renamed over it, all relative to the held folder
    // and flushed with its name: the file is a whole list, old or new, after a power cut too.
    return WriteTextFile(file, FormatRemainingJobs(list), TextEncoding::Ansi);
}

std::optional<SavedList> ReadListState(const std::string& file) {
    if (file.empty()) return std::nullopt;
    // Never blocking on a FIFO put there, and only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    SavedList saved;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        saved.text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    ListFileContents contents;
    ListFileError error;
    if (!ParseListFile(saved.text, &contents, &error)) return std::nullopt;
    saved.jobs = contents.jobs.size();
    return saved;
}

bool RemoveListState(const std::string& file) {
    if (file.empty()) return false;
    // A file that is already gone counts as removed.
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

SavedListClaim::SavedListClaim(const std::string& file) {
    if (file.empty() || !MakeFolders(file)) return;
    // The list's own folder is locked, so that nothing more lies beside the list. A lock of the
    // open folder: two claims conflict also within one process, and the kernel drops it when
    // the window's process ends, crashed or not.
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SavedListClaim::~SavedListClaim() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace sorvalen
