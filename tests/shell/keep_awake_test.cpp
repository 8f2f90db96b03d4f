// The logind inhibitor where no system bus can be reached.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/keep_awake.h"

namespace sorvalen::test {
namespace {

TEST(KeepAwake, WithoutASystemBusEveryCallQuietlyAnswersFalse) {
    // The system bus connection is made on first use, so this address is the one it tries.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sorvalen-test-bus", 1);
    EXPECT_FALSE(KeepAwakeOn());
    EXPECT_FALSE(KeepAwakeOff());
    EXPECT_FALSE(KeepAwakeOn(InhibitWhat::Sleep));
    EXPECT_FALSE(KeepAwakeOff(InhibitWhat::Sleep));
    EXPECT_FALSE(SystemKeepAwake().On());
    EXPECT_FALSE(SystemKeepAwake().Off());
    EXPECT_FALSE(SystemKeepAwake().RunOn());
    EXPECT_FALSE(SystemKeepAwake().RunOff());
}

}  // namespace
}  // namespace sorvalen::test
