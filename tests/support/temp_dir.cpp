/*
 * Makes, fills, inspects and deletes files for tests through plain POSIX calls and streams.
 * TempDir owns one folder: its constructor makes it under a unique name, and its destructor hands
 * it to RemoveTree. The other functions share no state and mostly report failure through an empty
 * or zero result, or not at all; making the folder and opening a file for writing throw instead.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sorvalen::test {

TempDir::TempDir(const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = (tmp && *tmp) ? tmp : "/tmp";
    }
    if (root.back() != '/') root += '/';
    std::string pattern = root + "sorvalen-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed under " + root);
    path_ = std::string(buffer.data()) + "/";
}

TempDir::~TempDir() {
    // RemoveTree puts its own "/" before each name, so the trailing one is cut off.
    RemoveTree(path_.substr(0, path_.size() - 1));
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void MakeDirs(const std::string& path) {
    std::string partial;
    // Runs one step past the end so the last component is made too: "/a/b" makes "/a" at i = 2 and
    // "/a/b" at i = 4. An existing folder just makes mkdir fail, which is ignored.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty()) mkdir(partial.c_str(), 0777);
        }
        if (i < path.size()) partial += path[i];
    }
}

bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have left the folder with mode 0; its owner needs read, write and search
        // permission to list and empty it.
        chmod(path.c_str(), 0700);
        if (DIR* dir = opendir(path.c_str())) {
            // The names are collected first, so the folder is closed before the recursion and deep
            // trees don't hold one descriptor per level.
            std::vector<std::string> names;
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
            for (const auto& name : names) RemoveTree(path + "/" + name);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string PatternContent(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    unsigned value = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < size; ++i) {
        value = value * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the low bits of such a generator repeat after few steps. The
        // same size and seed give the same bytes.
        content[i] = static_cast<char>(value >> 16);
    }
    return content;
}

std::uint64_t DeviceOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_dev;
}

}  // namespace sorvalen::test

namespace sorvalen::test {

std::vector<std::string> ListDirectory(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SetFileTimes(const std::string& path, long long accessSeconds, long accessNanoseconds,
                  long long modifySeconds, long modifyNanoseconds) {
    // utimensat takes the access time first, then the modification time; flags of 0 make it follow
    // a link.
    timespec times[2];
    times[0].tv_sec = accessSeconds;
    times[0].tv_nsec = accessNanoseconds;
    times[1].tv_sec = modifySeconds;
    times[1].tv_nsec = modifyNanoseconds;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

SimpleTimes GetFileTimes(const std::string& path) {
    struct stat st;
    SimpleTimes t;
    // A failed stat leaves the times at 0, which looks the same as a file dated at the epoch.
    if (stat(path.c_str(), &st) != 0) return t;
    t.accessSeconds = st.st_atim.tv_sec;
    t.accessNanoseconds = st.st_atim.tv_nsec;
    t.modifySeconds = st.st_mtim.tv_sec;
    t.modifyNanoseconds = st.st_mtim.tv_nsec;
    return t;
}

}  // namespace sorvalen::test
