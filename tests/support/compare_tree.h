// Compares a copied tree with its source for everything a Linux file carries: type, content,
// link targets, permission bits, owner, group, modification times, extended attributes and
// ACLs, holes and hard-link groups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvalen::test {

// What to compare besides types, contents and link targets.
struct TreeCompareOptions {
    bool modes = true;             // permission bits, setuid/setgid/sticky included (not of links)
    bool owners = true;            // owner and group
    bool times = true;             // modification times to the nanosecond (files, folders, links)
    bool attributes = true;        // extended attributes, POSIX ACLs included
    bool holes = true;             // a copy allocates no more blocks than its source (plus slack)
    bool hardLinks = true;         // names linked together in the source are linked in the copy
    std::int64_t blockSlack = 16;  // 512-byte blocks a copy may use beyond its source's
};

// One line per difference ("path: what: source value / copy value"), in path order; empty when
// the copy is faithful. The roots themselves are compared as ".".
std::vector<std::string> CompareTrees(const std::string& source, const std::string& copy,
                                      const TreeCompareOptions& options = {});

}  // namespace sorvalen::test
