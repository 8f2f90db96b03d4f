/*
 * Reduces a file's stat to the device, inode, size and two times that tell whether a source has
 * changed, and compares two such snapshots field by field.
 */
#include "engine/source_identity.h"

namespace sorvalen {

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SourceIdentity SourceIdentity::Of(const FileStat& st) {
    return SourceIdentity{st.device, st.inode, st.size, st.times.modify, st.change};
}

bool SourceIdentity::operator==(const SourceIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modify, other.modify) && SameTime(change, other.change);
}

}  // namespace sorvalen
