// Helpers for tests of what a file carries besides its content: its extended attributes, POSIX
// ACLs written as raw attribute values, and a check run as an unprivileged user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen::test {

// The stat of path itself, a link not followed (a failure is reported).
FileStat LstatOf(const std::string& path);

// Every extended attribute of path (never following a link): name -> value; empty when the file
// system has none or the path is missing.
std::map<std::string, std::string> AttributesOf(const std::string& path);

// Sets one attribute on path (never following a link); false when refused.
bool SetAttribute(const std::string& path, const std::string& name, const std::string& value);

// One entry of a POSIX ACL as the kernel stores it.
struct AclEntry {
    std::uint16_t tag;               // kAclUserObj, kAclUser, ...
    std::uint16_t permissions;       // rwx as 4/2/1
    std::uint32_t id = 0xffffffffu;  // uid or gid for kAclUser and kAclGroup
};
constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                        kAclMask = 0x10, kAclOther = 0x20;

// The value of system.posix_acl_access or system.posix_acl_default holding entries (which must
// be in the kernel's order: by tag, then id).
std::string AclValue(std::initializer_list<AclEntry> entries);

// Runs check in a forked child as uid 65534 with gid 65534 and the extra groups, and returns
// what it returned; nullopt when the switch to that user is impossible (not root). The child's
// failures show in the returned text, so keep check to plain system calls and strings.
std::optional<std::string> RunAsNobody(const std::vector<gid_t>& extraGroups,
                                       const std::function<std::string()>& check);

}  // namespace sorvalen::test
