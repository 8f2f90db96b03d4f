/*
 * Compares a copied folder tree with its source and returns one line of text per difference, so an
 * empty result means that no check failed. Both trees are first read into maps keyed by relative
 * path; then names found on one side only are reported, the entries are compared pair by pair, and
 * the hard-link groups come last. Metadata is taken from that first pass but file content is read
 * from disk later, so neither tree may change during the call. Type, link target, size and content
 * need no option; the other checks are switched by the options.
 */
#include "support/compare_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "support/file_metadata.h"

namespace sorvalen::test {

namespace {

struct Entry {
    struct stat st {};
    std::string target;  // of a link
    std::map<std::string, std::string> attributes;
};

using Tree = std::map<std::string, Entry>;

// Reads every entry under root (links never followed) into tree, keyed by relative path.
void ReadTree(const std::string& root, const std::string& relative,
              const TreeCompareOptions& options, Tree* tree, std::vector<std::string>* problems) {
    // The root itself is stored under ".", so its own metadata is compared too; its children get
    // plain names such as "a" and "a/b", which match between the two trees.
    const std::string path = relative == "." ? root : root + "/" + relative;
    Entry entry;
    // An unreadable entry stays out of the tree, so the comparison can also report it as present
    // on one side only.
    if (::lstat(path.c_str(), &entry.st) != 0) {
        problems->push_back(path + ": cannot be read");
        return;
    }
    if (S_ISLNK(entry.st.st_mode)) {
        // The extra byte keeps the buffer from being empty when a link reports size 0, which
        // readlink would refuse. readlink adds no terminator, so the returned length sets the end
        // of the target.
        std::vector<char> buffer(static_cast<std::size_t>(entry.st.st_size) + 1);
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length >= 0) entry.target.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    if (options.attributes) entry.attributes = AttributesOf(path);
    const bool folder = S_ISDIR(entry.st.st_mode);
    (*tree)[relative] = std::move(entry);
    if (!folder) return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        problems->push_back(path + ": cannot be listed");
        return;
    }
    // The names are collected and the folder closed before descending, so a deep tree does not
    // hold one open descriptor per level.
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        ReadTree(root, relative == "." ? name : relative + "/" + name, options, tree, problems);
    }
}

const char* TypeName(mode_t mode) {
    if (S_ISREG(mode)) return "file";
    if (S_ISDIR(mode)) return "folder";
    if (S_ISLNK(mode)) return "link";
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISSOCK(mode)) return "socket";
    return "device";
}

// The mask drops the file type and keeps the permissions with the setuid, setgid and sticky bits:
// 0100644 becomes "0644".
std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The nanoseconds are padded to nine digits, so 1 s and 5 ns gives "1.000000005" and not "1.5".
std::string Time(const timespec& time) {
    char text[40];
    std::snprintf(text, sizeof(text), "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  time.tv_nsec);
    return text;
}

// True when both regular files hold the same bytes; blockA and blockB are equally large.
bool SameContent(const std::string& a, const std::string& b, std::vector<char>& blockA,
                 std::vector<char>& blockB) {
    const int fdA = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fdB = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as different, so the caller reports it instead of
    // passing over it.
    bool same = fdA >= 0 && fdB >= 0;
    while (same) {
        const ssize_t gotA = ::read(fdA, blockA.data(), blockA.size());
        const ssize_t gotB = ::read(fdB, blockB.data(), blockB.size());
        // The byte counts are compared first, so std::equal sees only blocks of the same length.
        // At the end of both files the counts are 0, which leaves same true; a failed read gives
        // -1 and makes it false.
        same = gotA == gotB && gotA >= 0 &&
               std::equal(blockA.begin(), blockA.begin() + gotA, blockB.begin());
        if (gotA <= 0) break;
    }
    if (fdA >= 0) ::close(fdA);
    if (fdB >= 0) ::close(fdB);
    return same;
}

// The names of each file with several names in the tree, keyed by (device, inode).
std::map<std::pair<dev_t, ino_t>, std::set<std::string>> LinkGroups(const Tree& tree) {
    std::map<std::pair<dev_t, ino_t>, std::set<std::string>> groups;
    for (const auto& [relative, entry] : tree) {
        // Folders are left out because their link count can exceed 1 without a second name,
        // through "." and the ".." of subfolders.
        if (S_ISDIR(entry.st.st_mode) || entry.st.st_nlink < 2) continue;
        groups[{entry.st.st_dev, entry.st.st_ino}].insert(relative);
    }
    // A file whose other names lie outside the tree has a group of one here, which says nothing
    // about links within the tree.
    std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
    return groups;
}

std::string Join(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::vector<std::string> CompareTrees(const std::string& source, const std::string& copy,
                                      const TreeCompareOptions& options) {
    std::vector<std::string> problems;
    // Allocated once and reused for each pair of files; SameContent needs both to have the same
    // size.
    std::vector<char> blockA(256 * 1024), blockB(256 * 1024);
    Tree from, to;
    ReadTree(source, ".", options, &from, &problems);
    ReadTree(copy, ".", options, &to, &problems);
    for (const auto& [relative, entry] : to) {
        if (!from.count(relative)) problems.push_back(relative + ": only in the copy");
    }
    for (const auto& [relative, a] : from) {
        const auto found = to.find(relative);
        if (found == to.end()) {
            problems.push_back(relative + ": missing from the copy");
            continue;
        }
        const Entry& b = found->second;
        auto differs = [&](const std::string& what, const std::string& x, const std::string& y) {
            if (x != y) problems.push_back(relative + ": " + what + ": " + x + " / " + y);
        };
        differs("type", TypeName(a.st.st_mode), TypeName(b.st.st_mode));
        // With different types, the mode, size and content checks would only add noise to the
        // difference already reported.
        if ((a.st.st_mode & S_IFMT) != (b.st.st_mode & S_IFMT)) continue;
        const bool link = S_ISLNK(a.st.st_mode);
        if (link) differs("link target", a.target, b.target);
        // Links are skipped because Linux gives them no permissions of their own to preserve.
        if (options.modes && !link) differs("mode", Octal(a.st.st_mode), Octal(b.st.st_mode));
        if (options.owners) {
            differs("owner", std::to_string(a.st.st_uid), std::to_string(b.st.st_uid));
            differs("group", std::to_string(a.st.st_gid), std::to_string(b.st.st_gid));
        }
        if (options.times) differs("modified", Time(a.st.st_mtim), Time(b.st.st_mtim));
        if (options.attributes) {
            // The names of both sides are merged, so an attribute that exists only in the copy is
            // found as well.
            std::set<std::string> names;
            for (const auto& [name, value] : a.attributes) names.insert(name);
            for (const auto& [name, value] : b.attributes) names.insert(name);
            for (const std::string& name : names) {
                const auto x = a.attributes.find(name);
                const auto y = b.attributes.find(name);
                if (x == a.attributes.end() || y == b.attributes.end()) {
                    differs("attribute " + name, x == a.attributes.end() ? "(none)" : "(set)",
                            y == b.attributes.end() ? "(none)" : "(set)");
                } else if (x->second != y->second) {
                    // Two fixed, unequal texts force a report without printing the values
                    // themselves.
                    differs("attribute " + name, "value", "another value");
                }
            }
        }
        if (!S_ISREG(a.st.st_mode)) continue;
        differs("size", std::to_string(a.st.st_size), std::to_string(b.st.st_size));
        // Content is read only when the sizes agree; otherwise the size line already tells of the
        // difference.
        if (a.st.st_size == b.st.st_size &&
            !SameContent(source + "/" + relative, copy + "/" + relative, blockA, blockB)) {
            problems.push_back(relative + ": content differs");
        }
        // The copy may use more blocks by blockSlack or a sixteenth of the source's, whichever is
        // larger. With 3200 source blocks and a slack of 64, the limit is 3200 + 200 = 3400; using
        // fewer blocks than the source is accepted.
        const std::int64_t allowed =
            a.st.st_blocks + std::max<std::int64_t>(options.blockSlack, a.st.st_blocks / 16);
        if (options.holes && b.st.st_blocks > allowed) {
            differs("allocated 512-byte blocks", std::to_string(a.st.st_blocks),
                    std::to_string(b.st.st_blocks));
        }
    }
    if (options.hardLinks) {
        // Every group of names of one source file is one file in the copy, and nothing more.
        auto sourceGroups = LinkGroups(from);
        auto copyGroups = LinkGroups(to);
        // Inode numbers differ between the trees, so groups are matched by their names alone. If
        // a, b and c are one file in the source but only a and b are linked in the copy, both
        // loops report: "a, b, c" as not linked together and "a, b" as linked only in the copy.
        std::set<std::set<std::string>> expected, found;
        for (auto& [key, names] : sourceGroups) expected.insert(std::move(names));
        for (auto& [key, names] : copyGroups) found.insert(std::move(names));
        for (const auto& names : expected) {
            if (!found.count(names))
                problems.push_back(Join(names) + ": not hard-linked together in the copy");
        }
        for (const auto& names : found) {
            if (!expected.count(names))
                problems.push_back(Join(names) + ": hard-linked together only in the copy");
        }
    }
    // Sorting makes the result independent of the order in which readdir returned the names.
    std::sort(problems.begin(), problems.end());
    return problems;
}

}  // namespace sorvalen::test
