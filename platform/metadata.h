// What a Linux file carries besides its content: owner and group, extended attributes (POSIX
// ACLs included), permission bits and times. A copy receives them on its hidden temporary file
// (or its new folder) before the rename, so a destination name never shows a file with the wrong
// permissions. Not being allowed to keep something is never an error; an I/O error is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

// Which permission bits the copy receives now.
enum class ModeTarget {
    Exact,         // the source's bits (a file before its rename, a folder whose jobs are done)
    OwnerCanFill,  // the source's bits plus rwx for the owner (a folder the run still fills)
};

// What to carry over.
struct MetadataOptions {
    bool owner = true;       // owner and group, as far as the process may set them
    bool attributes = true;  // extended attributes and POSIX ACLs
    bool mode = true;        // permission bits (the temporary copy keeps 0600 otherwise)
    ModeTarget modeTarget = ModeTarget::Exact;  // exact bits, or writable for a folder being filled
    // The copy's stat when the caller has just taken it: saves looking again.
    const FileStat* destination = nullptr;
    // False when the copy's folder has no default ACL, so the copy cannot have inherited one
    // and need not be looked at for it.
    bool mayHaveInheritedAcl = true;
};

// What a metadata copy kept; the job reports it, and fails only on error.
struct MetadataResult {
    int error = 0;               // 0, or -errno of a real failure (EIO...): treat as a write error
    bool errorOnSource = false;  // the error came from reading the source's attributes
    bool ownerKept = false;      // the copy has the source's owner
    bool groupKept = false;      // the copy has the source's group
    bool modeKept = false;       // the copy has the source's exact bits (setuid/setgid included)
    int attributesCopied = 0;    // extended attributes written (ACLs included)
    int attributesRefused = 0;   // not permitted, not supported, or too large for the destination
    bool aclKept = true;         // every POSIX ACL of the source is on the copy (none: true)
    // The refusals that say what the destination cannot keep at all, rather than what this
    // process may not set: chmod refused (a file system without modes), the -errno of a refused
    // chown, the attributes refused as unsupported (ENOTSUP, EOPNOTSUPP, ENOSYS).
    bool modeRefused = false;
    int ownerRefusal = 0;
    int attributesUnsupported = 0;

    // True when everything the options asked for was kept.
    bool AllKept() const { return ownerKept && groupKept && modeKept && attributesRefused == 0; }
};

// True for the extended attributes a copy carries: user.*, security.* (not security.evm, which
// the kernel computes), trusted.* (not XFS's own trusted.SGI_*) and the two POSIX ACLs; other
// system.* names belong to their file system.
bool ShouldCopyAttribute(const char* name);

// True for the answers by which a destination declines one piece of metadata (not permitted,
// not supported, no room for an attribute of that size): the piece is lost, the copy is fine.
bool IsMetadataRefusal(int error);

// Gives dst (the temporary copy or a new folder, open for reading or writing) the metadata of
// src (an open descriptor, and its stat): owner and group where permitted, then the extended
// attributes and ACLs the process may write (a source without an ACL leaves none inherited on
// the copy), then the permission bits with fchmod (not masked by the umask; setuid and setgid
// only when owner and group were both kept). Refusals are counted in the result, never failed;
// any other error stops the copy and is returned in result.error.
MetadataResult CopyMetadata(FileSystem& fs, int srcFd, const FileStat& src, int dstFd,
                            const MetadataOptions& options = {});

// The attribute step of CopyMetadata alone: copies every attribute ShouldCopyAttribute accepts
// from src to dst and removes an ACL the copy inherited that the source lacks, counting refusals
// in result and setting result->error (and errorOnSource) on any other failure.
void CopyAttributes(FileSystem& fs, const AttributeTarget& src, const AttributeTarget& dst,
                    MetadataResult* result, bool mayHaveInheritedAcl = true);

// False when the held folder certainly has no default ACL (none set, or a file system without
// ACLs): a file created in it then inherits none.
bool FolderMayPassOnAcl(FileSystem& fs, int folderFd);

// Sets the exact permission bits of a folder whose jobs are done (after CopyMetadata with
// ModeTarget::OwnerCanFill), keeping setuid/setgid only when the earlier result kept owner and
// group. Returns 0, a refusal, or another -errno.
int ApplyFinalMode(FileSystem& fs, int dstFd, const FileStat& src, const MetadataResult& earlier);

}  // namespace sorvalen
