/*
 * Clears capability bits from the calling thread's effective set on construction and puts the
 * saved set back on destruction, so the object must end on the thread that made it.
 */
#include "support/permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvalen::test {

namespace {

// Both capability numbers are below 32, so the mask concerns data[0] alone; data[1] holds
// capabilities 32 and up.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capability sets; false when they cannot be read.
bool ReadCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

// Sets the calling thread's capability sets; false when the kernel refused.
bool WriteCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsApply::PermissionsApply() {
    __user_cap_data_struct data[2] = {};
    if (!ReadCapabilities(data)) return;
    savedEffective_[0] = data[0].effective;
    savedEffective_[1] = data[1].effective;
    if ((data[0].effective & kOverrides) == 0) {
        active_ = true;
        return;
    }
    // Only the effective set shrinks; the permitted set still holds the bits, which lets the
    // destructor raise them again.
    data[0].effective &= ~kOverrides;
    dropped_ = WriteCapabilities(data);
    active_ = dropped_;
}

PermissionsApply::~PermissionsApply() {
    if (!dropped_) return;
    __user_cap_data_struct data[2] = {};
    if (!ReadCapabilities(data)) return;
    data[0].effective = savedEffective_[0];
    data[1].effective = savedEffective_[1];
    WriteCapabilities(data);
}

}  // namespace sorvalen::test
